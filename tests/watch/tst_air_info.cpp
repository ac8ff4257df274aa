/*
 * Drives a WatchlistStore against canned TMDB answers and checks what it asks, how often, and what
 * it writes back to its series. A test registers answers by path on the fixture's web, hands
 * series to a store, starts a refresh, check, calendar build or season fetch, then counts requests
 * and reads the series. Staleness is judged by the fixture's clock, so ages are set relative to
 * it, while waits in real time let the event loop and the request pacing run. The fixture is
 * declared before the store it makes, so the store is destroyed first.
 */
#include "cycle_test_helpers.h"

#include "support/test_registry.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace tst_air_info {

using namespace std::chrono_literals;

namespace {

// Midnight UTC, the form in which the tests expect air dates back; local time would make the
// comparisons depend on the machine's time zone. The year comes last so that dates in 2026 can
// leave it out.
QDateTime day(int m, int d, int y = 2026) {
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

// Carries no air date: in these tests dates come from the season's episode list alone, so a row
// cannot contradict itself by giving an episode two dates.
QJsonObject episodeRef(int season, int number) {
    return QJsonObject{{"season_number", season}, {"episode_number", number}};
}

// TMDB details of a series; refs may be null objects for "none".
QByteArray details(const QJsonObject& next, const QJsonObject& last, const QStringList& countries = {"US"}) {
    // The id in the body stays 4242 even when the answer is registered under another path such as
    // /3/tv/4300. The tests tell series apart by the path requested, not by this field.
    QJsonObject o{{"id", 4242}, {"name", "Example Show"}, {"status", "Returning Series"},
                  {"origin_country", QJsonArray::fromStringList(countries)}};
    // An empty object turns into a JSON null under a key that is still present, so the parser
    // meets "no such episode" as an explicit null rather than as a missing key.
    o.insert("next_episode_to_air", next.isEmpty() ? QJsonValue() : QJsonValue(next));
    o.insert("last_episode_to_air", last.isEmpty() ? QJsonValue() : QJsonValue(last));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// "number:yyyy-MM-dd" items ("number:" alone for no air date).
QByteArray seasonList(const QStringList& items) {
    QJsonArray episodes;
    for (const QString& item : items) {
        // Splits at the first colon: "5:2026-03-15" gives number 5 and that date, while "6:" gives
        // number 6 and an empty date, which becomes a JSON null below. Items keep their order, so
        // a test can list episodes unsorted.
        const QString number = item.section(u':', 0, 0);
        const QString date = item.section(u':', 1);
        QJsonObject episode{{"episode_number", number.toInt()}, {"name", "Episode " + number}};
        episode.insert("air_date", date.isEmpty() ? QJsonValue() : QJsonValue(date));
        episodes.append(episode);
    }
    return QJsonDocument(QJsonObject{{"episodes", episodes}}).toJson(QJsonDocument::Compact);
}

// TMDB answers for the series: airing, its next episode on 20 March.
void answerSeries(CycleFixture& f, int tmdbID) {
    // Two requests cover this series: the details, which make season 1 the current one, and then
    // that season's list. Both must be registered, as the date of 20 March is found only in the
    // second.
    f.web.on("GET", QStringLiteral("/3/tv/%1").arg(tmdbID), FakeResponse::json(details(episodeRef(1, 3), episodeRef(1, 2))));
    f.web.on("GET", QStringLiteral("/3/tv/%1/season/1").arg(tmdbID),
             FakeResponse::json(seasonList({"1:2026-02-01", "2:2026-02-08", "3:2026-03-20"})));
}

// The baseline most tests start from. One day is past the six-hour limit, so an unforced refresh
// picks this series up, and the known IMDb id spares the extra external_ids request that would
// upset request counts. Tests that need a fresh or never refreshed series overwrite the time.
Show tmdbShow(const CycleFixture& f) {
    Show show = makeShow(QStringLiteral("Example Show"));
    show.tmdbID = 4242;
    show.imdbID = QStringLiteral("tt0000001");
    show.airInfoRefreshedAt = f.clock.now().addDays(-1);
    return show;
}

// Eight series refreshed a day ago, TMDB ids 4300 on, each answered at once.
QList<Show> eightAnsweredSeries(CycleFixture& f) {
    QList<Show> shows;
    for (int i = 0; i < 8; ++i) {
        // Each series gets its own name and TMDB id, so that requests can be counted per path.
        // Refreshing the whole list takes 16 requests: details and season 1 for each of the eight.
        Show show = tmdbShow(f);
        show.name = QStringLiteral("Series %1").arg(i);
        show.tmdbID = 4300 + i;
        shows.append(show);
        answerSeries(f, 4300 + i);
    }
    return shows;
}

// Gives items such as "S03E01@2026-01-01"; an undated episode ends in a bare "@". One list
// comparison then checks order, code and date together.
QStringList codesOf(const QList<TMDBClient::Episode>& episodes) {
    QStringList codes;
    for (const TMDBClient::Episode& episode : episodes)
        codes.append(episode.id() + u'@' + (episode.airDate ? episode.airDate->date().toString(Qt::ISODate) : QString()));
    return codes;
}

// `count` series refreshed a day ago, TMDB ids 4300 on, whose TMDB answers wait until released.
QList<Show> staleSeriesHeld(CycleFixture& f, int count) {
    QList<Show> shows;
    for (int i = 0; i < count; ++i) {
        Show show = tmdbShow(f);
        show.name = QStringLiteral("Series %1").arg(i);
        show.tmdbID = 4300 + i;
        shows.append(show);
        // With neither a next nor a last episode there is no current season, so no second request
        // follows the details. One held request therefore equals one series in flight, which is
        // what the tests count.
        FakeResponse held = FakeResponse::json(details({}, {}));
        held.held = true;
        f.web.on("GET", QStringLiteral("/3/tv/%1").arg(4300 + i), held);
    }
    return shows;
}

// A store's series and settings (with a TMDB key) on disk, as a later start finds them.
void saveWithKey(CycleFixture& f, const QList<Show>& shows) {
    auto first = f.make();
    first->setShows(shows);
    first->saveShows();
    AppSettings settings = first->settings();
    settings.tmdbAPIKey = QStringLiteral("test-key");
    first->setSettings(settings);
    first->saveSettings();
    // The flush follows both saves, so series and key are on disk before this store goes out of
    // scope and the test opens another on the same state.
    first->flushStateFiles();
}

} // namespace

// Tests of the air-information refresh and of the other callers that ask TMDB for the same data.
// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the one it is named after, so the two names must change together.
class AirInfoRefreshTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selection_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("subscribed");
        QTest::addColumn<bool>("tmdb");
        QTest::addColumn<qint64>("refreshedAgo"); // -1: never
        QTest::addColumn<qint64>("airedAgo");     // 0: no next air date
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("selected");
        QTest::newRow("never refreshed") << true << true << true << qint64(-1) << qint64(0) << false << true;
        // The age limit is strict: at exactly 21600 s, six hours, the series is still fresh, and
        // one second more makes it stale.
        QTest::newRow("21600 s old") << true << true << true << qint64(21600) << qint64(0) << false << false;
        QTest::newRow("21601 s old") << true << true << true << qint64(21601) << qint64(0) << false << true;
        QTest::newRow("fresh, forced") << true << true << true << qint64(10) << qint64(0) << true << true;
        // An air date that has passed since the last refresh makes the series due before its six
        // hours are up. Here it was refreshed 7200 s ago and aired 3600 s ago; the next row swaps
        // the two, so the stored information is newer than the airing and nothing is asked.
        QTest::newRow("aired since the refresh") << true << true << true << qint64(7200) << qint64(3600) << false << true;
        QTest::newRow("refreshed since it aired") << true << true << true << qint64(3600) << qint64(7200) << false << false;
        // Force lifts the age limit only. Being subscribed, having a TMDB id and being enabled are
        // still required, and each of these three rows takes one of them away from a series that
        // would otherwise be due.
        QTest::newRow("not subscribed, forced") << true << false << true << qint64(-1) << qint64(0) << true << false;
        QTest::newRow("no TMDB id, forced") << true << true << false << qint64(-1) << qint64(0) << true << false;
        QTest::newRow("disabled, forced") << false << true << true << qint64(-1) << qint64(0) << true << false;
    }
    void selection() {
        QFETCH(bool, enabled);
        QFETCH(bool, subscribed);
        QFETCH(bool, tmdb);
        QFETCH(qint64, refreshedAgo);
        QFETCH(qint64, airedAgo);
        QFETCH(bool, force);
        QFETCH(bool, selected);
        CycleFixture f;
        auto store = f.make();
        Show show = tmdbShow(f);
        show.isEnabled = enabled;
        show.startWithLatest = subscribed;
        if (!tmdb)
            show.tmdbID.reset();
        // The -1 of the rows becomes an empty optional, which is how a series never refreshed is
        // stored; a very old time would test the age limit instead.
        show.airInfoRefreshedAt = refreshedAgo < 0 ? std::nullopt : std::optional(f.clock.now().addSecs(-refreshedAgo));
        if (airedAgo > 0)
            show.nextAirDate = f.clock.now().addSecs(-airedAgo);
        store->setShows({show});
        QCoro::waitFor(store->refreshAirInfo(force));
        // Counts requests only. No answer is registered for this path, so the test says which
        // series are asked for, not what becomes of the reply.
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242")).size(), selected ? 1 : 0);
    }

