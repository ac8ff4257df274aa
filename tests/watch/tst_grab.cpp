/*
 * Checks what starting and cancelling a download leave behind in a store that talks to a fake
 * daemon: the show's status, the activity log, the history, the state files and the RPC requests
 * sent. A test builds a fixture, fills the store through its setters, then calls grab() or
 * cancelDownload(). Part of the outcome is settled inside that call and is read straight after it.
 * The rest comes with the daemon's answer, so it is waited for with the QTRY macros or a short
 * qWait. The fixture is declared before the store, so it outlives it.
 */
#include "cycle_test_helpers.h"

#include "model/json_values.h"
#include "model/magnet.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QTest>

namespace tst_grab {

using namespace std::chrono_literals;

namespace {

// Gives the key under which the store files the download of this match. The result is dereferenced
// unchecked, so the match must carry a link with a readable hash; linkWithoutHashIsNotSent, whose
// link has none, must not call this.
QString hashOfMatch(const FeedMatch& match) {
    return *infoHash(match.magnetURL);
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data supplies the rows
// for the slot of the same name. Test functions share no state: each makes its own fixture and
// store, so they can run in any order.
class GrabTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Follows one grab from start to end: first what grab() settles before returning, then what
    // the daemon's answer adds, and last what was sent and saved.
    void grabRecordsTheStartedDownload() {
        CycleFixture f;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        show.firstAirYear = QStringLiteral("2024");
        show.downloadedEpisodes = {QStringLiteral("S01E01")};
        // The three grace fields are set for the very episode that is grabbed below, so the grab
        // has to clear them together.
        show.qualityGraceEpisode = QStringLiteral("S01E02");
        show.qualityGraceFirstSeenAt = f.clock.now().addDays(-1);
        show.qualityGraceDismissedEpisode = QStringLiteral("S01E02");
        // S01E01 is already downloaded, so S01E02 opens no new season and this time has to survive
        // the grab. newSeason covers the case where it is cleared.
        show.airInfoRefreshedAt = f.clock.now().addSecs(-60);
        Show other = makeShow(QStringLiteral("Other Show"));
        store->setShows({show, other});
        // Both shows wait for a pick of the same episode code. Dropping picks by code alone would
        // lose the other show's entry as well, which the check of the keys below would catch.
        store->setPendingQualityPicks({{show.id, EpisodePick{QStringLiteral("S01E02"), {}}},
                                       {other.id, EpisodePick{QStringLiteral("S01E02"), {}}}});

        const FeedMatch match = makeMatch(show, QStringLiteral("S01E02"), 12, QStringLiteral("Knaben"));
        const QString hash = hashOfMatch(match);
        store->grab(match);

        // Settled before the daemon is asked.
        const Show& grabbed = store->shows().first();
        QCOMPARE(toString(grabbed.status.state), toString(ShowStatus::State::found));
        QCOMPARE(grabbed.status.episode, QStringLiteral("S01E02"));
        QVERIFY(!grabbed.qualityGraceEpisode && !grabbed.qualityGraceFirstSeenAt && !grabbed.qualityGraceDismissedEpisode);
        QVERIFY(grabbed.airInfoRefreshedAt); // not a new season
        QCOMPARE(store->pendingQualityPicks().keys(), QList<QUuid>{other.id});
        QCOMPARE(messages(*store), QStringList{QStringLiteral("Found: Example Show S01E02 via Knaben (12 seeders)")});
        QCOMPARE(toString(store->activity().first().kind), toString(ActivityEntry::Kind::found));
        // Nothing counts as active yet: the entry is keyed by the torrent's hash and is made once
        // the daemon has taken the add.
        QVERIFY(store->activeDownloads().isEmpty());

        // QTRY_VERIFY runs the event loop while it waits, which is what lets the request go out
        // and its answer come in. The checks above must therefore stay before it.
        QTRY_VERIFY(store->activeDownloads().contains(hash));
        // messages() lists the oldest line first and activity() the newest first, so last() here
        // and first() on the next line speak of the same entry.
        QCOMPARE(messages(*store).last(), QStringLiteral("Started downloading Example Show S01E02"));
        QCOMPARE(toString(store->activity().first().kind), toString(ActivityEntry::Kind::downloaded));
        const ActiveDownload& active = store->activeDownloads().value(hash);
        QCOMPARE(toString(active.kind), toString(ActiveDownload::Kind::episode));
        QCOMPARE(active.showID, show.id);
        QCOMPARE(active.episodeCode, QStringLiteral("S01E02"));
        QCOMPARE(active.source, QStringLiteral("Knaben"));
        QVERIFY(!active.userPicked);
        QCOMPARE(toString(store->shows().first().status.state), toString(ShowStatus::State::downloading));
        // Polling begins with the download; addNotTaken checks that a refused add leaves the timer
        // off.
        QVERIFY(store->isPollTimerRunning());

        QCOMPARE(store->history().size(), 1);
        const DownloadRecord& record = store->history().first();
        // The history record and the active download share the torrent's hash as their key, which
        // is how a later step finds one from the other.
        QCOMPARE(record.id, hash);
        QCOMPARE(record.showName, QStringLiteral("Example Show"));
        QCOMPARE(record.year, QStringLiteral("2024"));
        QCOMPARE(record.episode, QStringLiteral("S01E02"));
        QCOMPARE(record.title, match.torrentTitle);
        QCOMPARE(record.addedAt, f.clock.now());
        QCOMPARE(toString(record.state), toString(DownloadRecord::State::downloading));

        // Exactly one add may reach the daemon, and it has to carry the match's link unchanged,
        // the engine's folder and no request to start stopped.
        const QList<QJsonObject> adds = f.rpcCalls(QStringLiteral("torrent-add"));
        QCOMPARE(adds.size(), 1);
        const QJsonObject arguments = adds.first().value(QStringLiteral("arguments")).toObject();
        QCOMPARE(arguments.value(QStringLiteral("filename")).toString(), match.magnetURL.toString());
        QCOMPARE(arguments.value(QStringLiteral("download-dir")).toString(), f.engine->downloadDir());
        QCOMPARE(arguments.value(QStringLiteral("paused")).toBool(), false);

        // The three files hold the download.
        QCOMPARE(stateFile(*store, f.state(QStringLiteral("history.json"))).array().first().toObject().value("id").toString(), hash);
        QVERIFY(stateFile(*store, f.state(QStringLiteral("downloads.json"))).object().contains(hash));
        const QJsonObject saved = stateFile(*store, f.state(QStringLiteral("shows.json"))).array().first().toObject();
        // The saved status is the later "downloading", not the "found" that grab() set first, so
        // the show is written again after the daemon's answer.
        QCOMPARE(saved.value("status").toObject().value("state").toString(), QStringLiteral("downloading"));
    }

    // A release the series rejected while a search ran is not fetched again, unless the user chose it.
    void rejectedReleaseIsGrabbedOnlyWhenPicked_data() {
        QTest::addColumn<bool>("userPicked");
        QTest::newRow("found by a search") << false;
        QTest::newRow("the user's pick") << true;
    }
    void rejectedReleaseIsGrabbedOnlyWhenPicked() {
        QFETCH(bool, userPicked);
        CycleFixture f;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        FeedMatch match = makeMatch(show, QStringLiteral("S01E02"));
        match.userPicked = userPicked;
        // The rejected hash is that of the match itself, so the two rows differ in nothing but who
        // chose the release.
        show.rejectedHashes = {hashOfMatch(match)};
        store->setShows({show});

        store->grab(match);
        // In the row where nothing may happen this comparison holds at once, with 0 downloads. The
        // fixed wait after it gives a wrongly sent add the time to show up before the requests are
        // counted.
        QTRY_COMPARE(store->activeDownloads().size(), userPicked ? 1 : 0);
        QTest::qWait(100);
        QCOMPARE(f.rpcCalls(QStringLiteral("torrent-add")).size(), userPicked ? 1 : 0);
        QCOMPARE(messages(*store).filter(QStringLiteral("Found: ")).size(), userPicked ? 1 : 0);
        // A rejected release leaves the status at its default: the grab is dropped before the
        // "Found" line and before the status is touched.
        QCOMPARE(store->shows().first().status == ShowStatus(), !userPicked);
    }

    // Show names may contain the markers that QString::arg() replaces. With chained calls, "%1 %2"
    // given "Show %1" becomes "Show %1 %2", and the next argument then lands inside the name:
    // "Show S01E02 %2". The rows cover a plain marker, the locale form %L1, and a higher number
    // next to a double percent sign.
    void namesWithPlaceholdersStayAsTheyAre_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("%1") << "Show %1";
        QTest::newRow("%2 %L1") << "%2 %L1";
        QTest::newRow("%4 and %%") << "100% Wolf %4 %%";
    }
    void namesWithPlaceholdersStayAsTheyAre() {
        QFETCH(QString, name);
        CycleFixture f;
        auto store = f.make();
        const Show show = makeShow(name);
        store->setShows({show});
        store->grab(makeMatch(show, QStringLiteral("S01E02"), 12, QStringLiteral("Knaben")));
        QTRY_VERIFY(!store->activeDownloads().isEmpty());
        // The expected lines are joined with + and not with arg(), so that the test itself can't
        // alter the name.
        QCOMPARE(messages(*store), (QStringList{QStringLiteral("Found: ") + name + QStringLiteral(" S01E02 via Knaben (12 seeders)"),
                                                QStringLiteral("Started downloading ") + name + QStringLiteral(" S01E02")}));
    }

