#include "app/app_delegate.h"

#include "program_helpers.h"
#include "support/child_process.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace tst_second_copy {

namespace {

// A copy's options on the test's folders (state in <data>/Glimmerfen, the request socket in
// `runtime`), without a daemon to reach; each show of its window counts in `shown`.
AppDelegate::Options copyOptions(const TestFolders& folders, const QString& data, const QString& runtime,
                                 int& shown) {
    AppDelegate::Options options;
    options.stateFolder = data + QStringLiteral("/Glimmerfen");
    options.defaultRootFolder = folders.root();
    options.resourceFolder = folders.path(QStringLiteral("no-resources"));
    options.socketFolder = runtime;
    options.rpcPort = 1;
    options.peerPort = 1;
    options.storeOptions.operations.countdownTick = [] {};
    options.hooks.showMainWindow = [&shown] { ++shown; };
    return options;
}

} // namespace

// The real program started while a first copy runs (in this process, on the same folders).
class SecondCopyTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondCopyWaitsLogsAndLeaves() {
        const QString binary = QStringLiteral(GF_APP_BINARY);
        QVERIFY2(QFileInfo(binary).isExecutable(), "the program is not built");
        TestFolders folders;
        const QString data = folders.path(QStringLiteral("data"));
        const QString runtime = folders.path(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        QFile(runtime).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        int shown = 0;
        AppDelegate first(copyOptions(folders, data, runtime, shown));
        QVERIFY(first.didFinishLaunching());
        // Without a tray (offscreen) the first copy has shown its window at start-up already.
        const int shownAtStart = shown;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.path(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), folders.path(QStringLiteral("home")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(binary, {});
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);

        const QString errors = QString::fromUtf8(second.readAllStandardError());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QString path = QFileInfo(binary).canonicalFilePath();
        QVERIFY2(errors.contains(QStringLiteral("Glimmerfen is already running \u2014 this copy (%1) is exiting.\n")
                                     .arg(path)),
                 qPrintable(errors));
        QTRY_COMPARE(shown, shownAtStart + 1);
        // It built no store: no state file of its own beside ours, no daemon folder in its home.
        QVERIFY(!QFileInfo::exists(folders.path(QStringLiteral("home/Downloads/Glimmerfen/Series"))));
    }

    // A copy runs: the second asks it to show its window before it waits for the lock at all,
    // so a delay between attempts that it would sit through is never slept.
    void aRunningCopyIsAskedBeforeAnyRetry() {
        TestFolders folders;
        int shown = 0;
        const AppDelegate::Options options =
            copyOptions(folders, folders.path(QStringLiteral("data")), folders.path(QStringLiteral("run")), shown);
        AppDelegate first(options);
        QVERIFY(first.didFinishLaunching());
        QCoreApplication::processEvents();
        const int shownAtStart = shown;

        constexpr double kDelaySeconds = 30;
        AppDelegate::Options secondOptions = options;
        secondOptions.lockAttempts = 2;
        secondOptions.lockDelaySeconds = kDelaySeconds;
        secondOptions.hooks.showMainWindow = [] { QFAIL("the second copy shows no window"); };
        AppDelegate second(secondOptions);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!second.didFinishLaunching());
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed < qint64(kDelaySeconds * 1000), qPrintable(QString::number(elapsed)));
        QTRY_COMPARE(shown, shownAtStart + 1);
    }

    // The first copy is quitting, slowly: its daemon does not close, and the quit is held for
    // twelve seconds more than the attempts at the lock would last. A copy started meanwhile
    // waits for it, says nothing of a running copy, and then runs.
    void startedWhileTheFirstQuitsItRunsAfterIt() {
        RealProgram first;
        if (const QString why = first.unavailable(); !why.isEmpty())
            GF_SKIP_IF_MISSING_ELSE_FAIL(first.missing(), why);
        QVERIFY(first.start());
        const qint64 daemon = first.waitForDaemon();
        QVERIFY(daemon);
        QTRY_VERIFY_WITH_TIMEOUT(first.isListeningForShowRequests(), 30000);

        QCOMPARE(::kill(pid_t(daemon), SIGSTOP), 0);
        QCOMPARE(::kill(pid_t(first.pid()), SIGTERM), 0);
        // Its quit is under way once it takes no more requests to show its window; it is held there.
        QTRY_VERIFY_WITH_TIMEOUT(!first.isListeningForShowRequests(), 10000);
        QCOMPARE(::kill(pid_t(first.pid()), SIGSTOP), 0);
        auto resume = qScopeGuard([&] {
            ::kill(pid_t(daemon), SIGCONT);
            ::kill(pid_t(first.pid()), SIGCONT);
        });

        QProcess second;
        second.setProcessEnvironment(first.environment());
        second.start(NetworkNamespace::ipProgram(), first.networkNamespace().wrap(QStringLiteral(GF_APP_BINARY)));
        QVERIFY(second.waitForStarted());
        auto endSecond = qScopeGuard([&second] {
            if (second.state() != QProcess::NotRunning)
                stopChild(second, 15000);
        });
        QTest::qWait(12000);
        QVERIFY2(second.state() == QProcess::Running, second.readAllStandardError().constData());

        resume.dismiss();
        QCOMPARE(::kill(pid_t(daemon), SIGCONT), 0);
        QCOMPARE(::kill(pid_t(first.pid()), SIGCONT), 0);
        QVERIFY(first.waitForExit(30000));
        QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process().exitCode(), 0);

        // The second copy is the running one now: it takes requests and starts its daemon.
        QTRY_VERIFY_WITH_TIMEOUT(first.isListeningForShowRequests(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ProgramProcesses::daemonChild(second.processId()) != 0, 30000);
        QVERIFY(second.state() == QProcess::Running);
        const QByteArray errors = second.readAllStandardError();
        QVERIFY2(!errors.contains("already running"), errors.constData());

        QCOMPARE(::kill(pid_t(second.processId()), SIGTERM), 0);
        QVERIFY(waitForExit(second, 30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
    }
};

GF_TEST(SecondCopyTests)

} // namespace tst_second_copy

#include "tst_second_copy.moc"
