#include "engine/transmission_engine.h"

#include "model/state_file.h"
#include "platform/paths.h"
#include "platform/socket_owner.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kDaemonRelativePath = QStringLiteral("TransmissionEngine/bin/transmission-daemon");
const QString kNoVersion = QStringLiteral("\u2014");
// Set on a daemon process once it was sent its SIGTERM.
constexpr char kStopAsked[] = "glimmerfenStopAsked";
// Whether the watcher's fork fails as under a process limit; set only by tests.
std::atomic<bool> watcherForkFails{false};
// The stop watcher's executable when not the one beside the program's.
QMutex stopWatcherMutex;
QString stopWatcherPath;

bool engineItemExists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Every name in the folder, hidden ones included; a folder that cannot be listed has none.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString randomText(int length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]));
    return out;
}

// What identifies our daemon among the user's processes: its executable and its configuration folder.
struct DaemonIdentity {
    QString executable; // resolved path
    QString configDir;
};

enum class ProcessCheck { gone, ours, other };

ProcessCheck checkProcess(qint64 pid, const DaemonIdentity& identity) {
    const QString proc = QStringLiteral("/proc/") + QString::number(pid);
    QFile stat(proc + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return ProcessCheck::gone;
    const QByteArray statLine = stat.readAll();
    const qsizetype close = statLine.lastIndexOf(')');
    if (close < 0 || close + 2 >= statLine.size())
        return ProcessCheck::gone;
    const char state = statLine.at(close + 2);
    if (state == 'Z' || state == 'X')
        return ProcessCheck::gone;

    QString exe = QFile::symLinkTarget(proc + QStringLiteral("/exe"));
    if (exe.endsWith(QStringLiteral(" (deleted)")))
        exe.chop(10); // the package was upgraded under the running daemon
    if (exe.isEmpty() || QDir::cleanPath(exe) != identity.executable)
        return ProcessCheck::other;

    QFile cmdline(proc + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return ProcessCheck::other;
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if ((args.at(i) == "--config-dir" || args.at(i) == "-g") &&
            QDir::cleanPath(QFile::decodeName(args.at(i + 1))) == identity.configDir)
            return ProcessCheck::ours;
    }
    return ProcessCheck::other;
}

// The RPC session file a running daemon holds open, made at its first request. 3.00 puts it
// straight in /tmp whatever TMPDIR says, named "tr_session_id_" and 48 letters and digits. It
// removes the file when it ends cleanly; one that is killed leaves it, so the engine removes it
// once that daemon has gone. Only the very file the daemon held: another daemon's is never
// touched, and neither is a download, whatever its name (whoever makes a torrent picks those).
struct SessionFile {
    QByteArray path;
    dev_t device = 0;
    ino_t inode = 0;
};

const char kSessionFolder[] = "/tmp";

QByteArray realPath(const QByteArray& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : QByteArray();
}

// The folders a daemon gives its downloads, as its command line names them.
QStringList downloadFoldersOf(qint64 pid) {
    QStringList out;
    QFile cmdline(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
        if (args.at(i) == "--download-dir" || args.at(i) == "-w" || args.at(i) == "--incomplete-dir" ||
            args.at(i) == "-c")
            out.append(QFile::decodeName(args.at(i + 1)));
    return out;
}

// Whether folder is the session folder or holds it.
bool leadsToSessionFolder(const QString& folder, const QByteArray& sessionFolder) {
    const QByteArray real = realPath(QFile::encodeName(folder));
    return !real.isEmpty() && (real == sessionFolder || real == "/" || sessionFolder.startsWith(real + '/'));
}

// The session files the daemon holds. None at all when one of its download folders, or a library
// folder beside one, leads to the session folder (a link): any file there could be a download.
QList<SessionFile> sessionFilesOf(qint64 pid, const QStringList& engineFolders) {
    QList<SessionFile> out;
    const QByteArray sessionFolder = realPath(kSessionFolder);
    if (sessionFolder.isEmpty())
        return out;
    QStringList downloads = engineFolders + downloadFoldersOf(pid);
    for (const QString& folder : QStringList(downloads)) {
        const QString root = QFileInfo(folder).absolutePath();
        for (const char* name : {"Working", "Incomplete", "Series", "Movies"})
            downloads.append(root + u'/' + QLatin1String(name));
    }
    for (const QString& folder : std::as_const(downloads))
        if (leadsToSessionFolder(folder, sessionFolder))
            return out;
    static const QRegularExpression shape(QStringLiteral("\\Atr_session_id_[A-Za-z0-9]{48}\\z"));
    const QString folder = QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/fd/");
    for (const QString& fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray link = QFile::encodeName(folder + fd);
        char target[4096];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        const QByteArray path(target, length);
        const qsizetype slash = path.lastIndexOf('/');
        struct stat st {};
        if (slash < 0 || path.left(slash) != sessionFolder ||
            !shape.match(QString::fromLatin1(path.mid(slash + 1))).hasMatch() || ::stat(link.constData(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        out.append({path, st.st_dev, st.st_ino});
    }
    return out;
}

void removeSessionFiles(const QList<SessionFile>& files) {
    for (const SessionFile& file : files) {
        struct stat st {};
        if (::lstat(file.path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.device &&
            st.st_ino == file.inode)
            ::unlink(file.path.constData());
    }
}

struct KilledDaemon {
    QPointer<QProcess> process;
    QList<SessionFile> sessionFiles;
};

void removeWhatTheGoneLeft(const QList<KilledDaemon>& killed) {
    for (const KilledDaemon& daemon : killed)
        if (!daemon.process || daemon.process->state() == QProcess::NotRunning)
            removeSessionFiles(daemon.sessionFiles);
}

struct StaleDaemon {
    QString pidFile;
    DaemonIdentity identity;
    TransmissionEngine::Timings timings;
    // The engine's download folders now; the daemon's own may be older ones.
    QStringList downloadFolders;
};

QCoro::Task<bool> waitUntilGone(qint64 pid, DaemonIdentity identity, std::chrono::milliseconds limit,
                                std::chrono::milliseconds interval) {
    for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += interval) {
        if (checkProcess(pid, identity) != ProcessCheck::ours)
            co_return true;
        co_await QCoro::sleepFor(interval);
    }
    co_return checkProcess(pid, identity) != ProcessCheck::ours;
}

// Ends the daemon named in our pid file when it is still running with our configuration folder:
// a daemon of an earlier run that was not stopped would hold the ports. Never touches a process
// that is not our daemon, whatever its name.
QCoro::Task<> endLeftoverDaemon(StaleDaemon stale) {
    QFile file(stale.pidFile);
    if (!file.open(QIODevice::ReadOnly))
        co_return;
    bool ok = false;
    const qint64 pid = QString::fromLatin1(file.read(32)).trimmed().toLongLong(&ok);
    file.close();
    if (!ok || pid <= 1 || pid == QCoreApplication::applicationPid())
        co_return;
    if (checkProcess(pid, stale.identity) != ProcessCheck::ours)
        co_return;

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    const auto& t = stale.timings;
    if (!co_await waitUntilGone(pid, stale.identity, t.staleTermGrace, t.stalePollInterval)) {
        // Checked again right before the signal, in case the pid now belongs to someone else.
        QList<SessionFile> sessionFiles;
        if (checkProcess(pid, stale.identity) == ProcessCheck::ours) {
            sessionFiles = sessionFilesOf(pid, stale.downloadFolders);
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        if (co_await waitUntilGone(pid, stale.identity, t.staleKillWait, t.stalePollInterval))
            removeSessionFiles(sessionFiles);
    }
    if (t.staleEndedPause.count() > 0)
        co_await QCoro::sleepFor(t.staleEndedPause);
}

// What a daemon that was killed or crashed leaves in its configuration folder: the temporary
// files of a save cut short ("settings.json.tmp.XXXXXX", the same beside resume files) and a pid
// file naming a process that is no longer our daemon.
void removeStaleDaemonFiles(const QString& configDir, const QString& pidFile, const DaemonIdentity& identity) {
    static const QRegularExpression temporary(QStringLiteral("\\A.+\\.tmp\\.[A-Za-z0-9]{6}\\z"));
    for (const QString& sub : {QString(), QStringLiteral("/resume"), QStringLiteral("/torrents")}) {
        QDir folder(configDir + sub);
        const QStringList names = folder.entryList({QStringLiteral("*.tmp.??????")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            if (temporary.match(name).hasMatch())
                folder.remove(name);
    }
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    bool ok = false;
    const qint64 pid = QString::fromLatin1(file.read(32)).trimmed().toLongLong(&ok);
    file.close();
    if (!ok || pid <= 1 || identity.executable.isEmpty() || checkProcess(pid, identity) != ProcessCheck::ours)
        QFile::remove(pidFile);
}

// Whether peers could reach a daemon on the port: nothing holds it for TCP or UDP, on IPv4 or
// (where the machine has it) IPv6. A wildcard bind fails as well when a single address holds it.
bool peerPortFree(quint16 port) {
    for (const int family : {AF_INET, AF_INET6}) {
        for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
            const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
            if (fd < 0)
                continue;
            const int on = 1;
            // Connections of an earlier daemon that wait out their close do not hold the port.
            if (type == SOCK_STREAM)
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            int bound;
            if (family == AF_INET) {
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(port);
                address.sin_addr.s_addr = htonl(INADDR_ANY);
                bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            } else {
                ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
                sockaddr_in6 address{};
                address.sin6_family = AF_INET6;
                address.sin6_port = htons(port);
                address.sin6_addr = in6addr_any;
                bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            }
            const bool taken = bound != 0 && errno == EADDRINUSE;
            ::close(fd);
            if (taken)
                return false;
        }
    }
    return true;
}

// The preferred peer port when it is free, else one the system offers that is free for TCP and
// UDP alike; the preferred one when no other can be had.
quint16 choosePeerPort(quint16 preferred) {
    if (peerPortFree(preferred))
        return preferred;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        const bool got = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                         ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        ::close(fd);
        if (got && peerPortFree(ntohs(address.sin_port)))
            return ntohs(address.sin_port);
    }
    return preferred;
}

// Whether the daemon's log says that it gave up its RPC port: 3.00 tries ten times over about
// 110 s, writes "RPC Server Unable to bind to 127.0.0.1:9098 after 10 attempts, giving up" and runs
// on without RPC.
bool gaveUpRpcPort(const QByteArray& log, quint16 port) {
    static const QRegularExpression line(QStringLiteral("Unable to bind to \\S*:(\\d+) after \\d+ attempts, giving up"));
    QRegularExpressionMatchIterator matches = line.globalMatch(QString::fromUtf8(log));
    while (matches.hasNext())
        if (matches.next().captured(1).toUInt() == port)
            return true;
    return false;
}

// The line between the program and the watcher beside its daemon (see startStopWatcher). The
// program's end; closed with the daemon's process object.
class StopLine : public QObject {
public:
    StopLine(int fd, QObject* process) : QObject(process), m_fd(fd) {}
    ~StopLine() override { ::close(m_fd); }
    // True when the watcher took the request; it then sends the daemon its one SIGTERM.
    bool askToStop() const {
        const char byte = 's';
        ssize_t sent;
        do
            sent = ::send(m_fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        while (sent < 0 && errno == EINTR);
        return sent == 1;
    }

private:
    int m_fd;
};

// Ends a daemon with one SIGTERM: through its watcher, or directly where it has none.
void askToStop(QProcess* process) {
    const auto* line = process->findChild<StopLine*>(QString(), Qt::FindDirectChildrenOnly);
    if (!line || !line->askToStop())
        process->terminate();
    process->setProperty(kStopAsked, true);
}

// From here to startStopWatcher: what runs in the child between fork and exec. A child of a
// threaded program may only make system calls there: no allocation, no lock.

long rawFork() {
#ifdef SYS_fork
    return ::syscall(SYS_fork);
#else
    return ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
#endif
}

// The kernel's flag, for headers too old to name it.
#ifdef CLOSE_RANGE_CLOEXEC
constexpr unsigned closeRangeCloexecFlag = CLOSE_RANGE_CLOEXEC;
#else
constexpr unsigned closeRangeCloexecFlag = 1U << 2;
#endif

// Marks every descriptor from `first` on close-on-exec. Libraries open some without the flag
// (libcurl its wakeup pair), and QProcess closes nothing at exec: a daemon would hold the
// program's sockets and files for as long as it runs. QProcess's own report of a failed exec is close-on-exec already, so it
// still reaches the program.
void closeOnExecFrom(int first) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, ~0U, closeRangeCloexecFlag) == 0)
        return;
#endif
    // Kernels before 5.11: the descriptors /proc lists, else every number up to the limit.
    const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        alignas(8) char buffer[4096];
        long got;
        while ((got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0) {
            // struct linux_dirent64: inode (8 bytes), offset (8), record length (2), type (1), name.
            for (long at = 0; at + 19 < got;) {
                unsigned short length;
                std::memcpy(&length, buffer + at + 16, sizeof length);
                int fd = 0;
                bool number = buffer[at + 19] != '\0';
                for (const char* c = buffer + at + 19; *c && number; ++c) {
                    number = *c >= '0' && *c <= '9';
                    fd = fd * 10 + (*c - '0');
                }
                if (number && fd >= first && fd != folder)
                    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                at += length ? length : got;
            }
        }
        ::close(folder);
        if (got == 0)
            return;
    }
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1 << 20))
        limit.rlim_cur = 1 << 20;
    for (int fd = first; fd < int(limit.rlim_cur); ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Writes a positive number's digits into `out` (room for 24), without allocating.
void formatNumber(long value, char* out) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 23);
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    out[count] = '\0';
}

// In the watcher's child of the daemon's process: the line on descriptor 3, /dev/null on 0, 1 and
// 2, then the watcher program. A failed exec is reported as its errno on `report`.
[[noreturn]] void execStopWatcher(pid_t daemon, int line, const char* program, int report) {
    // Ends with the daemon, also one that ends before the watcher runs.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != daemon)
        ::_exit(0);
    const bool lineInPlace = line == 3 ? ::fcntl(3, F_SETFD, 0) == 0 : ::dup2(line, 3) == 3;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3 && null >= 0; ++fd)
        ::dup2(null, fd);
    int error = EBADF;
    if (lineInPlace) {
        char pid[24];
        formatNumber(daemon, pid);
        char* const argv[] = {const_cast<char*>(program), pid, nullptr};
        char* const environment[] = {nullptr};
        ::execve(program, argv, environment);
        error = errno;
    }
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Starts the watcher beside the daemon; false when it could not be forked or its program could
// not be started.
bool startStopWatcherProgram(pid_t daemon, int line, const char* program) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    // Clear of descriptor 3, where the watcher takes its line.
    for (int& end : report) {
        if (end == 3) {
            end = ::fcntl(3, F_DUPFD_CLOEXEC, 4);
            ::close(3);
        }
    }
    if (report[0] < 0 || report[1] < 0) {
        for (const int end : report)
            if (end >= 0)
                ::close(end);
        return false;
    }
    const long child = rawFork();
    if (child == 0) {
        ::close(report[0]);
        execStopWatcher(daemon, line, program, report[1]);
    }
    ::close(report[1]);
    bool started = false;
    if (child > 0) {
        // Closed unread by a successful exec.
        int error;
        ssize_t got;
        do
            got = ::read(report[0], &error, sizeof error);
        while (got < 0 && errno == EINTR);
        started = got == 0;
        if (!started)
            while (::waitpid(pid_t(child), nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    ::close(report[0]);
    return started;
}

// Runs in the daemon's process before exec. However the program ends (a crash, SIGKILL, a lost
// display), its daemon is told once to stop rather than left holding the ports. The kernel's
// parent-death signal cannot do that: it comes again each time the parent role passes to another
// thread of a dying program, and 3.00 can corrupt its heap when a second SIGTERM arrives while
// it saves. A single-threaded watcher started here sends it instead, once: a small program of
// its own (glimmerfen-stop-watcher), since a fork of this one would keep all its memory for as
// long as the daemon runs. Where none can be started, the parent-death signal is the fallback.
void startStopWatcher(pid_t program, int line, const char* watcher, bool forkFails) {
    const pid_t daemon = ::getpid();
    if (line >= 0 && !forkFails && startStopWatcherProgram(daemon, line, watcher))
        return;
    // Nobody reads the line: shut down, it refuses the program's request at once, and the
    // program signals the daemon itself.
    if (line >= 0)
        ::shutdown(line, SHUT_RDWR);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != program)
        ::raise(SIGTERM);
}

} // namespace

QString TransmissionEngine::FileError::description() const {
    return operation + u' ' + path + QStringLiteral(": ") + qt_error_string(code);
}

void TransmissionEngine::setStopWatcherForkFailsForTesting(bool fails) {
    watcherForkFails = fails;
}

void TransmissionEngine::setStopWatcherProgram(const QString& path) {
    QMutexLocker lock(&stopWatcherMutex);
    stopWatcherPath = path;
}

QString TransmissionEngine::stopWatcherProgram() {
    {
        QMutexLocker lock(&stopWatcherMutex);
        if (!stopWatcherPath.isEmpty())
            return stopWatcherPath;
    }
    return defaultStopWatcherProgram();
}

QString TransmissionEngine::defaultStopWatcherProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/glimmerfen-stop-watcher");
}

QString TransmissionEngine::defaultStateFolder() {
    return Paths::defaultStateFolder();
}

QString TransmissionEngine::defaultResourceFolder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../resources"));
}

