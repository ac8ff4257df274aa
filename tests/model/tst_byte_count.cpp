/*
 * Pins down the text fileSizeText makes of a byte count. Units step by 1000; kilobytes are whole,
 * megabytes get one decimal and the larger units two, with trailing zeros dropped. One table
 * covers sizes and signs in US English, and a second test repeats a few sizes in German.
 */
#include "model/byte_count.h"
#include "support/test_registry.h"

#include <QTest>

#include <limits>

namespace tst_byte_count {

class ByteCountTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        QTest::newRow("one byte") << qint64(1) << "1 byte";
        QTest::newRow("two bytes") << qint64(2) << "2 bytes";
        QTest::newRow("999 bytes") << qint64(999) << "999 bytes";
        QTest::newRow("one kilobyte") << qint64(1000) << "1 KB";
        QTest::newRow("kilobytes are whole") << qint64(1499) << "1 KB";
        QTest::newRow("kilobytes round") << qint64(700'600) << "701 KB";
        // 999.999 KB rounds to 1000 KB, so the unit must be chosen with rounding in mind.
        QTest::newRow("rounding reaches a megabyte") << qint64(999'999) << "1 MB";
        QTest::newRow("whole megabytes") << qint64(700'000'000) << "700 MB";
        // 1.25 is exact in binary, so this row fixes that a half rounds up; rounding to even would
        // give 1.2.
        QTest::newRow("one decimal for megabytes") << qint64(1'250'000) << "1.3 MB";
        QTest::newRow("a zero decimal is dropped") << qint64(2'000'000) << "2 MB";
        QTest::newRow("whole gigabytes") << qint64(2'000'000'000) << "2 GB";
        QTest::newRow("one significant decimal") << qint64(1'500'000'000) << "1.5 GB";
        QTest::newRow("two decimals for gigabytes") << qint64(1'234'567'890) << "1.23 GB";
        // 999.96 MB becomes 1000.0 at one decimal and moves up a unit.
        QTest::newRow("rounding reaches a gigabyte") << qint64(999'960'000) << "1 GB";
        QTest::newRow("terabytes") << qint64(3'456'000'000'000) << "3.46 TB";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9.22 EB";
        QTest::newRow("negative") << qint64(-1'500'000) << "-1.5 MB";
        // This value has no positive counterpart in qint64, so plain negation would overflow.
        QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << "-9.22 EB";
    }
    void fileSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The locale is passed in, so the result does not hang on the machine's settings.
        QCOMPARE(fileSizeText(bytes, QLocale(QLocale::English, QLocale::UnitedStates)), text);
    }

    // The number follows the locale; the unit names stay.
    void localeDecimals() {
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(fileSizeText(1'500'000'000, german), QStringLiteral("1,5 GB"));
        QCOMPARE(fileSizeText(2'000'000'000, german), QStringLiteral("2 GB"));
        QCOMPARE(fileSizeText(1'234'567'890, german), QStringLiteral("1,23 GB"));
    }
};

GF_TEST(ByteCountTest)

} // namespace tst_byte_count

#include "tst_byte_count.moc"
