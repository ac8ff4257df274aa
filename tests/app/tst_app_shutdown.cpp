#include "app/app_delegate.h"
#include "app/termination_signals.h"

#include "support/test_daemon.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/types.h>

class AppShutdownTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void terminationSignalsArriveOnTheEventLoop_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignalsArriveOnTheEventLoop() {
        QFETCH(int, number);
        TerminationSignals signals_;
        QVERIFY(signals_.isInstalled());
        QSignalSpy spy(&signals_, &TerminationSignals::terminationRequested);
        ::raise(number);
        QVERIFY(spy.isEmpty()); // not from inside the handler
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), number);
        QVERIFY(signals_.isRequested());
    }

    void quitStopsTheDaemonForGood() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("transmission-daemon"));
        if (daemon.isEmpty())
            QSKIP("transmission-daemon is not installed");
        TestFolders folders;
        const QString resources = folders.path(QStringLiteral("resources"));
        QVERIFY(QDir().mkpath(resources + QStringLiteral("/TransmissionEngine/bin")));
        QVERIFY(QFile::link(daemon, resources + QStringLiteral("/TransmissionEngine/bin/transmission-daemon")));

        AppDelegate::Options options;
        options.stateFolder = folders.state();
        options.defaultRootFolder = folders.root();
        options.resourceFolder = resources;
        options.socketFolder = folders.path(QStringLiteral("run"));
        options.rpcPort = TestDaemon::freeLoopbackPort();
        options.peerPort = TestDaemon::freeLoopbackPort();
        options.storeOptions.operations.countdownTick = [] {};
        AppDelegate delegate(options);
        TransmissionEngine::Timings timings;
        timings.restartDelay = std::chrono::milliseconds(100);
        delegate.engine().setTimings(timings);
        QVERIFY(delegate.didFinishLaunching());
        QTRY_VERIFY_WITH_TIMEOUT(delegate.engine().isRunning(), 20000);
        const qint64 pid = delegate.engine().processId();
        QVERIFY(pid > 0);

        delegate.willTerminate();
        QVERIFY(!delegate.engine().isRunning());
        // The daemon ends and no restart follows.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), 15000);
        QTest::qWait(500);
        QVERIFY(!delegate.engine().isRunning());
        QCOMPARE(delegate.engine().processId(), 0);
        delegate.willTerminate(); // twice is harmless
    }
};

GF_TEST(AppShutdownTests)
#include "tst_app_shutdown.moc"