    // A grab that opens a new season clears the times of the last air info refresh and season
    // layout check. The column "cleared" tells whether the row's code counts as such, given what
    // was downloaded before.
    void newSeason_data() {
        QTest::addColumn<QStringList>("downloaded");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("cleared");
        QStringList twoSeasons;
        // Twenty codes, seasons 1 and 2 with episodes 1 to 10, so the highest season present is 2.
        for (int s = 1; s <= 2; ++s)
            for (int e = 1; e <= 10; ++e)
                twoSeasons.append(episodeCode(s, e));
        // Season 3 is above 2 and clears the times. Seasons 2 and 1 in the next two rows are not
        // above it, even though their episode 11 has not been downloaded.
        QTest::newRow("next season") << twoSeasons << "S03E01" << true;
        QTest::newRow("same season") << twoSeasons << "S02E11" << false;
        QTest::newRow("older season") << twoSeasons << "S01E11" << false;
        // A grabbed code that is a date opens no season, whether or not something was downloaded
        // before.
        QTest::newRow("dated code") << twoSeasons << "2026.03.10" << false;
        QTest::newRow("dated code, nothing downloaded") << QStringList() << "2026.03.10" << false;
        // With no earlier season to compare with, the first episode counts as a new season. Codes
        // that can't be read leave the list as good as empty, so the next row has the same
        // outcome.
        QTest::newRow("first episode, empty list") << QStringList() << "S01E01" << true;
        QTest::newRow("unreadable codes ignored") << QStringList{"special", "extras"} << "S01E01" << true;
        // Among the downloaded episodes a date ranks above a numbered season, so S02E01 after
        // 2025.12.01 is not new.
        QTest::newRow("dated download counts as a later season") << QStringList{"2025.12.01"} << "S02E01" << false;
    }
    void newSeason() {
        QFETCH(QStringList, downloaded);
        QFETCH(QString, code);
        QFETCH(bool, cleared);
        CycleFixture f;
        // The times are cleared inside grab() itself, so no daemon is needed and the checks below
        // don't wait.
        f.daemonUp = false;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        show.downloadedEpisodes = downloaded;
        show.airInfoRefreshedAt = f.clock.now().addSecs(-60);
        show.seasonLayoutCheckedAt = f.clock.now().addSecs(-60);
        store->setShows({show});
        store->grab(makeMatch(show, code));
        // The field is negated to ask whether it is empty, and that is compared with the row's
        // expectation: true where the grab had to clear it, false where it had to stay.
        QCOMPARE(!store->shows().first().airInfoRefreshedAt, cleared);
        QCOMPARE(!store->shows().first().seasonLayoutCheckedAt, cleared);
        const QJsonObject saved = stateFile(*store, f.state(QStringLiteral("shows.json"))).array().first().toObject();
        // A cleared time is left out of the file altogether, so the key's absence is what to look
        // for.
        QCOMPARE(!saved.contains(QStringLiteral("airInfoRefreshedAt")), cleared);
    }

