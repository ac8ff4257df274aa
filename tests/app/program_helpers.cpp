/*
 * Runs the real program as a child process and observes it and its daemon from outside, through
 * /proc. unavailable() creates the network namespace when it is not there yet, so it comes before
 * start(), which launches the program inside it and notes its process id. waitForDaemon() then
 * polls that process's children and the namespace's TCP tables. The ids kept in m_pid and m_daemon
 * are what the destructor kills by, with a search by configuration folder for daemons it was never
 * told of.
 */
#include "program_helpers.h"

#include "engine/transmission_engine.h"
#include "support/child_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace ProgramProcesses {

// A child is listed under the thread that started it, so every thread's list is read. A process or
// thread that has gone in the meantime adds nothing.
QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& id : file.readAll().split(' ')) {
            bool ok = false;
            // The kernel ends the list with a space: "12 15 " splits into "12", "15" and an empty
            // piece, which fails the conversion and is dropped.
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
    // The state follows the program name, which may itself hold spaces and brackets, so the last
    // bracket counts: in "42 (a) b) Z 1" the state is found two characters after it.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

namespace {
// Goes by the file behind the exe link. The prefix still matches when the kernel adds " (deleted)"
// to the target, and a link that can't be read gives an empty name, so false.
bool isDaemon(qint64 pid) {
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return QFileInfo(exe).fileName().startsWith(QLatin1String("transmission-daemon"));
}
} // namespace

qint64 daemonChild(qint64 pid) {
    for (qint64 child : childrenOf(pid)) {
        if (isDaemon(child))
            return child;
    }
    return 0;
}

QList<qint64> daemonsUsing(const QString& configFolder) {
    QList<qint64> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || !isAlive(pid) || !isDaemon(pid))
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Arguments in cmdline are separated by NUL bytes. The folder must be one whole argument,
        // so a longer path that merely begins with it does not match.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(QFile::encodeName(configFolder)))
            found << pid;
    }
    return found;
}

namespace {
// Whether a line of the process's TCP tables (fields: slot, local, remote, state) matches.
template <typename Match>
bool anyTcpLine(qint64 pid, Match match) {
    for (const char* table : {"tcp", "tcp6"}) {
        // These tables show the network namespace of the process, not the test's own, and list all
        // sockets in it, whichever process holds them.
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() > 3 && match(fields))
                return true;
        }
    }
    return false;
}

// Writes the port as the kernel's tables do, four upper-case hex digits: 9091 gives ":2383" and 80
// gives ":0050". The colon keeps a match from starting inside the address.
QByteArray hexPort(quint16 port) {
    return QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
}

constexpr QByteArrayView listening = "0A";
} // namespace

bool listensOn(qint64 pid, quint16 port) {
    const QByteArray suffix = hexPort(port);
    return anyTcpLine(pid, [&](const QList<QByteArray>& fields) {
        return fields.at(1).endsWith(suffix) && fields.at(3) == listening;
    });
}

// Compares the remote end, where listensOn() compares the local one. A connection that is closing
// still counts while the kernel lists it.
bool connectedTo(qint64 pid, quint16 port) {
    const QByteArray suffix = hexPort(port);
    return anyTcpLine(pid, [&](const QList<QByteArray>& fields) {
        return fields.at(2).endsWith(suffix) && fields.at(3) != listening;
    });
}

void killIfAlive(qint64 pid) {
    // For kill(), 0 means the caller's whole process group and negative numbers mean groups too,
    // so an id that was never set must not get through.
    if (pid > 0 && isAlive(pid))
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace ProgramProcesses

using namespace ProgramProcesses;

RealProgram::RealProgram() {
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("HOME"), m_folders.path(QStringLiteral("home")));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_folders.path(QStringLiteral("data")));
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folders.path(QStringLiteral("config")));
    m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_folders.path(QStringLiteral("cache")));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No desktop session to reach from inside the namespace.
    m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
}

RealProgram::~RealProgram() {
    // Once the program has ended and been waited for, its number may be another process's.
    if (m_process.state() != QProcess::NotRunning) {
        killIfAlive(m_pid);
        waitForExit(5000);
    }
    // A number that a daemon left may be another program's by now.
    if (m_daemon && isDaemon(m_daemon))
        killIfAlive(m_daemon);
    // Catches daemons that m_daemon does not name, such as one whose start no test waited for. The
    // namespace is removed only after the processes in it were killed.
    for (qint64 daemon : daemonsUsing(daemonConfigFolder()))
        killIfAlive(daemon);
    m_namespace.remove();
}

QString RealProgram::unavailable() {
    const QString binary = QStringLiteral(GF_APP_BINARY);
    if (!QFileInfo(binary).isExecutable())
        return QStringLiteral("the program is not built");
    if (!QFileInfo::exists(QFileInfo(binary).absolutePath() +
                           QStringLiteral("/../resources/TransmissionEngine/bin/transmission-daemon")))
        return QStringLiteral("the build has no download daemon linked in its resources");
    if (!m_namespace.exists() && !m_namespace.create())
        return QStringLiteral("no network namespace of its own: %1").arg(m_namespace.errorString());
    return {};
}

QString RealProgram::stateFolder() const {
    return m_folders.path(QStringLiteral("data/Glimmerfen"));
}

QString RealProgram::daemonConfigFolder() const {
    return stateFolder() + QStringLiteral("/transmission-config");
}

QString RealProgram::rootFolder() const {
    return m_folders.path(QStringLiteral("home/Downloads/Glimmerfen"));
}

QString RealProgram::runtimeFolder() const {
    return m_folders.path(QStringLiteral("run"));
}

bool RealProgram::start(QProcess::ProcessChannelMode channels) {
    QDir().mkpath(runtimeFolder());
    // XDG_RUNTIME_DIR is meant to be open to its owner alone, and Qt complains about other
    // permissions.
    QFile(runtimeFolder()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_process.setProcessEnvironment(m_env);
    m_process.setProcessChannelMode(channels);
    m_process.start(NetworkNamespace::ipProgram(), m_namespace.wrap(QStringLiteral(GF_APP_BINARY)));
    if (!m_process.waitForStarted())
        return false;
    // Kept apart from QProcess, whose processId() is 0 once the program has ended. waitForDaemon()
    // looks among the direct children of this id.
    m_pid = m_process.processId();
    m_daemon = 0; // a daemon of an earlier run is no longer this run's
    return true;
}

// Gives up early when the program ends. A daemon once found is kept for the rest of the run, and
// each later pass only asks whether the port is open yet.
qint64 RealProgram::waitForDaemon(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && isAlive(m_pid)) {
        if (!m_daemon)
            m_daemon = daemonChild(m_pid);
        if (m_daemon && listensOn(m_daemon, TransmissionEngine::kDefaultRpcPort))
            return m_daemon;
        QThread::msleep(100);
    }
    return 0;
}

bool RealProgram::waitForExit(int ms) {
    // A program that was never started answers false, not "has ended". The leading colons reach
    // the free function that this method's name hides.
    return m_pid != 0 && ::waitForExit(m_process, ms);
}

bool RealProgram::isListeningForShowRequests() const {
    // Any entry in the folder counts as the socket. QDir leaves sockets out of a listing unless
    // QDir::System is given.
    return !QDir(runtimeFolder()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
}
