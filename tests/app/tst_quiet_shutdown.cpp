#include "engine/transmission_engine.h"

#include "support/network_namespace.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& id : file.readAll().split(' ')) {
            bool ok = false;
            const qint64 child = id.trimmed().toLongLong(&ok);
            if (ok)
                children << child;
        }
    }
    return children;
}

bool isAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

qint64 daemonChild(qint64 pid) {
    for (qint64 child : childrenOf(pid)) {
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(child)).symLinkTarget();
        if (QFileInfo(exe).fileName().startsWith(QLatin1String("transmission-daemon")))
            return child;
    }
    return 0;
}

// Whether a TCP connection to the port, other than a listening socket, is in the table of the
// process's network namespace: the program has spoken to its daemon.
bool connectedTo(qint64 pid, quint16 port) {
    const QByteArray hexPort = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    for (const char* table : {"tcp", "tcp6"}) {
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() > 3 && fields.at(2).endsWith(hexPort) && fields.at(3) != "0A")
                return true;
        }
    }
    return false;
}

void killIfAlive(qint64 pid) {
    if (pid > 0 && isAlive(pid))
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace

// The real program, started and ended as a user's session ends it, says nothing on the way:
// with every Qt warning made fatal it still exits cleanly.
class QuietShutdownTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sigtermAfterTheFirstRequestsEndsWithoutAWarning() {
        const QString binary = QStringLiteral(GF_APP_BINARY);
        if (!QFileInfo(binary).isExecutable())
            QSKIP("the program is not built");
        if (!QFileInfo(QFileInfo(binary).absolutePath() + QStringLiteral("/../resources/TransmissionEngine/bin/transmission-daemon")).exists())
            QSKIP("the build has no download daemon linked in its resources");
        // A real X server: the offscreen platform warns about what it cannot do with a window.
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("no Xvfb to show the window on");
        NetworkNamespace ns;
        if (!ns.create())
            QSKIP(qPrintable(QStringLiteral("no network namespace of its own: %1").arg(ns.errorString())));

        QProcess display;
        display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x800x24")});
        QVERIFY(display.waitForStarted());
        auto endDisplay = qScopeGuard([&display] {
            display.terminate();
            if (!display.waitForFinished(5000))
                display.kill();
            display.waitForFinished(5000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), 15000);
        const QString displayNumber = QString::fromLatin1(display.readLine().trimmed());
        QVERIFY(!displayNumber.isEmpty());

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
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + displayNumber);
        env.insert(QStringLiteral("QT_FATAL_WARNINGS"), QStringLiteral("1"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XDG_SESSION_TYPE"));

        QProcess program;
        program.setProcessEnvironment(env);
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
        QTRY_VERIFY_WITH_TIMEOUT(connectedTo(pid, TransmissionEngine::kDefaultRpcPort), 60000);
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY(program.waitForFinished(15000));
        const QByteArray errors = program.readAllStandardError();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, errors.constData());
        QVERIFY2(program.exitCode() == 0, errors.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(daemon), 15000);

        cleanUp.dismiss();
        ns.remove();
    }
};

GF_TEST(QuietShutdownTest)
#include "tst_quiet_shutdown.moc"