    // An episode has one running download at a time: grabbing another release of it cancels the
    // one before, with its data, while other episodes of the same show carry on.
    void grabReplacesAnotherReleaseOfTheEpisode() {
        CycleFixture f;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        const QString older = hashOf(QStringLiteral("older"));
        const QString otherEpisode = hashOf(QStringLiteral("other episode"));
        // Two downloads of the same show, of which just the first is for the grabbed episode. The
        // second shows that the match is made by episode and not by show.
        store->setActiveDownloads({{older, activeFor(show, QStringLiteral("S01E02"))},
                                   {otherEpisode, activeFor(show, QStringLiteral("S01E03"))}});
        store->setHistory({recordFor(older, show, QStringLiteral("S01E02")),
                           recordFor(otherEpisode, show, QStringLiteral("S01E03"))});

        const FeedMatch match = makeMatch(show, QStringLiteral("S01E02"));
        store->grab(match);
        // Read before the event loop runs: the cancel is settled inside grab(). The record of the
        // new release is not there yet, so the two old ones still have the positions 0 and 1.
        QCOMPARE(toString(store->history().value(0).state), toString(DownloadRecord::State::error));
        QCOMPARE(store->history().value(0).detail, QStringLiteral("Cancelled — replaced by a new grab"));
        QCOMPARE(toString(store->history().value(1).state), toString(DownloadRecord::State::downloading));
        QVERIFY(!store->activeDownloads().contains(older));

        QTRY_VERIFY(store->activeDownloads().contains(hashOfMatch(match)));
        QVERIFY(store->activeDownloads().contains(otherEpisode));
        // The removal reached the daemon before the add.
        QStringList methods;
        // std::as_const keeps the range-for from detaching the fixture's shared list.
        for (const QJsonObject& request : std::as_const(f.rpcRequests))
            methods.append(request.value(QStringLiteral("method")).toString());
        QCOMPARE(methods, (QStringList{QStringLiteral("torrent-remove"), QStringLiteral("torrent-add")}));
        const QJsonObject removal = f.rpcRequests.first().value(QStringLiteral("arguments")).toObject();
        QCOMPARE(removal.value(QStringLiteral("ids")).toArray(), QJsonArray{older});
        // The data of the replaced release goes with it, so the daemon is asked to delete the
        // files too.
        QCOMPARE(removal.value(QStringLiteral("delete-local-data")).toBool(), true);
        // The cancelled record stays in the history as an error; the new one is added in front,
        // which makes three.
        QCOMPARE(store->history().size(), 3);
        QCOMPARE(store->history().first().id, hashOfMatch(match));
    }

