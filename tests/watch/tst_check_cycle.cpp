/*
 * Checks how a WatchlistStore runs its check cycle: which series are due, in what order they are
 * searched, when TMDB is asked about a schedule, and what ends up in the activity log, the state
 * files and the countdown. Each test builds its own CycleFixture, makes a store from it, hands it
 * a list of shows and starts a sweep, then reads the queries and requests that the fake index and
 * web server recorded. Starting a sweep returns before its searches end, so results are read after
 * polling isChecking() or waiting on a coroutine. Hour and week limits are crossed by moving the
 * fixture's clock, while the short real waits give late work time to show itself.
 */
#include "cycle_test_helpers.h"

#include "model/json_values.h"
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace tst_check_cycle {

using namespace std::chrono_literals;

namespace {

// The time defaults to midnight, so utc(2026, 3, 11) is the very start of 11 March in UTC. The
// rows about the air date window count on that.
QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

// The data tables hold plain QDateTime columns, where an invalid date stands for "no date". The
// Show fields are optionals, so an invalid date becomes nullopt here instead of an optional
// holding an invalid date.
std::optional<QDateTime> optionalDate(const QDateTime& date) {
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// QTRY_VERIFY keeps the event loop running while it polls, so the searches and replies a sweep
// waits for can be delivered. Lookups that run beside the search may still be open when this
// returns, since isChecking() does not cover them.
void runSweep(WatchlistStore& store, bool force) {
    store.startCheckCycle(force);
    QTRY_VERIFY_WITH_TIMEOUT(!store.isChecking(), 5000);
}

// What TMDB sends while it is down: "404" (it says it has no such series), "503", "dropped" (the
// connection closes halfway through the answer) or "429" (on every try, past the retries).
FakeResponse outage(const QString& kind) {
    if (kind == QLatin1String("404"))
        return FakeResponse::json(R"({"success":false,"status_code":34})", 404);
    if (kind == QLatin1String("503"))
        return FakeResponse::withStatus(503);
    if (kind == QLatin1String("dropped")) {
        // The body is complete and valid JSON for an airing series, so it is the cut connection
        // alone that makes this answer a failure.
        FakeResponse dropped = FakeResponse::json(R"({"id":1,"name":"Cut off halfway","status":"Returning Series"})");
        dropped.truncate = true;
        return dropped;
    }
    // Reached for "429" and for any other kind not matched above, so a misspelt kind in a data row
    // acts as a busy service.
    FakeResponse busy = FakeResponse::json(R"({"status_code":25})", 429);
    // Retry-After asks for a wait of one second, which keeps the retries in the 429 rows short.
    busy.headers.append({QByteArray("Retry-After"), QByteArray("1")});
    return busy;
}

// A series with a TMDB id (and an IMDb id, so that a refresh asks TMDB for its details alone)
// whose episode aired yesterday and whose schedule is seven hours old; none when `known` is false.
Show tmdbSeries(const CycleFixture& f, const QString& name, qint64 tmdbID, bool known = true) {
    Show show = makeShow(name);
    show.tmdbID = tmdbID;
    // The number is padded with zeros to seven digits: 4300 becomes "tt0004300".
    show.imdbID = QStringLiteral("tt%1").arg(tmdbID, 7, 10, QLatin1Char('0'));
    // Both fields go together: a series with neither has no schedule to search with, and the sweep
    // has to ask TMDB first. Seven hours is old enough to count as stale, while the one hour used
    // in sweepSearchesWithWhatIsKnown still counts as fresh.
    if (known) {
        show.nextAirDate = f.clock.now().addDays(-1);
        show.airInfoRefreshedAt = f.clock.now().addSecs(-7 * 3600);
    }
    return show;
}

// TMDB answers the series' details with `failure` while *down is set, and with an airing series
// without a current season once it is cleared.
void answerUnlessDown(CycleFixture& f, qint64 tmdbID, const QString& failure, const std::shared_ptr<bool>& down) {
    // The answer is built once, but the flag is read on each request. The handler shares ownership
    // of the flag, so a test can clear *down midway and the next request gets the good answer.
    const QByteArray details =
        QStringLiteral(R"({"id":%1,"name":"Series","status":"Returning Series"})").arg(tmdbID).toUtf8();
    f.web.on("GET", QStringLiteral("/3/tv/%1").arg(tmdbID), [failure, down, details](const FakeRequest&) {
        return *down ? outage(failure) : FakeResponse::json(details);
    });
}

// Counts exact matches of the query text with the series name; each comparison adds 0 or 1. A
// query with anything added to the name would not be counted.
int queriesFor(const CycleFixture& f, const QString& name) {
    int count = 0;
    for (const TorrentQuery& query : f.index->queries())
        count += query.text == name;
    return count;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row with a fresh fixture. As the class has
// Q_OBJECT and is defined in a .cpp file, the .moc include at the end of the file is needed for it
// to link.
class CheckCycleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows sit on both sides of the minute and hour edges. Below a minute there are seconds
    // alone, below an hour minutes and seconds, and from 3600 on hours and minutes.
    void countdownText_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0s";
        QTest::newRow("59") << qint64(59) << "59s";
        QTest::newRow("60") << qint64(60) << "1m 0s";
        QTest::newRow("3599") << qint64(3599) << "59m 59s";
        QTest::newRow("3600") << qint64(3600) << "1h 0m";
        QTest::newRow("5400") << qint64(5400) << "1h 30m";
        QTest::newRow("7260") << qint64(7260) << "2h 1m";
        // 360059 seconds are 100 hours and 59 seconds: the seconds are dropped, and the hours run
        // on past 24 instead of turning into days.
        QTest::newRow("100 hours") << qint64(360000 + 59) << "100h 0m";
    }
    void countdownText() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        CycleFixture f;
        auto store = f.make();
        store->setSecondsUntilNextCheck(seconds);
        QCOMPARE(store->countdownText(), text);
    }

    // A tick from 1 to 0 does not sweep; the sweep comes with the next tick, which finds 0.
    // Pausing freezes the number as well as holding back the sweep.
    void tickWhilePausedAndAtZero_data() {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<bool>("sweeps");
        QTest::newRow("counts down") << false << qint64(10) << qint64(9) << false;
        QTest::newRow("at 1") << false << qint64(1) << qint64(0) << false;
        // The value afterwards is 3600, not 0 or -1, because the sweep that this tick starts sets
        // the countdown back to the full interval when it ends.
        QTest::newRow("at 0 sweeps") << false << qint64(0) << qint64(3600) << true;
        QTest::newRow("paused stays") << true << qint64(10) << qint64(10) << false;
        QTest::newRow("paused at 0 starts nothing") << true << qint64(0) << qint64(0) << false;
    }
    void tickWhilePausedAndAtZero() {
        QFETCH(bool, paused);
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        QFETCH(bool, sweeps);
        CycleFixture f;
        auto store = f.make();
        store->setShows({makeShow(QStringLiteral("Example Show"))});
        AppSettings settings = store->settings();
        settings.paused = paused;
        store->setSettings(settings);
        store->setSecondsUntilNextCheck(before);
        store->countdownTick();
        // In the rows without a sweep this holds at once. In the row with one, the countdown is
        // not reset until the sweep has ended, so the checks below must come after it.
        QTRY_VERIFY(!store->isChecking());
        QCOMPARE(store->secondsUntilNextCheck(), after);
        QCOMPARE(messages(*store).contains(QStringLiteral("Checking 1 series…")), sweeps);
        QCOMPARE(f.index->queries().size(), sweeps ? 1 : 0);
    }

    // The rules the rows pin down: without a TMDB id a series is due once the hour has passed;
    // with an id but no air date, once a week has passed; with an air date, hourly from 24 hours
    // before it. Forcing skips the hour and the week, but neither the 24-hour window nor a final
    // status.
    void dueTable_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("tmdb");
        QTest::addColumn<QDateTime>("nextAirDate");
        QTest::addColumn<QString>("tmdbStatus");
        QTest::addColumn<qint64>("checkedAgo"); // -1: never
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("due");

        const QDateTime t = utc(2026, 3, 10, 12);
        const QDateTime none;
        // Series without an id follow the hourly interval. The limit is inclusive: 3600 seconds
        // ago is due, 3599 is not.
        QTest::newRow("no id, never checked") << t << false << none << "" << qint64(-1) << false << true;
        QTest::newRow("no id, interval passed") << t << false << none << "" << qint64(3600) << false << true;
        QTest::newRow("no id, a second short") << t << false << none << "" << qint64(3599) << false << false;
        QTest::newRow("no id, forced") << t << false << none << "" << qint64(1) << true << true;
        // With an id but no date the limit is 604800 seconds, which is 7 × 86400, and it is
        // inclusive too.
        QTest::newRow("no date, a week") << t << true << none << "" << qint64(604800) << false << true;
        QTest::newRow("no date, a second short") << t << true << none << "" << qint64(604799) << false << false;
        QTest::newRow("no date, forced") << t << true << none << "Returning Series" << qint64(1) << true << true;
        // Ended and Canceled rule a series out even when it has never been checked and the sweep
        // is forced.
        QTest::newRow("Ended") << t << true << none << "Ended" << qint64(-1) << false << false;
        QTest::newRow("Ended, forced") << t << true << none << "Ended" << qint64(-1) << true << false;
        QTest::newRow("Canceled, forced") << t << true << none << "Canceled" << qint64(-1) << true << false;
        // The status is matched with its case, so "ended" is not a final status, and the series
        // falls under the weekly rule like any other without a date.
        QTest::newRow("ended in lower case") << t << true << none << "ended" << qint64(604800) << false << true;
        QTest::newRow("ended in lower case, forced") << t << true << none << "ended" << qint64(1) << true << true;
        const QDateTime airs = utc(2026, 3, 11);
        // The episode airs at 00:00 on 11 March and the clock says 00:00 on 10 March, exactly 24
        // hours before: the window is open at that instant, and the hourly interval applies inside
        // it.
        QTest::newRow("at the window") << utc(2026, 3, 10) << true << airs << "" << qint64(3600) << false << true;
        QTest::newRow("at the window, checked lately")
            << utc(2026, 3, 10) << true << airs << "" << qint64(3599) << false << false;
        // One second earlier the window is still shut. The series has never been checked, so the
        // interval could not be what holds it back.
        QTest::newRow("a second before the window")
            << utc(2026, 3, 9, 23, 59, 59) << true << airs << "" << qint64(-1) << false << false;
        QTest::newRow("before the window, forced")
            << utc(2026, 3, 9, 23, 59, 59) << true << airs << "" << qint64(-1) << true << false;
        // From noon on 10 March to midnight on 13 March is 60 hours, well outside the window, and
        // forcing does not open it.
        QTest::newRow("three days ahead, forced") << t << true << utc(2026, 3, 13) << "" << qint64(-1) << true << false;
        QTest::newRow("aired, forced") << t << true << utc(2026, 3, 1) << "" << qint64(1) << true << true;
    }
    void dueTable() {
        QFETCH(QDateTime, now);
        QFETCH(bool, tmdb);
        QFETCH(QDateTime, nextAirDate);
        QFETCH(QString, tmdbStatus);
        QFETCH(qint64, checkedAgo);
        QFETCH(bool, force);
        QFETCH(bool, due);

        CycleFixture f;
        f.clock.set(now);
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        if (tmdb)
            show.tmdbID = 4242;
        show.nextAirDate = optionalDate(nextAirDate);
        if (!tmdbStatus.isEmpty())
            show.tmdbStatus = tmdbStatus;
        // -1 leaves lastCheckedAt unset, which is how a series that was never checked looks.
        if (checkedAgo >= 0)
            show.lastCheckedAt = now.addSecs(-checkedAgo);
        // Known schedule, refreshed recently: only the due test decides.
        show.airInfoRefreshedAt = now.addSecs(-60);
        store->setShows({show});
        // An odd starting value, so that 3600 after the sweep shows that the sweep reset the
        // countdown, even in the rows where no series was due.
        store->setSecondsUntilNextCheck(17);

        runSweep(*store, force);
        QCOMPARE(messages(*store).contains(QStringLiteral("Checking 1 series…")), due);
        QCOMPARE(f.index->queries().size(), due ? 1 : 0);
        QCOMPARE(store->secondsUntilNextCheck(), 3600);
        // The movie hunt belongs to the sweep and not to a series, so it runs once in every row,
        // whether or not the series is due.
        QCOMPARE(f.movieHunts, 1);
        // Only a searched series counts as checked.
        QCOMPARE(store->shows().first().lastCheckedAt == now, due);
    }

    // The sweep is forced, so it is not the interval that keeps these two out. They are passed
    // over without a line in the log, unlike series whose schedule has nothing to hunt yet.
    void disabledAndUnsubscribedAreNeverSwept() {
        CycleFixture f;
        auto store = f.make();
        Show off = makeShow(QStringLiteral("Switched Off"));
        off.isEnabled = false;
        Show unsubscribed = makeShow(QStringLiteral("Only Seasons"));
        unsubscribed.startWithLatest = false;
        store->setShows({off, unsubscribed});
        runSweep(*store, true);
        QVERIFY(f.index->queries().isEmpty());
        QVERIFY(store->activity().isEmpty());
    }

    // An empty line column means that there is something to hunt. The same column gives both the
    // expected result and the expected log, since the two have to agree.
    void nothingToHuntLines_data() {
        QTest::addColumn<bool>("tmdb");
        QTest::addColumn<bool>("refreshed");
        QTest::addColumn<QDateTime>("nextAirDate");
        QTest::addColumn<QString>("line");
        QTest::newRow("schedule unknown") << true << false << QDateTime() << "Example Show — schedule not yet known; nothing to hunt yet";
        // Midnight UTC on 15 March is 19:00 on 14 March in the zone the test sets, five hours
        // behind UTC. A date formatted in local time would read Mar 14 and fail this row.
        QTest::newRow("airs in five days")
            << false << false << utc(2026, 3, 15) << "Example Show — next episode airs Mar 15, 2026; nothing to hunt yet";
        QTest::newRow("airs tomorrow") << false << false << utc(2026, 3, 11) << "";
        QTest::newRow("refreshed, airs tomorrow") << true << true << utc(2026, 3, 11) << "";
    }
    void nothingToHuntLines() {
        QFETCH(bool, tmdb);
        QFETCH(bool, refreshed);
        QFETCH(QDateTime, nextAirDate);
        QFETCH(QString, line);
        // Evening in New York is already the next day in UTC: the date shown is the air day.
        ScopedTimeZone zone("EST5");
        CycleFixture f;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        if (tmdb)
            show.tmdbID = 4242;
        if (refreshed)
            show.airInfoRefreshedAt = f.clock.now().addSecs(-60);
        show.nextAirDate = optionalDate(nextAirDate);

        // The call does more than answer: when it returns false it also logs the reason. That is
        // why the log is read after it, with no sweep started.
        QCOMPARE(store->hasSomethingToHunt(show), line.isEmpty());
        QCOMPARE(messages(*store), line.isEmpty() ? QStringList() : QStringList{line});
    }

    void sweepTurnsAwayEveryUnknownScheduleEachTime() {
        CycleFixture f;
        auto store = f.make();
        QList<Show> shows;
        for (int i = 0; i < 3; ++i) {
            Show show = makeShow(QStringLiteral("Series %1").arg(i));
            show.tmdbID = 100 + i;
            shows.append(show);
        }
        store->setShows(shows);
        // The fake TMDB knows none of them, so their schedules stay unknown.
        runSweep(*store, false);
        // An hour later nothing has changed for these series, and the same line is expected again:
        // the store does not hold back a repeat from an earlier sweep.
        f.clock.advance(3600);
        runSweep(*store, false);
        // One line per sweep for them all.
        const QString line =
            QStringLiteral("3 series — schedule not yet known; nothing to hunt yet: Series 0, Series 1, Series 2");
        // The extra parentheses keep the preprocessor from splitting the braced list at its comma
        // into two macro arguments.
        QCOMPARE(messages(*store), (QStringList{line, line}));
        QVERIFY(f.index->queries().isEmpty());
        QCOMPARE(store->secondsUntilNextCheck(), 3600);
    }

    // Twenty series turned away in one sweep reach the disk in one write per file.
    void sweepWritesEachFileOnce() {
        CycleFixture f;
        auto store = f.make();
        QList<Show> shows;
        for (int i = 0; i < 20; ++i) {
            Show show = makeShow(QStringLiteral("Series %1").arg(i));
            show.tmdbID = 100 + i;
            shows.append(show);
        }
        store->setShows(shows);
        // The setup is written out before the spy exists, so that the writes counted below come
        // from the sweep alone.
        store->saveShows();
        store->flushStateFiles();
        QSignalSpy writes(store.get(), &WatchlistStore::stateFileWritten);
        runSweep(*store, false);
        // The line names the first three series and counts the rest: 20 - 3 = 17.
        QCOMPARE(messages(*store),
                 QStringList{QStringLiteral("20 series — schedule not yet known; nothing to hunt yet: Series 0, "
                                            "Series 1, Series 2 and 17 more")});
        QTRY_VERIFY(!writes.isEmpty());
        // The wait above ends at the first write. This pause lets a second write of the same file
        // arrive, without which the count of one could pass too early.
        QTest::qWait(50);
        QStringList written;
        for (const QList<QVariant>& write : std::as_const(writes))
            written.append(QFileInfo(write.at(0).toString()).fileName());
        QCOMPARE(written.count(QStringLiteral("activity.json")), 1);
        // None of the twenty was searched, so the sweep may leave shows.json unwritten. One write
        // is allowed, a write per series is not.
        QVERIFY(written.count(QStringLiteral("shows.json")) <= 1);
    }

    void sweepThatFindsNothing() {
        CycleFixture f;
        auto store = f.make();
        const Show a = makeShow(QStringLiteral("Alpha"));
        const Show b = makeShow(QStringLiteral("Bravo"));
        store->setShows({a, b});
        // Starting from 0 makes the 3600 at the end the work of the sweep's reset.
        store->setSecondsUntilNextCheck(0);
        runSweep(*store, false);
        QCOMPARE(messages(*store), (QStringList{QStringLiteral("Checking 2 series…"), QStringLiteral("No new episodes found")}));
        QCOMPARE(f.index->queries().size(), 2);
        // Read back from the file instead of from the store, to show that the time of the check
        // reaches the disk. A missing or unreadable date turns into an invalid QDateTime below,
        // which does not equal the clock's time.
        const QJsonArray shows = stateFile(*store, f.state(QStringLiteral("shows.json"))).array();
        QCOMPARE(shows.size(), 2);
        for (const QJsonValue& show : shows)
            QCOMPARE(JsonValues::referenceDate(show.toObject().value(QStringLiteral("lastCheckedAt"))).value_or(QDateTime()), f.clock.now());
        QCOMPARE(store->secondsUntilNextCheck(), 3600);
    }

    // An index that answers with no hits and a set of indexes that cannot be reached both yield
    // nothing, but the log must tell them apart, in its text and in the kind of entry.
    void sweepWithoutAnyIndexAnswering_data() {
        QTest::addColumn<bool>("knabenOpen");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::newRow("all six closed") << false
                                        << "Couldn’t reach any torrent index — trying again at the next check"
                                        << int(ActivityEntry::Kind::error);
        QTest::newRow("one open and empty") << true << "No new episodes found" << int(ActivityEntry::Kind::check);
    }
    void sweepWithoutAnyIndexAnswering() {
        QFETCH(bool, knabenOpen);
        QFETCH(QString, line);
        QFETCH(int, kind);
        CycleFixture f;
        // Declared before the store, so it is destroyed after it and the store's source does not
        // lose its server first.
        FakeWebServer knaben;
        knaben.on("POST", QStringLiteral("/v1"), FakeResponse::json(QByteArray("{\"hits\": []}")));
        WatchlistStore::Options o = f.options();
        // These sources replace the fixture's own index, so f.index plays no part here. A null
        // pointer leaves every source closed.
        o.sources = closedIndexes(knabenOpen ? &knaben : nullptr);
        auto store = f.make(std::move(o));
        store->setShows({makeShow(QStringLiteral("Alpha")), makeShow(QStringLiteral("Bravo"))});
        runSweep(*store, false);
        QCOMPARE(messages(*store), (QStringList{QStringLiteral("Checking 2 series…"), line}));
        // activity() has the newest entry first, while messages() lists the oldest first, so
        // first() here is the second of the two lines above. The enum is compared as an int
        // because the data column holds one.
        QCOMPARE(int(store->activity().first().kind), kind);
        // In the open row this proves that the server was really asked, so that "nothing found" is
        // its answer and not a connection that failed unnoticed.
        QCOMPARE(knaben.requests().isEmpty(), !knabenOpen);
        // The sweep ends as any other: checked, and the countdown starts again.
        for (const Show& show : store->shows())
            QCOMPARE(show.lastCheckedAt, std::optional<QDateTime>(f.clock.now()));
        QCOMPARE(store->secondsUntilNextCheck(), 3600);
    }

    // Series never searched (just added) go before those searched in earlier sweeps, which keep
    // their stored order; so do the first-checked among themselves.
    void neverCheckedSeriesAreSearchedFirst_data() {
        QTest::addColumn<bool>("force");
        QTest::newRow("timed sweep") << false;
        QTest::newRow("check now") << true;
    }
    void neverCheckedSeriesAreSearchedFirst() {
        QFETCH(bool, force);
        CycleFixture f;
        auto store = f.make();
        QList<Show> shows;
        // The stored order mixes the two groups on purpose: Delta and Echo have never been
        // checked, while the other three were checked two hours ago and are due again.
        for (const QString& name : {QStringLiteral("Alpha"), QStringLiteral("Delta"), QStringLiteral("Bravo"),
                                    QStringLiteral("Charlie"), QStringLiteral("Echo")}) {
            Show show = makeShow(name);
            if (name != QLatin1String("Delta") && name != QLatin1String("Echo"))
                show.lastCheckedAt = f.clock.now().addSecs(-2 * 3600);
            shows.append(show);
        }
        // Checked before too, but not due: not searched at all.
        Show recent = makeShow(QStringLiteral("Foxtrot"));
        // A minute ago is within the hour, so the timed sweep leaves Foxtrot out. A forced one
        // takes it, and as a checked series stored last it is searched last.
        recent.lastCheckedAt = f.clock.now().addSecs(-60);
        shows.append(recent);
        store->setShows(shows);

        runSweep(*store, force);
        QStringList asked;
        for (const TorrentQuery& query : f.index->queries())
            asked.append(query.text);
        const QStringList expected =
            force ? QStringList{"Delta", "Echo", "Alpha", "Bravo", "Charlie", "Foxtrot"}
                  : QStringList{"Delta", "Echo", "Alpha", "Bravo", "Charlie"};
        QCOMPARE(asked, expected);
        QCOMPARE(messages(*store).first(), QStringLiteral("Checking %1 series…").arg(expected.size()));
        // Works in both directions: a searched series carries the current time, and Foxtrot in the
        // timed sweep keeps its time from a minute ago.
        for (const Show& show : store->shows())
            QCOMPARE(show.lastCheckedAt == f.clock.now(), expected.contains(show.name));
    }

    void countdownResetReadsTheIntervalAtTheEnd() {
        CycleFixture f;
        // The delay holds the sweep open long enough for the settings to change while it is
        // running.
        f.index->setDelay(100);
        auto store = f.make();
        store->setShows({makeShow(QStringLiteral("Alpha"))});
        store->startCheckCycle(false);
        AppSettings settings = store->settings();
        settings.checkIntervalMinutes = 15;
        store->setSettings(settings);
        QTRY_VERIFY(!store->isChecking());
        // 15 minutes × 60 = 900. An interval read when the sweep began would have given 3600.
        QCOMPARE(store->secondsUntilNextCheck(), 900);
    }

    void secondStartWhileSweepingDoesNothing() {
        CycleFixture f;
        f.index->setDelay(150);
        auto store = f.make();
        store->setShows({makeShow(QStringLiteral("Alpha"))});
        store->startCheckCycle(false);
        QVERIFY(store->isChecking());
        store->startCheckCycle(true);
        // With the countdown at 0 a tick would normally start a sweep, so this tries the timer's
        // way in as well as the forced start above.
        store->setSecondsUntilNextCheck(0);
        store->countdownTick();
        QTRY_VERIFY(!store->isChecking());
        // One query and one "Checking" line together show that neither attempt was run, nor put
        // off until after the first sweep.
        QCOMPARE(f.index->queries().size(), 1);
        QCOMPARE(messages(*store).count(QStringLiteral("Checking 1 series…")), 1);
    }

    void pausedStartsNoSweep() {
        CycleFixture f;
        auto store = f.make();
        store->setShows({makeShow(QStringLiteral("Alpha"))});
        AppSettings settings = store->settings();
        settings.paused = true;
        store->setSettings(settings);
        // Forced, since the pause has to hold against "Check now" as well as against the timer.
        store->startCheckCycle(true);
        QVERIFY(!store->isChecking());
        // Leaves time for a search started by mistake to reach the index before the list of
        // queries is checked.
        QTest::qWait(50);
        QVERIFY(f.index->queries().isEmpty());
    }

    void seriesRemovedDuringTheSearchIsSkipped() {
        CycleFixture f;
        f.index->setDelay(100);
        auto store = f.make();
        const Show a = makeShow(QStringLiteral("Alpha"));
        const Show b = makeShow(QStringLiteral("Bravo"));
        store->setShows({a, b});
        store->startCheckCycle(false);
        // Alpha leaves the list while the delayed index still holds back its answers. The sweep
        // then has to finish with Bravo and must not put Alpha back when it records its results.
        store->setShows({b});
        QTRY_VERIFY(!store->isChecking());
        QCOMPARE(store->shows().size(), 1);
        QCOMPARE(store->shows().first().lastCheckedAt, f.clock.now());
        // The file is checked as well as the store, so that a removed series does not return at
        // the next start.
        const QJsonArray shows = stateFile(*store, f.state(QStringLiteral("shows.json"))).array();
        QCOMPARE(shows.size(), 1);
        QCOMPARE(shows.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Bravo"));
    }

    void storeDestroyedWhileTheSweepWaits() {
        CycleFixture f;
        f.index->setDelay(100);
        auto store = f.make();
        store->setShows({makeShow(QStringLiteral("Alpha"))});
        store->startCheckCycle(false);
        QVERIFY(store->isChecking());
        store.reset();
        // The index answers into a sweep whose store is gone; the sanitizers watch the rest.
        QTest::qWait(250);
        // The 250 ms above outlast the index's delay of 100 ms, so the answer has come in by now.
        // The one query was sent before the store went; nothing was searched after it.
        QCOMPARE(f.index->queries().size(), 1);
    }

    // A sweep searches with the schedules it has: a stale series is refreshed beside the search,
    // a fresh one not at all, and no series waits for TMDB. A morning start finds every series
    // stale, and its refresh takes minutes at TMDB's pace.
    void sweepSearchesWithWhatIsKnown_data() {
        QTest::addColumn<bool>("force");
        QTest::newRow("Check now") << true;
        QTest::newRow("timed sweep") << false;
    }
    void sweepSearchesWithWhatIsKnown() {
        QFETCH(bool, force);
        CycleFixture f;
        auto store = f.make();
        QList<Show> shows;
        for (int i = 0; i < 3; ++i) {
            Show show = makeShow(QStringLiteral("Series %1").arg(i));
            show.tmdbID = 4300 + i;
            show.imdbID = QStringLiteral("tt000000%1").arg(i);
            // The episode aired yesterday; the second series was last refreshed a day ago.
            show.nextAirDate = f.clock.now().addDays(-1);
            // Series 0 and 2 were refreshed an hour ago and are fresh; series 1 was refreshed
            // 86400 seconds ago and is stale, so 4301 is the one id TMDB should be asked about.
            show.airInfoRefreshedAt = f.clock.now().addSecs(i == 1 ? -86400 : -3600);
            shows.append(show);
            FakeResponse held = FakeResponse::json("{}");
            // A held answer stays back until release() is called. If the sweep waited for TMDB it
            // could not end, and the wait on isChecking() below would time out.
            held.held = true;
            f.web.on("GET", QStringLiteral("/3/tv/%1").arg(4300 + i), held);
        }
        store->setShows(shows);
        store->startCheckCycle(force);
        // All three searches go out while the answer for 4301 is still held, so the stale series
        // is searched with the schedule it already has.
        QTRY_COMPARE(f.index->queries().size(), 3);
        QTRY_VERIFY(!store->isChecking());
        QTRY_COMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4301")).size(), 1);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4300")).size(), 0);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4302")).size(), 0);
        QCOMPARE(f.web.release(QStringLiteral("/3/tv/4301")), 1);
        QTRY_VERIFY(f.web.heldCount() == 0);
        // The refresh beside the sweep ends with the series written.
        QTRY_COMPARE(store->shows().at(1).airInfoRefreshedAt, std::optional(f.clock.now()));
    }

    // A series whose lookup is under way (it was just added) is not asked again by a "Check now"
    // that comes meanwhile: the sweep waits for that answer and searches with it.
    void overlappingRefreshesAskEachSeriesOnce() {
        CycleFixture f;
        auto store = f.make();
        Show added = makeShow(QStringLiteral("Added"));
        added.tmdbID = 4400;
        added.imdbID = QStringLiteral("tt0004400");
        // The answer names no next episode, but it still counts as a known schedule, and with no
        // air date and no earlier check the series is due.
        FakeResponse held = FakeResponse::json(
            R"({"id": 4400, "name": "Added", "status": "Returning Series", "next_episode_to_air": null})");
        held.held = true;
        f.web.on("GET", QStringLiteral("/3/tv/4400"), held);
        store->setShows({added});
        // The task is kept and not awaited yet, so the lookup stays open while the sweep starts.
        // Waiting for the request to arrive makes sure that the lookup came first.
        auto lookup = store->checkShowNow(added.id, false);
        QVERIFY(f.web.waitForRequests(1));
        store->startCheckCycle(true);
        // Gives a second request time to arrive. The sweep must still be checking afterwards, as
        // this series has no schedule to search with until the held answer comes.
        QTest::qWait(200);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4400")).size(), 1);
        QVERIFY(store->isChecking());
        QCOMPARE(f.web.release(QStringLiteral("/3/tv/4400")), 1);
        QCoro::waitFor(std::move(lookup));
        QTRY_VERIFY(!store->isChecking());
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4400")).size(), 1);
        // Its schedule is known now: the sweep searched for it.
        QCOMPARE(f.index->queries().size(), 1);
    }

    // TMDB down at a start, a series added meanwhile, then TMDB back and "Check now" two minutes
    // later. A series TMDB says it does not know waits its hour; after a failure of the service
    // itself the stale schedule is refreshed at once, and the series added during the outage,
    // which has no schedule at all, is looked up again and searched.
    void checkNowAfterAnOutage_data() {
        // staleRefreshed says whether "Check now" asks TMDB once more about the series that has an
        // old schedule. The one without a schedule is asked again in every row.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("staleRefreshed");
        QTest::newRow("404") << "404" << false;
        QTest::newRow("503") << "503" << true;
        QTest::newRow("dropped connection") << "dropped" << true;
        QTest::newRow("429 past its retries") << "429" << true;
    }
    void checkNowAfterAnOutage() {
        QFETCH(QString, failure);
        QFETCH(bool, staleRefreshed);
        CycleFixture f;
        auto down = std::make_shared<bool>(true);
        answerUnlessDown(f, 4300, failure, down);
        answerUnlessDown(f, 4400, failure, down);
        auto store = f.make();
        const Show stale = tmdbSeries(f, QStringLiteral("Stale"), 4300);
        const Show added = tmdbSeries(f, QStringLiteral("Added"), 4400, false);
        store->setShows({stale});
        // The start's refresh, then the add.
        QCoro::waitFor(store->refreshAirInfo(false));
        store->setShows({stale, added});
        QCoro::waitFor(store->checkShowNow(added.id, false));
        // Taken as a baseline because one lookup can make several requests, as the retries after a
        // 429 do. Later checks count from here instead of expecting a fixed total.
        const qsizetype staleAsked = f.web.requestsTo(QStringLiteral("/3/tv/4300")).size();
        QVERIFY(staleAsked >= 1);
        QVERIFY(!f.web.requestsTo(QStringLiteral("/3/tv/4400")).isEmpty());
        // A failed lookup must not mark the series as refreshed, or it would pass for one whose
        // schedule is known.
        QVERIFY(!store->shows().last().airInfoRefreshedAt);

        *down = false;
        // Two minutes are far short of the hour that a 404 has to wait, so only the kind of
        // failure decides whether the stale series is asked again.
        f.clock.advance(120);
        runSweep(*store, true);
        // The stale schedule is refreshed beside the search: a refresh after it waits for that
        // lookup to end, and then has nothing left to ask.
        QCoro::waitFor(store->refreshAirInfo(false));
        // After a 503 exactly one more request is expected, as the refresh beside the search and
        // the one awaited above share it. After a 404 the count stays where it was.
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4300")).size(), staleAsked + (staleRefreshed ? 1 : 0));
        QCOMPARE(store->shows().first().airInfoRefreshedAt == f.clock.now(), staleRefreshed);
        QCOMPARE(store->shows().last().airInfoRefreshedAt, std::optional(f.clock.now()));
        // One query each in total: the lookup during the outage did not search for Added, and the
        // sweep searched for both.
        QCOMPARE(queriesFor(f, QStringLiteral("Added")), 1);
        QCOMPARE(queriesFor(f, QStringLiteral("Stale")), 1);
        for (const QString& line : messages(*store))
            QVERIFY2(!line.contains(QLatin1String("not yet known")), qPrintable(line));
    }

    // A series without any schedule is looked up again whenever the user asks, even after TMDB
    // said it does not know it; a timed sweep leaves it to its hour.
    void aSeriesWithoutScheduleIsAskedWhenTheUserAsks_data() {
        // asks is the total, including the lookup made when the series is added: 1 means it was
        // not asked again, 2 means it was.
        QTest::addColumn<QString>("asker");
        QTest::addColumn<int>("asks");
        QTest::newRow("timed sweep") << "timed" << 1;
        QTest::newRow("Check now") << "check now" << 2;
        QTest::newRow("Search now") << "search now" << 2;
        QTest::newRow("added again") << "add" << 2;
    }
    void aSeriesWithoutScheduleIsAskedWhenTheUserAsks() {
        QFETCH(QString, asker);
        QFETCH(int, asks);
        CycleFixture f;
        f.web.on("GET", QStringLiteral("/3/tv/4400"), outage(QStringLiteral("404")));
        auto store = f.make();
        const Show added = tmdbSeries(f, QStringLiteral("Added"), 4400, false);
        store->setShows({added});
        QCoro::waitFor(store->checkShowNow(added.id, false));
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4400")).size(), 1);
        f.clock.advance(60);
        // The two sweeps differ in the force flag alone: false for "timed", true for "check now".
        // The other two askers go to the single series directly, without a sweep.
        if (asker == QLatin1String("timed") || asker == QLatin1String("check now"))
            runSweep(*store, asker != QLatin1String("timed"));
        else if (asker == QLatin1String("search now"))
            QCoro::waitFor(store->searchNow(added.id));
        else
            QCoro::waitFor(store->checkShowNow(added.id, false));
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4400")).size(), asks);
    }

    // A sweep whose schedules TMDB could not refresh says so as it ends; a series TMDB says it
    // does not know is no such failure. The stale schedules are refreshed beside the search, so
    // the line comes once those lookups have ended.
    void sweepTellsOfSchedulesNotRefreshed_data() {
        QTest::addColumn<QStringList>("series"); // "<name> <failure>", "new" before the name: no schedule
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("two stale, TMDB down")
            << QStringList{"Alpha 503", "Bravo dropped"}
            << QStringList{"Checking 2 series…",
                           "No new episodes found; 2 schedules could not be refreshed (TMDB did not answer)"};
        // Two lookups bring no schedule, but only the 503 is counted: a 404 is an answer, so TMDB
        // did not fail to reply.
        QTest::newRow("one unknown to TMDB, one down")
            << QStringList{"Alpha 404", "Bravo 503"}
            << QStringList{"Checking 2 series…",
                           "No new episodes found; 1 schedule could not be refreshed (TMDB did not answer)"};
        QTest::newRow("one unknown to TMDB") << QStringList{"Alpha 404"}
                                             << QStringList{"Checking 1 series…", "No new episodes found"};
        // With no schedule there is nothing to search for, so no "Checking" line appears and the
        // failure stands as a line of its own instead of being joined to "No new episodes found".
        QTest::newRow("only a series without a schedule")
            << QStringList{"new Alpha 503"}
            << QStringList{"Alpha — schedule not yet known; nothing to hunt yet",
                           "1 schedule could not be refreshed (TMDB did not answer)"};
    }
    void sweepTellsOfSchedulesNotRefreshed() {
        QFETCH(QStringList, series);
        QFETCH(QStringList, lines);
        CycleFixture f;
        auto down = std::make_shared<bool>(true);
        QList<Show> shows;
        for (qsizetype i = 0; i < series.size(); ++i) {
            // "Alpha 503" splits into name and failure. For "new Alpha 503" the marker is taken
            // off first, so the name is words[0] and the failure words[1] in both forms.
            QStringList words = series[i].split(u' ');
            const bool known = words.first() != QLatin1String("new");
            if (!known)
                words.removeFirst();
            shows.append(tmdbSeries(f, words[0], 4300 + i, known));
            answerUnlessDown(f, 4300 + i, words[1], down);
        }
        auto store = f.make();
        store->setShows(shows);
        runSweep(*store, false);
        // The last line waits for the lookups beside the search, which may outlast the sweep
        // itself. The second comparison, 100 ms later, catches a line that is added late or twice.
        QTRY_COMPARE(messages(*store), lines);
        QTest::qWait(100);
        QCOMPARE(messages(*store), lines);
    }

    // TMDB down at a start: the start's refresh and the calendar built beside it ask for the
    // series once between them; the timed sweep after it asks again.
    void anOutageIsAskedOncePerPass() {
        CycleFixture f;
        f.web.on("GET", QStringLiteral("/3/tv/4300"), FakeResponse::withStatus(503));
        {
            // The first store exists to write the state files and is gone at the end of this
            // block. The second is built on those files, so it starts with the stale series
            // already in its list.
            auto first = f.make();
            first->setShows({tmdbSeries(f, QStringLiteral("Alpha"), 4300)});
            first->saveShows();
            // With the key, which the start's calendar reads as the store is built.
            first->saveSettings();
            first->flushStateFiles();
        }
        auto options = f.options();
        // The count of requests below needs the store's own refresh and calendar to reach the fake
        // TMDB, so the fixture's replacements for both are cleared.
        options.operations.refreshAirInfoNow = nullptr;
        options.operations.refreshCalendar = nullptr;
        auto store = f.make(options);
        QTRY_VERIFY(!store->isCalendarLoading());
        // Refresh and calendar both need series 4300, yet there is one request: the failure met by
        // one of them serves the other as well.
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4300")).size(), 1);
        f.clock.advance(60);
        runSweep(*store, false);
        QTRY_COMPARE(messages(*store).last(),
                     QStringLiteral("No new episodes found; 1 schedule could not be refreshed (TMDB did not answer)"));
        // One request from the start and one from the sweep a minute later: a 503 does not make
        // the series wait out its hour.
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4300")).size(), 2);
    }

    void storeDestroyedWhileTheAirRefreshWaits() {
        CycleFixture f;
        FakeResponse held = FakeResponse::json("{}");
        // The series has no schedule, so the sweep waits for this answer before it can search.
        // Holding it back keeps the sweep at that point while the store is destroyed.
        held.held = true;
        f.web.on("GET", QStringLiteral("/3/tv/4242"), held);
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Alpha"));
        show.tmdbID = 4242;
        store->setShows({show});
        store->startCheckCycle(true);
        QVERIFY(f.web.waitForRequests(1));
        QVERIFY(store->isChecking());
        store.reset();
        // The answer is let go after the store is gone. The pause leaves time for it to arrive,
        // and the empty list of queries shows that the sweep did not go on to search.
        QCOMPARE(f.web.release(QStringLiteral("/3/tv/4242")), 1);
        QTest::qWait(100);
        QVERIFY(f.index->queries().isEmpty());
    }
};

GF_TEST(CheckCycleTest)

} // namespace tst_check_cycle

#include "tst_check_cycle.moc"
