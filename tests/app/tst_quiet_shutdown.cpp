#include "engine/transmission_engine.h"
#include "program_helpers.h"

#include "support/test_registry.h"
#include "support/xvfb_display.h"

#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace tst_quiet_shutdown {

using namespace ProgramProcesses;

// The real program, started and ended as a user's session ends it, says nothing on the way:
// with every Qt warning made fatal it still exits cleanly.
class QuietShutdownTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sigtermAfterTheFirstRequestsEndsWithoutAWarning() {
        // A real X server: the offscreen platform warns about what it cannot do with a window.
        XvfbDisplay display;
        RealProgram program;
        if (const QString why = program.unavailable(); !why.isEmpty())
            GF_SKIP_IF_MISSING_ELSE_FAIL(program.missing(), why);
        if (!display.start())
            GF_SKIP_IF_MISSING_ELSE_FAIL(display.missing(), display.errorString());

        QProcessEnvironment& env = program.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display.display());
        env.insert(QStringLiteral("QT_FATAL_WARNINGS"), QStringLiteral("1"));
        env.remove(QStringLiteral("XDG_SESSION_TYPE"));

        QVERIFY(program.start(QProcess::SeparateChannels));
        const qint64 pid = program.pid();
        qint64 daemon = 0;
        QTRY_VERIFY_WITH_TIMEOUT((daemon = daemonChild(pid)) != 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(connectedTo(pid, TransmissionEngine::kDefaultRpcPort), 60000);
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY(program.waitForExit(15000));
        const QByteArray errors = program.process().readAllStandardError();
        QVERIFY2(program.process().exitStatus() == QProcess::NormalExit, errors.constData());
        QVERIFY2(program.process().exitCode() == 0, errors.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(daemon), 15000);
    }
};

GF_TEST(QuietShutdownTest)

} // namespace tst_quiet_shutdown

#include "tst_quiet_shutdown.moc"