    // Grabbing the release that is already running must not restart it. The torrent, its entry and
    // its record stay, while the pending pick is settled and the "Found" line is still written.
    void sameReleaseAlreadyDownloadingIsKept() {
        CycleFixture f;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        const FeedMatch match = makeMatch(show, QStringLiteral("S01E02"));
        const QString hash = hashOfMatch(match);
        ActiveDownload running = activeFor(show, QStringLiteral("S01E02"));
        // The match is not marked as the user's pick, so an entry made anew from it would lose
        // this flag and fail the comparison with running below.
        running.userPicked = true;
        store->setActiveDownloads({{hash, running}});
        store->setHistory({recordFor(hash, show, QStringLiteral("S01E02"))});
        store->setPendingQualityPicks({{show.id, EpisodePick{QStringLiteral("S01E02"), {}}}});

        store->grab(match);
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives an
        // unwanted request the time to arrive.
        QTest::qWait(100);
        QVERIFY(f.rpcRequests.isEmpty());
        QCOMPARE(store->activeDownloads().value(hash), running);
        QCOMPARE(store->history().size(), 1);
        QCOMPARE(toString(store->history().first().state), toString(DownloadRecord::State::downloading));
        QVERIFY(store->pendingQualityPicks().isEmpty());
        QCOMPARE(messages(*store), QStringList{QStringLiteral("Found: Example Show S01E02 via Knaben (12 seeders)")});
        // No answer from the daemon follows, so the status stays at "found", where a fresh add
        // would move it on to "downloading".
        QCOMPARE(toString(store->shows().first().status.state), toString(ShowStatus::State::found));
    }

