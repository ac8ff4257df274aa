/*
 * Runs a WatchlistStore against a real transmission-daemon, or against a port where none listens,
 * and checks the outcome in three places: the store's memory, its JSON state files and the
 * daemon's own torrent list. A test starts work with a countdown tick or a direct grab, then spins
 * the event loop until the hash shows up in activeDownloads, because the add finishes later than
 * the call that asked for it. The checks after such a wait depend on it. Tests that need the
 * daemon binary skip themselves when it is not installed.
 */
#include "cycle_test_helpers.h"

#include "model/magnet.h"
#include "support/test_daemon.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

namespace tst_cycle_daemon {

using namespace std::chrono_literals;

namespace {

// A link the daemon may hold without ever reaching a tracker outside the machine.
QString loopbackMagnet(const QString& hash, const QString& name) {
    // The name becomes a query value, so it is encoded first; a raw "&" in a title would otherwise
    // end the dn field early. The tracker is written already percent-encoded for the same reason.
    return QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&dn=") + encodeQueryComponent(name) +
           QStringLiteral("&tr=http%3A%2F%2F127.0.0.1%3A9%2Fannounce");
}

QStringList daemonHashes(WatchlistStore& store) {
    // waitFor keeps the event loop running until the coroutine is done. A failed call yields a
    // placeholder entry instead of an empty list, so it cannot be mistaken for a daemon without
    // torrents, and a failed comparison prints the cause.
    const auto hashes = QCoro::waitFor(store.transmission().allHashes());
    return hashes ? *hashes : QStringList{QStringLiteral("<no answer>")};
}

bool haveDaemon() {
    return !QStandardPaths::findExecutable(QStringLiteral("transmission-daemon")).isEmpty();
}

} // namespace

class CheckCycleDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Follows one check from the tick to the saved files. S01E01 is already held, so S01E02, the
    // episode in the hit's title, is the one to fetch.
    void countdownAtZeroStartsTheDownload() {
        if (!haveDaemon())
            QSKIP("transmission-daemon is not installed");
        DaemonRig rig;
        QString error;
        QVERIFY2(rig.start(&error), qPrintable(error));
        WatchlistStore& store = *rig.store;
        const QString title = QStringLiteral("Example.Show.S01E02.1080p.WEB.x264");
        // The magnet is built from this hash, so the test knows in advance which key the store and
        // the daemon must use.
        const QString hash = hashOf(title);
        rig.f.index->setHits({hit(title).seeders(12).source(QStringLiteral("Knaben")).link(loopbackMagnet(hash, title))});
        Show show = makeShow(QStringLiteral("Example Show"));
        show.downloadedEpisodes = {QStringLiteral("S01E01")};
        store.setShows({show});

        // With the counter at zero the very next tick starts the check, so the test need not sit
        // through a countdown.
        store.setSecondsUntilNextCheck(0);
        store.countdownTick();
        QTRY_VERIFY_WITH_TIMEOUT(store.activeDownloads().contains(hash), 10000);
        // The whole list is compared, so an extra, missing or reordered message fails too. The
        // source and the 12 seeders come from the hit set above.
        QCOMPARE(messages(store), (QStringList{QStringLiteral("Checking 1 series…"),
                                               QStringLiteral("Found: Example Show S01E02 via Knaben (12 seeders)"),
                                               QStringLiteral("Started downloading Example Show S01E02")}));
        QVERIFY(!store.isChecking());
        // The counter, zero before the tick, is back at a full hour of 3600 seconds.
        QCOMPARE(store.secondsUntilNextCheck(), 3600);
        QCOMPARE(daemonHashes(store), QStringList{hash});
        QVERIFY(store.isPollTimerRunning());

        // The files differ in shape: downloads.json is an object keyed by hash, while history.json
        // and shows.json are arrays.
        QVERIFY(stateFile(store, rig.f.state(QStringLiteral("downloads.json"))).object().contains(hash));
        QCOMPARE(stateFile(store, rig.f.state(QStringLiteral("history.json"))).array().first().toObject().value("id").toString(), hash);
        const QJsonObject saved = stateFile(store, rig.f.state(QStringLiteral("shows.json"))).array().first().toObject();
        QCOMPARE(saved.value("status").toObject().value("state").toString(), QStringLiteral("downloading"));
        QCOMPARE(saved.value("status").toObject().value("episode").toString(), QStringLiteral("S01E02"));
        QVERIFY(saved.contains(QStringLiteral("lastCheckedAt")));
    }