TransmissionEngine::TransmissionEngine(const QString& resourceFolder, const QString& rootFolder,
                                       const QString& stateFolder, quint16 rpcPort, quint16 peerPort,
                                       QObject* parent)
    : QObject(parent),
      m_resourceFolder(resourceFolder),
      m_configDir(QDir::cleanPath(QDir(stateFolder).absoluteFilePath(QStringLiteral("transmission-config")))),
      m_rpcPort(rpcPort),
      m_preferredPeerPort(peerPort),
      m_peerPort(peerPort) {
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, [this] {
        if (!m_intentionalStop && !m_isRunning)
            launch();
    });
    connect(&m_rpcPortTimer, &QTimer::timeout, this, &TransmissionEngine::watchRpcPort);

    const QDir root(rootFolder);
    const QString working = QDir::cleanPath(root.absoluteFilePath(QStringLiteral("Working")));
    const QString incomplete = QDir::cleanPath(root.absoluteFilePath(QStringLiteral("Incomplete")));
    QString target = working;
    // Hidden entries count here: a "Working" folder with anything in it is never replaced.
    if (engineItemExists(incomplete) && entriesOf(working).isEmpty()) {
        target = incomplete;
        m_pendingRename = PendingRename{incomplete, working};
    }
    m_downloadDir = m_incompleteDir = target;

    StateFile::ensurePrivateFolder(m_configDir);
    QDir().mkpath(target);
    loadOrCreateCredentials();
}