    // One torrent named in another form of its hash is the running download, not a new release.
    void sameTorrentInAnotherHashForm_data() {
        QTest::addColumn<QString>("hash");
        // The rows write the same 160 bits in two encodings: 40 hex digits of 4 bits or 32 base32
        // characters of 5 bits, each in both letter cases.
        QTest::newRow("hex") << QStringLiteral("6162636465666768696a6b6c6d6e6f7071727374");
        QTest::newRow("upper-case hex") << QStringLiteral("6162636465666768696A6B6C6D6E6F7071727374");
        QTest::newRow("base32") << QStringLiteral("MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U");
        QTest::newRow("lower-case base32") << QStringLiteral("mfrggzdfmztwq2lknnwg23tpobyxe43u");
    }
    void sameTorrentInAnotherHashForm() {
        QFETCH(QString, hash);
        CycleFixture f;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        // Downloads are keyed by the lower-case hex form, so the hash from a link has to be
        // brought to that form before it is looked up. Without that, three of the four rows would
        // look like a different release and cancel the running one.
        const QString running = QStringLiteral("6162636465666768696a6b6c6d6e6f7071727374");
        store->setActiveDownloads({{running, activeFor(show, QStringLiteral("S01E02"))}});
        store->setHistory({recordFor(running, show, QStringLiteral("S01E02"))});

        FeedMatch match = makeMatch(show, QStringLiteral("S01E02"));
        match.magnetURL = *makeMagnetURL(hash, match.torrentTitle);
        store->grab(match);
        QTest::qWait(100);
        QVERIFY(f.rpcRequests.isEmpty());
        QCOMPARE(store->activeDownloads().keys(), QStringList{running});
        QCOMPARE(store->history().size(), 1);
        QCOMPARE(toString(store->history().first().state), toString(DownloadRecord::State::downloading));
        // A replaced download gets a detail such as "Cancelled — replaced by a new grab"; an empty
        // one shows that this record was left alone.
        QVERIFY(!store->history().first().detail);
    }

    // Removal and add name the same hash. If the add overtook the removal, the daemon could delete
    // the torrent that was just added, so the grab has to wait until the removal is answered.
    void sameReleaseAfterItsCancelWaitsForTheRemoval() {
        CycleFixture f;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        const FeedMatch match = makeMatch(show, QStringLiteral("S01E02"));
        const QString hash = hashOfMatch(match);
        store->setActiveDownloads({{hash, activeFor(show, QStringLiteral("S01E02"))}});
        // The removal is answered only when the test says so.
        f.web.on("POST", QStringLiteral("/transmission/rpc"), [&f](const FakeRequest& request) {
            // This handler takes the place of the fixture's own, so it has to log the request
            // itself for the checks on rpcRequests below.
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            f.rpcRequests.append(body);
            // The answer names no torrent, so the download is filed under the hash of the link, as
            // in daemonNamesNoTorrent.
            FakeResponse response = FakeResponse::json(R"({"result":"success","arguments":{}})");
            // Holds back the answer to the removal alone; an add is answered at once, so a
            // download that appeared early would not go unnoticed.
            response.held = body.value(QStringLiteral("method")).toString() == QLatin1String("torrent-remove");
            return response;
        });

        store->cancelDownload(hash, show.id, QStringLiteral("S01E02"), QStringLiteral("Cancelled"));
        // The removal counts as in flight as soon as cancelDownload() returns, before the request
        // has reached the daemon. That is what the grab right after it relies on.
        QVERIFY(store->isRemovalInFlight(hash));
        store->grab(match);
        QVERIFY(f.web.waitForRequests(1));
        // The removal has arrived by now and stays unanswered. An add that didn't wait for it
        // would turn up during this pause.
        QTest::qWait(200);
        QVERIFY(f.rpcCalls(QStringLiteral("torrent-add")).isEmpty());
        // release() tells how many held answers it let go: the one removal.
        QCOMPARE(f.web.release(QStringLiteral("/transmission/rpc")), 1);
        QTRY_VERIFY(store->activeDownloads().contains(hash));
        QVERIFY(!store->isRemovalInFlight(hash));
        QStringList methods;
        for (const QJsonObject& request : std::as_const(f.rpcRequests))
            methods.append(request.value(QStringLiteral("method")).toString());
        QCOMPARE(methods, (QStringList{QStringLiteral("torrent-remove"), QStringLiteral("torrent-add")}));
    }

