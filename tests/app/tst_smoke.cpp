/*
 * Starts the real program, waits until its daemon listens on the RPC port, then sends SIGTERM and
 * checks that both processes end within one shared limit of 15 seconds. The network namespace is
 * removed last.
 */
#include "engine/transmission_engine.h"
#include "program_helpers.h"

#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace tst_smoke {

using namespace ProgramProcesses;

// The real program, as a user starts it, in a network namespace of its own with only loopback.
class SmokeTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsItsDaemonAndQuitsOnSigterm() {
        RealProgram program;
        if (const QString why = program.unavailable(); !why.isEmpty())
            GF_SKIP_IF_MISSING_ELSE_FAIL(program.missing(), why);
        QVERIFY(program.networkNamespace().exists());

        QVERIFY(program.start());
        const qint64 pid = program.pid();
        qint64 daemon = 0;
        // The macro evaluates the assignment again on each try, so daemon holds the process id
        // once one is found.
        QTRY_VERIFY_WITH_TIMEOUT((daemon = daemonChild(pid)) != 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(listensOn(daemon, TransmissionEngine::kDefaultRpcPort), 60000);
        QVERIFY(QFileInfo::exists(program.stateFolder() + QStringLiteral("/instance.lock")));
        QVERIFY(program.process().state() == QProcess::Running);

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY(program.waitForExit(15000));
        // The daemon gets only what the program left of the 15 seconds: an exit after 4000 ms
        // leaves 11000. The floor of zero prevents a negative timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(daemon), int(qMax<qint64>(0, 15000 - timer.elapsed())));
        QVERIFY2(timer.elapsed() <= 15000, qPrintable(QStringLiteral("took %1 ms").arg(timer.elapsed())));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);

        program.networkNamespace().remove();
        QVERIFY(!program.networkNamespace().exists());
    }
};

GF_TEST(SmokeTests)

} // namespace tst_smoke

#include "tst_smoke.moc"