    void tmdbFailureChangesNothing() {
        CycleFixture f;
        f.web.on("GET", QStringLiteral("/3/tv/4242"), FakeResponse::withStatus(500));
        auto store = f.make();
        const Show show = tmdbShow(f);
        store->setShows({show});
        QCoro::waitFor(store->refreshAirInfo(true));
        // Shows that the request did go out; without this the two checks below would also pass if
        // the refresh had skipped the series.
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242")).size(), 1);
        // The whole series is compared, its refresh time included. Since that time stays a day
        // old, the series still counts as stale after the failure, and the absent file shows that
        // no save was made for nothing.
        QCOMPARE(store->shows(), QList<Show>{show});
        QVERIFY(!QFile::exists(f.state(QStringLiteral("shows.json"))));
    }

    // A forced refresh answers series by series across awaits; their changes reach the disk
    // together once the refresh ends.
    void refreshWritesTheSeriesOnce() {
        CycleFixture f;
        QList<Show> shows;
        for (int i = 0; i < 5; ++i) {
            Show show = tmdbShow(f);
            show.name = QStringLiteral("Series %1").arg(i);
            show.tmdbID = 4300 + i;
            shows.append(show);
            f.web.on("GET", QStringLiteral("/3/tv/%1").arg(4300 + i),
                     FakeResponse::json(details(episodeRef(2, 5), episodeRef(2, 4))));
        }
        auto store = f.make();
        store->setShows(shows);
        // The initial save is finished before the spy is attached, so that the spy counts only
        // writes caused by the refresh.
        store->saveShows();
        store->flushStateFiles();
        QSignalSpy writes(store.get(), &WatchlistStore::stateFileWritten);
        QCoro::waitFor(store->refreshAirInfo(true));
        QTRY_VERIFY(!writes.isEmpty());
        // The wait above ends at the first write. This pause gives a second one, as from a save
        // per series, time to appear and be counted.
        QTest::qWait(50);
        int showsWrites = 0;
        // The signal carries the path of the file written and can fire for other state files too,
        // so only writes of shows.json are counted.
        for (const QList<QVariant>& write : std::as_const(writes))
            showsWrites += QFileInfo(write.at(0).toString()).fileName() == QLatin1String("shows.json");
        QCOMPARE(showsWrites, 1);
        // One write is good only if it holds everything: each of the five series must have taken
        // its status from its own answer.
        for (const Show& show : store->shows())
            QCOMPARE(show.tmdbStatus, QStringLiteral("Returning Series"));
    }

    // Ten stale series: a few are asked at once, never more, and each exactly once.
    void refreshKeepsAFewSeriesInFlight() {
        CycleFixture f;
        const QList<Show> shows = staleSeriesHeld(f, 10);
        auto store = f.make();
        store->setShows(shows);
        auto refresh = store->refreshAirInfo(false);
        // Nothing has been released yet, so the refresh can only stand still at its limit of four
        // open series.
        QTRY_COMPARE(f.web.heldCount(), 4);
        // A fifth would have been asked by now.
        QTest::qWait(300);
        QCOMPARE(f.web.heldCount(), 4);
        int released = 0;
        // Releases the series in list order, each freeing a place for the next one waiting.
        // Releasing 4300 lets 4304 go out, for example, so by the time the loop reaches a path its
        // request has been sent or is about to be, and the wait for it ends.
        for (int i = 0; i < 10; ++i) {
            const QString path = QStringLiteral("/3/tv/%1").arg(4300 + i);
            QTRY_COMPARE(f.web.requestsTo(path).size(), 1);
            QVERIFY(f.web.heldCount() <= 4);
            // Adds up how many held requests were let go. A total of 10 below means that each path
            // had exactly one request open at its turn.
            released += f.web.release(path);
        }
        QCoro::waitFor(std::move(refresh));
        QCOMPARE(released, 10);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/%1").arg(4300 + i)).size(), 1);
        for (const Show& show : store->shows())
            QCOMPARE(show.airInfoRefreshedAt, f.clock.now());
    }