    // While downloads are paused the torrent is still handed to the daemon, but stopped, and the
    // log says it is waiting instead of started. The record, the poll timer and one prompt come as
    // well.
    void grabWhilePausedAddsStopped() {
        CycleFixture f;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        // Settings are replaced as a whole, so a copy is changed and set back to keep the other
        // values.
        AppSettings settings = store->settings();
        settings.paused = true;
        store->setSettings(settings);
        const FeedMatch match = makeMatch(show, QStringLiteral("S01E02"));
        store->grab(match);
        QTRY_VERIFY(store->activeDownloads().contains(hashOfMatch(match)));
        QCOMPARE(f.rpcCalls(QStringLiteral("torrent-add")).first().value("arguments").toObject().value("paused").toBool(), true);
        QCOMPARE(messages(*store).last(), QStringLiteral("Found Example Show S01E02 — waiting: downloads are paused"));
        QCOMPARE(toString(store->activity().first().kind), toString(ActivityEntry::Kind::check));
        QCOMPARE(f.prompts, QStringList{QStringLiteral("Example Show S01E02")});
        QVERIFY(store->isPollTimerRunning());
        QCOMPARE(store->history().size(), 1);
    }

    // The pause is read twice: when the add is sent and again when its answer arrives. Here it
    // changes in between, so the request says "not paused" while the log line and the prompt
    // follow the newer setting.
    void pauseReadAgainAfterTheDaemonAnswers() {
        CycleFixture f;
        f.holdAdds = true;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        store->grab(makeMatch(show, QStringLiteral("S01E02")));
        // The add must have left with the old setting before the pause is switched on, or both
        // reads would see the same value.
        QVERIFY(f.web.waitForRequests(1));
        AppSettings settings = store->settings();
        settings.paused = true;
        store->setSettings(settings);
        QCOMPARE(f.web.release(QStringLiteral("/transmission/rpc")), 1);
        QTRY_COMPARE(store->history().size(), 1);
        QCOMPARE(f.rpcCalls(QStringLiteral("torrent-add")).first().value("arguments").toObject().value("paused").toBool(), false);
        QCOMPARE(messages(*store).last(), QStringLiteral("Found Example Show S01E02 — waiting: downloads are paused"));
        QCOMPARE(f.prompts.size(), 1);
    }

    // The daemon that did not take the add: down, it is unreachable; answering, its own
    // refusal is told.
    void addNotTaken_data() { addNotTakenRows(); }
    // The rows come from addNotTakenRows() and pair a way of refusing with the reason to be shown.
    // That reason has to appear unchanged in the status, in the log line and in the saved show.
    void addNotTaken() {
        QFETCH(QString, refusal);
        QFETCH(QString, why);
        CycleFixture f;
        refuseAdds(f, refusal);
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        store->grab(makeMatch(show, QStringLiteral("S01E02")));
        QTRY_COMPARE(toString(store->shows().first().status.state), toString(ShowStatus::State::error));
        const ShowStatus& status = store->shows().first().status;
        QCOMPARE(status.episode, QStringLiteral("S01E02"));
        QCOMPARE(status.detail, why);
        QCOMPARE(messages(*store).last(), QStringLiteral("Couldn’t start Example Show S01E02 — ") + why);
        QCOMPARE(toString(store->activity().first().kind), toString(ActivityEntry::Kind::error));
        // Record and active entry are made once the daemon has taken the add, so after a refusal
        // there is nothing to undo.
        QVERIFY(store->history().isEmpty());
        QVERIFY(store->activeDownloads().isEmpty());
        QVERIFY(!store->isPollTimerRunning());
        const QJsonObject saved = stateFile(*store, f.state(QStringLiteral("shows.json"))).array().first().toObject();
        QCOMPARE(saved.value("status").toObject().value("detail").toString(), why);
    }

    void daemonNamesNoTorrent() {
        CycleFixture f;
        // The daemon accepts the add but does not say which torrent it made, so the key has to
        // come from elsewhere.
        f.addAnswersHash = false;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        const FeedMatch match = makeMatch(show, QStringLiteral("S01E02"));
        store->grab(match);
        // The link's own hash stands in.
        QTRY_VERIFY(store->activeDownloads().contains(hashOfMatch(match)));
    }

    void linkWithoutHashIsNotSent() {
        CycleFixture f;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        FeedMatch match = makeMatch(show, QStringLiteral("S01E02"));
        // A plain web link carries no info hash. The download could not be tracked without one, so
        // the grab ends in an error before a request is made.
        match.magnetURL = QUrl(QStringLiteral("https://example.invalid/file.torrent"));
        store->grab(match);
        QTRY_COMPARE(toString(store->shows().first().status.state), toString(ShowStatus::State::error));
        QVERIFY(f.rpcRequests.isEmpty());
        QVERIFY(store->history().isEmpty());
    }

