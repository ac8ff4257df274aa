/*
 * Takes one episode through real daemons: a seeder in a network namespace offers a file, the app's
 * own daemon fetches it, and the store files it in the library and sends a notification. The web
 * server plays the tracker and tells each daemon the address of the other, while the search index
 * and the notification server are fakes. The order of the setup matters, because addresses come
 * from the namespace, the torrent needs the tracker's address, and the store needs the engine, the
 * magnet and the notifier. The seeder's torrent stays paused until the app's daemon lists the same
 * hash. After that the test follows the file by path, inode and content, then the store's records,
 * the click on the notification and the teardown. It skips itself without root or without the
 * Transmission programs.
 */
#include "app/notification_navigation.h"
#include "app/notifier.h"
#include "engine/transmission_engine.h"
#include "model/json_values.h"
#include "model/magnet.h"
#include "support/fake_index_helpers.h"
#include "support/fake_notification_server.h"
#include "support/fake_web_server.h"
#include "support/network_namespace.h"
#include "support/private_bus.h"
#include "support/test_daemon.h"
#include "support/test_folders.h"
#include "support/test_registry.h"
#include "watch/watchlist_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tst_end_to_end {

using namespace std::chrono_literals;

namespace {

// The season and episode in this name come back in the expected results: S01E01 is filed under
// Season_01 and noted in downloadedEpisodes.
const QString releaseName = QStringLiteral("Example.Show.S01E01.1080p.WEB");
const QString fileName = releaseName + QStringLiteral(".mkv");
// Keep this a multiple of 4: the content is filled in steps of four bytes, and a remainder would
// stay uninitialized.
constexpr qint64 fileSize = 4 * 1024 * 1024;

// A tracker's answer naming one peer in compact form.
QByteArray announceReply(const QString& address, quint16 port) {
    QByteArray peer(6, '\0');
    qToBigEndian<quint32>(QHostAddress(address).toIPv4Address(), peer.data());
    qToBigEndian<quint16>(port, peer.data() + 4);
    // Bencoded dictionaries need their keys in sorted order, so a new key has to go in at its
    // place. The short intervals let a daemon ask again within seconds if its first announce
    // brought no connection.
    return "d8:completei1e10:incompletei1e8:intervali5e12:min intervali1e5:peers6:" + peer + 'e';
}

// A failed call gives an empty object, so the lookups that follow end in an empty string and the
// check on the hash's length fails, without a crash.
QJsonObject rpcArguments(const TransmissionClient::Result<QJsonObject>& answer) {
    return answer ? answer->value(QStringLiteral("arguments")).toObject() : QJsonObject();
}

// The placeholder keeps a failed call apart from an empty list. A check that a hash is absent
// passes in both cases, so the test also checks that the placeholder is absent.
QStringList daemonHashes(TransmissionClient& client) {
    const auto hashes = QCoro::waitFor(client.allHashes());
    return hashes ? *hashes : QStringList{QStringLiteral("<no answer>")};
}

// Prepending turns the store's order round.
QStringList activityLines(const WatchlistStore& store) {
    QStringList lines;
    for (const ActivityEntry& entry : store.activity())
        lines.prepend(entry.message);
    return lines;
}

// Empty when the path does not exist at that moment, which is normal while a daemon moves the
// file. A rename within one file system keeps the inode; a copy gets a new one.
std::optional<ino_t> inodeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_ino;
}

QCoro::Task<> nothing() {
    co_return;
}

// Everything one run needs, declared so that it comes down in reverse: the store first, then the
// notification bus, the app's daemon, the seeder, the tracker, and last the namespace and its link.
struct Rig {
    NetworkNamespace ns;
    TestFolders folders;
    FakeWebServer metadata; // TMDB and TVmaze: nothing routed, so every call fails quickly
    // Held by pointer because each of these needs an address, a port or a bus that an earlier step
    // provides; null until then.
    std::unique_ptr<FakeWebServer> tracker;
    std::unique_ptr<TestDaemon> seeder;
    std::unique_ptr<TransmissionEngine> engine;
    PrivateBus bus;
    std::unique_ptr<FakeNotificationServer> notifications;
    std::unique_ptr<Notifier> notifier;
    std::unique_ptr<WatchlistStore> store;