    // Needs no installed daemon, hence no skip. The release is found as usual and only the add
    // fails, so the error must reach the show's status and the activity messages.
    void countdownWithTheDaemonDown() {
        CycleFixture f;
        f.rpcPort = TestDaemon::freeLoopbackPort(); // nothing listens there
        auto store = f.make();
        const QString title = QStringLiteral("Example.Show.S01E02.1080p.WEB.x264");
        f.index->setHits({hit(title).seeders(12).source(QStringLiteral("Knaben"))});
        Show show = makeShow(QStringLiteral("Example Show"));
        show.downloadedEpisodes = {QStringLiteral("S01E01")};
        store->setShows({show});

        store->setSecondsUntilNextCheck(0);
        store->countdownTick();
        QTRY_COMPARE_WITH_TIMEOUT(store->shows().first().status.detail, QStringLiteral("engine unreachable"), 10000);
        QCOMPARE(messages(*store).last(), QStringLiteral("Couldn’t start Example Show S01E02 — engine unreachable"));
        QCOMPARE(toString(store->shows().first().status.state), toString(ShowStatus::State::error));
        // A failed add leaves no record behind, neither in memory nor in the saved history.
        QVERIFY(store->history().isEmpty());
        QVERIFY(store->activeDownloads().isEmpty());
        QCOMPARE(stateFile(*store, f.state(QStringLiteral("history.json"))).array(), QJsonArray());
    }

    // Grabs a release whose torrent the daemon already has. A repeated grab must not be handled
    // like a replacement: old and new share one hash, so removing the old torrent would take away
    // the one just wanted, along with its data.
    void sameReleaseGrabbedTwiceKeepsTheTorrentAndItsData() {
        if (!haveDaemon())
            QSKIP("transmission-daemon is not installed");
        DaemonRig rig;
        QString error;
        QVERIFY2(rig.start(&error), qPrintable(error));
        WatchlistStore& store = *rig.store;

        // A finished download the daemon already holds, with its data in the working folder.
        const QString name = QStringLiteral("Example.Show.S01E02.1080p.WEB.x264.mkv");
        const QString working = rig.f.engine->downloadDir();
        QVERIFY(QDir().mkpath(working));
        const QString data = working + u'/' + name;
        {
            // The inner block closes the file, which flushes all 262144 bytes to disk before
            // createTorrent reads them.
            QFile file(data);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(256 * 1024, 'x'));
        }
        const QString torrentPath = rig.f.folders.path(QStringLiteral("release.torrent"));
        QVERIFY2(TestDaemon::createTorrent(data, QStringLiteral("http://127.0.0.1:9/announce"), torrentPath, &error),
                 qPrintable(error));
        QFile torrent(torrentPath);
        QVERIFY(torrent.open(QIODevice::ReadOnly));
        // The request is JSON, so the binary torrent file travels as base64 text. The download-dir
        // is the folder that already holds the data.
        const QJsonObject add{{"method", "torrent-add"},
                              {"arguments", QJsonObject{{"metainfo", QString::fromLatin1(torrent.readAll().toBase64())},
                                                        {"download-dir", working}}}};
        // Sent straight over RPC and not through grab, so the daemon holds the torrent before the
        // store has a download for it.
        const auto added = QCoro::waitFor(store.transmission().rpc(add));
        QVERIFY(added);
        // Transmission answers with "torrent-added" only for a torrent that is new to it. Any
        // other answer gives an empty string here, which the length check catches; a SHA-1 info
        // hash has 40 hex digits.
        const QString hash = added->value("arguments").toObject().value("torrent-added").toObject().value("hashString").toString();
        QCOMPARE(hash.size(), 40);

        Show show = makeShow(QStringLiteral("Example Show"));
        store.setShows({show});
        FeedMatch match = makeMatch(show, QStringLiteral("S01E02"));
        match.magnetURL = QUrl(loopbackMagnet(hash, name));

        store.grab(match);
        QTRY_VERIFY_WITH_TIMEOUT(store.activeDownloads().contains(hash), 10000);
        store.grab(match);
        // The hash is already active, so there is no change to wait for. The fixed second gives an
        // unwanted removal time to show itself before the checks.
        QTest::qWait(1000);

        QCOMPARE(daemonHashes(store), QStringList{hash});
        QVERIFY(QFile::exists(data));
        QCOMPARE(store.activeDownloads().size(), 1);
        QCOMPARE(store.history().size(), 1);
        QCOMPARE(toString(store.history().first().state), toString(DownloadRecord::State::downloading));