    // A series whose TMDB id changes while it waits for its turn is asked under the new id.
    void aWaitingSeriesIsAskedAsItIsNow() {
        CycleFixture f;
        const QList<Show> shows = staleSeriesHeld(f, 5);
        f.web.on("GET", QStringLiteral("/3/tv/4399"), FakeResponse::json(details({}, {})));
        auto store = f.make();
        store->setShows(shows);
        auto refresh = store->refreshAirInfo(false);
        // The first four are asked; the fifth waits for a turn.
        QTRY_COMPARE(f.web.heldCount(), 4);
        // Changes the id after the refresh has chosen its series but before the fifth has its
        // turn. A refresh working from a copy made at its start would still ask for 4304.
        store->setTMDBID(4399, shows[4].id);
        for (int i = 0; i < 4; ++i)
            f.web.release(QStringLiteral("/3/tv/%1").arg(4300 + i));
        QCoro::waitFor(std::move(refresh));
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4304")).size(), 0);
        // Asks for at least one request under the new id and no exact number, since the test is
        // about which id is used, not how often.
        QVERIFY(!f.web.requestsTo(QStringLiteral("/3/tv/4399")).isEmpty());
    }

    // A series just added is looked up first and on its own; the others follow, the stale ones
    // only, each once.
    void addedSeriesIsAskedFirstAndAlone() {
        CycleFixture f;
        QList<Show> shows;
        for (int i = 0; i < 6; ++i) {
            Show show = tmdbShow(f);
            show.name = QStringLiteral("Series %1").arg(i);
            show.tmdbID = 4300 + i;
            // Three stale, three fresh.
            show.airInfoRefreshedAt = f.clock.now().addSecs(i % 2 ? -60 : -86400);
            shows.append(show);
            f.web.on("GET", QStringLiteral("/3/tv/%1").arg(4300 + i), FakeResponse::json(details({}, {})));
        }
        Show added = tmdbShow(f);
        added.name = QStringLiteral("Added");
        added.tmdbID = 4400;
        // Never refreshed, and last in the list, so being asked first cannot be a result of list
        // order.
        added.airInfoRefreshedAt.reset();
        shows.append(added);
        FakeResponse held = FakeResponse::json(details({}, {}));
        held.held = true;
        f.web.on("GET", QStringLiteral("/3/tv/4400"), held);
        auto store = f.make();
        store->setShows(shows);

        auto check = store->checkShowNow(added.id, false);
        QVERIFY(f.web.waitForRequests(1));
        // While the added series' answer is held, no other request may start. The pause gives a
        // refresh of the others time to show itself if it does not wait.
        QTest::qWait(200);
        QCOMPARE(f.web.requests().size(), 1);
        QCOMPARE(f.web.requests().first().path, QStringLiteral("/3/tv/4400"));
        QCOMPARE(f.web.release(QStringLiteral("/3/tv/4400")), 1);
        // The task finishes only after the refresh of the others too, so the counts below can be
        // compared at once without waiting again.
        QCoro::waitFor(std::move(check));

        QCOMPARE(store->shows().last().airInfoRefreshedAt, f.clock.now());
        for (int i = 0; i < 6; ++i)
            QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/%1").arg(4300 + i)).size(), i % 2 ? 0 : 1);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4400")).size(), 1);
    }

    void anchorAndNextAirDate_data() {
        QTest::addColumn<QByteArray>("detailsJSON");
        QTest::addColumn<QStringList>("season");  // episodes of the current season
        QTest::addColumn<QString>("anchorBefore"); // empty: none
        QTest::addColumn<bool>("pending");         // monitorFromLatestPending
        QTest::addColumn<QStringList>("downloaded");
        QTest::addColumn<QString>("anchorAfter"); // "-": none
        QTest::addColumn<QDateTime>("nextAirDate");

        const QByteArray nextIs5 = details(episodeRef(2, 5), episodeRef(2, 4));
        // Four episodes aired in February, a fifth is dated 15 March and a sixth has no date. With
        // "next is 5", the latest aired is S02E04 and the next air date is that of episode 5.
        const QStringList fourThenOne{"1:2026-02-01", "2:2026-02-08", "3:2026-02-15", "4:2026-02-22", "5:2026-03-15", "6:"};
        QTest::newRow("latest aired episode") << nextIs5 << fourThenOne << "" << true << QStringList() << "S02E04"
                                              << day(3, 15);
        // Without an anchor and without downloads there is nothing to count from, so an anchor is
        // computed even though the pending flag is not set. The result is the same as in the row
        // above.
        QTest::newRow("subscribed, nothing yet") << nextIs5 << fourThenOne << "" << false << QStringList() << "S02E04"
                                                 << day(3, 15);
        QTest::newRow("no later dated episode")
            << details({}, episodeRef(2, 4)) << QStringList{"1:2026-02-01", "2:2026-02-08", "3:2026-02-15", "4:2026-02-22", "5:"}
            << "" << true << QStringList() << "S02E04" << QDateTime();
        // Episodes 5 to 10 share the latest day, so the anchor goes before the whole batch, to
        // S02E04. Anchoring at S02E10 would pass over the batch; this way episode 5 is the first
        // one wanted, and its date, 1 March, is the next air date.
        QTest::newRow("batch on the latest day")
            << details({}, episodeRef(2, 10))
            << QStringList{"1:2026-02-01", "2:2026-02-08", "3:2026-02-15", "4:2026-02-22", "5:2026-03-01", "6:2026-03-01",
                           "7:2026-03-01", "8:2026-03-01", "9:2026-03-01", "10:2026-03-01"}
            << "" << true << QStringList() << "S02E04" << day(3, 1);
        // The batch starts the season, so the anchor is the number before episode 1: S02E00, a
        // code no listed episode has, which leaves all three after it.
        QTest::newRow("batch from episode 1")
            << details({}, episodeRef(2, 3)) << QStringList{"1:2026-03-01", "2:2026-03-01", "3:2026-03-01"} << "" << true
            << QStringList() << "S02E00" << day(3, 1);
        // Season 2 has only future dates, so the anchor comes from last_episode_to_air, S01E10, in
        // the season before. The following row has no such episode either and ends without an
        // anchor.
        QTest::newRow("nothing aired: last aired code")
            << details(episodeRef(2, 1), episodeRef(1, 10)) << QStringList{"1:2026-03-20", "2:2026-03-27"} << "" << true
            << QStringList() << "S01E10" << day(3, 20);
        QTest::newRow("nothing aired, nothing before")
            << details(episodeRef(1, 1), {}) << QStringList{"1:2026-03-20", "2:2026-03-27"} << "" << true << QStringList()
            << "-" << day(3, 20);
        // An existing anchor stays when the flag is not set. The next air date is that of the
        // first episode after it that is not downloaded, here episode 3 on 15 February, although
        // episode 4 has aired since: it can lie behind the latest airing.
        QTest::newRow("anchor kept, missing episode after it")
            << nextIs5 << fourThenOne << "S02E02" << false << QStringList() << "S02E02" << day(2, 15);
        // With downloads present and the flag unset no anchor is needed: episodes 1 to 4 are
        // there, so episode 5 gives the date and the anchor stays empty.
        QTest::newRow("downloads decide, no anchor computed")
            << nextIs5 << fourThenOne << "" << false << QStringList{"S02E01", "S02E02", "S02E03", "S02E04"} << "-"
            << day(3, 15);
        // Downloads may be recorded by air date instead of by number. "2026.02.15" and
        // "2026.02.22" match episodes 3 and 4, so episode 5 is next; if they went unmatched, the
        // result would be 15 February as in the kept-anchor row.
        QTest::newRow("downloaded under the dated code")
            << nextIs5 << fourThenOne << "S02E02" << false << QStringList{"2026.02.15", "2026.02.22"} << "S02E02"
            << day(3, 15);
        // Season 2026 is named after its year and its downloads are recorded by date. 1 and 2
        // March are present, so 3 March is the first missing day, although episodes up to 5 March
        // have been listed as well.
        QTest::newRow("daily series")
            << details(episodeRef(2026, 6), episodeRef(2026, 5))
            << QStringList{"1:2026-03-01", "2:2026-03-02", "3:2026-03-03", "4:2026-03-04", "5:2026-03-05", "6:2026-03-11"}
            << "" << false << QStringList{"2026.03.01", "2026.03.02"} << "-" << day(3, 3);
        // Without a current season there is nothing to compute from: anchor and pending flag stay
        // for a later refresh, but the old next air date is dropped.
        QTest::newRow("no current season") << details({}, {}) << QStringList() << "S02E02" << true << QStringList()
                                           << "S02E02" << QDateTime();
    }
    void anchorAndNextAirDate() {
        QFETCH(QByteArray, detailsJSON);
        QFETCH(QStringList, season);
        QFETCH(QString, anchorBefore);
        QFETCH(bool, pending);
        QFETCH(QStringList, downloaded);
        QFETCH(QString, anchorAfter);
        QFETCH(QDateTime, nextAirDate);

        CycleFixture f;
        f.web.on("GET", QStringLiteral("/3/tv/4242"), FakeResponse::json(detailsJSON));
        // Finds the season the store should ask for: that of the next episode, or that of the last
        // one when next is null, because toInt falls back to its argument when the key is absent.
        // In the row with next S02E01 and last S01E10 this gives 2. Rows without episodes use 0, a
        // season that must not be requested.
        const int seasonNumber = season.isEmpty() ? 0 : QJsonDocument::fromJson(detailsJSON).object().value(
            "next_episode_to_air").toObject().value("season_number").toInt(
                QJsonDocument::fromJson(detailsJSON).object().value("last_episode_to_air").toObject().value("season_number").toInt());
        f.web.on("GET", QStringLiteral("/3/tv/4242/season/%1").arg(seasonNumber), FakeResponse::json(seasonList(season)));
        auto store = f.make();
        Show show = tmdbShow(f);
        // An old date that no row expects, so a refresh that leaves the field alone fails both the
        // rows with a new date and those where it must be cleared.
        show.nextAirDate = day(1, 1, 2020);
        if (!anchorBefore.isEmpty())
            show.monitorAnchor = anchorBefore;
        show.monitorFromLatestPending = pending;
        show.downloadedEpisodes = downloaded;
        store->setShows({show});

        QCoro::waitFor(store->refreshAirInfo(true));
        const Show& after = store->shows().first();
        QCOMPARE(after.monitorAnchor.value_or(QStringLiteral("-")), anchorAfter.isEmpty() ? QStringLiteral("-") : anchorAfter);
        // The flag is cleared only where an anchor was computed.
        const bool computed = !season.isEmpty() && (pending || (anchorBefore.isEmpty() && downloaded.isEmpty()));
        QCOMPARE(after.monitorFromLatestPending, pending && !computed);
        // A missing date is turned into an invalid QDateTime, the way the rows write "none", so
        // one comparison serves both cases.
        QCOMPARE(after.nextAirDate.value_or(QDateTime()), nextAirDate);
        QCOMPARE(after.tmdbStatus, QStringLiteral("Returning Series"));
        QCOMPARE(after.airInfoRefreshedAt, f.clock.now());
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242/season/%1").arg(seasonNumber)).size(), season.isEmpty() ? 0 : 1);
        const QJsonObject saved = stateFile(*store, f.state(QStringLiteral("shows.json"))).array().first().toObject();
        // On disk a missing date leaves its key out altogether; it is not saved as null or as an
        // empty string.
        QCOMPARE(saved.contains(QStringLiteral("nextAirDate")), nextAirDate.isValid());
    }

    void imdbAndCountries_data() {
        QTest::addColumn<bool>("hasIMDb");
        QTest::addColumn<QStringList>("countries");
        QTest::addColumn<QString>("imdbAfter");
        QTest::addColumn<QStringList>("countriesAfter");
        // The extra external_ids request is made only for a series without an IMDb id. When one is
        // known it is kept, even though the server would answer with a different one.
        QTest::newRow("missing id fetched") << false << QStringList{"GB"} << "tt7654321" << QStringList{"GB"};
        QTest::newRow("known id kept") << true << QStringList{"GB"} << "tt0000001" << QStringList{"GB"};
        // An empty country list from TMDB does not erase what is stored: the series starts with
        // "CA", which "GB" replaces in the rows above but an empty list leaves in place.
        QTest::newRow("empty countries kept") << true << QStringList() << "tt0000001" << QStringList{"CA"};
    }
    void imdbAndCountries() {
        QFETCH(bool, hasIMDb);
        QFETCH(QStringList, countries);
        QFETCH(QString, imdbAfter);
        QFETCH(QStringList, countriesAfter);
        CycleFixture f;
        f.web.on("GET", QStringLiteral("/3/tv/4242"), FakeResponse::json(details({}, {}, countries)));
        f.web.on("GET", QStringLiteral("/3/tv/4242/external_ids"), FakeResponse::json(R"({"imdb_id":"tt7654321"})"));
        auto store = f.make();
        Show show = tmdbShow(f);
        if (!hasIMDb)
            show.imdbID.reset();
        show.originCountries = {"CA"};
        store->setShows({show});
        QCoro::waitFor(store->refreshAirInfo(true));
        QCOMPARE(store->shows().first().imdbID.value_or(QString()), imdbAfter);
        QCOMPARE(store->shows().first().originCountries, countriesAfter);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242/external_ids")).size(), hasIMDb ? 0 : 1);
        // Goes over all requests, so the external_ids lookup has to carry the key as well as the
        // details.
        for (const FakeRequest& request : f.web.requests())
            QCOMPARE(request.queryValue(QStringLiteral("api_key")), QStringLiteral("test-key"));
    }

    void currentSeasonReadThroughTheLayout() {
        CycleFixture f;
        // TMDB lists one long season; releases call its second half season 2.
        f.web.on("GET", QStringLiteral("/3/tv/4242"), FakeResponse::json(details(episodeRef(1, 15), episodeRef(1, 14))));
        QStringList tmdbSeason;
        for (int e = 1; e <= 16; ++e)
            tmdbSeason.append(QStringLiteral("%1:%2").arg(e).arg(e <= 14 ? day(1, 1).addDays(4 * e).date().toString(Qt::ISODate) : QStringLiteral("2026-04-30")));
        f.web.on("GET", QStringLiteral("/3/tv/4242/season/1"), FakeResponse::json(seasonList(tmdbSeason)));
        auto options = f.options();
        SeasonLayout layout;
        // A split reads: TMDB season, first episode it covers, release season, and the number to
        // subtract. From TMDB episode 13 on the release season is 2 and 12 is taken off, so 14
        // becomes S02E02 and 15 becomes S02E03.
        layout.splits = {{1, 1, 1, 0}, {1, 13, 2, 12}};
        int layoutChecks = 0;
        // The hook captures the layout and the counter by reference. Both are declared before the
        // store that keeps the hook, so they outlive it.
        options.operations.checkSeasonLayout = [&](Show, qint64 id, TMDBClient::AirInfo info) {
            ++layoutChecks;
            // On failure QCOMPARE runs a plain return, which does not compile in a function that
            // returns a task. The inner lambda returns void and gives it a place to return from;
            // the outer one then carries on.
            [&] { QCOMPARE(id, qint64(4242)); QCOMPARE(info.currentSeason, 1); }();
            return returnLayout(layout);
        };
        auto store = f.make(options);
        Show show = tmdbShow(f);
        show.monitorFromLatestPending = true;
        store->setShows({show});
        QCoro::waitFor(store->refreshAirInfo(true));
        QCOMPARE(layoutChecks, 1);
        // TMDB episode 14 is release S02E02; episode 15 airs next.
        QCOMPARE(store->shows().first().monitorAnchor, QStringLiteral("S02E02"));
        QCOMPARE(store->shows().first().nextAirDate, day(4, 30));
    }

    void seriesRemovedWhileItsRequestsRun() {
        CycleFixture f;
        FakeResponse held = FakeResponse::json(details({}, {}));
        held.held = true;
        f.web.on("GET", QStringLiteral("/3/tv/4242"), held);
        auto store = f.make();
        store->setShows({tmdbShow(f)});
        auto refresh = store->refreshAirInfo(true);
        QVERIFY(f.web.waitForRequests(1));
        // The series disappears while its request is open. The refresh must look it up again once
        // the answer is in, rather than hold on to a reference or position from before, and must
        // neither put it back nor save the list.
        store->setShows({});
        QCOMPARE(f.web.release(QStringLiteral("/3/tv/4242")), 1);
        QCoro::waitFor(std::move(refresh));
        QVERIFY(store->shows().isEmpty());
        QVERIFY(!QFile::exists(f.state(QStringLiteral("shows.json"))));
    }

    void storeRefreshesAtStartWhenTheHookIsEmpty() {
        CycleFixture f;
        f.web.on("GET", QStringLiteral("/3/tv/4242"), FakeResponse::json(details({}, {})));
        auto options = f.options();
        // With this hook empty the store runs its own refresh at start instead of one supplied by
        // the test. The other tests of start-up behaviour clear it for the same reason.
        options.operations.refreshAirInfoNow = nullptr;
        // A series followed before this start, refreshed a day ago: the start-up refresh asks for it.
        const Show show = tmdbShow(f);
        {
            auto first = f.make();
            first->setShows({show});
            first->saveShows();
            first->flushStateFiles();
        }
        auto store = f.make(options);
        // The key comes from the saved settings of the first store.
        AppSettings settings = store->settings();
        settings.tmdbAPIKey = QStringLiteral("test-key");
        store->setSettings(settings);
        // The test never calls a refresh itself. The wait runs the event loop, in which the
        // start-up refresh does its work.
        QTRY_COMPARE(store->shows().first().airInfoRefreshedAt, f.clock.now());
    }

    // At start only what is stale is asked for: a series refreshed an hour ago keeps what it has,
    // and one never looked up counts as stale. The series under test comes first and a stale one
    // after it, so once the latter has its answer the former has been asked if it ever will be.
    void startRefreshesOnlyWhatIsStale_data() {
        QTest::addColumn<qint64>("refreshedAgo"); // -1: never
        QTest::addColumn<int>("asked");
        QTest::newRow("refreshed an hour ago") << qint64(3600) << 0;
        // Seven hours are 25200 s, beyond the limit of 21600 s; the hour in the row above is well
        // inside it.
        QTest::newRow("refreshed seven hours ago") << qint64(7 * 3600) << 1;
        QTest::newRow("never looked up") << qint64(-1) << 1;
    }
    void startRefreshesOnlyWhatIsStale() {
        QFETCH(qint64, refreshedAgo);
        QFETCH(int, asked);
        CycleFixture f;
        f.web.on("GET", QStringLiteral("/3/tv/4242"), FakeResponse::json(details({}, {})));
        f.web.on("GET", QStringLiteral("/3/tv/4243"), FakeResponse::json(details({}, {})));
        Show tested = tmdbShow(f);
        tested.airInfoRefreshedAt =
            refreshedAgo < 0 ? std::nullopt : std::optional(f.clock.now().addSecs(-refreshedAgo));
        Show stale = tmdbShow(f);
        stale.name = QStringLiteral("Stale Show");
        stale.tmdbID = 4243;
        saveWithKey(f, {tested, stale});
        auto options = f.options();
        options.operations.refreshAirInfoNow = nullptr;
        auto store = f.make(options);
        // The last series is the stale one, so its new refresh time marks the point from which the
        // count for the first can be trusted to be final.
        QTRY_COMPARE(store->shows().last().airInfoRefreshedAt, f.clock.now());
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242")).size(), asked);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4243")).size(), 1);
    }

    // Subscribing looks the series up on its own and refreshes only the stale others: a fresh
    // series (placed before it) is not asked again.
    void subscribingAsksTheSeriesAndWhatIsStale() {
        CycleFixture f;
        for (const int id : {4242, 4243, 4244})
            f.web.on("GET", QStringLiteral("/3/tv/%1").arg(id), FakeResponse::json(details({}, {})));
        auto options = f.options();
        options.operations.refreshAirInfoNow = nullptr;
        auto store = f.make(options);
        AppSettings settings = store->settings();
        settings.tmdbAPIKey = QStringLiteral("test-key");
        store->setSettings(settings);
        Show fresh = tmdbShow(f);
        fresh.name = QStringLiteral("Fresh Show");
        fresh.airInfoRefreshedAt = f.clock.now().addSecs(-3600);
        Show subscribed = tmdbShow(f);
        subscribed.name = QStringLiteral("Subscribed Show");
        subscribed.tmdbID = 4243;
        // Only a minute old, so age gives no reason to ask for it: a request for 4243 can come
        // only from the act of subscribing.
        subscribed.airInfoRefreshedAt = f.clock.now().addSecs(-60);
        subscribed.startWithLatest = false;
        Show stale = tmdbShow(f);
        stale.name = QStringLiteral("Stale Show");
        stale.tmdbID = 4244;
        QTest::qWait(10); // the start-up tasks, on an empty list
        store->setShows({fresh, subscribed, stale});
        store->setSubscribed(true, subscribed.id);
        QTRY_COMPARE(store->shows()[1].airInfoRefreshedAt, f.clock.now());
        QTRY_COMPARE(store->shows()[2].airInfoRefreshedAt, f.clock.now());
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4243")).size(), 1);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4244")).size(), 1);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242")).size(), 0);
        // The fresh series keeps its old refresh time as well, so it was not marked as refreshed
        // without having been asked.
        QCOMPARE(store->shows()[0].airInfoRefreshedAt, fresh.airInfoRefreshedAt);
    }

    // At start the air-information refresh and the calendar both want each series' details and
    // current season: TMDB is asked once for each, whichever of them starts first.
    void startAsksTMDBOncePerSeries() {
        CycleFixture f;
        answerSeries(f, 4242);
        auto options = f.options();
        options.operations.refreshAirInfoNow = nullptr;
        options.operations.refreshCalendar = nullptr;
        // The age of one day makes the series due for the refresh, while the calendar needs the
        // same two answers for its events, so both callers want the same data at the same start.
        saveWithKey(f, {tmdbShow(f)});
        auto store = f.make(options);
        QTRY_COMPARE(store->shows().first().airInfoRefreshedAt, f.clock.now());
        QTRY_VERIFY(!store->calendarEvents().isEmpty());
        // Both results are in by now. The pause lets a late duplicate request arrive before the
        // counts are compared.
        QTest::qWait(200);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242")).size(), 1);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242/season/1")).size(), 1);
    }

    // The refresh, the calendar and a search in the add-series flow asking TMDB at once go
    // through one pace: the server never sees more in any window than it allows.
    void everyAskerKeepsOnePace() {
        CycleFixture f;
        auto options = f.options();
        const auto window = std::chrono::milliseconds(250);
        // At most four requests in any 250 ms, a window short enough for the test to fill several
        // times over with its requests.
        options.tmdbPace = RequestPace::Limits{4, window, std::chrono::milliseconds(20)};
        const QList<Show> shows = eightAnsweredSeries(f);
        f.web.on("GET", QStringLiteral("/3/search/tv"), FakeResponse::json(R"({"results":[]})"));
        auto store = f.make(options);
        store->setShows(shows);

        // The calendar first, so that it asks for itself rather than after the refresh.
        QSignalSpy published(store.get(), &WatchlistStore::calendarEventsChanged);
        store->refreshCalendar(true);
        // The tasks begin to run when they are called, so the calendar, the refresh and the search
        // are all under way before the first wait.
        QCoro::Task<> refresh = store->refreshAirInfo(true);
        QCoro::Task<TMDBClient::Reported<QList<TMDBClient::SeriesResult>>> search =
            store->tmdb().searchTVReported(QStringLiteral("Example"), QStringLiteral("test-key"));
        QCoro::waitFor(std::move(refresh));
        QVERIFY(!QCoro::waitFor(std::move(search)).failure);
        QTRY_VERIFY(!store->isCalendarLoading());
        QVERIFY(!published.isEmpty());

        // Eight details, eight seasons and one search make 17, the least possible when the
        // calendar and the refresh share their answers. With fewer, the peak below would have been
        // measured on less traffic than intended.
        QVERIFY(f.web.requests().size() >= 17);
        // Looks at 225 ms rather than the full 250: requests are timed as they reach the server,
        // and a slight delay on the way could otherwise push a fifth into the window though the
        // sender kept its pace.
        const int peak = f.web.peakRequests(window.count() * 9 / 10, QStringLiteral("/3/"));
        QVERIFY2(peak <= 4, qPrintable(QString::number(peak)));
        for (const Show& show : store->shows())
            QCOMPARE(show.airInfoRefreshedAt, f.clock.now());
    }

    // A series just added is looked up ahead of a background refresh that keeps TMDB's pace
    // full: its request goes out next, not behind the refresh's queued ones.
    void anAddedSeriesIsAskedAheadOfARunningRefresh() {
        CycleFixture f;
        auto options = f.options();
        // One request per 150 ms: the 16 requests of the refresh take over two seconds, which
        // leaves a long queue for the added series to overtake.
        options.tmdbPace = RequestPace::Limits{1, std::chrono::milliseconds(150), std::chrono::milliseconds(10)};
        const QList<Show> shows = eightAnsweredSeries(f);
        Show added = tmdbShow(f);
        added.name = QStringLiteral("Added Show");
        added.tmdbID = 4399;
        added.airInfoRefreshedAt.reset();
        answerSeries(f, 4399);
        auto store = f.make(options);
        store->setShows(shows);

        QCoro::Task<> refresh = store->refreshAirInfo(true);
        // The refresh's first few requests wait for their turns at the pace.
        QVERIFY(f.web.waitForRequests(2, 5000));
        // Starts from the store's present list and not from the earlier copy, because the running
        // refresh may already have updated some series and the old copy would undo that.
        QList<Show> withAdded = store->shows();
        withAdded.append(added);
        store->setShows(withAdded);
        // Marks how many requests went out before the check began, so that only later ones count
        // as being ahead of the added series.
        const qsizetype askedAt = f.web.requests().size();
        QCoro::Task<> add = store->checkShowNow(added.id, false);
        QTRY_VERIFY_WITH_TIMEOUT(!f.web.requestsTo(QStringLiteral("/3/tv/4399")).isEmpty(), 10000);
        qsizetype before = 0;
        for (const FakeRequest& request : f.web.requests().mid(askedAt)) {
            if (request.path == QStringLiteral("/3/tv/4399"))
                break;
            ++before;
        }
        // One of the refresh's requests may already have had its turn when the series was added.
        QVERIFY2(before <= 1, qPrintable(QString::number(before)));
        // Both tasks are awaited to their end, so neither is still running when the store and the
        // fixture are destroyed.
        QCoro::waitFor(std::move(add));
        QCoro::waitFor(std::move(refresh));
    }

    // TMDB answering 429 is waited out and asked again: the series gets its schedule, and
    // nothing says TMDB could not be reached.
    void aBusyTMDBIsWaitedOut() {
        CycleFixture f;
        auto options = f.options();
        options.tmdbPace = RequestPace::Limits{40, std::chrono::milliseconds(1000), std::chrono::milliseconds(20)};
        // The counter is shared and captured by value because the responder is kept by the
        // fixture's web and called later; copies of the lambda still count together.
        auto busy = std::make_shared<int>(0);
        f.web.on("GET", QStringLiteral("/3/tv/4242"), [busy](const FakeRequest&) {
            if ((*busy)++ == 0) {
                FakeResponse refused = FakeResponse::json(R"({"status_code":25})", 429);
                // Retry-After is given in seconds, so the refusal asks for a pause of two. Only
                // the first request is refused, which makes two requests the exact number for a
                // single retry.
                refused.headers.append({QByteArray("Retry-After"), QByteArray("2")});
                return refused;
            }
            return FakeResponse::json(details(episodeRef(1, 3), episodeRef(1, 2)));
        });
        f.web.on("GET", QStringLiteral("/3/tv/4242/season/1"),
                 FakeResponse::json(seasonList({"1:2026-02-01", "2:2026-02-08", "3:2026-03-20"})));
        auto store = f.make(options);
        store->setShows({tmdbShow(f)});
        QCoro::waitFor(store->refreshAirInfo(true));
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242")).size(), 2);
        QCOMPARE(store->shows().first().airInfoRefreshedAt, f.clock.now());
        // The date comes from the season list, so the refresh went on past the details after the
        // retry instead of stopping there.
        QCOMPARE(store->shows().first().nextAirDate, std::optional(day(3, 20)));
        for (const QString& line : messages(*store))
            QVERIFY2(!line.contains(QLatin1String("reach")), qPrintable(line));
    }

    // A series TMDB says it does not know (404) is not asked again by the next asker within the
    // hour, whichever of them saw the answer; after the hour, or with another key, it is. A
    // failure of TMDB itself (503) is asked again by the next asker.
    void aFailedLookupWaitsAnHour_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("firstAsker");
        QTest::addColumn<QString>("nextAsker");
        QTest::addColumn<qint64>("later"); // seconds after the failure
        QTest::addColumn<bool>("otherKey");
        QTest::addColumn<int>("asks");
        QTest::newRow("refresh, then refresh") << 404 << "refresh" << "refresh" << qint64(60) << false << 1;
        QTest::newRow("refresh, then Check now's forced refresh") << 404 << "refresh" << "forced" << qint64(60) << false << 1;
        QTest::newRow("refresh, then calendar") << 404 << "refresh" << "calendar" << qint64(60) << false << 1;
        QTest::newRow("refresh, then another series added") << 404 << "refresh" << "added" << qint64(60) << false << 1;
        QTest::newRow("calendar, then refresh") << 404 << "calendar" << "refresh" << qint64(60) << false << 1;
        QTest::newRow("calendar, then calendar") << 404 << "calendar" << "calendar" << qint64(60) << false << 1;
        // The remembered failure lasts less than 3600 s: one second earlier the series is still
        // left alone, and at exactly an hour it is asked again, by the refresh as by the calendar.
        QTest::newRow("3599 s later") << 404 << "refresh" << "refresh" << qint64(3599) << false << 1;
        QTest::newRow("an hour later") << 404 << "refresh" << "refresh" << qint64(3600) << false << 2;
        QTest::newRow("calendar an hour later") << 404 << "refresh" << "calendar" << qint64(3600) << false << 2;
        // A refusal is tied to the key it was given for, so after a change of key the series is
        // asked at once, a minute later, without waiting for the hour.
        QTest::newRow("with a new key") << 404 << "refresh" << "forced" << qint64(60) << true << 2;
        QTest::newRow("calendar with a new key") << 404 << "calendar" << "calendar" << qint64(60) << true << 2;
        QTest::newRow("503: refresh, then refresh") << 503 << "refresh" << "refresh" << qint64(60) << false << 2;
        QTest::newRow("503: refresh, then calendar") << 503 << "refresh" << "calendar" << qint64(60) << false << 2;
        QTest::newRow("503: calendar, then refresh") << 503 << "calendar" << "refresh" << qint64(60) << false << 2;
        // No time passes at all here, so the second request cannot be explained by an expired
        // wait: a 503 is not remembered.
        QTest::newRow("503: calendar, then calendar") << 503 << "calendar" << "calendar" << qint64(0) << false << 2;
    }
    void aFailedLookupWaitsAnHour() {
        QFETCH(int, status);
        QFETCH(QString, firstAsker);
        QFETCH(QString, nextAsker);
        QFETCH(qint64, later);
        QFETCH(bool, otherKey);
        QFETCH(int, asks);
        CycleFixture f;
        f.web.on("GET", QStringLiteral("/3/tv/4242"), FakeResponse::withStatus(status));
        f.web.on("GET", QStringLiteral("/3/tv/4243"), FakeResponse::json(details({}, {})));
        auto store = f.make();
        const Show failing = tmdbShow(f);
        Show added = tmdbShow(f);
        added.name = QStringLiteral("Added Show");
        added.tmdbID = 4243;
        added.airInfoRefreshedAt.reset();
        store->setShows({failing});

        // Runs one caller to its end, so that the counts after it are final. "added" puts a second
        // series in the list and checks it, which goes on to refresh the stale others and so
        // reaches the failing one.
        auto ask = [&](const QString& asker) {
            if (asker == QLatin1String("refresh")) {
                QCoro::waitFor(store->refreshAirInfo(false));
            } else if (asker == QLatin1String("forced")) {
                QCoro::waitFor(store->refreshAirInfo(true));
            } else if (asker == QLatin1String("calendar")) {
                store->buildCalendarEvents(store->shows(), store->settings().tmdbAPIKey);
                QTRY_VERIFY(!store->isCalendarLoading());
            } else {
                QList<Show> shows = store->shows();
                shows.append(added);
                store->setShows(shows);
                QCoro::waitFor(store->checkShowNow(added.id, false));
                // A failure here leaves only this lambda; the test is marked as failed but goes on
                // with the lines after the call.
                QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4243")).size(), 1);
            }
        };
        ask(firstAsker);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242")).size(), 1);
        // Moves only the fixture's clock, so an hour passes without any waiting.
        f.clock.advance(later);
        if (otherKey) {
            AppSettings settings = store->settings();
            settings.tmdbAPIKey = QStringLiteral("mended-key");
            store->setSettings(settings);
        }
        ask(nextAsker);
        const QList<FakeRequest> requests = f.web.requestsTo(QStringLiteral("/3/tv/4242"));
        QCOMPARE(requests.size(), asks);
        if (otherKey)
            QCOMPARE(requests.last().queryValue(QStringLiteral("api_key")), QStringLiteral("mended-key"));
        // The failing series stays a day old or more and thus due at each refresh. What holds back
        // the second request is therefore the remembered answer, not its age.
        QCOMPARE(store->shows().first().airInfoRefreshedAt, failing.airInfoRefreshedAt);
    }

    // The morning start with one series that TMDB no longer knows: the start's refresh asks for
    // it; the calendar built after it, the timed sweep and "Check now" do not.
    void startAsksAFailingSeriesOnce() {
        CycleFixture f;
        f.web.on("GET", QStringLiteral("/3/tv/4242"), FakeResponse::withStatus(404));
        answerSeries(f, 4243);
        Show failing = tmdbShow(f);
        failing.airInfoRefreshedAt = f.clock.now().addSecs(-7 * 3600);
        // The good series comes last, so its new refresh time shows that the start-up refresh has
        // also been past the failing one.
        Show good = tmdbShow(f);
        good.name = QStringLiteral("Good Show");
        good.tmdbID = 4243;
        good.airInfoRefreshedAt = failing.airInfoRefreshedAt;
        saveWithKey(f, {failing, good});
        auto options = f.options();
        options.operations.refreshAirInfoNow = nullptr;
        options.operations.refreshCalendar = nullptr;
        auto store = f.make(options);
        QTRY_COMPARE(store->shows().last().airInfoRefreshedAt, f.clock.now());
        QTRY_VERIFY(!store->calendarEvents().isEmpty());
        // First the timed sweep, then "Check now". Each moves the clock by 300 s, 600 s in all,
        // which stays within the hour for the failure and within the six hours for the good
        // series, so neither is due for another request.
        for (const bool force : {false, true}) {
            f.clock.advance(300);
            store->startCheckCycle(force);
            QTRY_VERIFY(!store->isChecking());
            // The stale refresh that the sweep started beside its search.
            QTest::qWait(200);
        }
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242")).size(), 1);
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4243")).size(), 1);
        QCOMPARE(store->shows().first().airInfoRefreshedAt, failing.airInfoRefreshedAt);
    }

