/*
 * Drives the actions on a single series through WatchlistStore: status reset, TMDB match,
 * subscribing, episode search, resolution change and removal. A test builds a CycleFixture, makes
 * a store from it, seeds shows, downloads, history or picks, calls an action, and then looks at
 * four places: the store's memory, its activity lines, the saved JSON, and the queries or RPC
 * calls the fixture recorded. Most seeds include a second series, so that an action reaching
 * beyond its own series shows up. Seeding has to come before the action, and searches that go on
 * in the background are polled for.
 */
#include "cycle_test_helpers.h"

#include "model/magnet.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace tst_series_actions {

namespace {

// A release of one episode from the fixture's index.
RawHit release(const QString& code, qint64 seeders, const QString& quality) {
    // The title is what the store reads the episode and resolution from: "S02E05" with "1080p"
    // gives "Example.Show.S02E05.1080p.WEB". The source comes back in the log as "via Knaben".
    return hit(QStringLiteral("Example.Show.%1.%2.WEB").arg(code, quality)).seeders(seeders).source(QStringLiteral("Knaben"));
}

// The torrent hash is not part of the value; callers supply it as the key of the map given to
// setActiveDownloads.
ActiveDownload downloadOf(const QUuid& showID, const QString& code,
                          ActiveDownload::Kind kind = ActiveDownload::Kind::episode) {
    ActiveDownload download;
    download.kind = kind;
    download.showID = showID;
    download.episodeCode = code;
    return download;
}

// The peers value is what the resolution tests turn on: 0 stands for a download that never
// connected, above 0 for one that did. The state keeps its default, so a test that needs a sorted
// or seeding record sets that itself.
DownloadRecord recordOf(const QString& hash, const Show& show, const QString& code, qint64 peers) {
    DownloadRecord record;
    record.id = hash;
    record.showID = show.id;
    record.showName = show.name;
    record.episode = code;
    record.title = show.name + u' ' + code;
    record.addedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    record.peers = peers;
    return record;
}

// The writes of one state file while the spy listened.
int writesOf(const QSignalSpy& spy, const QString& path) {
    int count = 0;
    // The signal's first argument is the path that was written, so one spy can serve several state
    // files.
    for (const QList<QVariant>& call : spy)
        if (call.at(0).toString() == path)
            ++count;
    return count;
}

// Comparing text instead of the enum lets a data row hold the outcome as a string and makes a
// failed comparison readable. The switch has no default, so a compiler can warn about a new kind;
// a value outside the cases gives an empty string, which matches no row.
QString kindName(WatchlistStore::EpisodeSearchOutcome::Kind kind) {
    switch (kind) {
    case WatchlistStore::EpisodeSearchOutcome::Kind::grabbed:
        return QStringLiteral("grabbed");
    case WatchlistStore::EpisodeSearchOutcome::Kind::nothingFound:
        return QStringLiteral("nothingFound");
    case WatchlistStore::EpisodeSearchOutcome::Kind::alternatives:
        return QStringLiteral("alternatives");
    }
    return {};
}

// A coroutine that finishes at once, for callbacks that must return a task although the test only
// counts the call.
QCoro::Task<> noTask() {
    co_return;
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data". The fixture and
// store are locals of the slot, so no state passes from one row or test to the next.
class SeriesActionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Resetting the status and changing the TMDB id are both narrow edits: they touch one field of
    // one series and are saved, and with an id that matches no series they do nothing.
    void resetStatusAndTMDBMatch() {
        CycleFixture f;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        show.status.state = ShowStatus::State::error;
        show.status.progress = 0.5;
        show.status.episode = QStringLiteral("S01E02");
        show.status.detail = QStringLiteral("engine unreachable");
        show.status.lastEventDate = f.clock.now();
        show.tmdbID = 10;
        show.seasonLayoutCheckedAt = f.clock.now();
        // The second series carries the same failed status, so a reset that ignored the id would
        // be caught by the comparison with it below.
        Show other = makeShow(QStringLiteral("Other Show"));
        other.status = show.status;
        store->setShows({show, other});

        store->resetShowStatus(show.id);
        // A reset gives back a default-constructed status, which clears the progress, episode,
        // detail and event date along with the error state.
        QCOMPARE(store->shows()[0].status, ShowStatus());
        QCOMPARE(store->shows()[1].status, show.status);
        const QJsonArray saved = stateFile(*store, f.state(QStringLiteral("shows.json"))).array();
        QCOMPARE(saved[0].toObject().value("status").toObject().value("state").toString(), QStringLiteral("idle"));

        store->setTMDBID(777, show.id);
        QCOMPARE(store->shows()[0].tmdbID, 777);
        // Nothing else is cleared.
        QCOMPARE(store->shows()[0].seasonLayoutCheckedAt, f.clock.now());
        QCOMPARE(stateFile(*store, f.state(QStringLiteral("shows.json"))).array()[0].toObject().value("tmdbID").toInt(), 777);
        store->setTMDBID(std::nullopt, show.id);
        QCOMPARE(store->shows()[0].tmdbID, std::nullopt);
        // Clearing the match removes the key from the file; it is not saved as 0 or null.
        QVERIFY(!stateFile(*store, f.state(QStringLiteral("shows.json"))).array()[0].toObject().contains("tmdbID"));

        // An unknown id changes and writes nothing.
        QSignalSpy written(store.get(), &WatchlistStore::stateFileWritten);
        // A copy of the list, not a reference, since it has to hold the state from before the four
        // calls.
        const QList<Show> before = store->shows();
        store->resetShowStatus(QUuid::createUuid());
        store->setTMDBID(5, QUuid::createUuid());
        store->setSubscribed(false, QUuid::createUuid());
        store->setShowQuality(QUuid::createUuid(), Quality::p720);
        // Flushing pushes out writes that are still queued. Without it a count of zero could
        // merely mean that a write had not happened yet.
        store->flushStateFiles();
        QCOMPARE(store->shows(), before);
        QCOMPARE(written.size(), 0);
        QVERIFY(store->activity().isEmpty());
    }

    // "subscribed" and "enabled" are the series' state before the call, and "pending" and
    // "filterKept" what is expected after it. Pending means that the series still has to find its
    // starting point: it is expected just where a new subscription has neither a readable
    // downloaded code nor an anchor.
    void subscribe_data() {
        QTest::addColumn<bool>("subscribed");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("downloaded");
        QTest::addColumn<QString>("anchor"); // empty: none
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("filterKept");

        // No downloads and no anchor, so the starting point stays open and pending is true. The
        // old season filter is dropped, as it is in the other rows that start unsubscribed.
        QTest::newRow("new, nothing to start after") << false << false << QStringList() << "" << true << false;
        QTest::newRow("new, with downloads") << false << false << QStringList{"S01E03"} << "" << false << false;
        // An unreadable code is nothing to start after.
        QTest::newRow("new, only an unreadable download") << false << false << QStringList{"junk"} << "" << true << false;
        // The anchor S02E00 already says where to start, so nothing is pending even with an empty
        // download list.
        QTest::newRow("new, with an anchor") << false << true << QStringList() << "S02E00" << false << false;
        // The series was following new episodes and had merely been switched off. Turning it on
        // again keeps season filter 3 and does not look for a new starting point, although there
        // are no downloads and no anchor.
        QTest::newRow("already subscribed, disabled") << true << false << QStringList() << "" << false << true;
    }
    void subscribe() {
        QFETCH(bool, subscribed);
        QFETCH(bool, enabled);
        QFETCH(QStringList, downloaded);
        QFETCH(QString, anchor);
        QFETCH(bool, pending);
        QFETCH(bool, filterKept);

        CycleFixture f;
        // Declared before the store because the callbacks hold references to these locals; the
        // store is then destroyed first and cannot call into dead variables.
        QList<bool> calendarForces;
        int airRefreshes = 0;
        WatchlistStore::Options o = f.options();
        o.operations.refreshCalendar = [&](bool force) { calendarForces.append(force); };
        o.operations.refreshAirInfoNow = [&] {
            ++airRefreshes;
            return noTask();
        };
        auto store = f.make(o);
        // Start-up may run the same two operations. They get time to finish and the counters are
        // cleared afterwards, so that what is counted later comes from setSubscribed alone.
        QTest::qWait(10); // the start-up tasks
        calendarForces.clear();
        airRefreshes = 0;

        Show show = makeShow(QStringLiteral("Example Show"));
        // Being subscribed is stored as startWithLatest; isEnabled is a separate switch, and the
        // last data row has the two differ.
        show.startWithLatest = subscribed;
        show.isEnabled = enabled;
        show.downloadedEpisodes = downloaded;
        show.seasonFilter = 3;
        if (!anchor.isEmpty())
            show.monitorAnchor = anchor;
        store->setShows({show});

        store->setSubscribed(true, show.id);
        // A reference into the store's own list, good for reading until the shows are changed
        // again.
        const Show& after = store->shows().first();
        QVERIFY(after.isEnabled);
        QVERIFY(after.startWithLatest);
        QCOMPARE(after.monitorFromLatestPending, pending);
        QCOMPARE(after.seasonFilter, filterKept ? std::optional<int>(3) : std::nullopt);
        // The anchor is compared with the seeded one: subscribing neither invents an anchor nor
        // moves an existing one.
        QCOMPARE(after.monitorAnchor, show.monitorAnchor);
        QCOMPARE(messages(*store),
                 QStringList{QStringLiteral("Subscribed to \"Example Show\" — new episodes will be grabbed as they air")});
        QCOMPARE(toString(store->activity().first().kind), QStringLiteral("check"));
        // Exactly one calendar refresh, and a forced one, together with one air info refresh.
        QCOMPARE(calendarForces, QList<bool>{true});
        QCOMPARE(airRefreshes, 1);
        const QJsonObject saved = stateFile(*store, f.state(QStringLiteral("shows.json"))).array()[0].toObject();
        // The saved file must agree with memory, or a restart would lose the subscription or its
        // pending starting point.
        QCOMPARE(saved.value("isEnabled").toBool(), true);
        QCOMPARE(saved.value("monitorFromLatestPending").toBool(), pending);
    }

    // Unsubscribing stops future grabs and clears what was planned for the series, but leaves a
    // running download and the place to resume from alone. Unlike subscribing, it starts no
    // refresh.
    void unsubscribe() {
        CycleFixture f;
        QList<bool> calendarForces;
        int airRefreshes = 0;
        WatchlistStore::Options o = f.options();
        o.operations.refreshCalendar = [&](bool force) { calendarForces.append(force); };
        o.operations.refreshAirInfoNow = [&] {
            ++airRefreshes;
            return noTask();
        };
        auto store = f.make(o);
        QTest::qWait(10);
        calendarForces.clear();
        airRefreshes = 0;

        Show show = makeShow(QStringLiteral("Example Show"));
        show.monitorAnchor = QStringLiteral("S02E04");
        show.seasonFilter = 2;
        Show other = makeShow(QStringLiteral("Other Show"));
        store->setShows({show, other});
        CalEvent mine;
        mine.showID = show.id;
        mine.code = QStringLiteral("S02E05");
        CalEvent theirs;
        theirs.showID = other.id;
        theirs.code = QStringLiteral("S01E01");
        // The series' event is listed twice, on both sides of the other series' one, so removing
        // just the first match would leave two events instead of one.
        store->setCalendarEvents({mine, theirs, mine});
        store->setPendingQualityPicks({{show.id, EpisodePick{QStringLiteral("S02E05"), {}}},
                                       {other.id, EpisodePick{QStringLiteral("S01E01"), {}}}});
        const QString running = hashOf(QStringLiteral("running"));
        // This download belongs to the series being unsubscribed, so its survival shows that the
        // action does not cancel running work.
        store->setActiveDownloads({{running, downloadOf(show.id, QStringLiteral("S02E05"))}});

        store->setSubscribed(false, show.id);
        const Show& after = store->shows().first();
        QVERIFY(!after.isEnabled);
        // Only isEnabled is turned off. Because startWithLatest stays true, and the anchor and
        // filter stay too, subscribing again takes the "already subscribed" path and keeps season
        // filter 2.
        QVERIFY(after.startWithLatest);
        QCOMPARE(after.monitorAnchor, QStringLiteral("S02E04"));
        QCOMPARE(after.seasonFilter, 2);
        QCOMPARE(store->calendarEvents().size(), 1);
        QCOMPARE(store->calendarEvents().first().showID, other.id);
        QCOMPARE(store->pendingQualityPicks().keys(), QList<QUuid>{other.id});
        QVERIFY(store->activeDownloads().contains(running));
        QCOMPARE(messages(*store),
                 QStringList{QStringLiteral("Unsubscribed from \"Example Show\" — no new episodes will be grabbed")});
        QCOMPARE(toString(store->activity().first().kind), QStringLiteral("check"));
        // The fallback of true makes a missing key fail the check; with the usual fallback of
        // false it would pass as if it had been saved.
        QVERIFY(!stateFile(*store, f.state(QStringLiteral("shows.json"))).array()[0].toObject().value("isEnabled").toBool(true));
        // The following checks expect nothing to happen, so background tasks first get a moment in
        // which they could have run.
        QTest::qWait(20);
        QVERIFY(calendarForces.isEmpty());
        QCOMPARE(airRefreshes, 0);
        // No request of any kind went to the daemon, so the running torrent was not touched there
        // either.
        QVERIFY(f.rpcRequests.isEmpty());
    }

    // The series looks for 1080p. "anyQuality" and "fallback" are its settings, "outcome" is the
    // name from kindName, and an empty "grabbedTitle" means that no torrent may be added. The
    // lines are listed oldest first.
    void findEpisodeRelease_data() {
        QTest::addColumn<bool>("anyQuality");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QList<RawHit>>("hits");
        QTest::addColumn<int>("hitsFrom"); // queries answered with nothing before the hits
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("lines"); // after "Searching for Example Show S02E05…"
        QTest::addColumn<QString>("grabbedTitle");
        QTest::addColumn<QString>("grabbedCode");

        // The 720p release has 90 seeders against 20, yet the 1080p one is taken: a release at the
        // wanted resolution wins whatever its seeders, and no fallback line is logged.
        QTest::newRow("at the resolution")
            << false << true << QList<RawHit>{release("S02E05", 20, "1080p"), release("S02E05", 90, "720p")} << 0
            << "grabbed" << QStringList{"Found: Example Show S02E05 via Knaben (20 seeders)"}
            << "Example.Show.S02E05.1080p.WEB" << "S02E05";
        // Fallback is on, but there is nothing to fall back to. The search ends in a line logged
        // as an error, and no pick is stored for the series.
        QTest::newRow("nothing anywhere") << false << true << QList<RawHit>() << 0 << "nothingFound"
                                          << QStringList{"Example Show S02E05 — no seeded release found at any quality"}
                                          << "" << "";
        // The closest resolution, not the most seeded.
        QTest::newRow("fallback takes the closest")
            << false << true << QList<RawHit>{release("S02E05", 90, "480p"), release("S02E05", 5, "720p")} << 0
            << "grabbed"
            << QStringList{"Example Show S02E05 — no 1080p release exists, took 720p instead",
                           "Found: Example Show S02E05 via Knaben (5 seeders)"}
            << "Example.Show.S02E05.720p.WEB" << "S02E05";
        // The title names no resolution, so the log says "unlabelled" where a number would stand.
        // Such a release can still be taken as a fallback.
        QTest::newRow("unlabelled resolution")
            << false << true << QList<RawHit>{hit("Example.Show.S02E05.HDTV").seeders(7).source("Knaben")} << 0 << "grabbed"
            << QStringList{"Example Show S02E05 — no 1080p release exists, took an unlabelled resolution instead",
                           "Found: Example Show S02E05 via Knaben (7 seeders)"}
            << "Example.Show.S02E05.HDTV" << "S02E05";
        // S02E06 is another episode and is passed over. The dated title matches the air date given
        // to the search, 5 March 2026, so it is accepted for S02E05. From there on the download
        // goes by the release's own code, 2026.03.05, in the log and in the active downloads.
        QTest::newRow("release's own code")
            << false << true << QList<RawHit>{hit("Example.Show.S02E06.720p").seeders(3).source("Knaben"),
                                              hit("Example.Show.2026.03.05.720p").seeders(4).source("Knaben")}
            << 0 << "grabbed"
            << QStringList{"Example Show S02E05 — no 1080p release exists, took 720p instead",
                           "Found: Example Show 2026.03.05 via Knaben (4 seeders)"}
            << "Example.Show.2026.03.05.720p" << "2026.03.05";
        // Without fallback both other resolutions are offered instead of taken, hence "found 2"
        // and no grab.
        QTest::newRow("no fallback: offered")
            << false << false << QList<RawHit>{release("S02E05", 90, "480p"), release("S02E05", 5, "720p")} << 0
            << "alternatives" << QStringList{"Example Show S02E05 — no 1080p release; found 2 at other qualities"} << ""
            << "";
        // The releases show up only after the search at any resolution came back empty.
        QTest::newRow("any resolution with fallback: offered")
            << true << true << QList<RawHit>{release("S02E05", 5, "720p")} << 2 << "alternatives"
            << QStringList{"Example Show S02E05 — no 1080p release; found 1 at other qualities"} << "" << "";
    }
    void findEpisodeRelease() {
        QFETCH(bool, anyQuality);
        QFETCH(bool, fallback);
        QFETCH(QList<RawHit>, hits);
        QFETCH(int, hitsFrom);
        QFETCH(QString, outcome);
        QFETCH(QStringList, lines);
        QFETCH(QString, grabbedTitle);
        QFETCH(QString, grabbedCode);

        CycleFixture f;
        // The counter is shared because the answer function captures by value: its copies must
        // advance one common count. With hitsFrom at 2, the first two queries get an empty list
        // and the third gets the hits.
        auto asked = std::make_shared<int>(0);
        f.index->setAnswer([=](const TorrentQuery&) { return ++*asked > hitsFrom ? hits : QList<RawHit>(); });
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        show.anyQuality = anyQuality;
        show.fallbackAnyQuality = fallback;
        Show other = makeShow(QStringLiteral("Other Show"));
        store->setShows({show, other});
        // A pick left from an earlier search, stored for both series. It shows whether the search
        // overwrites a pick when it should and leaves it alone when it should not.
        const EpisodePick older{QStringLiteral("S01E01"), {}};
        store->setPendingQualityPicks({{show.id, older}, {other.id, older}});

        const auto result = QCoro::waitFor(store->findEpisodeRelease(
            QStringLiteral("S02E05"), QDateTime(QDate(2026, 3, 5), QTime(), Qt::UTC), show, WatchlistStore::GrabOrigin::userChoice));
        QCOMPARE(kindName(result.kind), outcome);
        lines.prepend(QStringLiteral("Searching for Example Show S02E05…"));
        // The grab carries on after the search has returned, so whether its "Started downloading"
        // line is there yet depends on timing. It is taken out before the lines are compared.
        QStringList logged = messages(*store);
        logged.removeIf([](const QString& line) { return line.startsWith(QLatin1String("Started downloading")); });
        QCOMPARE(logged, lines);
        // The activity list is newest first, while messages() gives oldest first. The last entry
        // is therefore the opening "Searching for…" line, and the first one is the closing line of
        // the search.
        QCOMPARE(toString(store->activity().last().kind), QStringLiteral("check"));
        if (outcome == QLatin1String("nothingFound"))
            QCOMPARE(toString(store->activity().first().kind), QStringLiteral("error"));

        if (outcome == QLatin1String("alternatives")) {
            QVERIFY(!result.releases.isEmpty());
            // With alternatives the offer is both returned and stored. It replaces the series'
            // older pick, and the other series keeps its own.
            QCOMPARE(store->pendingQualityPicks().value(show.id), (EpisodePick{QStringLiteral("S02E05"), result.releases}));
            QCOMPARE(store->pendingQualityPicks().value(other.id), older);
        } else {
            QVERIFY(result.releases.isEmpty());
            // A grab or an empty search returns no releases and leaves the older pick for S01E01
            // in place.
            QCOMPARE(store->pendingQualityPicks().value(show.id), older);
        }
        if (grabbedTitle.isEmpty()) {
            // Gives a grab that should not exist the time to reach the daemon before its absence
            // is checked.
            QTest::qWait(20);
            QVERIFY(f.rpcCalls(QStringLiteral("torrent-add")).isEmpty());
            return;
        }
        // The expected hash is worked out from the release title, so finding it among the
        // downloads also proves which release was chosen.
        const QString hash = defaultHashOf(grabbedTitle);
        QTRY_VERIFY(store->activeDownloads().contains(hash));
        const ActiveDownload& download = store->activeDownloads().value(hash);
        QCOMPARE(download.episodeCode, grabbedCode);
        QCOMPARE(download.source, QStringLiteral("Knaben"));
        // The search was started with the userChoice origin, but the release was chosen by the
        // search itself, so the download is not marked as picked by the user.
        QVERIFY(!download.userPicked);
        QCOMPARE(store->history().first().title, grabbedTitle);
    }

    // The function answers whether the first code sorts strictly before the second. Numbers are
    // compared season first and then episode, letter case does not count, and a code that cannot
    // be read sorts below S01E01.
    void episodeCodeOrder_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("before");
        QTest::newRow("episode") << "S01E02" << "S01E10" << true;
        QTest::newRow("season first") << "S02E01" << "S01E10" << false;
        // Equal codes must give false both ways round; sorting functions rely on such a strict
        // order.
        QTest::newRow("equal") << "S01E01" << "s01e01" << false;
        QTest::newRow("unreadable before S01E01") << "junk" << "S01E01" << true;
        QTest::newRow("S01E01 after unreadable") << "S01E01" << "junk" << false;
        // S00E00 is not before an unreadable code, so an unreadable code cannot be told apart from
        // it in this direction.
        QTest::newRow("unreadable and S00E00") << "S00E00" << "junk" << false;
        // Even season 20, episode 30 comes before a dated code, so a list that mixes both styles
        // ends with the dates.
        QTest::newRow("dated after numbered") << "S20E30" << "2026.03.05" << true;
    }
    void episodeCodeOrder() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, before);
        QCOMPARE(WatchlistStore::episodeCodeOrder(first, second), before);
    }

    // Changing the resolution searches again for episodes whose downloads never connected, and for
    // the episode of an open pick. Here that comes to three codes: S01E02 from the pick, S02E01
    // from two downloads, and S02E03 from one.
    void qualityRefindsWhatNeverConnected() {
        CycleFixture f;
        f.index->setHits({release("S02E01", 10, "720p")});
        // The searches answer later, so the lines of the change itself come first.
        f.index->setDelay(10);
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        // A running grace period belongs to the old resolution, so the change has to clear both
        // the episode and the time it was first seen.
        show.qualityGraceEpisode = QStringLiteral("S01E02");
        show.qualityGraceFirstSeenAt = f.clock.now().addSecs(-600);
        Show other = makeShow(QStringLiteral("Other Show"));
        store->setShows({show, other});

        // The hashes are named after the reason a download is or is not searched again.
        // "connected" is left out for its 3 peers, "film" for being a movie, and "elsewhere" for
        // belonging to the other series. "unrecorded" has no history record and shares S02E01 with
        // "twice", so that code counts once.
        const QString never = hashOf(QStringLiteral("never"));
        const QString unrecorded = hashOf(QStringLiteral("unrecorded"));
        const QString connected = hashOf(QStringLiteral("connected"));
        const QString film = hashOf(QStringLiteral("film"));
        const QString elsewhere = hashOf(QStringLiteral("elsewhere"));
        const QString twice = hashOf(QStringLiteral("twice"));
        store->setActiveDownloads({
            {never, downloadOf(show.id, QStringLiteral("S02E03"))},
            {unrecorded, downloadOf(show.id, QStringLiteral("S02E01"))},
            {twice, downloadOf(show.id, QStringLiteral("S02E01"))},
            {connected, downloadOf(show.id, QStringLiteral("S01E09"))},
            {film, downloadOf(show.id, QString(), ActiveDownload::Kind::movie)},
            {elsewhere, downloadOf(other.id, QStringLiteral("S01E05"))},
        });
        // Only the first record of a hash counts.
        store->setHistory({recordOf(never, show, "S02E03", 0), recordOf(connected, show, "S01E09", 3),
                           recordOf(connected, show, "S01E09", 0), recordOf(twice, show, "S02E01", 0),
                           recordOf(film, show, "", 0), recordOf(elsewhere, other, "S01E05", 0)});
        store->setPendingQualityPicks({{show.id, EpisodePick{QStringLiteral("S01E02"), {}}},
                                       {other.id, EpisodePick{QStringLiteral("S01E07"), {}}}});

        store->setShowQuality(show.id, Quality::p720);
        const Show& after = store->shows().first();
        QCOMPARE(toString(after.quality), toString(Quality::p720));
        QVERIFY(!after.anyQuality);
        QVERIFY(!after.qualityGraceEpisode && !after.qualityGraceFirstSeenAt);
        QCOMPARE(store->pendingQualityPicks().keys(), QList<QUuid>{other.id});
        // One task per code, in episode order, each searching at the new resolution.
        QCOMPARE(messages(*store), (QStringList{
                                       "Example Show — resolution set to 720p, re-finding 3 episodes that hadn’t connected",
                                       "Searching for Example Show S01E02…",
                                       "Searching for Example Show S02E01…",
                                       "Searching for Example Show S02E03…",
                                   }));
        QCOMPARE(stateFile(*store, f.state(QStringLiteral("shows.json"))).array()[0].toObject().value("quality").toString(),
                 QStringLiteral("720p"));
        // Nothing is cancelled here; the re-find's grab replaces the download of S02E01.
        QVERIFY(store->activeDownloads().contains(never));
        // The new torrent is known by the hash of its title. Waiting for it first matters, because
        // the old download of S02E01 goes away only as part of this grab.
        QTRY_VERIFY(store->activeDownloads().contains(defaultHashOf(release("S02E01", 10, "720p").title)));
        QVERIFY(!store->activeDownloads().contains(unrecorded));
        QVERIFY(store->activeDownloads().contains(connected));
        // S01E02 and S02E03 at 720p and then at any resolution, S02E01 found at 720p.
        QTRY_COMPARE(f.index->queries().size(), 5);
        int at720 = 0;
        for (const TorrentQuery& query : f.index->queries()) {
            // A query without a quality asks for any resolution. The old 1080p must not appear in
            // any of them.
            QVERIFY(query.quality == std::nullopt || query.quality == Quality::p720);
            // The comparison adds 1 when it is true. One query per episode is made at 720p, so the
            // total is 3.
            at720 += query.quality == Quality::p720;
        }
        QCOMPARE(at720, 3);
    }

    // The download is for S01E04, and so is the optional pick. "peers" decides whether the
    // download counts as connected; "quality" and "anyQuality" are the settings expected after the
    // change.
    void qualityChangeMessages_data() {
        QTest::addColumn<std::optional<Quality>>("choice");
        QTest::addColumn<qint64>("peers");
        QTest::addColumn<bool>("pick");
        QTest::addColumn<QString>("line");
        QTest::addColumn<Quality>("quality");
        QTest::addColumn<bool>("anyQuality");

        // An empty choice means Any. It sets the flag and leaves the stored quality at 1080p. With
        // 2 peers the download counts as connected, so nothing is searched again.
        QTest::newRow("any, download connected")
            << std::optional<Quality>() << qint64(2) << false << "Example Show — resolution set to Any" << Quality::p1080 << true;
        QTest::newRow("4K, download connected")
            << std::optional<Quality>(Quality::k4) << qint64(2) << false << "Example Show — resolution set to 4K" << Quality::k4
            << false;
        QTest::newRow("one episode")
            << std::optional<Quality>(Quality::p480) << qint64(0) << false
            << "Example Show — resolution set to 480p, re-finding 1 episode that hadn’t connected" << Quality::p480 << false;
        // The pick's episode and a download of the same episode count once.
        QTest::newRow("pick of the downloading episode")
            << std::optional<Quality>() << qint64(0) << true
            << "Example Show — resolution set to Any, re-finding 1 episode that hadn’t connected" << Quality::p1080 << true;
        // The download has 5 peers and needs no new search, so the one episode in the line comes
        // from the pick alone.
        QTest::newRow("pick only")
            << std::optional<Quality>(Quality::p720) << qint64(5) << true
            << "Example Show — resolution set to 720p, re-finding 1 episode that hadn’t connected" << Quality::p720 << false;
    }
    void qualityChangeMessages() {
        QFETCH(std::optional<Quality>, choice);
        QFETCH(qint64, peers);
        QFETCH(bool, pick);
        QFETCH(QString, line);
        QFETCH(Quality, quality);
        QFETCH(bool, anyQuality);

        CycleFixture f;
        // The delay holds back the answers of the index, so the lines are counted before a search
        // can add its result.
        f.index->setDelay(10);
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        // Starts from the opposite of the expected value, so the flag has to be changed by the
        // call to pass.
        show.anyQuality = !anyQuality;
        store->setShows({show});
        const QString hash = hashOf(QStringLiteral("running"));
        store->setActiveDownloads({{hash, downloadOf(show.id, QStringLiteral("S01E04"))}});
        store->setHistory({recordOf(hash, show, "S01E04", peers)});
        if (pick)
            store->setPendingQualityPicks({{show.id, EpisodePick{QStringLiteral("S01E04"), {}}}});

        store->setShowQuality(show.id, choice);
        QCOMPARE(messages(*store).first(), line);
        // The change logs its own line first. If an episode is searched again, one "Searching
        // for…" line follows, giving 2 lines, otherwise 1.
        QCOMPARE(messages(*store).size(), line.contains(QLatin1String("re-finding")) ? 2 : 1);
        QCOMPARE(toString(store->shows().first().quality), toString(quality));
        QCOMPARE(store->shows().first().anyQuality, anyQuality);
        // Open picks go in every row, as they were offered for the old resolution.
        QVERIFY(store->pendingQualityPicks().isEmpty());
        QVERIFY(store->activeDownloads().contains(hash));
    }

    // Removing a series takes away its entries, calendar events and picks, but its history records
    // stay. They lose their seeding flag and stall data, because nothing follows that torrent any
    // longer.
    void removeShowEndsSeedingAndKeepsTheHistory() {
        CycleFixture f;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        Show other = makeShow(QStringLiteral("Other Show"));
        // The series is in the list twice on purpose: removal has to drop each entry with this id,
        // which leaves a list of one.
        store->setShows({show, other, show});
        DownloadRecord seeding = recordOf(hashOf(QStringLiteral("seeding")), show, "S01E01", 4);
        seeding.state = DownloadRecord::State::sorted;
        seeding.isSeeding = true;
        seeding.stuckSince = f.clock.now().addDays(-3);
        seeding.staleSnoozedUntil = f.clock.now().addDays(1);
        seeding.staleNotifiedAt = f.clock.now().addDays(-1);
        seeding.snoozeCount = 1;
        seeding.staleAbandoned = true;
        // The other series' record has stall data too, and is later compared as a whole, so
        // clearing more than the removed series' records would fail.
        DownloadRecord others = recordOf(hashOf(QStringLiteral("others")), other, "S01E01", 0);
        others.stuckSince = f.clock.now().addDays(-3);
        others.snoozeCount = 2;
        store->setHistory({seeding, others});
        CalEvent mine;
        mine.showID = show.id;
        CalEvent theirs;
        theirs.showID = other.id;
        store->setCalendarEvents({mine, theirs});
        store->setPendingQualityPicks({{show.id, EpisodePick{QStringLiteral("S01E02"), {}}},
                                       {other.id, EpisodePick{QStringLiteral("S01E02"), {}}}});

        store->removeShow(show.id);
        QCOMPARE(store->shows().size(), 1);
        QCOMPARE(store->shows().first().id, other.id);
        QCOMPARE(store->calendarEvents().size(), 1);
        QCOMPARE(store->calendarEvents().first().showID, other.id);
        QCOMPARE(store->pendingQualityPicks().keys(), QList<QUuid>{other.id});
        QCOMPARE(store->history().size(), 2);
        const DownloadRecord& kept = store->history().first();
        QVERIFY(!kept.isSeeding);
        QVERIFY(!kept.stuckSince && !kept.staleSnoozedUntil && !kept.staleNotifiedAt);
        QCOMPARE(kept.snoozeCount, 0);
        QVERIFY(!kept.staleAbandoned);
        QCOMPARE(store->history().last(), others);
        QVERIFY(store->activity().isEmpty());
        // The call to the daemon is made in the background, so it is waited for. One call is
        // expected, since just one of the two records was seeding and belonged to the series.
        QTRY_COMPARE(f.rpcCalls(QStringLiteral("torrent-remove")).size(), 1);

        const QJsonArray savedHistory = stateFile(*store, f.state(QStringLiteral("history.json"))).array();
        QCOMPARE(savedHistory.size(), 2);
        // Cleared times are left out of the file, so the key itself has to be gone.
        QVERIFY(!savedHistory[0].toObject().contains("stuckSince"));
        const QJsonArray savedShows = stateFile(*store, f.state(QStringLiteral("shows.json"))).array();
        QCOMPARE(savedShows.size(), 1);
        QCOMPARE(savedShows[0].toObject().value("name").toString(), QStringLiteral("Other Show"));
    }

    // When no record belongs to the removed series, the history is unchanged and its file must not
    // be written again.
    void removeShowWithoutHistoryLeavesTheHistoryFile() {
        CycleFixture f;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        Show other = makeShow(QStringLiteral("Other Show"));
        store->setShows({show, other});
        store->setHistory({recordOf(hashOf(QStringLiteral("others")), other, "S01E01", 0)});
        // Writes queued by the set-up are flushed before the spy starts, or they would be counted
        // as writes of the removal.
        store->flushStateFiles();

        QSignalSpy written(store.get(), &WatchlistStore::stateFileWritten);
        store->removeShow(show.id);
        store->flushStateFiles();
        // Several changes to the shows may be queued, but one removal and one flush end in a
        // single write of the file.
        QCOMPARE(writesOf(written, f.state(QStringLiteral("shows.json"))), 1);
        QCOMPARE(writesOf(written, f.state(QStringLiteral("history.json"))), 0);
        QCOMPARE(store->shows().size(), 1);
    }

    // With the same hash in both calls, the answer depends on the series id that the download
    // carries.
    void isDownloadOfShow() {
        const QUuid id = QUuid::createUuid();
        QVERIFY(WatchlistStore::isDownloadOfShow("h", downloadOf(id, "S01E01"), id));
        QVERIFY(!WatchlistStore::isDownloadOfShow("h", downloadOf(QUuid::createUuid(), "S01E01"), id));
    }
};

GF_TEST(SeriesActionTest)

} // namespace tst_series_actions

#include "tst_series_actions.moc"