        // A cancel followed at once by a grab of the same release: the add comes after the removal.
        store.cancelDownload(hash, show.id, QStringLiteral("S01E02"), QStringLiteral("Cancelled"));
        // Nothing waits between the cancel and this grab. If the removal reached the daemon after
        // the add, it would delete the new torrent, as both have the same hash.
        store.grab(match);
        QTRY_VERIFY_WITH_TIMEOUT(store.activeDownloads().contains(hash), 10000);
        QTest::qWait(1000);
        QCOMPARE(daemonHashes(store), QStringList{hash});
        // Still one record, and it is downloading: the cancelled attempt does not stay beside the
        // new one.
        QCOMPARE(store.history().size(), 1);
        QCOMPARE(toString(store.history().first().state), toString(DownloadRecord::State::downloading));
    }

    // The add of a replacing release waits for the removal of the one it replaces; the user
    // pauses meanwhile: the new torrent is added stopped.
    void addAfterAPauseIsStopped() {
        if (!haveDaemon())
            QSKIP("transmission-daemon is not installed");
        CycleFixture f;
        TestDaemon::Options options;
        {
            // The probe engine exists only to supply the user name and password that belong to
            // these folders. The daemon is started with the same pair, so that it accepts the
            // store's requests.
            const TransmissionEngine probe(f.folders.path(QStringLiteral("resources")), f.folders.root(),
                                           f.folders.state(), 1);
            options.userName = probe.rpcCredentials().userName;
            options.password = probe.rpcCredentials().password;
        }
        TestDaemon daemon(options);
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        // The store reaches the daemon through the fake server, which holds the answers to
        // removals when told to.
        bool holdRemovals = false;
        // The handler captures by reference, so changing holdRemovals later affects requests that
        // arrive after the change.
        f.web.on("POST", QStringLiteral("/transmission/rpc"), [&](const FakeRequest& request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            f.rpcRequests.append(body);
            // The request is forwarded before the answer is held. The daemon has therefore already
            // dealt with the removal, and only the store is kept waiting.
            FakeResponse response = forwardTo(daemon.rpcPort(), request);
            response.held = holdRemovals && body.value(QStringLiteral("method")).toString() == QLatin1String("torrent-remove");
            return response;
        });
        WatchlistStore::Options storeOptions = f.options();
        storeOptions.rpc = daemon.clientOptions();
        auto store = f.make(storeOptions);
        Show show = makeShow(QStringLiteral("Example Show"));
        store->setShows({show});

        FeedMatch first = makeMatch(show, QStringLiteral("S01E02"));
        const QString firstHash = hashOf(first.torrentTitle);
        first.magnetURL = QUrl(loopbackMagnet(firstHash, first.torrentTitle));
        store->grab(first);
        QTRY_VERIFY_WITH_TIMEOUT(store->activeDownloads().contains(firstHash), 10000);

        holdRemovals = true;
        // The copy keeps the show and episode but gets another title and thus another hash, which
        // makes it a replacement and not a repeated grab.
        FeedMatch second = first;
        second.torrentTitle = QStringLiteral("Example.Show.S01E02.720p.WEB");
        const QString secondHash = hashOf(second.torrentTitle);
        second.magnetURL = QUrl(loopbackMagnet(secondHash, second.torrentTitle));
        store->grab(second);
        // One held answer shows that the store has sent the removal and is waiting for it. The
        // pause has to fall exactly in this gap, before the add goes out.
        QTRY_COMPARE(f.web.heldCount(), 1);
        store->setPaused(true);
        QCOMPARE(f.web.release(QStringLiteral("/transmission/rpc")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(store->activeDownloads().contains(secondHash), 10000);

        // The daemon itself is asked, since only its status tells whether the torrent was really
        // added stopped.
        const auto statuses = QCoro::waitFor(store->transmission().rpc(QJsonObject{
            {"method", "torrent-get"},
            {"arguments", QJsonObject{{"fields", QJsonArray{"hashString", "status"}}}}}));
        QVERIFY(statuses);
        const QJsonArray torrents = statuses->value("arguments").toObject().value("torrents").toArray();
        QCOMPARE(torrents.size(), 1);
        QCOMPARE(torrents.first().toObject().value("hashString").toString(), secondHash);
        QCOMPARE(torrents.first().toObject().value("status").toInt(), 0); // stopped
    }
};

GF_TEST(CheckCycleDaemonTest)

} // namespace tst_cycle_daemon

#include "tst_cycle_daemon.moc"
