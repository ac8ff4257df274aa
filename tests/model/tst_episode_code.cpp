/*
 * Covers the helpers that read and write episode codes and those that work out days from UTC
 * moments. Parsing gives a season and episode pair, and a dated episode fits the same pair, which
 * lets ordinary and dated episodes be ordered together. The day tests feed moments near midnight
 * and with other offsets, where taking the local date for the UTC date would show up as a wrong
 * day.
 */
#include "model/episode_code.h"
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"

#include <QTest>
#include <QTimeZone>

namespace tst_episode_code {

namespace {
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}
} // namespace

class EpisodeCodeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parses_data() {
        QTest::addColumn<QString>("text");
        // With -1 the test only checks that nothing was parsed; the episode column is then
        // ignored.
        QTest::addColumn<int>("season"); // -1: none
        QTest::addColumn<int>("episode");
        QTest::newRow("S03E09") << "S03E09" << 3 << 9;
        QTest::newRow("s3e9") << "s3e9" << 3 << 9;
        QTest::newRow("in a name") << "Show.Name.s03e09.720p" << 3 << 9;
        QTest::newRow("S3E09") << "S3E09" << 3 << 9;
        QTest::newRow("anchor") << "S02E00" << 2 << 0;
        QTest::newRow("code wins over date") << "Show S01E02 2024.03.15" << 1 << 2;
        // The year becomes the season, and month and day become one number: 3 * 100 + 15 = 315.
        QTest::newRow("dated") << "2024.03.15" << 2024 << 315;
        QTest::newRow("three-digit episode") << "S01E100" << 1 << 100;
        QTest::newRow("zero-padded three digits") << "S26E022" << 26 << 22;
        QTest::newRow("S20E142") << "Show.S20E142.1080p" << 20 << 142;
        QTest::newRow("four digits") << "S01E1234" << 1 << 1234;
        // Up to four digits are taken whole, but a longer run falls back to its first two, so this
        // gives 12 and not 1234.
        QTest::newRow("five digits cut to two") << "S01E12345" << 1 << 12;
        // The digits run on into a resolution. A "p" or "i" after three or more digits makes the
        // parser keep only the first two: "1080p" gives 10.
        QTest::newRow("glued 1080p") << "Show.S01E1080p.WEB" << 1 << 10;
        QTest::newRow("glued 720p") << "Show.S01E1720p" << 1 << 17;
        QTest::newRow("glued 1080i") << "Show.S02E031080i.HDTV" << 2 << 3;
        // The same rule costs a digit here: "720p" gives 72, not 720.
        QTest::newRow("glued 720p on three digits") << "S01E720p" << 1 << 72;
        QTest::newRow("glued upper-case P") << "S01E1080P" << 1 << 10;
        QTest::newRow("two digits before p stay") << "S01E10p" << 1 << 10;
        QTest::newRow("three digits before other letter stay") << "S01E100x264" << 1 << 100;
        QTest::newRow("four digits, then a blank and p") << "S01E1234 p" << 1 << 1234;
        QTest::newRow("first of two codes") << "S01E02-S01E03" << 1 << 2;
        QTest::newRow("S123E01") << "S123E01" << -1 << 0;
        QTest::newRow("season pack") << "S02.PACK" << -1 << 0;
        QTest::newRow("series pack") << "SERIES-ab12cd34.PACK" << -1 << 0;
        QTest::newRow("film") << "Movie" << -1 << 0;
        QTest::newRow("1x05") << "1x05" << -1 << 0;
        QTest::newRow("empty") << "" << -1 << 0;
        QTest::newRow("dated trailing blank") << "2024.03.15 " << -1 << 0;
        // A pattern ending in "$" would also match before a final newline, so a dated text needs a
        // stricter end.
        QTest::newRow("dated trailing newline") << "2024.03.15\n" << -1 << 0;
        QTest::newRow("dated prefix") << "x2024.03.15" << -1 << 0;
        QTest::newRow("dated short month") << "2024.3.15" << -1 << 0;
        QTest::newRow("dashes") << "2024-03-15" << -1 << 0;
        // Only ASCII digits count, though these characters are digits in Unicode too.
        QTest::newRow("arabic-indic digits") << QStringLiteral("S\u0660\u0661E\u0660\u0662") << -1 << 0;
        QTest::newRow("arabic-indic dated") << QStringLiteral("\u0662\u0660\u0662\u0664.03.15") << -1 << 0;
    }
    void parses() {
        QFETCH(QString, text);
        QFETCH(int, season);
        QFETCH(int, episode);
        const auto got = parseEpisodeCode(text);
        if (season < 0) {
            // The message reads the result only if there is one, as an empty optional must not be
            // dereferenced.
            QVERIFY2(!got, qPrintable(QStringLiteral("got %1,%2").arg(got ? got->season : 0).arg(got ? got->episode : 0)));
            return;
        }
        QVERIFY(got);
        QCOMPARE(got->season, season);
        QCOMPARE(got->episode, episode);
    }

    void ordersPairs() {
        QVERIFY((EpisodeNumber{1, 12}) < (EpisodeNumber{2, 1}));
        QVERIFY((EpisodeNumber{2, 1}) < (EpisodeNumber{2, 3}));
        // A dated episode has its year as season, so 2024 sorts after season 9.
        QVERIFY((EpisodeNumber{9, 1}) < *parseEpisodeCode(QStringLiteral("2024.03.15")));
    }

    void formatsCodes() {
        QCOMPARE(episodeCode(3, 9), QStringLiteral("S03E09"));
        QCOMPARE(episodeCode(1, 100), QStringLiteral("S01E100"));
        QCOMPARE(dateEpisodeCode(utc(2024, 3, 15, 23, 30)), QStringLiteral("2024.03.15"));
        // 2024-03-16 01:00 at UTC+2 is 23:00 UTC on the 15th.
        const QDateTime east(QDate(2024, 3, 16), QTime(1, 0), QTimeZone(2 * 3600));
        QCOMPARE(dateEpisodeCode(east), QStringLiteral("2024.03.15"));
    }

    void localDays_data() {
        QTest::addColumn<QByteArray>("tz");
        // POSIX zone texts count hours west of Greenwich, so the sign is the reverse of the usual
        // one: "EST5" is UTC-5.
        QTest::newRow("UTC-5") << QByteArray("EST5");
        QTest::newRow("UTC+2") << QByteArray("EET-2");
        QTest::newRow("UTC") << QByteArray("UTC0");
    }
    void localDays() {
        QFETCH(QByteArray, tz);
        // Has to come before the conversions below and live until they are done, because they use
        // the process's local zone.
        ScopedTimeZone zone(tz);
        const QDateTime day = localDayForUTCDate(utc(2024, 3, 15));
        QCOMPARE(day.toLocalTime().date(), QDate(2024, 3, 15));
        QCOMPARE(day.toLocalTime().time(), QTime(0, 0));
        // A late-evening moment still names its own UTC day.
        QCOMPARE(localDayForUTCDate(utc(2024, 3, 15, 23, 59)).toLocalTime().date(), QDate(2024, 3, 15));
        // Local midnight at UTC-5 is 05:00 UTC on the same date.
        if (tz == "EST5")
            QCOMPARE(day.toUTC(), utc(2024, 3, 15, 5));
    }

    void previousDay_data() {
        QTest::addColumn<QDateTime>("in");
        QTest::addColumn<QDateTime>("out");
        QTest::newRow("evening") << utc(2024, 3, 15, 18) << utc(2024, 3, 14);
        QTest::newRow("leap day") << utc(2024, 3, 1) << utc(2024, 2, 29);
        QTest::newRow("midnight") << utc(2024, 3, 15) << utc(2024, 3, 14);
        QTest::newRow("new year") << utc(2025, 1, 1, 0, 1) << utc(2024, 12, 31);
        // 01:00 at UTC+2 on the 16th is 23:00 UTC on the 15th, so the day before is the 14th.
        QTest::newRow("offset input") << QDateTime(QDate(2024, 3, 16), QTime(1, 0), QTimeZone(2 * 3600)) << utc(2024, 3, 14);
    }
    void previousDay() {
        QFETCH(QDateTime, in);
        QFETCH(QDateTime, out);
        QCOMPARE(utcStartOfPreviousDay(in), out);
    }
};

GF_TEST(EpisodeCodeTest)

} // namespace tst_episode_code

#include "tst_episode_code.moc"
