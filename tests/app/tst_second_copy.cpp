#include "app/app_delegate.h"
#include "app/show_window_request.h"

#include "program_helpers.h"
#include "support/child_process.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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

// A running copy that takes each connection and closes it at once, on a thread of its own, so
// that it does so while the asking copy is still at its write.
class ClosingCopy {
public:
    explicit ClosingCopy(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0)
            return;
        m_listening = true;
        m_thread = std::thread([this] {
            // Waits in poll rather than accept, so that it can be told to stop.
            while (!m_stop) {
                pollfd ready{m_listener, POLLIN, 0};
                if (::poll(&ready, 1, 50) > 0)
                    acceptAll();
            }
            acceptAll(); // whatever connected before the stop
        });
    }
    ~ClosingCopy() {
        stop();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool isListening() const { return m_listening; }
    // Every connection made so far, once the thread has taken them all.
    int stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_connections;
    }

private:
    void acceptAll() {
        for (int connection; (connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(connection);
            ++m_connections;
        }
    }

    int m_listener = -1;
    bool m_listening = false;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_connections = 0;
    std::thread m_thread;
};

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

    // The running copy takes the request as soon as it accepts the connection, and may close it
    // before the request is written: that copy has been asked, and is asked no second time (it
    // would show its window twice). Several copies in turn, each racing the close.
    void aCopyThatClosesAtOnceIsAskedOnce() {
        TestFolders folders;
        int shown = 0;
        const QString runtime = folders.path(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        AppDelegate::Options options = copyOptions(folders, folders.path(QStringLiteral("data")), runtime, shown);
        options.lockAttempts = 3;
        options.lockDelaySeconds = 0.01;
        options.hooks.showMainWindow = [] { QFAIL("the second copy shows no window"); };

        // The running copy: it holds the lock and closes every connection at once.
        const QString lock = AppDelegate(options).lockFile();
        QVERIFY(QDir().mkpath(QFileInfo(lock).absolutePath()));
        const int held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(held >= 0);
        auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        ClosingCopy running(ShowWindowRequest::socketPath(runtime));
        QVERIFY(running.isListening());

        constexpr int kCopies = 10;
        for (int i = 0; i < kCopies; ++i) {
            AppDelegate second(options);
            QVERIFY(!second.didFinishLaunching());
        }
        QCOMPARE(running.stop(), kCopies);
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
