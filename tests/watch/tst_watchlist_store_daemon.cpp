/*
 * Checks that a new root folder reaches a real transmission-daemon. The engine starts the daemon
 * from a temporary resources folder, the store is built on that engine, and the daemon is asked
 * over RPC where it puts downloads, before and after the change. The engine must be running and
 * answering before the store is used.
 */
#include "engine/transmission_engine.h"
#include "watch/watchlist_store.h"
#include "support/fake_web_server.h"
#include "support/test_daemon.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

namespace tst_watchlist_store_daemon {

using namespace std::chrono_literals;

// The store with real clients: a real daemon under a real supervisor, fake web services.
class WatchlistStoreDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rootFolderChangeReachesTheRunningDaemon() {
        const QString system = QStandardPaths::findExecutable(QStringLiteral("transmission-daemon"));
        if (system.isEmpty())
            QSKIP("transmission-daemon is not installed");
        TestFolders folders;
        const QString resources = folders.path(QStringLiteral("resources"));
        // The engine gets only the resources folder, so the installed program is linked at the
        // place inside it where the engine looks.
        const QString daemonPath = resources + QStringLiteral("/TransmissionEngine/bin/transmission-daemon");
        QDir().mkpath(QFileInfo(daemonPath).absolutePath());
        QVERIFY(QFile::link(system, daemonPath));
        const quint16 rpcPort = TestDaemon::freeLoopbackPort();
        const quint16 peerPort = TestDaemon::freeLoopbackPort();
        // Keep the daemon off the internet; the supervisor writes its own RPC keys over these.
        const QString config = folders.state() + QStringLiteral("/transmission-config");
        QDir().mkpath(config);
        QVERIFY(TestDaemon::writeSettings(config, TestDaemon::quietSettings(rpcPort, peerPort, {}, folders.root())));

        TransmissionEngine engine(resources, folders.root(), folders.state(), rpcPort, peerPort);
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 10000);
        // A running process may not accept requests yet, so the RPC port is awaited separately.
        QVERIFY(TestDaemon::waitForRpc(rpcPort, engine.rpcCredentials(), 15s));

        FakeWebServer web;
        WatchlistStore::Options options;
        options.stateFolder = folders.state();
        options.defaultRootFolder = folders.path(QStringLiteral("default-root"));
        options.sources = TorrentIndexList{};
        options.tmdbBase = web.url(QStringLiteral("/3")).toString();
        options.tvmazeBase = web.url(QStringLiteral("")).toString();
        WatchlistStore store(&engine, options);

        // Waits for the reply in a nested event loop. An error comes back as text in angle
        // brackets, which cannot equal a path and so appears in the failed comparison.
        auto downloadDir = [&]() -> QString {
            const auto reply = QCoro::waitFor(store.transmission().rpc(QJsonObject{{"method", "session-get"}}));
            if (!reply)
                return QStringLiteral("<%1>").arg(reply.error().description());
            return reply->value(QStringLiteral("arguments")).toObject().value(QStringLiteral("download-dir")).toString();
        };
        // The starting value is the folder from the engine's own root, not the store's default
        // root.
        QCOMPARE(downloadDir(), folders.root() + QStringLiteral("/Working"));

        const QString chosen = folders.path(QStringLiteral("chosen"));
        store.setRootFolder(QUrl::fromLocalFile(chosen));
        // Each retry sends a new request, since the change arrives some time after setRootFolder()
        // returns.
        QTRY_COMPARE_WITH_TIMEOUT(downloadDir(), chosen + QStringLiteral("/Working"), 10000);
        QVERIFY(QDir(chosen + QStringLiteral("/Series")).exists());

        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isRunning(), 15000);
    }
};

GF_TEST(WatchlistStoreDaemonTest)

} // namespace tst_watchlist_store_daemon

#include "tst_watchlist_store_daemon.moc"
