#include "model/json_values.h"
#include "support/test_registry.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

namespace tst_json_values {

using namespace JsonValues;

class JsonValuesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void referenceDates() {
        const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        QCOMPARE(toReferenceSeconds(epoch), 0.0);
        const QDateTime later = epoch.addMSecs(1500);
        QCOMPARE(toReferenceSeconds(later), 1.5);
        QCOMPARE(fromReferenceSeconds(1.5), later);
        // 1970-01-01 lies 978307200 seconds before the 2001 epoch, so negative seconds have to
        // convert as well.
        QCOMPARE(fromReferenceSeconds(-978307200.0), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        QVERIFY(!referenceDate(QJsonValue(QStringLiteral("1"))));
        // A finite double can still be far outside what QDateTime's 64-bit millisecond count
        // holds, so being a number is not enough.
        QVERIFY(!referenceDate(QJsonValue(1e300)));
    }

    void uuids() {
        const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
        QCOMPARE(uuidText(id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        QCOMPARE(parseUuid(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")), id);
        QCOMPARE(parseUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")), id);
        // QUuid::fromString itself takes the braced form, so this fails if parseUuid merely
        // forwards its text.
        QVERIFY(!parseUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}")));
        QVERIFY(!parseUuid(QStringLiteral("not a uuid at all, but 36 chars long")));
    }

    void numbers_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QVariant>("whole");
        QTest::addColumn<QVariant>("truncated");
        QTest::addColumn<QVariant>("text");
        const QVariant none;
        QTest::newRow("12") << QJsonValue(12) << QVariant(12LL) << QVariant(12LL) << none;
        QTest::newRow("12.0") << QJsonValue(12.0) << QVariant(12LL) << QVariant(12LL) << none;
        QTest::newRow("12.5") << QJsonValue(12.5) << none << QVariant(12LL) << none;
        // Truncation goes toward zero: -3.7 gives -3, where rounding down would give -4.
        QTest::newRow("-3.7") << QJsonValue(-3.7) << none << QVariant(-3LL) << none;
        QTest::newRow("\"12\"") << QJsonValue(QStringLiteral("12")) << none << none << QVariant(12LL);
        QTest::newRow("\"-7\"") << QJsonValue(QStringLiteral("-7")) << none << none << QVariant(-7LL);
        QTest::newRow("\"+7\"") << QJsonValue(QStringLiteral("+7")) << none << none << QVariant(7LL);
        QTest::newRow("\"1.5\"") << QJsonValue(QStringLiteral("1.5")) << none << none << none;
        QTest::newRow("\" 1\"") << QJsonValue(QStringLiteral(" 1")) << none << none << none;
        QTest::newRow("\"-\"") << QJsonValue(QStringLiteral("-")) << none << none << none;
        // QChar::isDigit says yes to these characters, yet they must not be read as 12.
        QTest::newRow("arabic digits") << QJsonValue(QStringLiteral("\u0661\u0662")) << none << none << none;
        QTest::newRow("huge text") << QJsonValue(QStringLiteral("99999999999999999999")) << none << none << none;
        QTest::newRow("1e30") << QJsonValue(1e30) << none << none << none;
        QTest::newRow("bool") << QJsonValue(true) << none << none << none;
        QTest::newRow("null") << QJsonValue() << none << none << none;
    }
    void numbers() {
        QFETCH(QJsonValue, value);
        QFETCH(QVariant, whole);
        QFETCH(QVariant, truncated);
        QFETCH(QVariant, text);
        // An absent result becomes an invalid QVariant, which keeps it distinct from a real 0.
        auto asVariant = [](std::optional<qint64> v) { return v ? QVariant(qlonglong(*v)) : QVariant(); };
        QCOMPARE(asVariant(wholeNumber(value)), whole);
        QCOMPARE(asVariant(truncatedNumber(value)), truncated);
        QCOMPARE(asVariant(decimalText(value)), text);
    }

    void decimalLimits() {
        QCOMPARE(parseDecimal(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max());
        // The magnitude here is one more than the maximum, so building a positive value and
        // negating it at the end would overflow.
        QCOMPARE(parseDecimal(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min());
        QVERIFY(!parseDecimal(QStringLiteral("9223372036854775808")));
        QVERIFY(!checkedInteger(std::numeric_limits<double>::quiet_NaN()));
        // The limit is 2^63, about 9.22e18; casting a larger double to qint64 is undefined.
        QVERIFY(!checkedInteger(9.3e18));
    }
};

GF_TEST(JsonValuesTest)

} // namespace tst_json_values

#include "tst_json_values.moc"