    // The answer comes back for a show that is no longer in the list. The store has to look the
    // show up again at that point and drop the result.
    void seriesRemovedWhileTheDaemonAnswers() {
        CycleFixture f;
        f.holdAdds = true;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        store->grab(makeMatch(show, QStringLiteral("S01E02")));
        QVERIFY(f.web.waitForRequests(1));
        store->setShows({});
        QCOMPARE(f.web.release(QStringLiteral("/transmission/rpc")), 1);
        QTest::qWait(200);
        QVERIFY(store->activeDownloads().isEmpty());
        QVERIFY(store->history().isEmpty());
        // The single line is the "Found" one, written by grab() before the show was removed.
        QCOMPARE(messages(*store).size(), 1);
    }

    // Has no checks after the release: the test passes if the late answer touches nothing of the
    // destroyed store.
    void storeDestroyedWhileTheDaemonAnswers() {
        CycleFixture f;
        f.holdAdds = true;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        store->grab(makeMatch(show, QStringLiteral("S01E02")));
        QVERIFY(f.web.waitForRequests(1));
        // The request has to be under way first, so that the grab is waiting for its answer when
        // the store goes.
        store.reset();
        f.web.release(QStringLiteral("/transmission/rpc"));
        // Runs the event loop, so that work still queued for the answer gets its turn while the
        // fixture is alive.
        QTest::qWait(200);
    }

    // The history holds one record for a hash. Grabbing a release again drops its earlier record,
    // here a failed one, and puts the new one in front.
    void earlierRecordOfTheSameHashIsReplaced() {
        CycleFixture f;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});
        const FeedMatch match = makeMatch(show, QStringLiteral("S01E02"));
        const QString hash = hashOfMatch(match);
        DownloadRecord old = recordFor(hash, show, QStringLiteral("S01E02"));
        old.state = DownloadRecord::State::error;
        const DownloadRecord unrelated = recordFor(hashOf(QStringLiteral("x")), show, QStringLiteral("S01E01"));
        store->setHistory({unrelated, old});
        store->grab(match);
        QTRY_COMPARE(store->history().size(), 2);
        // The size is 2 both before and after the grab, so it is the change of the first id that
        // shows the answer was handled.
        QTRY_COMPARE(store->history().first().id, hash);
        QCOMPARE(toString(store->history().first().state), toString(DownloadRecord::State::downloading));
        QCOMPARE(store->history().last().id, unrelated.id);
    }

    void unknownSeriesIsIgnored() {
        CycleFixture f;
        auto store = f.make();
        // The show is built but not handed to the store, so its id is not found and the grab ends
        // without a log line.
        store->grab(makeMatch(makeShow(QStringLiteral("Nobody")), QStringLiteral("S01E01")));
        QTest::qWait(50);
        QVERIFY(store->activity().isEmpty());
        QVERIFY(f.rpcRequests.isEmpty());
    }
};

