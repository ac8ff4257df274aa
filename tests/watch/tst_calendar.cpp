#include "watch/season_test_helpers.h"
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace tst_calendar {

using SeasonTest::StoreFixture;

namespace {

const QUuid harbourID(QStringLiteral("{6F1D2C3B-4A59-4E68-9D7C-8B9A0F1E2D3C}"));
const QUuid morningID(QStringLiteral("{1C2B3A49-5867-4F70-8E9D-AB0C1D2E3F40}"));
const QUuid lanternID(QStringLiteral("{3B241101-E2BB-4255-8CAF-4136C566A962}"));

Show series(const QUuid& id, const QString& name, qint64 tmdbID, QStringList downloaded = {}) {
    Show show;
    show.id = id;
    show.name = name;
    show.tmdbID = tmdbID;
    show.downloadedEpisodes = std::move(downloaded);
    return show;
}

void serveAll(StoreFixture& f) {
    f.route(QStringLiteral("/3/tv/6100"), QStringLiteral("metadata/calendar_tv_6100.json"));
    f.route(QStringLiteral("/3/tv/6100/season/2"), QStringLiteral("metadata/calendar_season_6100_2.json"));
    f.route(QStringLiteral("/3/tv/6200"), QStringLiteral("metadata/calendar_tv_6200.json"));
    f.route(QStringLiteral("/3/tv/6200/season/2026"), QStringLiteral("metadata/calendar_season_6200_2026.json"));
    f.route(QStringLiteral("/3/tv/5150"), QStringLiteral("metadata/calendar_tv_5150.json"));
    f.route(QStringLiteral("/3/tv/5150/season/4"), QStringLiteral("metadata/layout_season_4.json"));
}

// "<name> <code> <state> <yyyy-MM-dd>" per entry, in order.
QStringList describe(const QList<CalEvent>& events) {
    QStringList lines;
    for (const CalEvent& e : events) {
        const char* state = e.state == EpisodeState::gotIt ? "gotIt" : e.state == EpisodeState::upcoming ? "upcoming" : "missing";
        lines.append(QStringLiteral("%1 %2 %3 %4")
                         .arg(e.showName, e.code, QLatin1String(state), e.date.toString(QStringLiteral("yyyy-MM-dd"))));
    }
    return lines;
}

int requestsTo(const StoreFixture& f, const QString& path) {
    return int(f.web.requestsTo(path).size());
}

QByteArray showsJson(const QList<Show>& shows) {
    QJsonArray array;
    for (const Show& s : shows)
        array.append(s.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Harbour Watch, which the start's refresh asks, and six series that it skips.
QList<Show> harbourAndSixOwn() {
    Show harbour = series(harbourID, QStringLiteral("Harbour Watch"), 6100);
    harbour.imdbID = QStringLiteral("tt6100000");
    QList<Show> shows{harbour};
    for (int i = 0; i < 6; ++i) {
        shows.append(series(QUuid::createUuid(), QStringLiteral("Series %1").arg(i), 7001 + i));
        shows.last().startWithLatest = false;
    }
    return shows;
}

void hold(StoreFixture& f, const QString& path, const QString& fixture);

// Every series' details wait for the test; the six's seasons answer at once.
void holdHarbourAndSixOwn(StoreFixture& f) {
    hold(f, QStringLiteral("/3/tv/6100"), QStringLiteral("metadata/calendar_tv_6100.json"));
    for (int i = 0; i < 6; ++i) {
        hold(f, QStringLiteral("/3/tv/%1").arg(7001 + i), QStringLiteral("metadata/calendar_tv_6100.json"));
        f.route(QStringLiteral("/3/tv/%1/season/2").arg(7001 + i), QStringLiteral("metadata/calendar_season_6100_2.json"));
    }
}

// Waits until the rebuild under way has its whole list.
bool settles(StoreFixture& f) {
    return QTest::qWaitFor([&] { return !f.store->isCalendarLoading(); }, 5000);
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// The path answers with the fixture once the test releases it.
void hold(StoreFixture& f, const QString& path, const QString& fixture) {
    FakeResponse held = FakeResponse::fixture(fixture);
    held.held = true;
    f.web.on("GET", path, held);
}

} // namespace

class CalendarTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Got it by either code, upcoming after the rebuild's start, missing before it; the current
    // season of a series with a layout in release numbering; only enabled series with a TMDB id.
    void states() {
        ScopedTimeZone zone("EST5");
        StoreFixture f;
        serveAll(f);
        Show off = series(QUuid::createUuid(), QStringLiteral("Switched Off"), 6100);
        off.isEnabled = false;
        Show unmatched = series(QUuid::createUuid(), QStringLiteral("No Match"), 0);
        unmatched.tmdbID.reset();
        Show lantern = series(lanternID, QStringLiteral("Lantern Bay"), 5150, {QStringLiteral("S05E01")});
        // Season 4 from episode 11 on is season 5 to the releases; TMDB's latest is S04E12.
        lantern.seasonLayout = SeasonLayout{{{4, 1, 4, 0}, {4, 11, 5, 10}}, QString(), std::nullopt};
        lantern.startWithLatest = false; // subscription plays no part
        f.store->setShows({series(harbourID, QStringLiteral("Harbour Watch"), 6100, {QStringLiteral("S02E01")}), off, unmatched,
                           series(morningID, QStringLiteral("Morning Desk"), 6200, {QStringLiteral("2026.02.20")}), lantern});

        f.store->refreshCalendar(true);
        QVERIFY(f.store->isCalendarLoading());
        QVERIFY(settles(f));
        QCOMPARE(describe(f.store->calendarEvents()),
                 (QStringList{
                     "Harbour Watch S02E01 gotIt 2026-02-15",
                     "Harbour Watch S02E02 missing 2026-02-22",
                     // 00:00 UTC of the day the rebuild runs in is already past.
                     "Harbour Watch S02E03 missing 2026-03-01",
                     "Harbour Watch S02E04 upcoming 2026-03-08",
                     "Morning Desk S2026E01 missing 2026-02-19",
                     "Morning Desk S2026E02 gotIt 2026-02-20",
                     "Lantern Bay S05E01 gotIt 2025-03-15",
                     "Lantern Bay S05E02 missing 2025-03-22",
                     "Lantern Bay S05E03 missing 2025-04-01",
                     "Lantern Bay S05E04 missing 2025-04-08",
                     "Lantern Bay S05E05 missing 2025-04-15",
                     "Lantern Bay S05E06 missing 2025-04-22",
                     "Lantern Bay S05E07 missing 2025-05-01",
                     "Lantern Bay S05E08 missing 2025-05-08",
                     "Lantern Bay S05E09 missing 2025-05-15",
                     "Lantern Bay S05E10 missing 2025-05-22",
                 }));
        // The day is the local start of the same-numbered day, whatever the zone.
        const CalEvent& first = f.store->calendarEvents().first();
        QCOMPARE(first.date, QDateTime(QDate(2026, 2, 15), QTime(0, 0)));
        QCOMPARE(first.showID, harbourID);
        QVERIFY(first.id != f.store->calendarEvents().at(1).id);
        // Each series' details and its season, once.
        QCOMPARE(sorted(f.requestedPaths()),
                 (QStringList{"/3/tv/5150", "/3/tv/5150/season/4", "/3/tv/6100", "/3/tv/6100/season/2", "/3/tv/6200",
                              "/3/tv/6200/season/2026"}));

        // A week later the episode that was upcoming is missing.
        f.clock.set(QDateTime(QDate(2026, 3, 8), QTime(0, 0, 1), Qt::UTC));
        f.store->refreshCalendar(true);
        QVERIFY(settles(f));
        QCOMPARE(describe(f.store->calendarEvents()).at(3), QStringLiteral("Harbour Watch S02E04 missing 2026-03-08"));
    }

    void throttle_data() {
        QTest::addColumn<qint64>("after"); // seconds after the last start
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("rebuilds");
        QTest::newRow("299 s") << qint64(299) << false << false;
        QTest::newRow("300 s") << qint64(300) << false << true;
        QTest::newRow("last start in the future") << qint64(-3600) << false << false;
        QTest::newRow("forced at once") << qint64(0) << true << true;
    }
    void throttle() {
        QFETCH(qint64, after);
        QFETCH(bool, force);
        QFETCH(bool, rebuilds);
        StoreFixture f;
        serveAll(f);
        f.store->setShows({series(harbourID, QStringLiteral("Harbour Watch"), 6100)});
        QSignalSpy published(f.store.get(), &WatchlistStore::calendarEventsChanged);
        f.store->refreshCalendar(true);
        QCOMPARE(f.store->lastCalendarRefresh(), std::optional(f.clock.now()));
        QTRY_COMPARE(f.store->calendarEvents().size(), 4);
        const QDateTime last = f.clock.now();
        f.clock.advance(after);
        f.store->refreshCalendar(force);
        QTest::qWait(50);
        QTRY_COMPARE(published.size(), rebuilds ? 2 : 1);
        QCOMPARE(f.store->calendarEvents().size(), 4);
        // A rebuild within hours of the last reads what that one was told.
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100")), 1);
        QCOMPARE(f.store->lastCalendarRefresh(), std::optional(rebuilds ? f.clock.now() : last));
    }

    // The construction forces a real rebuild.
    void startUp() {
        StoreFixture f(true, showsJson({series(harbourID, QStringLiteral("Harbour Watch"), 6100)}));
        serveAll(f);
        QTRY_COMPARE(f.store->calendarEvents().size(), 4);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/6100")).first().queryValue(QStringLiteral("api_key")),
                 QStringLiteral("testkey"));
        QVERIFY(f.store->lastCalendarRefresh());
    }

    // A newer rebuild takes over from one under way: it waits for the series the older one is
    // asking rather than asking again, and the older one publishes nothing more.
    void olderRebuildFinishingLast() {
        StoreFixture f;
        serveAll(f);
        int asked = 0;
        f.web.on("GET", QStringLiteral("/3/tv/6100"), [&asked](const FakeRequest&) {
            FakeResponse r = FakeResponse::fixture(QStringLiteral("metadata/calendar_tv_6100.json"));
            r.held = ++asked == 1;
            return r;
        });
        f.store->setShows({series(harbourID, QStringLiteral("Harbour Watch"), 6100)});
        QSignalSpy published(f.store.get(), &WatchlistStore::calendarEventsChanged);
        f.store->refreshCalendar(true);
        QTRY_COMPARE(f.web.heldCount(), 1);

        QList<Show> added = f.store->shows();
        added.append(series(morningID, QStringLiteral("Morning Desk"), 6200));
        f.store->setShows(added);
        f.store->refreshCalendar(true);
        QTRY_COMPARE(describe(f.store->calendarEvents()),
                     (QStringList{"Morning Desk S2026E01 missing 2026-02-19", "Morning Desk S2026E02 missing 2026-02-20"}));
        QVERIFY(f.store->isCalendarLoading());

        f.web.release(QStringLiteral("/3/tv/6100"));
        QVERIFY(settles(f));
        QCOMPARE(f.store->calendarEvents().size(), 6);
        QCOMPARE(f.store->calendarEvents().first().showName, QStringLiteral("Harbour Watch"));
        QCOMPARE(f.store->calendarEvents().last().showName, QStringLiteral("Morning Desk"));
        const qsizetype lists = published.size();
        QTest::qWait(300);
        QCOMPARE(published.size(), lists);
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100")), 1);
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100/season/2")), 1);
    }

    // A series switched off or removed while a rebuild waits does not come back with it.
    void seriesLeavingDuringARebuild_data() {
        QTest::addColumn<bool>("remove");
        QTest::newRow("unsubscribed") << false;
        QTest::newRow("removed") << true;
    }
    void seriesLeavingDuringARebuild() {
        QFETCH(bool, remove);
        StoreFixture f;
        serveAll(f);
        hold(f, QStringLiteral("/3/tv/6200"), QStringLiteral("metadata/calendar_tv_6200.json"));
        f.store->setShows({series(harbourID, QStringLiteral("Harbour Watch"), 6100),
                           series(morningID, QStringLiteral("Morning Desk"), 6200)});
        QSignalSpy published(f.store.get(), &WatchlistStore::calendarEventsChanged);
        f.store->refreshCalendar(true);
        QTRY_COMPARE(f.web.heldCount(), 1);
        QList<Show> shows = f.store->shows();
        if (remove)
            shows.removeFirst();
        else
            shows[0].isEnabled = false;
        f.store->setShows(shows);
        f.web.release(QStringLiteral("/3/tv/6200"));
        QVERIFY(settles(f));
        QVERIFY(published.size() >= 1);
        QCOMPARE(describe(f.store->calendarEvents()),
                 (QStringList{"Morning Desk S2026E01 missing 2026-02-19", "Morning Desk S2026E02 missing 2026-02-20"}));
    }

    // Failed requests leave a series out; a rebuild where all fail empties the calendar.
    void failuresEmptyTheCalendar() {
        StoreFixture f;
        serveAll(f);
        f.store->setShows({series(harbourID, QStringLiteral("Harbour Watch"), 6100)});
        f.store->refreshCalendar(true);
        QTRY_COMPARE(f.store->calendarEvents().size(), 4);
        // What the first rebuild was told is stale by now, so TMDB is asked again.
        f.clock.advance(6 * 3600 + 1);
        f.web.on("GET", QStringLiteral("/3/tv/6100/season/2"), FakeResponse::withStatus(500));
        f.store->refreshCalendar(true);
        // Meanwhile the old answer shows.
        QCOMPARE(f.store->calendarEvents().size(), 4);
        QVERIFY(settles(f));
        QVERIFY(f.store->calendarEvents().isEmpty());
    }

    // A rebuild after the air-information refresh reads what the refresh was told and asks
    // TMDB nothing; it asks again only for what is over six hours old or was never asked.
    void aRebuildAfterARefreshAsksOnlyWhatIsStale() {
        StoreFixture f;
        serveAll(f);
        Show harbour = series(harbourID, QStringLiteral("Harbour Watch"), 6100);
        harbour.imdbID = QStringLiteral("tt6100000");
        Show morning = series(morningID, QStringLiteral("Morning Desk"), 6200);
        morning.imdbID = QStringLiteral("tt6200000");
        f.store->setShows({harbour, morning});
        QCoro::waitFor(f.store->refreshAirInfo(true));
        QVERIFY(f.store->shows().first().airInfoRefreshedAt);
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100/season/2")), 1);
        f.web.clearRequests();

        QSignalSpy published(f.store.get(), &WatchlistStore::calendarEventsChanged);
        QSignalSpy loading(f.store.get(), &WatchlistStore::calendarLoadingChanged);
        f.store->refreshCalendar(true);
        // All of it at once, never loading.
        QCOMPARE(published.size(), 1);
        QCOMPARE(describe(f.store->calendarEvents()).size(), 6);
        QCOMPARE(f.requestedPaths(), QStringList());

        // Five minutes later, as the calendar comes on screen: still nothing to ask.
        f.clock.advance(300);
        f.store->refreshCalendar(false);
        QCOMPARE(published.size(), 2);
        QCOMPARE(loading.size(), 0);
        QCOMPARE(f.requestedPaths(), QStringList());

        // A series added since, never asked: only it is asked.
        Show lantern = series(lanternID, QStringLiteral("Lantern Bay"), 5150);
        lantern.seasonLayout = SeasonLayout{{{4, 1, 4, 0}, {4, 11, 5, 10}}, QString(), std::nullopt};
        f.store->setShows({harbour, morning, lantern});
        f.store->refreshCalendar(true);
        QVERIFY(settles(f));
        QCOMPARE(f.requestedPaths(), (QStringList{"/3/tv/5150", "/3/tv/5150/season/4"}));
        QCOMPARE(describe(f.store->calendarEvents()).size(), 16);

        // Six hours on, everything is stale and asked again, once.
        f.web.clearRequests();
        f.clock.advance(6 * 3600 + 1);
        f.store->refreshCalendar(true);
        QVERIFY(settles(f));
        QCOMPARE(sorted(f.requestedPaths()),
                 (QStringList{"/3/tv/5150", "/3/tv/5150/season/4", "/3/tv/6100", "/3/tv/6100/season/2", "/3/tv/6200",
                              "/3/tv/6200/season/2026"}));
        QCOMPARE(describe(f.store->calendarEvents()).size(), 16);
    }

    // At a start the calendar does not wait for the air-information refresh: the series the
    // refresh skips are asked beside it, and each series shows as soon as its answer is in.
    void aStartShowsEachSeriesAsItsAnswerComes() {
        Show harbour = series(harbourID, QStringLiteral("Harbour Watch"), 6100);
        harbour.imdbID = QStringLiteral("tt6100000");
        Show morning = series(morningID, QStringLiteral("Morning Desk"), 6200);
        morning.startWithLatest = false;
        Show lantern = series(lanternID, QStringLiteral("Lantern Bay"), 5150);
        lantern.seasonLayout = SeasonLayout{{{4, 1, 4, 0}, {4, 11, 5, 10}}, QString(), std::nullopt};
        lantern.startWithLatest = false;
        StoreFixture f(true, showsJson({harbour, morning, lantern}), true);
        QVERIFY(f.store->isCalendarLoading());
        QSignalSpy loading(f.store.get(), &WatchlistStore::calendarLoadingChanged);
        serveAll(f);
        hold(f, QStringLiteral("/3/tv/6100"), QStringLiteral("metadata/calendar_tv_6100.json"));
        hold(f, QStringLiteral("/3/tv/6200"), QStringLiteral("metadata/calendar_tv_6200.json"));
        hold(f, QStringLiteral("/3/tv/5150"), QStringLiteral("metadata/calendar_tv_5150.json"));

        // The refresh's series and both series it skips are asked at the same time.
        QTRY_COMPARE(f.web.heldCount(), 3);
        f.web.release(QStringLiteral("/3/tv/6200"));
        QTRY_COMPARE(describe(f.store->calendarEvents()),
                     (QStringList{"Morning Desk S2026E01 missing 2026-02-19", "Morning Desk S2026E02 missing 2026-02-20"}));
        f.web.release(QStringLiteral("/3/tv/5150"));
        QTRY_COMPARE(f.store->calendarEvents().size(), 12);
        QCOMPARE(f.store->calendarEvents().first().showName, QStringLiteral("Morning Desk"));
        QCOMPARE(f.store->calendarEvents().last().showName, QStringLiteral("Lantern Bay"));
        QVERIFY(f.store->isCalendarLoading());

        // The refresh's answer completes the week, in the order of the series.
        f.web.release(QStringLiteral("/3/tv/6100"));
        QVERIFY(settles(f));
        QCOMPARE(loading.size(), 1);
        QCOMPARE(f.store->calendarEvents().size(), 16);
        QCOMPARE(f.store->calendarEvents().first().showName, QStringLiteral("Harbour Watch"));
        QTRY_COMPARE(f.show(harbourID)->airInfoRefreshedAt, std::optional(f.clock.now()));
        // Each series and season was asked once, by the refresh or by the calendar.
        for (const QString& path : {QStringLiteral("/3/tv/6100"), QStringLiteral("/3/tv/6100/season/2"),
                                    QStringLiteral("/3/tv/6200"), QStringLiteral("/3/tv/5150/season/4")})
            QCOMPARE(requestsTo(f, path), 1);
    }

    // At a start the calendar waits only for the series the refresh is asking right now; those
    // still in the refresh's queue it asks itself, and the refresh takes those answers: every
    // series and season is asked once.
    void aStartAsksWhatTheRefreshHasNotReached() {
        QList<Show> shows;
        for (int i = 0; i < 6; ++i) {
            shows.append(series(QUuid::createUuid(), QStringLiteral("Series %1").arg(i), 7001 + i));
            shows.last().imdbID = QStringLiteral("tt%1").arg(7001 + i, 7, 10, QLatin1Char('0'));
        }
        StoreFixture f(true, showsJson(shows), true);
        for (int i = 0; i < 6; ++i) {
            hold(f, QStringLiteral("/3/tv/%1").arg(7001 + i), QStringLiteral("metadata/calendar_tv_6100.json"));
            f.route(QStringLiteral("/3/tv/%1/season/2").arg(7001 + i), QStringLiteral("metadata/calendar_season_6100_2.json"));
        }
        // The refresh asks a few series at once; the calendar asks the rest beside them.
        QTRY_COMPARE(f.web.heldCount(), 6);
        QVERIFY(f.store->isCalendarLoading());
        for (int i = 0; i < 6; ++i)
            QCOMPARE(f.web.release(QStringLiteral("/3/tv/%1").arg(7001 + i)), 1);
        QVERIFY(settles(f));
        QCOMPARE(f.store->calendarEvents().size(), 24);
        for (const Show& show : shows)
            QTRY_COMPARE(f.show(show.id)->airInfoRefreshedAt, std::optional(f.clock.now()));
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/%1").arg(7001 + i)), 1);
            QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/%1/season/2").arg(7001 + i)), 1);
        }
    }

    // A series' layout check may wait long for TVmaze: the calendar does not wait for it, and
    // the check reads the season the refresh fetched for the calendar rather than asking again.
    void aLayoutCheckDoesNotHoldTheCalendar() {
        // An episode beyond TMDB's seasons: the check asks TMDB's seasons, its groups and TVmaze.
        Show harbour = series(harbourID, QStringLiteral("Harbour Watch"), 6100, {QStringLiteral("S03E01")});
        harbour.imdbID = QStringLiteral("tt6100000");
        StoreFixture f(true, showsJson({harbour}), true);
        serveAll(f);
        FakeResponse tvmaze = FakeResponse::json("{}");
        tvmaze.held = true;
        f.web.on("GET", QStringLiteral("/lookup/shows"), tvmaze);
        QTRY_COMPARE(f.web.heldCount(), 1);
        QVERIFY(settles(f));
        QCOMPARE(f.store->calendarEvents().size(), 4);
        QCOMPARE(f.web.release(QStringLiteral("/lookup/shows")), 1);
        QTRY_COMPARE(f.show(harbourID)->airInfoRefreshedAt, std::optional(f.clock.now()));
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100")), 1);
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100/season/1")), 1);
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100/season/2")), 1);
    }

    // A series whose current season is known asks it with its details, in one request; one whose
    // season has moved on since, or whose answer leaves the season out, asks it on its own. The
    // calendar and the air-information refresh alike.
    void theCurrentSeasonComesWithTheDetails_data() {
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<QString>("downloaded");
        QTest::addColumn<bool>("tmdbAppends");
        QTest::addColumn<QString>("appended");
        QTest::addColumn<int>("seasonRequests");
        QTest::addColumn<QString>("first");
        for (const bool refresh : {false, true}) {
            const char* asker = refresh ? "refresh" : "calendar";
            QTest::addRow("%s: season known", asker) << refresh << "S02E01" << true << "season/2" << 0
                                                     << "Harbour Watch S02E01 gotIt 2026-02-15";
            QTest::addRow("%s: season moved on", asker) << refresh << "S01E06" << true << "season/1" << 1
                                                        << "Harbour Watch S02E01 missing 2026-02-15";
            QTest::addRow("%s: season left out", asker) << refresh << "S02E01" << false << "season/2" << 1
                                                        << "Harbour Watch S02E01 gotIt 2026-02-15";
        }
    }
    void theCurrentSeasonComesWithTheDetails() {
        QFETCH(bool, refresh);
        QFETCH(QString, downloaded);
        QFETCH(bool, tmdbAppends);
        QFETCH(QString, appended);
        QFETCH(int, seasonRequests);
        QFETCH(QString, first);
        StoreFixture f;
        serveAll(f);
        QMap<int, QByteArray> seasons;
        if (tmdbAppends)
            seasons = {{1, R"({"episodes":[{"episode_number":6,"air_date":"2025-05-01"}]})"},
                       {2, readFixture(QStringLiteral("metadata/calendar_season_6100_2.json"))}};
        f.web.on("GET", QStringLiteral("/3/tv/6100"),
                 SeasonTest::detailsWithSeasons(QStringLiteral("metadata/calendar_tv_6100.json"), seasons));
        Show harbour = series(harbourID, QStringLiteral("Harbour Watch"), 6100, {downloaded});
        harbour.imdbID = QStringLiteral("tt6100000");
        f.store->setShows({harbour});

        if (refresh) {
            QCoro::waitFor(f.store->refreshAirInfo(true));
            QVERIFY(f.show(harbourID)->airInfoRefreshedAt);
        }
        f.store->refreshCalendar(true);
        QVERIFY(settles(f));

        QCOMPARE(describe(f.store->calendarEvents()).size(), 4);
        QCOMPARE(describe(f.store->calendarEvents()).first(), first);
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100")), 1);
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100/season/2")), seasonRequests);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/6100")).first().queryValue(QStringLiteral("append_to_response")),
                 appended);
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100/season/1")), 0);
    }

    // The calendar's own questions go out a few at a time, as the refresh's do.
    void ownQuestionsGoAFewAtATime() {
        StoreFixture f;
        QList<Show> shows;
        for (int i = 0; i < 6; ++i) {
            const QString id = QString::number(7001 + i);
            shows.append(series(QUuid::createUuid(), QStringLiteral("Series %1").arg(i), 7001 + i));
            shows.last().startWithLatest = false;
            hold(f, QStringLiteral("/3/tv/") + id, QStringLiteral("metadata/calendar_tv_6100.json"));
            f.route(QStringLiteral("/3/tv/%1/season/2").arg(id), QStringLiteral("metadata/calendar_season_6100_2.json"));
        }
        f.store->setShows(shows);
        f.store->refreshCalendar(true);
        QTRY_COMPARE(f.web.heldCount(), 4);
        QTest::qWait(100);
        QCOMPARE(f.web.heldCount(), 4);
        for (int i = 0; i < 6; ++i)
            f.web.release(QStringLiteral("/3/tv/%1").arg(7001 + i));
        QTRY_COMPARE(f.web.heldCount(), 2);
        f.web.release(QStringLiteral("/3/tv/7005"));
        f.web.release(QStringLiteral("/3/tv/7006"));
        QTRY_COMPARE(f.store->calendarEvents().size(), 24);
        QCOMPARE(f.store->calendarEvents().first().showName, QStringLiteral("Series 0"));
        QCOMPARE(f.store->calendarEvents().last().showName, QStringLiteral("Series 5"));
    }

    // What the store already holds shows at once; the series still to be asked join it later.
    void keptSchedulesShowAtOnce() {
        StoreFixture f;
        serveAll(f);
        Show harbour = series(harbourID, QStringLiteral("Harbour Watch"), 6100);
        harbour.imdbID = QStringLiteral("tt6100000");
        f.store->setShows({harbour});
        QCoro::waitFor(f.store->refreshAirInfo(true));
        Show morning = series(morningID, QStringLiteral("Morning Desk"), 6200);
        morning.startWithLatest = false;
        f.store->setShows({harbour, morning});
        hold(f, QStringLiteral("/3/tv/6200"), QStringLiteral("metadata/calendar_tv_6200.json"));

        f.store->refreshCalendar(true);
        QCOMPARE(f.store->calendarEvents().size(), 4);
        QVERIFY(f.store->isCalendarLoading());
        QTRY_COMPARE(f.web.heldCount(), 1);
        QCOMPARE(f.store->calendarEvents().size(), 4);
        f.web.release(QStringLiteral("/3/tv/6200"));
        QVERIFY(settles(f));
        QCOMPARE(f.store->calendarEvents().size(), 6);
    }

    // The refresh's answer shows at once even while every turn the calendar has is taken by
    // its own questions.
    void refreshAnswersShowWhileOwnQuestionsWait() {
        StoreFixture f(true, showsJson(harbourAndSixOwn()), true);
        serveAll(f);
        holdHarbourAndSixOwn(f);
        // The refresh's one and the calendar's first four.
        QTRY_COMPARE(f.web.heldCount(), 5);
        f.web.release(QStringLiteral("/3/tv/6100"));
        QTRY_COMPARE(f.store->calendarEvents().size(), 4);
        QCOMPARE(f.store->calendarEvents().first().showName, QStringLiteral("Harbour Watch"));
        QTRY_COMPARE(f.web.heldCount(), 4);
        QVERIFY(f.store->isCalendarLoading());
        // The six answer as they are asked.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (int i = 0; i < 6; ++i)
                    f.web.release(QStringLiteral("/3/tv/%1").arg(7001 + i));
                return !f.store->isCalendarLoading();
            },
            5000));
        QCOMPARE(f.store->calendarEvents().size(), 28);
    }

    // Quitting while the start still loads: the calendar waits for the refresh's series and
    // asks its own; nothing is asked or touched after the store went.
    void quitWhileAStartLoads() {
        StoreFixture f(true, showsJson(harbourAndSixOwn()), true);
        serveAll(f);
        holdHarbourAndSixOwn(f);
        QTRY_COMPARE(f.web.heldCount(), 5);
        f.store.reset();
        f.web.release(QStringLiteral("/3/tv/6100"));
        for (int i = 0; i < 6; ++i)
            f.web.release(QStringLiteral("/3/tv/%1").arg(7001 + i));
        QTest::qWait(200);
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100/season/2")), 0);
        QCOMPARE(f.web.requests().size(), 5);
    }

    // The store may go away while a rebuild waits.
    void storeDestroyedDuringARebuild() {
        StoreFixture f;
        serveAll(f);
        hold(f, QStringLiteral("/3/tv/6100"), QStringLiteral("metadata/calendar_tv_6100.json"));
        f.store->setShows({series(harbourID, QStringLiteral("Harbour Watch"), 6100)});
        f.store->refreshCalendar(true);
        QTRY_COMPARE(f.web.heldCount(), 1);
        f.store.reset();
        f.web.release(QStringLiteral("/3/tv/6100"));
        QTest::qWait(200);
        QCOMPARE(requestsTo(f, QStringLiteral("/3/tv/6100/season/2")), 0);
    }
};

GF_TEST(CalendarTest)

} // namespace tst_calendar

#include "tst_calendar.moc"