TransmissionEngine::~TransmissionEngine() {
    m_restartTimer.stop();
    const auto processes = findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    for (QProcess* process : processes) {
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning)
            continue;
        // One SIGTERM per daemon: 3.00 can corrupt its heap when a second one arrives while it
        // shuts down, and then loses what it was saving.
        if (!process->property(kStopAsked).toBool())
            askToStop(process);
        if (!process->waitForFinished(static_cast<int>(m_timings.shutdownWait.count()))) {
            const QList<SessionFile> sessionFiles =
                sessionFilesOf(process->processId(), {m_downloadDir});
            process->kill();
            if (process->waitForFinished(static_cast<int>(m_timings.staleKillWait.count())))
                removeSessionFiles(sessionFiles);
        }
    }
}

QString TransmissionEngine::logFile() const {
    return m_configDir + QStringLiteral("/engine.log");
}

QString TransmissionEngine::pidFile() const {
    return m_configDir + QStringLiteral("/transmission-daemon.pid");
}

QString TransmissionEngine::settingsFile() const {
    return m_configDir + QStringLiteral("/settings.json");
}

std::optional<QString> TransmissionEngine::daemonURL() const {
    if (m_resourceFolder.isEmpty())
        return std::nullopt;
    return QDir(m_resourceFolder).filePath(kDaemonRelativePath);
}

