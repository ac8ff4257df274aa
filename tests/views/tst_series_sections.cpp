/*
 * Checks how WatchlistStore::seriesSections groups and orders shows for three sorts: alphabetical,
 * latest download and by day. Cases hand shows, download history, a sort and a fixed "now" to the
 * static form, then flatten the returned sections into one string with describe, so ids, titles,
 * order and membership are compared together. ScopedTimeZone sets the local zone first, because
 * the by-day sort counts days from the local date of "now". The last case calls the member form,
 * which takes its shows and sort from the store itself.
 */
#include "watch/watchlist_store.h"

#include "series_test_helpers.h"
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_series_sections {

namespace {

// Midnight UTC stands for a whole calendar day here: the tests expect the date to be read as a UTC
// day and not shifted into the local zone.
QDateTime utcDay(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

// The defaults give an enabled, subscribed show, so a case passes flags only to test one that is
// switched off. An unset date and an invalid QDateTime are distinct inputs, and both must end up
// resting.
Show airing(const QString& name, std::optional<QDateTime> next, bool enabled = true, bool subscribed = true) {
    Show show = series(name);
    show.nextAirDate = next;
    show.isEnabled = enabled;
    show.startWithLatest = subscribed;
    return show;
}

// "id: name, name | id: ..." for compact comparison.
QString describe(const QList<SeriesSection>& sections) {
    // A section without shows still yields its id and title followed by ": ", so empty day headers
    // stay visible in the comparison.
    QStringList parts;
    for (const SeriesSection& section : sections) {
        QStringList names;
        for (const Show& show : section.shows)
            names.append(show.name);
        parts.append(section.id + (section.title ? QStringLiteral(" [") + *section.title + QStringLiteral("]") : QString()) +
                     QStringLiteral(": ") + names.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace

class SeriesSectionsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noSeries() {
        ScopedTimeZone zone("UTC");
        const QDateTime now(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC); // a Wednesday
        for (SeriesSort sort : {SeriesSort::alphabetical, SeriesSort::latestDownload})
            QCOMPARE(describe(WatchlistStore::seriesSections({}, {}, sort, now)), QStringLiteral("all: "));
        // Without shows the seven day sections remain, while outNow and resting are left out
        // because nothing falls into them.
        QCOMPARE(describe(WatchlistStore::seriesSections({}, {}, SeriesSort::byDay, now)),
                 QStringLiteral("day0 [Today, Wednesday]:  | day1 [Thursday]:  | day2 [Friday]:  | day3 [Saturday]:  | "
                                "day4 [Sunday]:  | day5 [Monday]:  | day6 [Tuesday]: "));
    }

    void nameOrder() {
        ScopedTimeZone zone("UTC");
        // A leading "the " is skipped whatever its case, so "the Wire" sorts under W and "The
        // Office" beside "Office". "Theater" and a bare "The" keep their full names, because no
        // separate word follows an article there.
        const QList<Show> shows{series(QStringLiteral("the Wire")), series(QStringLiteral("Theater")),
                                series(QStringLiteral("The Office")), series(QStringLiteral("Office Space")),
                                series(QStringLiteral("Office")), series(QStringLiteral("The"))};
        QCOMPARE(describe(WatchlistStore::seriesSections(shows, {}, SeriesSort::alphabetical, QDateTime::currentDateTimeUtc())),
                 QStringLiteral("all: The Office, Office, Office Space, The, Theater, the Wire"));
    }

    void latestDownloadOrder() {
        ScopedTimeZone zone("UTC");
        const QDateTime t(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        const Show a = series(QStringLiteral("Alpha"));
        const Show b = series(QStringLiteral("Bravo"));
        const Show c = series(QStringLiteral("Charlie"));
        const Show d = series(QStringLiteral("Delta"));
        const Show e = series(QStringLiteral("Echo"));
        // The history entry carries this show's id, not that of the listed Charlie, so Charlie can
        // rank first only if records are matched by name.
        Show oldCharlie = series(QStringLiteral("Charlie")); // removed and added again: another id
        const QList<DownloadRecord> history{
            record(a, QStringLiteral("S01E01"), DownloadRecord::State::sorted, t.addDays(-3)),
            record(a, QStringLiteral("S01E02"), DownloadRecord::State::sorted, t.addDays(-1)),
            // Bravo's newest record failed, its newest running: only the filed one counts.
            record(b, QStringLiteral("S01E01"), DownloadRecord::State::sorted, t.addDays(-2)),
            record(b, QStringLiteral("S01E02"), DownloadRecord::State::error, t),
            record(b, QStringLiteral("S01E03"), DownloadRecord::State::downloading, t),
            record(oldCharlie, QStringLiteral("S01E01"), DownloadRecord::State::sorted, t.addSecs(-60)),
            // Delta: nothing filed.
            record(d, QStringLiteral("S01E01"), DownloadRecord::State::downloading, t),
            // Echo ties with Alpha: name order between them.
            record(e, QStringLiteral("S01E01"), DownloadRecord::State::sorted, t.addDays(-1)),
        };
        // Passed in reverse name order, so the expected Alpha before Echo cannot come from the
        // input order.
        const QList<Show> shows{e, d, c, b, a};
        QCOMPARE(describe(WatchlistStore::seriesSections(shows, history, SeriesSort::latestDownload, t)),
                 QStringLiteral("all: Charlie, Alpha, Echo, Bravo, Delta"));
    }

    void byDay_data() {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        // 03:00 UTC on Sunday 1 March is Saturday evening in New York.
        const QDateTime early(QDate(2026, 3, 1), QTime(3, 0), Qt::UTC);
        // POSIX zone strings count hours west of UTC, so "EST5" is five hours behind and "UTC-10"
        // ten hours ahead. With "EST5" today is 28 February, so 6 March is six days on and gets
        // day6, while 7 March is seven days on and rests. With "UTC-10" today is 1 March, which
        // moves both one section earlier and puts 28 February in outNow.
        QTest::newRow("west of UTC") << QByteArray("EST5") << early
            << "outNow [Out now]: Yesterday | day0 [Today, Saturday]: Today | day1 [Sunday]: Mar 1 | day2 [Monday]:  | "
               "day3 [Tuesday]:  | day4 [Wednesday]:  | day5 [Thursday]:  | day6 [Friday]: Six | "
               "resting [On Hiatus or Ended]: Disabled, Invalid, No date, Seven, Unsubscribed";
        // 13:00 local on Sunday 1 March, ten hours east.
        QTest::newRow("east of UTC") << QByteArray("UTC-10") << early
            << "outNow [Out now]: Today, Yesterday | day0 [Today, Sunday]: Mar 1 | day1 [Monday]:  | day2 [Tuesday]:  | "
               "day3 [Wednesday]:  | day4 [Thursday]:  | day5 [Friday]: Six | day6 [Saturday]: Seven | "
               "resting [On Hiatus or Ended]: Disabled, Invalid, No date, Unsubscribed";
    }
    void byDay() {
        QFETCH(QByteArray, tz);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        ScopedTimeZone zone(tz);
        // Air dates are UTC days counted from Saturday 28 February.
        const QList<Show> shows{
            airing(QStringLiteral("Yesterday"), utcDay(2026, 2, 27)),
            airing(QStringLiteral("Today"), utcDay(2026, 2, 28)),
            airing(QStringLiteral("Mar 1"), utcDay(2026, 3, 1)),
            airing(QStringLiteral("Six"), utcDay(2026, 3, 6)),
            airing(QStringLiteral("Seven"), utcDay(2026, 3, 7)),
            airing(QStringLiteral("Disabled"), utcDay(2026, 3, 1), false, true),
            airing(QStringLiteral("Unsubscribed"), utcDay(2026, 3, 1), true, false),
            airing(QStringLiteral("No date"), std::nullopt),
            airing(QStringLiteral("Invalid"), QDateTime()),
        };
        QCOMPARE(describe(WatchlistStore::seriesSections(shows, {}, SeriesSort::byDay, now)), expected);
    }

    void byDayAcrossDaylightSaving() {
        // Clocks go forward on Sunday 8 March 2026 in New York; the week counts calendar days.
        ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
        const QDateTime now(QDate(2026, 3, 7), QTime(4, 30), Qt::UTC); // 23:30 on Friday 6 March
        QList<Show> shows;
        // Day 13 is seven calendar days after the 6th and must rest. Measured in hours, the week
        // holding the clock change has 167 instead of 168, so dividing by 24 would give 6 and
        // wrongly place it under day6.
        for (int day = 6; day <= 13; ++day)
            shows.append(airing(QStringLiteral("Day %1").arg(day, 2, 10, QLatin1Char('0')), utcDay(2026, 3, day)));
        QCOMPARE(describe(WatchlistStore::seriesSections(shows, {}, SeriesSort::byDay, now)),
                 QStringLiteral("day0 [Today, Friday]: Day 06 | day1 [Saturday]: Day 07 | day2 [Sunday]: Day 08 | "
                                "day3 [Monday]: Day 09 | day4 [Tuesday]: Day 10 | day5 [Wednesday]: Day 11 | "
                                "day6 [Thursday]: Day 12 | resting [On Hiatus or Ended]: Day 13"));
    }

    void theStoreUsesItsOwnState() {
        ScopedTimeZone zone("UTC");
        // The member form takes no arguments, so the sort and the shows must reach the store
        // through its setters first. The size of 8 is seven days plus resting.
        SeriesStore store;
        store->setShows({series(QStringLiteral("Bravo")), series(QStringLiteral("Alpha"))});
        AppSettings settings = store->settings();
        settings.seriesSort = SeriesSort::byDay;
        store->setSettings(settings);
        // Neither is subscribed with a date: all resting, the week headers still there.
        QCOMPARE(store->seriesSections().size(), 8);
        QCOMPARE(describe({store->seriesSections().last()}), QStringLiteral("resting [On Hiatus or Ended]: Alpha, Bravo"));
    }
};

// The class uses Q_OBJECT inside a .cpp, so moc's output has to be included after its definition,
// at the end.
GF_TEST(SeriesSectionsTests)

} // namespace tst_series_sections

#include "tst_series_sections.moc"
