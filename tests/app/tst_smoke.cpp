#include "engine/transmission_engine.h"
#include "program_helpers.h"

#include "support/network_namespace.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace ProgramProcesses;

// The real program, as a user starts it, in a network namespace of its own with only loopback.
class SmokeTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsItsDaemonAndQuitsOnSigterm() {
        const QString binary = QStringLiteral(GF_APP_BINARY);
        if (!QFileInfo(binary).isExecutable())
            QSKIP("the program is not built");
        if (!QFileInfo(QFileInfo(binary).absolutePath() + QStringLiteral("/../resources/TransmissionEngine/bin/transmission-daemon")).exists())
            QSKIP("the build has no download daemon linked in its resources");
        NetworkNamespace ns;
        if (!ns.create())
            QSKIP(qPrintable(QStringLiteral("no network namespace of its own: %1").arg(ns.errorString())));
        QVERIFY(ns.exists());

        TestFolders folders;
        const QString runtime = folders.path(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        QFile(runtime).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), folders.path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folders.path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), folders.path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No desktop session to reach from inside the namespace.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(NetworkNamespace::ipProgram(), ns.wrap(binary));
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();
        qint64 daemon = 0;
        auto cleanUp = qScopeGuard([&] {
            killIfAlive(pid);
            program.waitForFinished(5000);
            killIfAlive(daemon);
        });

        QTRY_VERIFY_WITH_TIMEOUT((daemon = daemonChild(pid)) != 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(listensOn(daemon, TransmissionEngine::kDefaultRpcPort), 60000);
        QVERIFY(QFileInfo::exists(folders.path(QStringLiteral("data/Glimmerfen/instance.lock"))));
        QVERIFY(program.state() == QProcess::Running);

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY(program.waitForFinished(15000));
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(daemon), int(qMax<qint64>(0, 15000 - timer.elapsed())));
        QVERIFY2(timer.elapsed() <= 15000, qPrintable(QStringLiteral("took %1 ms").arg(timer.elapsed())));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        cleanUp.dismiss();
        ns.remove();
        QVERIFY(!ns.exists());
    }
};

GF_TEST(SmokeTests)
#include "tst_smoke.moc"