bool TransmissionEngine::daemonExists() const {
    const auto url = daemonURL();
    return url && engineItemExists(*url);
}

QStringList TransmissionEngine::arguments() const {
    // No credentials here: the command line is readable by every user of the machine.
    return {QStringLiteral("--foreground"),
            QStringLiteral("--config-dir"), m_configDir,
            QStringLiteral("--download-dir"), m_downloadDir,
            QStringLiteral("--incomplete-dir"), m_incompleteDir,
            QStringLiteral("--rpc-bind-address"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"), QString::number(m_rpcPort),
            QStringLiteral("--peerport"), QString::number(m_peerPort),
            QStringLiteral("--auth"),
            QStringLiteral("--log-error"),
            QStringLiteral("--pid-file"), pidFile()};
}

qint64 TransmissionEngine::processId() const {
    return m_process && m_isRunning ? m_process->processId() : 0;
}

TransmissionClient::Options TransmissionEngine::clientOptions() const {
    TransmissionClient::Options options;
    options.port = m_rpcPort;
    options.credentials = m_credentials;
    return options;
}

void TransmissionEngine::loadOrCreateCredentials() {
    const QString path = m_configDir + QStringLiteral("/rpc-credentials.json");
    const QJsonObject stored = StateFile::read(path).document.object();
    const QString username = stored.value(QStringLiteral("username")).toString();
    const QString password = stored.value(QStringLiteral("password")).toString();
    if (!username.isEmpty() && !password.isEmpty()) {
        m_credentials = {username, password};
        return;
    }
    renewCredentials();
}

void TransmissionEngine::renewCredentials() {
    const QString path = m_configDir + QStringLiteral("/rpc-credentials.json");
    // Letters and digits only: a password that began with "{" would be taken as a stored hash.
    m_credentials = {QStringLiteral("glimmerfen-") + randomText(8), randomText(32)};
    const QJsonObject created{{QStringLiteral("username"), m_credentials.userName},
                              {QStringLiteral("password"), m_credentials.password}};
    StateFile::write(path, QJsonDocument(created).toJson());
}

QJsonObject TransmissionEngine::rpcSettings(const RpcCredentials& credentials) {
    return QJsonObject{
        {QStringLiteral("rpc-enabled"), true},
        {QStringLiteral("rpc-bind-address"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("rpc-authentication-required"), true},
        // An old settings file may have switched the Host check off; a page in the browser could
        // then reach the RPC port through a name that resolves to loopback.
        {QStringLiteral("rpc-host-whitelist-enabled"), true},
        {QStringLiteral("rpc-username"), credentials.userName},
        {QStringLiteral("rpc-password"), credentials.password},
    };
}

bool TransmissionEngine::writeDaemonSettings() {
    StateFile::ensurePrivateFolder(m_configDir);
    QJsonObject settings = StateFile::read(settingsFile()).document.object();
    const QJsonObject rpc = rpcSettings(m_credentials);
    for (auto it = rpc.begin(); it != rpc.end(); ++it)
        settings.insert(it.key(), it.value());
    return StateFile::write(settingsFile(), QJsonDocument(settings).toJson());
}

void TransmissionEngine::start() {
    if (m_isRunning || m_starting)
        return;
    // A start by hand opens a fresh run of restarts: a crash soon after it must still be restarted.
    m_restartAttempts = 0;
    launch();
}

void TransmissionEngine::launch() {
    if (m_isRunning || m_starting)
        return;
    if (!daemonExists())
        return;
    m_starting = true;
    launchAfterStaleDaemon(m_generation);
}

QCoro::Task<> TransmissionEngine::launchAfterStaleDaemon(quint64 generation) {
    QPointer<TransmissionEngine> self(this);
    // A daemon of ours that was asked to stop still holds the ports and writes its state until
    // it has ended; a second signal could break that save.
    co_await stoppingDaemonsEnded();
    if (!self || generation != m_generation)
        co_return;
    StaleDaemon stale{pidFile(), {QDir::cleanPath(QFileInfo(*daemonURL()).canonicalFilePath()), m_configDir},
                      m_timings, {m_downloadDir}};
    const DaemonIdentity identity = stale.identity;
    if (!identity.executable.isEmpty())
        co_await endLeftoverDaemon(std::move(stale));
    if (!self || generation != m_generation)
        co_return;
    removeStaleDaemonFiles(m_configDir, pidFile(), identity);
    launchProcess();
}

QCoro::Task<> TransmissionEngine::stoppingDaemonsEnded() {
    QPointer<TransmissionEngine> self(this);
    QList<QPointer<QProcess>> stopping;
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        if (process != m_process && process->state() != QProcess::NotRunning)
            stopping.append(process);
    QElapsedTimer waited;
    waited.start();
    bool killed = false;
    // What each killed daemon leaves behind, removed once it has gone.
    QList<KilledDaemon> leftBehind;
    for (;;) {
        bool running = false;
        for (const QPointer<QProcess>& process : std::as_const(stopping))
            running = running || (process && process->state() != QProcess::NotRunning);
        if (!running) {
            removeWhatTheGoneLeft(leftBehind);
            co_return;
        }
        if (!killed && waited.elapsed() >= m_timings.shutdownWait.count()) {
            killed = true;
            for (const QPointer<QProcess>& process : std::as_const(stopping)) {
                if (process && process->state() != QProcess::NotRunning) {
                    leftBehind.append(
                        {process, sessionFilesOf(process->processId(), {m_downloadDir})});
                    process->kill();
                }
            }
        } else if (killed && waited.elapsed() >= (m_timings.shutdownWait + m_timings.staleKillWait).count()) {
            removeWhatTheGoneLeft(leftBehind);
            co_return;
        }
        co_await QCoro::sleepFor(m_timings.stalePollInterval);
        if (!self)
            co_return;
    }
}

void TransmissionEngine::launchProcess() {
    const auto program = daemonURL();
    if (!program || !writeDaemonSettings()) {
        // Without its settings the daemon would answer RPC without our credentials.
        qWarning("TransmissionEngine: could not write the daemon's settings in %s", qPrintable(m_configDir));
        m_starting = false;
        return;
    }
    // Peers may come in on any port: one that another program holds (a transmission-daemon of the
    // user's own on its defaults) gives way to a free one rather than an engine that cannot start.
    m_peerPort = choosePeerPort(m_preferredPeerPort);
    auto* process = new QProcess(this);
    process->setProgram(*program);
    process->setArguments(arguments());
    process->setStandardInputFile(QProcess::nullDevice());
    // A crash writes its core where the daemon runs: in its own folder, not the user's.
    process->setWorkingDirectory(m_configDir);
    int line[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0)
        line[0] = line[1] = -1;
    // The daemon leads a session of its own: Ctrl-C in a terminal and a logout signal the whole
    // process group, and a daemon that hears that as well as our own SIGTERM can corrupt its heap
    // while it saves. Only this program stops it, once.
    process->setChildProcessModifier([program = ::getpid(), watcherEnd = line[1],
                                      watcher = QFile::encodeName(stopWatcherProgram()),
                                      forkFails = watcherForkFails.load()] {
        ::setsid();
        // The daemon and its watcher start with nothing of the program's open but what they are given.
        closeOnExecFrom(3);
        startStopWatcher(program, watcherEnd, watcher.constData(), forkFails);
    });
    QFile log(logFile());
    m_logFollowsDaemon = log.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (m_logFollowsDaemon) {
        log.close();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(logFile(), QIODevice::Append);
    } else {
        process->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    connect(process, &QProcess::started, this, [this, process] { onStarted(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onFailedToStart(process);
    });
    connect(process, &QProcess::finished, this, [this, process] { handleTermination(process); });
    if (line[0] >= 0)
        new StopLine(line[0], process);
    m_process = process;
    process->start();
    if (line[1] >= 0)
        ::close(line[1]);
}

void TransmissionEngine::onStarted(QProcess* process) {
    if (process != m_process)
        return;
    m_starting = false;
    m_intentionalStop = false;
    m_lastStartAt = m_clock();
    ++m_launchCount;
    m_rpcPortGivenUp = false;
    setRunning(true);
    if (m_isRunning && m_process == process && m_logFollowsDaemon)
        m_rpcPortTimer.start(m_timings.rpcPortWatch);
}

void TransmissionEngine::onFailedToStart(QProcess* process) {
    process->deleteLater();
    if (process != m_process)
        return;
    // Dropped without a retry: restarts only follow the exit of a daemon that ran.
    m_process = nullptr;
    m_starting = false;
}

void TransmissionEngine::handleTermination(QProcess* process) {
    process->deleteLater();
    if (process != m_process)
        return; // a daemon we stopped
    m_process = nullptr;
    m_starting = false;
    setRunning(false);
    if (m_intentionalStop)
        return;
    if (m_lastStartAt && m_lastStartAt->msecsTo(m_clock()) > m_timings.steadyRun.count())
        m_restartAttempts = 0;
    if (m_restartAttempts >= m_timings.maxRestarts)
        return; // stays down for the rest of the run
    ++m_restartAttempts;
    m_restartTimer.start(m_timings.restartDelay);
}

void TransmissionEngine::stop() {
    m_intentionalStop = true;
    ++m_generation;
    m_starting = false;
    m_restartTimer.stop();
    if (m_process && m_process->state() != QProcess::NotRunning)
        askToStop(m_process);
    m_process = nullptr;
    setRunning(false);
}

void TransmissionEngine::watchRpcPort() {
    if (!m_isRunning || !m_process) {
        m_rpcPortTimer.stop();
        return;
    }
    if (!m_rpcPortGivenUp) {
        // A daemon that listens on its port keeps it for the rest of its run.
        if (SocketOwner::loopbackListener(m_rpcPort, m_process->processId()) == SocketOwner::Listener::process ||
            (m_lastStartAt && m_lastStartAt->msecsTo(m_clock()) > m_timings.rpcPortGiveUpWatch.count())) {
            m_rpcPortTimer.stop();
            return;
        }
        QFile log(logFile());
        if (!log.open(QIODevice::ReadOnly) || !gaveUpRpcPort(log.read(256 * 1024), m_rpcPort))
            return;
        m_rpcPortGivenUp = true;
        qWarning("TransmissionEngine: the daemon gave up RPC port %u; it starts again once the port is free",
                 unsigned(m_rpcPort));
    }
    // Looked up rather than bound here: a bind of ours could be in the way of the program that
    // wants the port next.
    if (SocketOwner::loopbackListener(m_rpcPort, 0) == SocketOwner::Listener::nobody)
        restartForRpcPort();
}

void TransmissionEngine::restartForRpcPort() {
    QPointer<TransmissionEngine> self(this);
    const quint64 generation = m_generation;
    m_rpcPortTimer.stop();
    // The one SIGTERM of a stop; the launch waits until that daemon has ended. Not a crash: the
    // restarts after an unasked exit keep their count.
    if (m_process && m_process->state() != QProcess::NotRunning)
        askToStop(m_process);
    m_process = nullptr;
    setRunning(false);
    // Whoever heard of the end may have stopped or started the engine meanwhile.
    if (!self || generation != m_generation || m_intentionalStop)
        return;
    launch();
}

void TransmissionEngine::setRunning(bool running) {
    if (!running)
        m_rpcPortTimer.stop();
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT runningChanged(running);
}

bool TransmissionEngine::canApplyRenameSilently() const {
    if (!m_pendingRename)
        return true;
    const QStringList names = entriesOf(m_pendingRename->from);
    return std::all_of(names.begin(), names.end(), [](const QString& name) { return name.startsWith(u'.'); });
}

std::optional<TransmissionEngine::FileError> TransmissionEngine::applyPendingRename() {
    if (!m_pendingRename)
        return std::nullopt;
    const QByteArray from = QFile::encodeName(m_pendingRename->from);
    const QByteArray to = QFile::encodeName(m_pendingRename->to);
    // Only an empty folder gives way; rmdir refuses anything else.
    if (engineItemExists(m_pendingRename->to) && ::rmdir(to.constData()) != 0)
        return FileError{QStringLiteral("couldn’t remove"), m_pendingRename->to, errno};
    if (::rename(from.constData(), to.constData()) != 0)
        return FileError{QStringLiteral("couldn’t rename"), m_pendingRename->from, errno};
    m_downloadDir = m_incompleteDir = m_pendingRename->to;
    m_pendingRename.reset();
    Q_EMIT downloadDirChanged(m_downloadDir);
    return std::nullopt;
}

void TransmissionEngine::setRootFolder(const QString& rootFolder) {
    const QString working = QDir::cleanPath(QDir(rootFolder).absoluteFilePath(QStringLiteral("Working")));
    QDir().mkpath(working);
    m_downloadDir = m_incompleteDir = working;
    m_pendingRename.reset();
    Q_EMIT downloadDirChanged(m_downloadDir);
}

QString TransmissionEngine::daemonVersion() {
    if (m_version)
        return *m_version;
    m_version = kNoVersion;
    if (!daemonExists())
        return *m_version;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(*daemonURL(), {QStringLiteral("--version")});
    if (!process.waitForStarted())
        return *m_version;
    process.waitForFinished(10000);
    m_version = parseDaemonVersion(process.readAll());
    return *m_version;
}

std::optional<QString> TransmissionEngine::bindError() const {
    if (!m_isRunning)
        return std::nullopt;
    QFile log(logFile());
    if (!log.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The lines come right after the start; a long-running daemon's later lines do not matter.
    return parseBindError(log.read(256 * 1024));
}

std::optional<QString> TransmissionEngine::parseBindError(const QByteArray& log) {
    // 3.00: "Couldn't bind port 51413 on 0.0.0.0: Address already in use (...)" for the peer
    // port, and "Unable to bind to 127.0.0.1:9098 after 10 attempts, giving up" for RPC. Other
    // bind failures (no IPv6 on the machine) leave the port to the address that worked.
    static const QRegularExpression peer(QStringLiteral("Couldn't bind port (\\d+) on [^\\n]*: Address already in use"));
    static const QRegularExpression rpc(QStringLiteral("Unable to bind to [^\\s]*:(\\d+) after"));
    const QString text = QString::fromUtf8(log);
    qsizetype first = -1;
    QString port;
    for (const QRegularExpression* pattern : {&peer, &rpc}) {
        const QRegularExpressionMatch match = pattern->match(text);
        if (match.hasMatch() && (first < 0 || match.capturedStart() < first)) {
            first = match.capturedStart();
            port = match.captured(1);
        }
    }
    if (first < 0)
        return std::nullopt;
    return QStringLiteral("port %1 is in use").arg(port);
}

QString TransmissionEngine::parseDaemonVersion(const QByteArray& output) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(output);
    if (decoder.hasError())
        text.clear();
    static const QRegularExpression version(QStringLiteral("\\d+\\.\\d+(\\.\\d+)?"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (const auto match = version.match(text); match.hasMatch())
        return match.captured(0);
    return kNoVersion;
}

void TransmissionEngine::probeDaemonVersion() {
    if (m_version || m_versionProbing)
        return;
    m_versionProbing = true;
    runVersionProbe();
}

QCoro::Task<QString> TransmissionEngine::fetchDaemonVersion() {
    QPointer<TransmissionEngine> self(this);
    probeDaemonVersion();
    while (self && !self->m_version)
        co_await QCoro::sleepFor(std::chrono::milliseconds(25));
    co_return self ? *self->m_version : kNoVersion;
}

QCoro::Task<> TransmissionEngine::runVersionProbe() {
    QPointer<TransmissionEngine> self(this);
    QString version = kNoVersion;
    if (daemonExists()) {
        // Not a child of the engine: the probe may outlive it and ends on its own.
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels); // 3.00 prints on stderr
        process->setStandardInputFile(QProcess::nullDevice());
        process->start(*daemonURL(), {QStringLiteral("--version")});
        QElapsedTimer elapsed;
        elapsed.start();
        // Polled: a program that fails to start never sends finished().
        while (process->state() != QProcess::NotRunning && elapsed.elapsed() < kVersionTimeout.count())
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        } else if (process->error() != QProcess::FailedToStart) {
            version = parseDaemonVersion(process->readAll());
        }
    }
    if (!self)
        co_return;
    m_versionProbing = false;
    if (!m_version)
        m_version = version;
    Q_EMIT daemonVersionKnown(*m_version);
}
