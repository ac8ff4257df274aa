// The signals that reach the real program together with everything else in its process group:
// Ctrl-C in the terminal of `make run`, and the SIGTERM a logout sends to the whole group. Only
// the program may stop its daemon, and only once: a daemon signalled twice can break its heap
// while it saves and never finish its session.
#include "program_helpers.h"
#include "support/test_registry.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace tst_daemon_signals {

using namespace ProgramProcesses;

namespace {

constexpr int kRuns = 10;
const QByteArray kClosedCleanly = "Closing transmission session... done.";

// A pseudo-terminal pair; the side a program holds as its controlling terminal, and the side
// that types into it.
struct PseudoTerminal {
    int master = -1;
    int slave = -1;

    bool open() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return false;
        const char* name = ::ptsname(master);
        slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        return slave >= 0;
    }
    ~PseudoTerminal() {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

// The program leads a session and process group of its own, as a shell's job would, so that a
// signal to its group reaches it and its children but not the test. With a terminal, that
// terminal becomes the session's controlling one, its group the foreground group.
void startsItsOwnSession(QProcess& process, int terminal) {
    process.setChildProcessModifier([terminal] {
        ::setsid();
        if (terminal >= 0)
            ::ioctl(terminal, TIOCSCTTY, 0);
    });
}

QByteArray tail(const QByteArray& text) {
    return text.right(600);
}

// The executable of the daemon's stop watcher once it runs; empty until then.
QString watcherProgramOf(qint64 daemon) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(daemon));
    if (!children.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& child : children.readAll().simplified().split(' '))
        if (!child.isEmpty())
            return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(child)));
    return {};
}

} // namespace

class DaemonSignalsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void groupSignalEndsTheDaemonCleanly_data() {
        QTest::addColumn<bool>("fromTerminal");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("Ctrl-C in its terminal") << true << int(SIGINT);
        QTest::newRow("SIGINT to its process group") << false << int(SIGINT);
        QTest::newRow("SIGTERM to its process group") << false << int(SIGTERM);
    }
    void groupSignalEndsTheDaemonCleanly() {
        QFETCH(bool, fromTerminal);
        QFETCH(int, signalNumber);
        RealProgram program;
        if (const QString why = program.unavailable(); !why.isEmpty())
            GF_SKIP_IF_MISSING_ELSE_FAIL(program.missing(), why);
        PseudoTerminal terminal;
        if (fromTerminal)
            QVERIFY2(terminal.open(), "no pseudo-terminal");
        startsItsOwnSession(program.process(), fromTerminal ? terminal.slave : -1);
        const QString logFile = program.daemonConfigFolder() + QStringLiteral("/engine.log");

        // One state folder for every run, as a user's restarts share theirs.
        for (int run = 1; run <= kRuns; ++run) {
            const QByteArray at = "run " + QByteArray::number(run);
            QVERIFY2(program.start(), at.constData());
            const qint64 daemon = program.waitForDaemon();
            QVERIFY2(daemon, at.constData());
            // The program runs the stop watcher that lies beside it.
            const QString watcher = QFileInfo(QStringLiteral(GF_APP_BINARY)).absolutePath() +
                                    QStringLiteral("/glimmerfen-stop-watcher");
            QTRY_COMPARE_WITH_TIMEOUT(watcherProgramOf(daemon), QFileInfo(watcher).canonicalFilePath(), 10000);

            if (fromTerminal)
                QVERIFY2(::write(terminal.master, "\x03", 1) == 1, at.constData());
            else
                QVERIFY2(::kill(-pid_t(program.pid()), signalNumber) == 0, at.constData());

            QVERIFY2(program.waitForExit(30000), at.constData());
            QVERIFY2(program.process().exitStatus() == QProcess::NormalExit, at.constData());
            QVERIFY2(program.process().exitCode() == 0, at.constData());
            QTRY_VERIFY2_WITH_TIMEOUT(!isAlive(daemon), at.constData(), 5000);
            QFile log(logFile);
            QVERIFY2(log.open(QIODevice::ReadOnly), at.constData());
            const QByteArray text = log.readAll();
            QVERIFY2(text.trimmed().endsWith(kClosedCleanly),
                     (at + ", the daemon's log ends:\n" + tail(text)).constData());
        }
    }
};

GF_TEST(DaemonSignalsTests)

} // namespace tst_daemon_signals

#include "tst_daemon_signals.moc"