private:
    // Takes the layout by value: a coroutine keeps its parameters in its own frame, so the result
    // does not depend on how long the caller's object lives.
    static QCoro::Task<std::optional<SeasonLayout>> returnLayout(SeasonLayout layout) {
        co_return layout;
    }
};

// Tests of the episode list for one release season: which TMDB seasons are read for it, how their
// numbers are converted, and in which order the episodes come back.
class SeasonEpisodesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutLayoutInTMDBOrder() {
        CycleFixture f;
        f.web.on("GET", QStringLiteral("/3/tv/4242/season/3"),
                 FakeResponse::json(seasonList({"3:2026-01-15", "1:2026-01-01", "2:"})));
        auto store = f.make();
        const auto episodes = QCoro::waitFor(store->fetchSeasonEpisodes(4242, 3, std::nullopt));
        // Without a layout the list keeps the order in which TMDB gave it, 3, 1, 2; no sorting
        // takes place. The undated episode stays in the list.
        QCOMPARE(codesOf(episodes), (QStringList{"S03E03@2026-01-15", "S03E01@2026-01-01", "S03E02@"}));
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242/season/3")).first().queryValue("api_key"),
                 QStringLiteral("test-key"));
    }

    void withLayout_data() {
        QTest::addColumn<int>("season");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("requested");
        // TMDB episodes 1 and 2 lie before the split at 3, so they keep season 1 and their
        // numbers, while 3 and 4 of the same answer are left out.
        QTest::newRow("first half") << 1 << QStringList{"S01E01@2026-01-01", "S01E02@2026-01-08"} << QStringList{"1"};
        // Release season 2 is put together from two TMDB seasons, requested in that order.
        // Episodes 3 and 4 of season 1 become 1 and 2, and the two of season 2 follow as 3 and 4.
        QTest::newRow("second half and the next TMDB season")
            << 2 << QStringList{"S02E01@2026-01-15", "S02E02@", "S02E03@2026-06-01", "S02E04@2026-06-08"}
            << QStringList{"1", "2"};
        // A season that no split mentions is read from the TMDB season of the same number,
        // unchanged.
        QTest::newRow("a season no split names") << 5 << QStringList{"S05E01@"} << QStringList{"5"};
    }
    void withLayout() {
        QFETCH(int, season);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, requested);
        CycleFixture f;
        f.web.on("GET", QStringLiteral("/3/tv/4242/season/1"),
                 FakeResponse::json(seasonList({"1:2026-01-01", "2:2026-01-08", "3:2026-01-15", "4:"})));
        // Listed out of order: the result is sorted by number, stably.
        f.web.on("GET", QStringLiteral("/3/tv/4242/season/2"), FakeResponse::json(seasonList({"2:2026-06-08", "1:2026-06-01"})));
        f.web.on("GET", QStringLiteral("/3/tv/4242/season/5"), FakeResponse::json(seasonList({"1:"})));
        SeasonLayout layout;
        // The last number is subtracted: in season 1 from episode 3 on, 3 - 2 = 1, and in season
        // 2, where it is negative, 1 + 2 = 3. That makes the numbering run on from one TMDB season
        // to the next.
        layout.splits = {{1, 3, 2, 2}, {2, 1, 2, -2}};
        auto store = f.make();
        const auto episodes = QCoro::waitFor(store->fetchSeasonEpisodes(4242, season, layout));
        QCOMPARE(codesOf(episodes), expected);
        QStringList asked;
        // The last part of each path is the season number, so this list checks which seasons were
        // read, in what order, and that none was read twice.
        for (const FakeRequest& request : f.web.requests())
            asked.append(request.path.section(u'/', -1));
        QCOMPARE(asked, requested);
    }

    void failureGivesAnEmptyList() {
        CycleFixture f;
        auto store = f.make();
        // No answer is registered, so the lookups fail. Both ways are tried, without and with a
        // layout, and a caller gets an empty list from either instead of an error.
        QVERIFY(QCoro::waitFor(store->fetchSeasonEpisodes(4242, 1, std::nullopt)).isEmpty());
        SeasonLayout layout;
        layout.splits = {{1, 3, 2, 2}};
        QVERIFY(QCoro::waitFor(store->fetchSeasonEpisodes(4242, 2, layout)).isEmpty());
    }

    void sortByNumber_data() {
        QTest::addColumn<QStringList>("input"); // "season.number"
        QTest::addColumn<QStringList>("output");
        QTest::newRow("3, 1, 2") << QStringList{"1.3", "1.1", "1.2"} << QStringList{"1.1", "1.2", "1.3"};
        // Only the number counts, and equal numbers keep their order: 2.1 stays ahead of 1.1, and
        // 1.2 comes last. Callers must therefore pass episodes of one release season.
        QTest::newRow("seasons not compared") << QStringList{"2.1", "1.2", "1.1"} << QStringList{"2.1", "1.1", "1.2"};
        QTest::newRow("empty") << QStringList() << QStringList();
        QTest::newRow("one") << QStringList{"4.4"} << QStringList{"4.4"};
    }
    void sortByNumber() {
        QFETCH(QStringList, input);
        QFETCH(QStringList, output);
        QList<TMDBClient::Episode> episodes;
        for (const QString& item : input)
            episodes.append({item.section(u'.', 0, 0).toInt(), item.section(u'.', 1).toInt(), QString(), std::nullopt});
        // Sorts the list in place, so the result is read from the same variable.
        WatchlistStore::sortEpisodesByNumber(episodes);
        QStringList result;
        for (const TMDBClient::Episode& episode : episodes)
            result.append(QStringLiteral("%1.%2").arg(episode.season).arg(episode.number));
        QCOMPARE(result, output);
    }
};

// Registers both classes with the test runner; a class without such a line would compile but its
// tests would not be run from here.
GF_TEST(AirInfoRefreshTest)
GF_TEST(SeasonEpisodesTest)

} // namespace tst_air_info

#include "tst_air_info.moc"