// Covers cancelDownload() called directly. It drops the download, marks its record and resets a
// matching status before it returns; the request to remove the torrent follows through the event
// loop.
class CancelDownloadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A status is reset if it speaks of the cancelled episode, S01E02. If the show has moved on to
    // S01E03, or names no episode, the status belongs to something else and stays.
    void cancelResetsOnlyTheMatchingStatus_data() {
        QTest::addColumn<QString>("statusEpisode");
        QTest::addColumn<bool>("reset");
        QTest::newRow("same episode") << "S01E02" << true;
        QTest::newRow("a newer grab") << "S01E03" << false;
        QTest::newRow("no episode") << "" << false;
    }
    void cancelResetsOnlyTheMatchingStatus() {
        QFETCH(QString, statusEpisode);
        QFETCH(bool, reset);
        CycleFixture f;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        show.status.state = ShowStatus::State::downloading;
        // The empty string in the row stands for a status without an episode, so the field is left
        // unset.
        if (!statusEpisode.isEmpty())
            show.status.episode = statusEpisode;
        store->setShows({show});
        const QString hash = hashOf(QStringLiteral("release"));
        store->setActiveDownloads({{hash, activeFor(show, QStringLiteral("S01E02"))}});
        // Stall data is kept by hash apart from the download, so it has to be dropped along with
        // it.
        store->stallTrackers().insert(hash, StallTracker{});
        DownloadRecord first = recordFor(hash, show, QStringLiteral("S01E02"));
        DownloadRecord second = first;
        // Two records with the same id: the cancel marks the first it finds, and the second keeps
        // its state.
        second.title = QStringLiteral("an older copy of the same id");
        store->setHistory({first, second});

        store->cancelDownload(hash, show.id, QStringLiteral("S01E02"), QStringLiteral("Cancelled — series removed"));
        QVERIFY(store->activeDownloads().isEmpty());
        QVERIFY(store->stallTrackers().isEmpty());
        QCOMPARE(store->shows().first().status == ShowStatus(), reset);
        QCOMPARE(toString(store->history().first().state), toString(DownloadRecord::State::error));
        QCOMPARE(store->history().first().detail, QStringLiteral("Cancelled — series removed"));
        QCOMPARE(toString(store->history().last().state), toString(DownloadRecord::State::downloading));
        // With the last download gone the file holds an empty object; it is rewritten, not left
        // with the old entry.
        QCOMPARE(stateFile(*store, f.state(QStringLiteral("downloads.json"))).object(), QJsonObject());
        QCOMPARE(stateFile(*store, f.state(QStringLiteral("history.json"))).array().first().toObject().value("state").toString(),
                 QStringLiteral("error"));
        QTRY_COMPARE(f.rpcCalls(QStringLiteral("torrent-remove")).size(), 1);
        // The hash stays blocked until the daemon has answered the removal, so this needs a wait
        // of its own after the request was seen.
        QTRY_VERIFY(!store->isRemovalInFlight(hash));
    }

    // A film has no episodes to compare, so its status is reset whether the code is empty or
    // "Movie".
    void cancelResetsAFilmWhateverTheCode_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << "";
        QTest::newRow("Movie") << "Movie";
    }
    void cancelResetsAFilmWhateverTheCode() {
        QFETCH(QString, code);
        CycleFixture f;
        auto store = f.make();
        Movie movie;
        movie.name = QStringLiteral("Example Film");
        movie.status.state = ShowStatus::State::downloading;
        store->setMovies({movie});
        // The hash belongs to no active download, so the film is found by its id alone.
        store->cancelDownload(hashOf(QStringLiteral("film")), movie.id, code, QStringLiteral("Cancelled — movie removed"));
        QCOMPARE(store->movies().first().status, ShowStatus());
        QVERIFY(stateFile(*store, f.state(QStringLiteral("movies.json"))).isArray());
    }

    // A hash the store doesn't know must not end the cancel early. The status is still reset,
    // since show and episode match, the file is written, and the daemon is still asked to remove
    // the torrent.
    void cancelOfAnUnknownHashStillWritesAndRemoves() {
        CycleFixture f;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Example Show"));
        show.status.state = ShowStatus::State::error;
        show.status.episode = QStringLiteral("S01E02");
        store->setShows({show});
        const DownloadRecord other = recordFor(hashOf(QStringLiteral("other")), show, QStringLiteral("S01E01"));
        store->setHistory({other});
        const QString hash = hashOf(QStringLiteral("unknown"));
        store->cancelDownload(hash, show.id, QStringLiteral("S01E02"), QStringLiteral("Cancelled"));
        QCOMPARE(store->shows().first().status, ShowStatus());
        // No record has this hash, so the history has to stay exactly as it was.
        QCOMPARE(store->history(), QList<DownloadRecord>{other});
        QCOMPARE(stateFile(*store, f.state(QStringLiteral("downloads.json"))).object(), QJsonObject());
        QTRY_COMPARE(f.rpcCalls(QStringLiteral("torrent-remove")).size(), 1);
        QCOMPARE(f.rpcCalls(QStringLiteral("torrent-remove")).first().value("arguments").toObject().value("ids").toArray(),
                 QJsonArray{hash});
    }
};

// Registers the classes with the shared test runner. The .moc include at the end of the file is
// needed because classes with Q_OBJECT are defined here and not in a header.
GF_TEST(GrabTest)
GF_TEST(CancelDownloadTest)

} // namespace tst_grab

#include "tst_grab.moc"