    // Runs before any member is destroyed, also when a failed check leaves the test early. The
    // store is null if the test did not get that far or has already reset it.
    ~Rig() {
        if (store)
            store->setUserNotifications(nullptr);
    }
};

} // namespace

// One episode from a seeder in a namespace of its own, through the app's own daemon, into the
// library, with the notification and its click.
class EndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void episodeTravelsFromSeederToLibrary() {
        if (::geteuid() != 0)
            QSKIP("network namespaces need root");
        for (const QString& program : {QStringLiteral("transmission-daemon"), QStringLiteral("transmission-create")})
            if (QStandardPaths::findExecutable(program).isEmpty())
                QSKIP(qPrintable(program + QStringLiteral(" is not installed")));

        Rig rig;
        // Everything after this takes its addresses from the namespace, so it has to come first.
        QVERIFY2(rig.ns.create(), qPrintable(rig.ns.errorString()));
        QVERIFY2(rig.ns.addLink(), qPrintable(rig.ns.errorString()));
        // The test network: the machine's end of the veth pair and the seeder's end in the namespace.
        const QString hostAddress = rig.ns.hostAddress();
        const QString seederAddress = rig.ns.namespaceAddress();

        // The seeder, its RPC on its own end and open to the machine's end only.
        TestDaemon::Options seederOptions;
        // The prefix runs the daemon inside the namespace while the test stays outside, so traffic
        // between the two daemons has to cross the link.
        seederOptions.launcher = QStringList{NetworkNamespace::ipProgram(), QStringLiteral("netns"),
                                             QStringLiteral("exec"), rig.ns.name()};
        seederOptions.rpcAddress = seederAddress;
        // The test's own RPC calls arrive from the machine's end of the link, so that address must
        // be on the whitelist or the seeder would refuse them.
        seederOptions.extraSettings = QJsonObject{
            {QStringLiteral("rpc-bind-address"), seederAddress},
            {QStringLiteral("rpc-whitelist"), QStringLiteral("127.0.0.1,") + hostAddress},
            {QStringLiteral("bind-address-ipv4"), seederAddress},
        };
        // Built here for its download folder but started only once the file lies there, so the
        // daemon has complete data when the torrent is added.
        rig.seeder = std::make_unique<TestDaemon>(seederOptions);
        const QString source = rig.seeder->downloadFolder() + u'/' + fileName;
        QByteArray bytes(fileSize, Qt::Uninitialized);
        // The fixed seed gives the same bytes on every run.
        QRandomGenerator(13).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        {
            // The inner scope closes the file and so writes out its buffer before the torrent is
            // made from it.
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), fileSize);
        }
        QVERIFY2(rig.seeder->start(), qPrintable(rig.seeder->errorString()));

        // The app's daemon through the product's supervisor; its peers on the machine's end.
        const QString resources = rig.folders.path(QStringLiteral("resources"));
        const QString daemonLink = resources + QStringLiteral("/TransmissionEngine/bin/transmission-daemon");
        QVERIFY(QDir().mkpath(QFileInfo(daemonLink).absolutePath()));
        // The engine is given this resources folder, so the installed daemon is linked in at the
        // path where a bundled one would lie.
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("transmission-daemon")), daemonLink));
        const quint16 rpcPort = TestDaemon::freeLoopbackPort();
        const quint16 peerPort = TestDaemon::freeLoopbackPort();
        QJsonObject settings = TestDaemon::quietSettings(rpcPort, peerPort, {}, rig.folders.root());
        settings.insert(QStringLiteral("bind-address-ipv4"), hostAddress);
        const QString config = rig.folders.state() + QStringLiteral("/transmission-config");
        QVERIFY(QDir().mkpath(config));
        // Written before start(), since a daemon reads its settings as it comes up. The two ports
        // must match those given to the engine below.
        QVERIFY(TestDaemon::writeSettings(config, settings));
        rig.engine = std::make_unique<TransmissionEngine>(resources, rig.folders.root(), rig.folders.state(), rpcPort,
                                                          peerPort);
        rig.engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->isRunning(), 15000);
        QString error;
        // A running process may not answer yet, so the RPC is waited for separately, with the
        // engine's own credentials.
        QVERIFY2(TestDaemon::waitForRpc(rpcPort, rig.engine->rpcCredentials(), 20s, nullptr, &error,
                                        rig.engine->configDir()),
                 qPrintable(error));

        // The tracker on the machine's end gives each side the other.
        rig.tracker = std::make_unique<FakeWebServer>(QHostAddress(hostAddress));
        // The sender's address decides the answer: the seeder hears of the app's daemon, and
        // anyone else hears of the seeder. The seeder's port is read at each request.
        rig.tracker->on("GET", QStringLiteral("/announce"), [&rig, peerPort, hostAddress, seederAddress](const FakeRequest& request) {
            const bool fromSeeder = request.remoteAddress == QHostAddress(seederAddress);
            FakeResponse response = fromSeeder ? FakeResponse::text(announceReply(hostAddress, peerPort))
                                               : FakeResponse::text(announceReply(seederAddress, rig.seeder->peerPort()));
            response.contentType = "text/plain";
            return response;
        });

        // The seeder holds the torrent, stopped until the app's daemon knows it: its first
        // announce then brings the two together.
        const QString torrentPath = rig.folders.path(QStringLiteral("release.torrent"));
        QVERIFY2(TestDaemon::createTorrent(source, rig.tracker->url(QStringLiteral("/announce")).toString(),
                                           torrentPath, &error),
                 qPrintable(error));
        QFile torrent(torrentPath);
        QVERIFY(torrent.open(QIODevice::ReadOnly));
        TransmissionClient seederClient(rig.seeder->clientOptions());
        const QJsonObject added = rpcArguments(QCoro::waitFor(seederClient.rpc(QJsonObject{
            {QStringLiteral("method"), QStringLiteral("torrent-add")},
            {QStringLiteral("arguments"),
             QJsonObject{{QStringLiteral("metainfo"), QString::fromLatin1(torrent.readAll().toBase64())},
                         {QStringLiteral("download-dir"), rig.seeder->downloadFolder()},
                         {QStringLiteral("paused"), true}}}})));
        // Lower case, because the hash is later looked up in lists by exact text. If the add
        // failed, the string is empty and the length of 40 hex digits is not met.
        const QString hash =
            added.value(QStringLiteral("torrent-added")).toObject().value(QStringLiteral("hashString")).toString().toLower();
        QCOMPARE(hash.size(), 40);

        // The notification server on a bus of the test's own, and the product's notifier.
        QVERIFY2(rig.bus.start(), qPrintable(rig.bus.errorString()));
        rig.notifications = std::make_unique<FakeNotificationServer>(rig.bus.connect(QStringLiteral("server")));
        // The fake server takes its name on the bus before the notifier is created.
        QVERIFY(rig.notifications->claim());
        rig.notifier = std::make_unique<Notifier>(rig.bus.connect(QStringLiteral("app")));
        int windowShows = 0;
        QList<QUrl> opened;
        // Collects addresses in place of opening them, so the end of the test can show that the
        // click opened none.
        rig.notifier->setUrlOpener([&opened](const QUrl& url) { opened.append(url); });

        // The store: one in-process index whose only hit is the torrent's magnet.
        const QString magnet = QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&dn=") +
                               encodeQueryComponent(fileName) + QStringLiteral("&tr=") +
                               encodeQueryComponent(rig.tracker->url(QStringLiteral("/announce")).toString());
        // The only source and its only hit, so whatever the store downloads must be this torrent.
        auto index = fakeIndex(QStringLiteral("Knaben"),
                               {hit(releaseName).seeders(12).size(fileSize).source(QStringLiteral("Knaben")).link(magnet)});
        WatchlistStore::Options options;
        options.stateFolder = rig.folders.state();
        options.defaultRootFolder = rig.folders.root();
        options.sources = TorrentIndexList{index};
        options.tmdbBase = rig.metadata.url(QStringLiteral("/3")).toString();
        options.tvmazeBase = rig.metadata.url(QString()).toString();
        options.rpc.timeout = 5s;
        // Closed loopback ports in place of the public trackers.
        options.rpc.publicTrackers.clear();
        // One closed port for each public tracker, counting up from 9, keeps the list at its usual
        // length while the announces stay on this machine.
        for (int i = 0; i < publicTrackers().size(); ++i)
            options.rpc.publicTrackers.append(QStringLiteral("udp://127.0.0.1:%1/announce").arg(9 + i));
        // Frequent polling lets the store notice the finished download quickly; the countdown
        // interval of an hour keeps that timer out of the run.
        options.pollInterval = 250ms;
        options.countdownInterval = 1h;
        options.operations.refreshAirInfoNow = [] { return nothing(); };
        rig.store = std::make_unique<WatchlistStore>(rig.engine.get(), std::move(options));
        WatchlistStore& store = *rig.store;
        store.setUserNotifications(rig.notifier.get());
        // Runs the product's own navigation, with a counter in place of showing the window.
        rig.notifier->onTap = [&store, &windowShows](std::optional<QUuid> showID, std::optional<QUuid> movieID) {
            navigateFromNotification(&store, [&windowShows] { ++windowShows; }, showID, movieID);
        };

        Show show;
        show.name = QStringLiteral("Example Show");
        show.firstAirYear = QStringLiteral("2019");
        store.setShows({show});
        // The later checks rest on this default: with a limit that kept the torrent seeding, it
        // would stay in the daemon after filing and the wait for its removal would time out.
        QCOMPARE(store.seedRatioLimit().kind, SeedingLimit::Kind::stopAtOnce);

        store.startCheckCycle(true);
        QTRY_VERIFY2_WITH_TIMEOUT(store.activeDownloads().contains(hash), qPrintable(activityLines(store).join(u'\n')),
                                  20000);
        QVERIFY(daemonHashes(store.transmission()).contains(hash));

        // The answer is not checked: if the start fails, nothing is filed and the wait below
        // reports that along with the activity lines.
        QCoro::waitFor(seederClient.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("torrent-start")},
                                                    {QStringLiteral("arguments"),
                                                     QJsonObject{{QStringLiteral("ids"), QJsonArray{hash}}}}}));

        // Downloaded, filed, and the torrent with its data removed from the app's daemon.
        const QString seasonFolder = rig.folders.root() + QStringLiteral("/Series/Example Show.2019/Season_01");
        const QString filed = seasonFolder + u'/' + fileName;
        // The file's inode while the daemon holds it, when the test catches it there: filing that
        // moves the file keeps it.
        const QStringList daemonCopies{rig.engine->incompleteDir() + u'/' + fileName + QStringLiteral(".part"),
                                       rig.engine->incompleteDir() + u'/' + fileName,
                                       rig.engine->downloadDir() + u'/' + fileName};
        std::optional<ino_t> daemonInode;
        QElapsedTimer waited;
        waited.start();
        // Polls every 5 ms for up to three minutes. qWait() keeps the event loop running, so the
        // tracker, the store and the engine go on working, and the last inode seen is kept.
        while (!QFileInfo::exists(filed) && waited.elapsed() < 180000) {
            for (const QString& path : daemonCopies)
                if (const auto inode = inodeOf(path))
                    daemonInode = inode;
            QTest::qWait(5);
        }
        QVERIFY2(QFileInfo::exists(filed),
                 qPrintable(QStringLiteral("nothing filed; activity:\n%1\ntracker requests: %2")
                                .arg(activityLines(store).join(u'\n'))
                                .arg(rig.tracker->requests().size())));
        // The file may pass through the daemon's folders between two looks; the comparison is then
        // left out, and the folder checks below have to do.
        if (daemonInode)
            QCOMPARE(quint64(inodeOf(filed).value_or(0)), quint64(*daemonInode));
        else
            qInfo("The daemon's copy was never seen: the move is checked by the folders alone");
        QTRY_VERIFY_WITH_TIMEOUT(!store.activeDownloads().contains(hash), 20000);
        {
            QFile file(filed);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll() == bytes);
        }
        // The season folder must hold the episode alone, with no partial or duplicate file beside
        // it.
        QCOMPARE(QDir(seasonFolder).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{fileName});
        QVERIFY(activityLines(store).contains(QStringLiteral("Sorted Example Show S01E01 → ") + filed));
        QTRY_VERIFY_WITH_TIMEOUT(!daemonHashes(store.transmission()).contains(hash), 20000);
        // The wait above would also pass if the daemon had stopped answering; this call shows that
        // it still does.
        QVERIFY(!daemonHashes(store.transmission()).contains(QStringLiteral("<no answer>")));
        // Moved, not copied: nothing of it is left in the app's folders.
        QVERIFY(!QFileInfo::exists(rig.engine->downloadDir() + u'/' + fileName));
        QVERIFY(!QFileInfo::exists(rig.engine->incompleteDir() + u'/' + fileName));
        QVERIFY(!QFileInfo::exists(rig.engine->incompleteDir() + u'/' + fileName + QStringLiteral(".part")));

        QCOMPARE(store.history().size(), 1);
        const DownloadRecord& record = store.history().first();
        QCOMPARE(record.id, hash);
        QCOMPARE(toString(record.state), toString(DownloadRecord::State::sorted));
        QVERIFY(!record.isSeeding);
        QCOMPARE(record.detail, filed);
        // The record and the show are kept separately, so both are checked: the history names the
        // filed path, the show the episode.
        QVERIFY(store.shows().first().downloadedEpisodes.contains(QStringLiteral("S01E01")));

        // The notification, and a click on it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.notifications->calls().size(), 1, 10000);
        const NotifyCall call = rig.notifications->calls().first();
        QCOMPARE(call.appName, QStringLiteral("Glimmerfen"));
        QCOMPARE(call.summary, QStringLiteral("Example Show"));
        QCOMPARE(call.body, QStringLiteral("S01E01 downloaded and sorted."));
        QCOMPARE(call.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
        // The server records the call before its reply with the id reaches the notifier. A click
        // sent earlier would carry an id the notifier does not know yet.
        QTRY_VERIFY_WITH_TIMEOUT(rig.notifier->openNotifications().contains(call.id), 5000);
        rig.notifications->emitActionInvoked(call.id);
        QTRY_COMPARE_WITH_TIMEOUT(windowShows, 1, 5000);
        // The click leaves a target in the store as well as showing the window; it must carry the
        // id of the show, not of a movie.
        QVERIFY(store.pendingNavigation().has_value());
        QCOMPARE(store.pendingNavigation()->kind, WatchlistStore::PendingNavigationTarget::Kind::show);
        QCOMPARE(store.pendingNavigation()->id, show.id);
        QVERIFY(opened.isEmpty());

        // Everything the test started ends by its process id; the namespace and the link go too.
        const QString link = rig.ns.hostLink();
        // The store goes before the engine it holds a pointer to, and the seeder is stopped before
        // the namespace it runs in is removed.
        rig.store.reset();
        rig.engine.reset();
        rig.seeder->stop();
        QVERIFY(!rig.seeder->isRunning());
        rig.ns.remove();
        QVERIFY(!rig.ns.exists());
        // Linux lists every network interface in this folder, so a missing entry means the
        // machine's end of the link is gone too.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/sys/class/net/") + link));
    }
};

GF_TEST(EndToEndTest)

} // namespace tst_end_to_end

#include "tst_end_to_end.moc"
