/*
 * Checks how a TransmissionEngine plans its folders, writes its settings, launches a
 * transmission-daemon, restarts it after an exit and ends it. Small folder fixtures put either a
 * shell script, a purpose-built program or the system's real daemon where the engine looks for its
 * executable. The tests then start an engine on temporary folders and judge it from outside: by
 * launch and signal logs, /proc, exit statuses, files left on disk and RPC answers. A fixture has
 * to be laid out before its engine is constructed, because the constructor already reads the
 * folders, and timings have to be set before start().
 */
#include "engine/transmission_client.h"
#include "engine/transmission_engine.h"
#include "platform/http_fetch.h"
#include "platform/socket_owner.h"
#include "support/test_daemon.h"
#include "support/test_clock.h"
#include "support/test_registry.h"
#include "support/torrent_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tst_transmission_engine {

using namespace std::chrono_literals;

namespace {

// Place of the executable below the resource folder. Each fixture puts or links its daemon here,
// and defaultsAndDaemonLocation() checks that the engine looks in the same place.
const QString kDaemonPath = QStringLiteral("TransmissionEngine/bin/transmission-daemon");

void writeFile(const QString& path, const QByteArray& data = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(data);
}

// A missing or unreadable file reads as empty. Polling loops rely on that: a log, pid file or
// /proc entry that is not there yet simply holds nothing, but a caller cannot tell a missing file
// from an empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the permission bits including setuid, setgid and sticky, so a comparison with 0700 or 0600
// is exact. A file that cannot be examined gives -1, which matches no mode.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Alive and not a zombie waiting to be reaped.
bool processAlive(qint64 pid) {
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name stands in parentheses and may hold spaces or a ')' itself, so the search
    // runs from the end. In "42 (a)b) S 1" the last ')' is at index 7 and the state letter two
    // further on, at index 9.
    const qsizetype close = stat.lastIndexOf(')');
    // Once a process has been reaped its stat file is gone, the text is empty and the search gives
    // -1: not alive.
    if (close < 0 || close + 2 >= stat.size())
        return false;
    return stat.at(close + 2) != 'Z' && stat.at(close + 2) != 'X';
}

// The state letter of /proc/<pid>/stat ('R', 'S', ...), or 0.
char processState(qint64 pid) {
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || close + 2 >= stat.size() ? 0 : stat.at(close + 2);
}

// A resource folder whose "daemon" is a shell script: it logs each launch's arguments and then
// ends after a set time.
struct StandIn {
    // The temporary folder and all below it go when the fixture does. Declare the fixture before
    // the engine, so that the engine and its daemon are gone before their folders are.
    QTemporaryDir dir;
    QString resources() const { return dir.path() + QStringLiteral("/resources"); }
    QString daemon() const { return resources() + u'/' + kDaemonPath; }
    QString state() const { return dir.path() + QStringLiteral("/state"); }
    QString root() const { return dir.path() + QStringLiteral("/root"); }
    QString launchLog() const { return dir.path() + QStringLiteral("/launches"); }

    // The lifetime goes to `sleep` as text, in seconds: "0.1" is a daemon that ends almost at once
    // and sets off the restarts, "30" one that outlasts the test. Only the root folder is made
    // here; the state folder is left for the engine.
    explicit StandIn(const QString& lifetime = QStringLiteral("0.1"),
                     const QString& versionText = QStringLiteral("transmission-daemon 3.00 (bb6b5a062e)")) {
        QDir().mkpath(root());
        writeScript(lifetime, versionText);
    }
    // May be called again on the same fixture to swap the daemon, as daemonVersion() does to find
    // out whether the engine asks a second time.
    void writeScript(const QString& lifetime, const QString& versionText) {
        // The version question is answered before anything is logged, so it never counts as a
        // launch. Counting the log's lines after adding one gives the number of the run, so the
        // second launch prints "run 2 to stdout". `exec` puts the sleeper in the shell's place:
        // the process id the engine knows is then the process that gets the signals. The three
        // values are filled in together, so a percent sign in one of them is not taken for a place
        // marker.
        const QString script = QStringLiteral(
                                   "#!/bin/sh\n"
                                   "if [ \"$1\" = \"--version\" ]; then printf '%s\\n' '%1'; exit 0; fi\n"
                                   "echo \"$*\" >> '%2'\n"
                                   "echo \"run $(wc -l < '%2') to stdout\"\n"
                                   "echo \"run $(wc -l < '%2') to stderr\" >&2\n"
                                   "exec sleep %3\n")
                                   .arg(versionText, launchLog(), lifetime);
        writeFile(daemon(), script.toUtf8());
        QFile::setPermissions(daemon(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Each launch appends one line, so the newlines are the launches. Before the first one there
    // is no log and the count is 0. The script writes its line a little after the engine reports
    // the start, so tests poll for this number.
    int launches() const {
        const QByteArray log = readAll(launchLog());
        return int(log.count('\n'));
    }
    // The script joins its arguments with spaces, so this splits them back correctly only while no
    // argument holds a space itself. With no launch logged it gives a list of one empty string.
    QStringList lastArguments() const {
        const QList<QByteArray> lines = readAll(launchLog()).trimmed().split('\n');
        return QString::fromUtf8(lines.last()).split(u' ');
    }
};

// Shortens the waits around a launch and a stop so that a test takes moments. The steady-run time
// and the number of restarts keep their defaults; tests that need others change the returned copy
// before passing it to setTimings(). The shutdown wait stays well above the 0.4 s that
// SlowStopStandIn takes to end.
TransmissionEngine::Timings fast() {
    TransmissionEngine::Timings t;
    t.restartDelay = 30ms;
    t.staleTermGrace = 300ms;
    t.staleKillWait = 2000ms;
    t.staleEndedPause = 0ms;
    t.stalePollInterval = 20ms;
    t.shutdownWait = 5000ms;
    return t;
}

// Daemon settings that keep it off the internet (no DHT, LPD, PEX, uTP or port mapping). The
// engine writes its own RPC keys over these. The ports are left out: the daemon must take them
// from the engine's command line.
void writeQuietSettings(const QString& stateFolder, quint16 rpcPort, quint16 peerPort) {
    // Has to be the folder the engine derives from the same state folder, and has to be filled
    // before start(), since the engine merges its keys into the settings it finds there.
    const QString config = stateFolder + QStringLiteral("/transmission-config");
    QDir().mkpath(config);
    QJsonObject settings = TestDaemon::quietSettings(rpcPort, peerPort, {}, stateFolder);
    settings.remove(QStringLiteral("rpc-port"));
    settings.remove(QStringLiteral("peer-port"));
    QVERIFY(TestDaemon::writeSettings(config, settings));
}

// Declared ahead because crash() needs it and the definition stands with the other /proc readers
// below.
QStringList sessionFilesOf(qint64 pid);

// Ends a process at once, as a crash would. A daemon's session file, which a crash leaves in the
// temporary folder, goes with it.
void crash(qint64 pid) {
    // Read before the kill: the descriptor list in /proc vanishes with the process, and afterwards
    // nothing would tell which session file was its own.
    const QStringList sessionFiles = sessionFilesOf(pid);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    for (const QString& file : sessionFiles)
        QFile::remove(file);
}

// A request that needs no arguments and changes nothing, used wherever a test only wants to know
// whether a daemon answers and with which settings.
QJsonObject sessionGet() {
    return QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}};
}

// A resource folder linking the system's daemon, as the build does.
struct RealDaemon {
    QTemporaryDir dir;
    QString resources() const { return dir.path() + QStringLiteral("/resources"); }
    // The name lets one fixture hold several state folders, as enginesSideBySide() needs for two
    // daemons from the same executable.
    QString state(const QString& name = QStringLiteral("state")) const { return dir.path() + u'/' + name; }
    QString root() const { return dir.path() + QStringLiteral("/root"); }
    // Gives false when the machine has no transmission-daemon on its path, and the callers'
    // QVERIFY then fails the test. It has to run before the engine starts, as it also makes the
    // root folder.
    bool prepare() {
        const QString system = QStandardPaths::findExecutable(QStringLiteral("transmission-daemon"));
        if (system.isEmpty())
            return false;
        // Linking does not create parent folders, so the link's folder has to be there first.
        QDir().mkpath(QFileInfo(resources() + u'/' + kDaemonPath).absolutePath());
        QDir().mkpath(root());
        return QFile::link(system, resources() + u'/' + kDaemonPath);
    }
};

// A stand-in daemon that notes every SIGTERM it gets and takes a while to end after one, as a
// daemon saving its state does.
struct SlowStopStandIn : StandIn {
    QString signalLog() const { return dir.path() + QStringLiteral("/signals"); }
    // The base constructor has already written the plain script; this one replaces it. On a
    // SIGTERM the trap notes it and ends the sleeper, `wait` returns, and the shell stays 0.4 s
    // more before it exits with 0. That gap is the time in which a second, unwanted signal would
    // show up in the log.
    SlowStopStandIn() {
        // After the first SIGTERM it keeps going for a moment; a signal meanwhile is noted once that
        // moment ends. The launch is noted once the trap is set, so a test that waits for the launch
        // never signals a shell that would still die of it. The trap ends the sleeper itself: a
        // SIGTERM that comes before the shell reaches `wait` would otherwise leave it waiting 30 s.
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "sleep 30 &\n"
                                              "child=$!\n"
                                              "trap 'echo term >> \"%2\"; kill $child 2>/dev/null' TERM\n"
                                              "echo \"$*\" >> '%1'\n"
                                              "wait $child\n"
                                              "sleep 0.4\n"
                                              "exit 0\n")
                                   .arg(launchLog(), signalLog());
        writeFile(daemon(), script.toUtf8());
        QFile::setPermissions(daemon(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // One "term" is written for each trap that ran, so a count of 1 means the daemon was signalled
    // exactly once.
    int terms() const { return int(readAll(signalLog()).count("term")); }
};

// A resource folder whose daemon notes each SIGTERM it is sent in its log (see
// signal_counting_daemon.cpp), run by a program of its own that hosts the engine.
struct SignalCountingStandIn {
    QTemporaryDir dir;
    QString resources() const { return dir.path() + QStringLiteral("/resources"); }
    QString state() const { return dir.path() + QStringLiteral("/state"); }
    QString root() const { return dir.path() + QStringLiteral("/root"); }
    // The daemon writes to its standard output or error and the engine sends those to this file,
    // so what the daemon notes can still be read after the engine has gone.
    QString log() const { return state() + QStringLiteral("/transmission-config/engine.log"); }
    bool prepare() {
        const QString daemon = resources() + u'/' + kDaemonPath;
        QDir().mkpath(QFileInfo(daemon).absolutePath());
        QDir().mkpath(root());
        // The program is built along with the tests and its path comes in as a compile definition.
        // It is linked rather than copied.
        return QFile::link(QStringLiteral(GF_SIGNAL_COUNTING_DAEMON), daemon);
    }
    // Splitting makes contains("term") and count("term") compare whole lines, so a longer line
    // with that text inside it does not count.
    QList<QByteArray> lines() const { return readAll(log()).split('\n'); }
    // The daemon's process id once it has started, else 0.
    qint64 daemonPid() const {
        // "started " is eight characters, so "started 4711" gives 4711. The engine begins a fresh
        // log at each launch, so after a restart the first such line belongs to the new daemon,
        // and comparing it with processId() shows that the new one is up.
        for (const QByteArray& line : lines())
            if (line.startsWith("started "))
                return line.mid(8).toLongLong();
        return 0;
    }
};

// A resource folder whose daemon takes its RPC port, or says it gave the port up when another
// program holds it (see rpc_port_daemon.cpp).
struct RpcPortStandIn {
    QTemporaryDir dir;
    QString resources() const { return dir.path() + QStringLiteral("/resources"); }
    QString state() const { return dir.path() + QStringLiteral("/state"); }
    QString root() const { return dir.path() + QStringLiteral("/root"); }
    // Holds the output of the latest launch only, because the engine starts the log anew each
    // time.
    QByteArray log() const { return readAll(state() + QStringLiteral("/transmission-config/engine.log")); }
    bool prepare() {
        const QString daemon = resources() + u'/' + kDaemonPath;
        QDir().mkpath(QFileInfo(daemon).absolutePath());
        QDir().mkpath(root());
        return QFile::link(QStringLiteral(GF_RPC_PORT_DAEMON), daemon);
    }
    // Speaks of the current daemon: after a restart the text of the earlier one is gone from the
    // log, so this turns false unless the new daemon gives up as well.
    bool gaveUp() const { return log().contains("giving up"); }
};

// How a daemon process of the engine ended, caught from the process itself: the engine may be
// gone by then.
struct ExitWatch {
    // The starting values are those of a bad end. A watch that never fires therefore cannot pass
    // for a clean exit, even where a test forgets to look at `ended`.
    bool ended = false;
    int code = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    // Call it once the engine is running, as it looks for the QProcess among the engine's children
    // and fails when there is none. The connection belongs to the process, so it still works while
    // the engine is being destroyed. The lambda writes into this object, which must therefore live
    // until that process has finished.
    void watch(TransmissionEngine& engine) {
        QProcess* process = engine.findChild<QProcess*>();
        QVERIFY(process);
        QObject::connect(process, &QProcess::finished, process, [this](int exitCode, QProcess::ExitStatus exitStatus) {
            ended = true;
            code = exitCode;
            status = exitStatus;
        });
    }
};

// Gives bare names, not paths, and does not go into subfolders. Hidden files are included so that
// nothing left behind is overlooked; a folder that does not exist gives an empty list.
QStringList filesIn(const QString& folder, const QString& pattern = QStringLiteral("*")) {
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
}

// A process's open file descriptors and what each names ("socket:[1234]", a path, ...).
std::map<int, QString> openFilesOf(qint64 pid) {
    // Keyed by number so that the descriptors come out in numeric order; as text, "10" would come
    // before "2".
    std::map<int, QString> out;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    // A link such as "socket:[1234]" leads to no real path and looks like a broken link, which
    // QDir lists only with QDir::System. The target is returned as an absolute path, so the part
    // after the last slash is kept: "/dev/null" becomes "null", and a socket keeps its bracketed
    // name.
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        out.emplace(name.toInt(), QFile::symLinkTarget(folder + u'/' + name).section(u'/', -1));
    return out;
}

// Text for failure messages, such as "0 -> null, 3 -> socket:[1234]", so that a failed check shows
// what was held open.
QString describe(const std::map<int, QString>& files) {
    QStringList out;
    for (const auto& [fd, name] : files)
        out.append(QString::number(fd) + QStringLiteral(" -> ") + name);
    return out.join(QStringLiteral(", "));
}

// The map is sorted, so the numbers come out ascending and can be compared with a plain list such
// as {0, 1, 2}.
QList<int> fdNumbers(const std::map<int, QString>& files) {
    QList<int> out;
    for (const auto& [fd, name] : files)
        out.append(fd);
    return out;
}

// The processes a process started (its direct children).
QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> out;
    // The kernel keeps this list per thread, and this reads the one of the process's main thread.
    // The numbers are separated by spaces with one after the last, which gives an empty word to
    // skip. A process that has gone gives an empty list.
    for (const QByteArray& word : readAll(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).split(' '))
        if (!word.trimmed().isEmpty())
            out.append(word.trimmed().toLongLong());
    return out;
}

// The stop watcher beside a daemon, once it runs under its own name; else 0.
qint64 watcherOf(qint64 daemon) {
    // The watcher runs as a child of the daemon, not of the program, so it is looked for there.
    // The kernel keeps 15 characters of a command name, and "glimmerfen-stop" is exactly 15: a
    // longer program name shows up cut to this. Until the child has turned into the watcher
    // program it still has another name, so callers poll.
    for (const qint64 child : childrenOf(daemon))
        if (readAll(QStringLiteral("/proc/%1/comm").arg(child)).trimmed() == "glimmerfen-stop")
            return child;
    return 0;
}

// A process's proportional share of memory, in KiB (-1 when it cannot be read).
qint64 proportionalMemoryKiB(qint64 pid) {
    // The line reads like "Pss:    840 kB"; after the four characters of the label and the blanks,
    // the first word is the number. A page shared by several processes counts only in part for
    // each, so this is a fairer measure than the resident size.
    for (const QByteArray& line : readAll(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)).split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The session files a running daemon holds open ("tr_session_id_*" in the temporary folder).
QStringList sessionFilesOf(qint64 pid) {
    // Finds the files through the descriptors, which ties them to this one process even when other
    // daemons keep theirs in the same folder. Only the start of the name is compared, so a
    // download named the same way and held open would be listed too.
    QStringList out;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(folder + u'/' + name);
        if (QFileInfo(target).fileName().startsWith(QStringLiteral("tr_session_id_")))
            out.append(target);
    }
    return out;
}

// A web server that answers each request with a short page and keeps the connection open, as the
// web services do between requests.
class KeepAliveServer : public QTcpServer {
public:
    KeepAliveServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so they are
            // taken until none is left.
            while (QTcpSocket* socket = nextPendingConnection()) {
                // Collects what has arrived on this connection. The lambda shares ownership, so
                // the buffer lives as long as the socket's connection to it.
                auto request = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
                    request->append(socket->readAll());
                    // A request ends at its blank line, four characters long. One read may bring
                    // half a request or two of them, so what follows the blank line stays in the
                    // buffer and each complete head gets its own answer. Bodies are not expected.
                    while (request->contains("\r\n\r\n")) {
                        request->remove(0, request->indexOf("\r\n\r\n") + 4);
                        // The stated length of 2 tells the client where "ok" ends, so the reply is
                        // complete without closing the connection. That is what leaves a socket
                        // open in the program afterwards.
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
                    }
                });
            }
        });
    }
};

} // namespace

// Folder planning, the command line, credentials, settings and the reading of daemon output. Most
// of these tests need no running daemon; the others use the script of StandIn.
class TransmissionEngineFoldersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows spell out the rule: a rename from Incomplete to Working is planned only when
    // Incomplete exists and Working is missing or wholly empty. A hidden file is enough to count
    // Working as in use.
    void renamePlan_data() {
        QTest::addColumn<bool>("hasIncomplete");
        QTest::addColumn<bool>("hasWorking");
        QTest::addColumn<QStringList>("workingEntries");
        QTest::addColumn<bool>("renamePending");

        QTest::newRow("Incomplete, no Working") << true << false << QStringList{} << true;
        QTest::newRow("Incomplete, empty Working") << true << true << QStringList{} << true;
        QTest::newRow("Working holds a hidden file") << true << true << QStringList{".keep"} << false;
        QTest::newRow("Working holds a download") << true << true << QStringList{"Show.mkv"} << false;
        QTest::newRow("no Incomplete") << false << false << QStringList{} << false;
    }
    void renamePlan() {
        QFETCH(bool, hasIncomplete);
        QFETCH(bool, hasWorking);
        QFETCH(QStringList, workingEntries);
        QFETCH(bool, renamePending);
        StandIn place;
        const QString incomplete = place.root() + QStringLiteral("/Incomplete");
        const QString working = place.root() + QStringLiteral("/Working");
        // Writing the file makes the Incomplete folder as well.
        if (hasIncomplete)
            writeFile(incomplete + QStringLiteral("/partial.mkv"));
        if (hasWorking)
            QDir().mkpath(working);
        for (const QString& name : workingEntries)
            writeFile(working + u'/' + name);

        // The plan is made in the constructor, from the folders as they are at that moment, so
        // everything has to be laid out above this line.
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        // While a rename is pending the engine goes on using Incomplete for both its folders;
        // otherwise it uses Working.
        const QString expected = renamePending ? incomplete : working;
        QCOMPARE(engine.downloadDir(), expected);
        QCOMPARE(engine.incompleteDir(), expected);
        QCOMPARE(engine.pendingRename().has_value(), renamePending);
        if (renamePending) {
            QCOMPARE(engine.pendingRename()->from, incomplete);
            QCOMPARE(engine.pendingRename()->to, working);
        }
        // With a rename pending the constructor leaves a missing Working folder alone.
        QCOMPARE(QFileInfo::exists(working), hasWorking || !renamePending);
    }

    // A name that ends in a slash stands for a folder, any other for a file. Hidden entries do not
    // count as downloads here, unlike in Working, where a single hidden file stops the rename from
    // being planned.
    void canApplyRenameSilently_data() {
        QTest::addColumn<QStringList>("incompleteEntries");
        QTest::addColumn<bool>("silent");
        QTest::newRow("empty") << QStringList{} << true;
        QTest::newRow("hidden only") << QStringList{".DS_Store", ".partial/"} << true;
        QTest::newRow("a download") << QStringList{".DS_Store", "Show.S01E01.mkv"} << false;
        QTest::newRow("a folder") << QStringList{"Show.S01/"} << false;
    }
    void canApplyRenameSilently() {
        QFETCH(QStringList, incompleteEntries);
        QFETCH(bool, silent);
        StandIn place;
        const QString incomplete = place.root() + QStringLiteral("/Incomplete");
        QDir().mkpath(incomplete);
        for (const QString& name : incompleteEntries) {
            if (name.endsWith(u'/'))
                QDir().mkpath(incomplete + u'/' + name);
            else
                writeFile(incomplete + u'/' + name);
        }
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        // The silent answer below would mean nothing without a rename to apply: with none pending
        // it is true anyway, as the next test shows.
        QVERIFY(engine.pendingRename());
        QCOMPARE(engine.canApplyRenameSilently(), silent);
    }

    void noPendingRenameIsSilentAndApplyDoesNothing() {
        StandIn place;
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        QVERIFY(!engine.pendingRename());
        QVERIFY(engine.canApplyRenameSilently());
        // applyPendingRename() returns an error if there was one, so an empty result means
        // success, and here that there was nothing to do.
        QVERIFY(!engine.applyPendingRename());
        QCOMPARE(engine.downloadDir(), place.root() + QStringLiteral("/Working"));
    }

    void applyPendingRename_data() {
        QTest::addColumn<bool>("emptyWorkingExists");
        QTest::newRow("no Working") << false;
        QTest::newRow("empty Working") << true;
    }
    // The whole folder moves, hidden entries included, and afterwards the engine uses Working, has
    // no rename left and has announced the change once. An empty Working folder in the way makes
    // no difference.
    void applyPendingRename() {
        QFETCH(bool, emptyWorkingExists);
        StandIn place;
        const QString incomplete = place.root() + QStringLiteral("/Incomplete");
        const QString working = place.root() + QStringLiteral("/Working");
        writeFile(incomplete + QStringLiteral("/Show.S01E01.mkv"), "data");
        writeFile(incomplete + QStringLiteral("/.hidden"));
        if (emptyWorkingExists)
            QDir().mkpath(working);
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        // Set up after the constructor, so only a change made by the rename is counted.
        QSignalSpy changed(&engine, &TransmissionEngine::downloadDirChanged);

        QVERIFY(!engine.applyPendingRename());
        QCOMPARE(readAll(working + QStringLiteral("/Show.S01E01.mkv")), QByteArray("data"));
        QVERIFY(QFileInfo::exists(working + QStringLiteral("/.hidden")));
        QVERIFY(!QFileInfo::exists(incomplete));
        QCOMPARE(engine.downloadDir(), working);
        QCOMPARE(engine.incompleteDir(), working);
        QVERIFY(!engine.pendingRename());
        QCOMPARE(changed.count(), 1);
    }

    // The plan can be out of date by the time it is carried out. The rename then has to fail with
    // ENOTEMPTY and leave both folders, the download folder and the plan itself as they were, so
    // that it can be tried again.
    void renameNeverRemovesAWorkingFolderWithContent() {
        StandIn place;
        const QString incomplete = place.root() + QStringLiteral("/Incomplete");
        const QString working = place.root() + QStringLiteral("/Working");
        writeFile(incomplete + QStringLiteral("/old.mkv"), "old");
        QDir().mkpath(working);
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        QVERIFY(engine.pendingRename());
        // Something lands in Working between the plan and the rename.
        writeFile(working + QStringLiteral("/new.mkv"), "new");

        const auto error = engine.applyPendingRename();
        QVERIFY(error);
        QCOMPARE(error->code, ENOTEMPTY);
        QCOMPARE(readAll(working + QStringLiteral("/new.mkv")), QByteArray("new"));
        QCOMPARE(readAll(incomplete + QStringLiteral("/old.mkv")), QByteArray("old"));
        QCOMPARE(engine.downloadDir(), incomplete);
        QVERIFY(engine.pendingRename());
    }

    void setRootFolderPointsAtTheNewWorkingFolder() {
        // The daemon has to outlast the test, since it is about what a running one keeps.
        StandIn place(QStringLiteral("30"));
        // Gives the first root a pending rename, so the engine begins in Incomplete. The later
        // checks then show that both the folder and the plan are replaced.
        QDir().mkpath(place.root() + QStringLiteral("/Incomplete"));
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        QVERIFY(engine.pendingRename());
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 10000);
        const QString firstDir = engine.downloadDir();

        // Neither "elsewhere" nor "Media" exists, so the engine has to create the whole path down
        // to Working.
        const QString newRoot = place.dir.path() + QStringLiteral("/elsewhere/Media");
        engine.setRootFolder(newRoot);
        QCOMPARE(engine.downloadDir(), newRoot + QStringLiteral("/Working"));
        QCOMPARE(engine.incompleteDir(), newRoot + QStringLiteral("/Working"));
        QVERIFY(QFileInfo(newRoot + QStringLiteral("/Working")).isDir());
        QVERIFY(!engine.pendingRename());
        // The running daemon keeps the folders of its command line.
        QVERIFY(engine.isRunning());
        // isRunning() can be true before the script has written its line, so the launch is waited
        // for before its arguments are read.
        QTRY_COMPARE_WITH_TIMEOUT(place.launches(), 1, 10000);
        QVERIFY(place.lastArguments().contains(firstDir));
        engine.stop();
    }

    // Checks the list exactly, order included, and then that the launched process really received
    // it. The port numbers are arbitrary: the script opens no ports.
    void commandLine() {
        StandIn place(QStringLiteral("30"));
        TransmissionEngine engine(place.resources(), place.root(), place.state(), 40001, 40002);
        engine.setTimings(fast());
        const QString config = place.state() + QStringLiteral("/transmission-config");
        const QString working = place.root() + QStringLiteral("/Working");
        const QStringList expected{"--foreground",     "--config-dir",   config,
                                   "--download-dir",   working,          "--incomplete-dir",
                                   working,            "--rpc-bind-address", "127.0.0.1",
                                   "--port",           "40001",          "--peerport",
                                   "40002",            "--auth",         "--log-error",
                                   "--pid-file",       config + QStringLiteral("/transmission-daemon.pid")};
        QCOMPARE(engine.arguments(), expected);
        QCOMPARE(engine.configDir(), config);
        QCOMPARE(engine.logFile(), config + QStringLiteral("/engine.log"));

        engine.start();
        QTRY_COMPARE_WITH_TIMEOUT(place.launches(), 1, 10000);
        QCOMPARE(place.lastArguments(), expected);
        engine.stop();
    }

    // A crash writes its core where the daemon runs: its own folder, not the folder the program
    // was started from.
    void runsInItsConfigurationFolder() {
        StandIn place;
        const QString whereLog = place.dir.path() + QStringLiteral("/where");
        // Replaces the fixture's script, whose execute permission stays. The folder is written
        // under another name and then moved into place, so the poll below never sees the file half
        // written.
        writeFile(place.daemon(), QStringLiteral("#!/bin/sh\npwd -P > '%1.part'\nmv '%1.part' '%1'\nexec sleep 30\n")
                                      .arg(whereLog)
                                      .toUtf8());
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(whereLog), 10000);
        // `pwd -P` prints the path with all links resolved, so the expected path has to be
        // resolved too, or a linked temporary folder would make them differ.
        QCOMPARE(QString::fromUtf8(readAll(whereLog).trimmed()), QDir(engine.configDir()).canonicalPath());
        engine.stop();
    }

    void defaultsAndDaemonLocation() {
        QCOMPARE(TransmissionEngine::defaultStateFolder(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Glimmerfen"));
        StandIn place;
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        QCOMPARE(engine.rpcPort(), quint16(9098));
        QCOMPARE(engine.peerPort(), quint16(51413));
        QCOMPARE(engine.daemonURL().value(), place.daemon());
        QVERIFY(engine.daemonExists());

        // Without a resource folder there is no daemon location at all, rather than a path
        // relative to the current folder.
        TransmissionEngine noResources(QString(), place.root(), place.state());
        QVERIFY(!noResources.daemonURL());
        QVERIFY(!noResources.daemonExists());
    }

    void credentialsAreMadeOnceAndKeptPrivate() {
        StandIn place;
        TransmissionEngine first(place.resources(), place.root(), place.state());
        const auto credentials = first.rpcCredentials();
        QVERIFY(!credentials.userName.isEmpty());
        QCOMPARE(credentials.password.size(), 32);
        // Transmission takes an rpc-password that begins with '{' for one that is already hashed.
        // A generated password must not look like that, or the daemon would not accept it as
        // typed.
        QVERIFY(!credentials.password.startsWith(u'{'));
        QCOMPARE(modeOf(first.configDir()), 0700);
        QCOMPARE(modeOf(first.configDir() + QStringLiteral("/rpc-credentials.json")), 0600);

        // A second engine on the same state folder has to read the stored credentials rather than
        // make new ones; a daemon started earlier would otherwise refuse it. A different state
        // folder gets credentials of its own.
        TransmissionEngine again(place.resources(), place.root(), place.state());
        QCOMPARE(again.rpcCredentials().userName, credentials.userName);
        QCOMPARE(again.rpcCredentials().password, credentials.password);

        TransmissionEngine other(place.resources(), place.root(), place.dir.path() + QStringLiteral("/state2"));
        QVERIFY(other.rpcCredentials().password != credentials.password);
    }

    void settingsAreMergedBeforeEachStart() {
        StandIn place(QStringLiteral("30"));
        // One setting that is the user's to choose and three that the engine insists on, each with
        // a value it must replace. The upload limit has to survive, while the RPC address,
        // authentication and host check must not.
        writeFile(place.state() + QStringLiteral("/transmission-config/settings.json"),
                  R"({"speed-limit-up": 77, "rpc-bind-address": "0.0.0.0", "rpc-authentication-required": false,)"
                  R"( "rpc-host-whitelist-enabled": false})");
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 10000);

        const QJsonObject settings = QJsonDocument::fromJson(readAll(engine.settingsFile())).object();
        QCOMPARE(settings.value(QStringLiteral("speed-limit-up")).toInt(), 77);
        QCOMPARE(settings.value(QStringLiteral("rpc-bind-address")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(settings.value(QStringLiteral("rpc-authentication-required")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("rpc-host-whitelist-enabled")), QJsonValue(true));
        QCOMPARE(settings.value(QStringLiteral("rpc-username")).toString(), engine.rpcCredentials().userName);
        QCOMPARE(settings.value(QStringLiteral("rpc-password")).toString(), engine.rpcCredentials().password);
        // The settings hold the password in plain text at this point, so only the owner may read
        // them.
        QCOMPARE(modeOf(engine.settingsFile()), 0600);
        // A command line can be read by other users of the machine through /proc, so the password
        // must reach the daemon by the settings file alone.
        for (const QString& argument : place.lastArguments())
            QVERIFY(!argument.contains(engine.rpcCredentials().password));
        engine.stop();
    }

    void missingExecutable() {
        StandIn place;
        QFile::remove(place.daemon());
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        QSignalSpy running(&engine, &TransmissionEngine::runningChanged);
        engine.start();
        // There is no event to wait for when nothing should happen, so this gives a launch some
        // time to show itself.
        QTest::qWait(200);
        QVERIFY(!engine.isRunning());
        QCOMPARE(running.count(), 0);
        // The engine finds out that the executable is missing before it prepares anything, so not
        // even the settings are written.
        QVERIFY(!QFileInfo::exists(engine.settingsFile()));
        QCOMPARE(engine.daemonVersion(), QStringLiteral("\u2014"));
    }

    void bindError_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::newRow("peer port taken")
            << QByteArray("[2026-12-16 20:59:09.938] Couldn't bind port 51413 on 0.0.0.0: Address already in use "
                          "(Is another copy of Transmission already running?) (net.c:452)\n"
                          "[2026-12-16 20:59:09.938] UDP Couldn't bind IPv4 socket (tr-udp.c:335)\n")
            << "port 51413 is in use";
        QTest::newRow("RPC port given up")
            << QByteArray("[2026-12-16 21:00:45.000] RPC Server Unable to bind to 127.0.0.1:9098 after 10 attempts, "
                          "giving up (rpc-server.c:830)\n")
            << "port 9098 is in use";
        // When several ports fail, the first one in the log is the one reported.
        QTest::newRow("the first of two")
            << QByteArray("Couldn't bind port 51413 on ::: Address already in use (net.c:452)\n"
                          "RPC Server Unable to bind to 127.0.0.1:9098 after 10 attempts, giving up\n")
            << "port 51413 is in use";
        // Only a port that is taken counts. A machine without IPv6 logs a similar line for an
        // address family it lacks, and that must not be shown as a conflict.
        QTest::newRow("no IPv6 on the machine")
            << QByteArray("Couldn't bind port 51413 on ::: Address family not supported by protocol (net.c:452)\n")
            << "";
        QTest::newRow("a retry is no error yet")
            << QByteArray("RPC Server Unable to bind to 127.0.0.1:9098, retrying in 5 seconds (rpc-server.c:822)\n")
            << "";
        QTest::newRow("nothing") << QByteArray() << "";
    }
    void bindError() {
        QFETCH(QByteArray, log);
        QFETCH(QString, error);
        // No error becomes a null string, which compares equal to the empty one in the table.
        QCOMPARE(TransmissionEngine::parseBindError(log).value_or(QString()), error);
    }

    void daemonVersion_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("version");
        QTest::newRow("3.00") << "transmission-daemon 3.00 (bb6b5a062e)" << "3.00";
        QTest::newRow("three groups") << "Transmission 4.0.6 (38c164933e) build 12.1" << "4.0.6";
        QTest::newRow("no more than three") << "v1.2.3.4" << "1.2.3";
        QTest::newRow("none") << "no version here" << "\u2014";
    }
    void daemonVersion() {
        QFETCH(QString, output);
        QFETCH(QString, version);
        StandIn place(QStringLiteral("0.1"), output);
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        QCOMPARE(engine.daemonVersion(), version);
        // Read once per run.
        place.writeScript(QStringLiteral("0.1"), QStringLiteral("9.9.9"));
        // The script would now answer "9.9.9", so the old answer shows that the engine kept what
        // it read the first time.
        QCOMPARE(engine.daemonVersion(), version);
        // Asking for the version runs the executable, but the script leaves before its launch log,
        // so no daemon has been started.
        QCOMPARE(place.launches(), 0);
    }
};

// When a daemon that ended is started again and when it is not. The scripts end after 0.1 s to set
// off restarts, or last 30 s where the engine should have a running daemon.
class TransmissionEngineRestartTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Six launches are the first one and the five restarts allowed.
    void restartsFiveTimesThenStaysDown() {
        StandIn place(QStringLiteral("0.1"));
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        engine.start();
        // Between two runs the engine is not running either, so the pending flag has to be checked
        // too; without it the wait could end in the middle of the series.
        QTRY_VERIFY_WITH_TIMEOUT(place.launches() == 6 && !engine.isRunning() && !engine.isRestartPending(), 20000);
        QCOMPARE(engine.restartAttempts(), 5);
        // Far longer than the 30 ms restart delay, so a seventh launch would have happened by now.
        QTest::qWait(400);
        QCOMPARE(place.launches(), 6);
        QVERIFY(!engine.isRunning());
    }

    // The other tests run on shortened timings, so only this one notices when a default changes.
    void restartsAreTwoSecondsApartByDefault() {
        QCOMPARE(TransmissionEngine::Timings{}.restartDelay, 2000ms);
        QCOMPARE(TransmissionEngine::Timings{}.steadyRun, 60000ms);
        QCOMPARE(TransmissionEngine::Timings{}.maxRestarts, 5);
    }

    // Six runs use up the five restarts. The sixth seems to last 120 s, longer than the steady-run
    // time of 60 s, so the count begins again and five more follow: 6 + 5 = 11. The clock is moved
    // inside the started signal, so the engine has to note a run's start before it announces it.
    void countStartsAgainAfterASteadyRun() {
        StandIn place(QStringLiteral("0.1"));
        TestClock clock;
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        // Replaces the engine's clock before the first start, so that each run is measured on the
        // one clock the test can move.
        engine.setClock(clock.clock());
        int started = 0;
        connect(&engine, &TransmissionEngine::runningChanged, this, [&](bool running) {
            if (!running)
                return;
            // The sixth run lasts two minutes; the others end at once.
            if (++started == 6)
                clock.advance(120);
        });
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(place.launches() == 11 && !engine.isRunning() && !engine.isRestartPending(), 30000);
        QTest::qWait(300);
        QCOMPARE(place.launches(), 11);
        QCOMPARE(started, 11);
    }

    void stopPreventsRestart() {
        StandIn place(QStringLiteral("30"));
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && place.launches() == 1, 10000);
        // Noted while the daemon runs, as it is needed to follow the process after the engine has
        // let go of it.
        const qint64 pid = engine.processId();
        QVERIFY(pid > 0);

        engine.stop();
        // The engine counts as stopped at once, although the process may take a while to end; that
        // is why the process itself is polled for below.
        QVERIFY(!engine.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 10000);
        QTest::qWait(300);
        QVERIFY(!engine.isRunning());
        QVERIFY(!engine.isRestartPending());
        QCOMPARE(place.launches(), 1);
    }

    void stopDuringTheRestartDelay() {
        StandIn place(QStringLiteral("0.1"));
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        auto timings = fast();
        // Longer than usual, so that the stop below surely falls within the delay.
        timings.restartDelay = 500ms;
        engine.setTimings(timings);
        // Stop right after the first exit has scheduled its restart, rather than polling for the
        // short moment in which it is pending.
        bool stoppedWhilePending = false;
        connect(
            &engine, &TransmissionEngine::runningChanged, &engine,
            [&](bool running) {
                // Acts on the first exit with a restart pending and ignores starts and later
                // changes. The queued connection delivers the signal after the engine has finished
                // handling the exit, when the restart has been scheduled.
                if (running || stoppedWhilePending || !engine.isRestartPending())
                    return;
                stoppedWhilePending = true;
                engine.stop();
            },
            Qt::QueuedConnection);
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(stoppedWhilePending, 10000);
        QVERIFY(!engine.isRestartPending());
        // Longer than the 500 ms delay, so a restart that had survived the stop would have shown
        // up as a second launch.
        QTest::qWait(800);
        QCOMPARE(place.launches(), 1);
        QVERIFY(!engine.isRunning());
    }

    // Covers both moments: two calls in a row while the first launch is still under way, and one
    // more when the daemon is running.
    void secondStartDoesNothing() {
        StandIn place(QStringLiteral("30"));
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        engine.start();
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 10000);
        engine.start();
        QTRY_COMPARE_WITH_TIMEOUT(place.launches(), 1, 10000);
        QTest::qWait(200);
        QCOMPARE(place.launches(), 1);
        engine.stop();
    }

    void startAfterStopLaunchesAgain() {
        StandIn place(QStringLiteral("30"));
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && place.launches() == 1, 10000);
        engine.stop();
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(place.launches() == 2 && engine.isRunning(), 10000);
        engine.stop();
    }

    void outputGoesToAFreshLog() {
        StandIn place(QStringLiteral("0.1"));
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        auto timings = fast();
        // Allows exactly two runs, the first and one restart, so the log can be checked once both
        // are over.
        timings.maxRestarts = 1;
        engine.setTimings(timings);
        // The launch log can show the second run before the engine has seen it start; wait until
        // the engine has seen both runs end.
        QSignalSpy running(&engine, &TransmissionEngine::runningChanged);
        // Each run that ends gives one signal with the value false; the number of those is the
        // number of finished runs.
        auto runsEnded = [&] {
            int ended = 0;
            for (const QList<QVariant>& change : running)
                ended += change.at(0).toBool() ? 0 : 1;
            return ended;
        };
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(runsEnded() == 2 && !engine.isRestartPending(), 10000);
        QCOMPARE(place.launches(), 2);
        const QByteArray log = readAll(engine.logFile());
        QVERIFY2(log.contains("run 2 to stdout") && log.contains("run 2 to stderr"), log.constData());
        // The log is emptied at each launch. Were it appended to, the first run's lines would
        // still be here.
        QVERIFY(!log.contains("run 1"));
    }

    // The file exists but may not be executed, so the engine gets as far as launching it and then
    // fails. That is no crash: nothing is retried and no restart is used up. The wait at the end
    // calls start() again on each poll, through the comma operator, until one of the calls takes
    // effect.
    void launchFailureIsNotRetried() {
        StandIn place;
        QFile::setPermissions(place.daemon(), QFile::ReadOwner | QFile::WriteOwner);
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        QSignalSpy running(&engine, &TransmissionEngine::runningChanged);
        engine.start();
        QTest::qWait(300);
        QCOMPARE(running.count(), 0);
        QVERIFY(!engine.isRestartPending());
        QCOMPARE(engine.restartAttempts(), 0);
        // A later start may try again.
        QFile::setPermissions(place.daemon(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Asked again until taken: a start while the failed launch is still being reported does nothing.
        QTRY_VERIFY_WITH_TIMEOUT((engine.start(), place.launches() == 1), 10000);
        engine.stop();
    }
};

// The leftover-daemon step, with stand-ins whose executable is a copy of a shell.
class TransmissionEngineLeftoverTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The leftover ignores SIGTERM, so the engine has to go on to SIGKILL after its 300 ms of
    // grace, and only then launch a daemon of its own.
    void leftoverThatIgnoresTerminationIsKilled() {
        StandIn place;
        // A running script has the shell as its executable and could not pass for the daemon. A
        // copy of the shell at the daemon's path can. QFile::copy does not overwrite, so the
        // script is removed first.
        QVERIFY(QFile::remove(place.daemon()));
        QVERIFY(QFile::copy(QStringLiteral("/bin/bash"), place.daemon()));
        QFile::setPermissions(place.daemon(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        auto timings = fast();
        timings.maxRestarts = 0; // the shell refuses the daemon's options and exits
        engine.setTimings(timings);

        QProcess leftover;
        // What follows the command text becomes the shell's $0 and $1: it has no effect on the
        // script but puts the configuration folder on the process's command line, as a real daemon
        // has it. `read` is built into the shell and waits on the open input pipe, so there is no
        // second process to clean up.
        leftover.start(place.daemon(), {QStringLiteral("-c"), QStringLiteral("trap '' TERM; read -r line"),
                                        QStringLiteral("--config-dir"), engine.configDir()});
        QVERIFY(leftover.waitForStarted());
        // Written by the test in the daemon's place, as this is how the engine finds a leftover.
        writeFile(engine.pidFile(), QByteArray::number(leftover.processId()) + '\n');

        // Starts as true, so the test also fails if the launch is never announced. Once the
        // leftover has been reaped its processId() is 0, for which /proc has no entry, and it
        // counts as gone.
        bool leftoverAliveAtLaunch = true;
        connect(&engine, &TransmissionEngine::runningChanged, this, [&](bool running) {
            if (running)
                leftoverAliveAtLaunch = processAlive(leftover.processId());
        });
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(leftover.state() == QProcess::NotRunning, 10000);
        // QProcess calls any end by a signal a crash exit. SIGTERM was ignored, so it took the
        // kill.
        QCOMPARE(leftover.exitStatus(), QProcess::CrashExit);
        // The daemon's output can be read before its start has been reported: wait for both.
        QTRY_VERIFY_WITH_TIMEOUT(engine.launchCount() == 1 && !engine.isRunning() &&
                                     readAll(engine.logFile()).contains("--foreground"),
                                 10000);
        QVERIFY(!leftoverAliveAtLaunch);
    }

    // A process named in the pid file is ended only if both its executable and its configuration
    // folder are the engine's. Each row gets one of the two wrong.
    void processesThatAreNotOurDaemonAreLeftAlone_data() {
        QTest::addColumn<bool>("sameExecutable");
        QTest::addColumn<bool>("sameConfig");
        QTest::newRow("another program with our folder") << false << true;
        QTest::newRow("our daemon with another folder") << true << false;
    }
    void processesThatAreNotOurDaemonAreLeftAlone() {
        QFETCH(bool, sameExecutable);
        QFETCH(bool, sameConfig);
        StandIn place;
        QVERIFY(QFile::remove(place.daemon()));
        QVERIFY(QFile::copy(QStringLiteral("/bin/bash"), place.daemon()));
        QFile::setPermissions(place.daemon(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        auto timings = fast();
        timings.maxRestarts = 0;
        engine.setTimings(timings);

        QProcess bystander;
        bystander.start(sameExecutable ? place.daemon() : QStringLiteral("/bin/bash"),
                        {QStringLiteral("-c"), QStringLiteral("read -r line"), QStringLiteral("--config-dir"),
                         sameConfig ? engine.configDir() : place.dir.path() + QStringLiteral("/other-config")});
        QVERIFY(bystander.waitForStarted());
        writeFile(engine.pidFile(), QByteArray::number(bystander.processId()));

        QSignalSpy running(&engine, &TransmissionEngine::runningChanged);
        engine.start();
        // The first change of state shows that the engine is past its leftover step, so the
        // bystander has been looked at by now.
        QTRY_VERIFY_WITH_TIMEOUT(running.count() >= 1, 10000);
        QTest::qWait(100);
        QCOMPARE(bystander.state(), QProcess::Running);
        QVERIFY(processAlive(bystander.processId()));
        // Ends the input, `read` returns and the shell leaves by itself. A normal exit proves that
        // no signal had ended it before; the exit code is not checked because `read` fails at the
        // end of input.
        bystander.closeWriteChannel();
        QVERIFY(bystander.waitForFinished(5000));
        QCOMPARE(bystander.exitStatus(), QProcess::NormalExit);
    }
};

// The real daemon on free ports in temporary folders.
class TransmissionEngineDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsAnswersAuthenticatedRpcAndStops() {
        RealDaemon real;
        QVERIFY(real.prepare());
        const quint16 rpcPort = TestDaemon::freeLoopbackPort();
        const quint16 peerPort = TestDaemon::freeLoopbackPort();
        // The two ports are picked separately, so they could turn out to be the same.
        QVERIFY(rpcPort && peerPort && rpcPort != peerPort);
        writeQuietSettings(real.state(), rpcPort, peerPort);
        TransmissionEngine engine(real.resources(), real.root(), real.state(), rpcPort, peerPort);
        QCOMPARE(engine.daemonVersion(), QStringLiteral("3.00"));

        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 15000);
        const qint64 pid = engine.processId();
        const auto credentials = engine.rpcCredentials();
        QString error;
        // A running process does not answer yet: the RPC comes up some time after the launch.
        QVERIFY2(TestDaemon::waitForRpc(rpcPort, credentials, 20s, nullptr, &error), qPrintable(error));

        TransmissionClient client(engine.clientOptions());
        const auto answer = QCoro::waitFor(client.rpc(sessionGet()));
        // The error may only be asked for when there is one, hence the choice in the message.
        QVERIFY2(answer, answer ? "" : qPrintable(answer.error().description()));
        QCOMPARE(answer->value(QStringLiteral("result")).toString(), QStringLiteral("success"));
        const QJsonObject session = answer->value(QStringLiteral("arguments")).toObject();
        QVERIFY(session.value(QStringLiteral("version")).toString().startsWith(QStringLiteral("3.00")));
        // The command line's folders and ports are what the daemon uses.
        QCOMPARE(session.value(QStringLiteral("download-dir")).toString(), engine.downloadDir());
        QCOMPARE(session.value(QStringLiteral("incomplete-dir")).toString(), engine.incompleteDir());
        QCOMPARE(session.value(QStringLiteral("peer-port")).toInt(), int(peerPort));
        QCOMPARE(session.value(QStringLiteral("dht-enabled")).toBool(), false);

        // The same address with no credentials and then with a wrong password. Both have to be
        // refused with 401, which shows that the settings written by the engine are in force.
        TransmissionClient::Options anonymousOptions = engine.clientOptions();
        anonymousOptions.credentials = {};
        TransmissionClient anonymous(anonymousOptions);
        const auto refused = QCoro::waitFor(anonymous.rpc(sessionGet()));
        QVERIFY(!refused);
        QCOMPARE(refused.error().status(), 401);
        TransmissionClient::Options wrongOptions = engine.clientOptions();
        wrongOptions.credentials.password = QStringLiteral("wrong");
        TransmissionClient wrong(wrongOptions);
        const auto refusedToo = QCoro::waitFor(wrong.rpc(sessionGet()));
        QVERIFY(!refusedToo);
        QCOMPARE(refusedToo.error().status(), 401);

        const QByteArray cmdline = readAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QVERIFY(cmdline.contains(engine.configDir().toUtf8()));
        QVERIFY(!cmdline.contains(credentials.password.toUtf8()));
        // The daemon writes its pid file only after its RPC has come up.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(engine.pidFile()).trimmed(), QByteArray::number(pid), 15000);
        QCOMPARE(modeOf(engine.configDir()), 0700);
        QCOMPARE(modeOf(engine.settingsFile()), 0600);
        QVERIFY(QFileInfo::exists(engine.logFile()));

        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 30000);
        // A daemon that ended cleanly removes its pid file.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(engine.pidFile()), 5000);
        QVERIFY(!engine.isRestartPending());
        QVERIFY(!engine.isRunning());
    }

    // The peer port is nobody's choice: one that another program holds (a user's own daemon on
    // its defaults holds TCP and UDP) gives way to a free one, and the engine is available.
    void aPeerPortInUseGivesWayToAFreeOne() {
        RealDaemon real;
        QVERIFY(real.prepare());
        QTcpServer tcpHolder;
        QVERIFY(tcpHolder.listen(QHostAddress::Any, 0));
        const quint16 held = tcpHolder.serverPort();
        QUdpSocket udpHolder;
        // Holds the same number for UDP as for TCP, as another daemon would.
        QVERIFY(udpHolder.bind(QHostAddress::Any, held));
        const quint16 rpcPort = TestDaemon::freeLoopbackPort();
        writeQuietSettings(real.state(), rpcPort, held);
        TransmissionEngine engine(real.resources(), real.root(), real.state(), rpcPort, held);

        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 15000);
        QString error;
        QVERIFY2(TestDaemon::waitForRpc(rpcPort, engine.rpcCredentials(), 20s, nullptr, &error), qPrintable(error));
        // The engine has to move before the launch, as the port goes to the daemon on its command
        // line; the RPC answer then shows that the daemon uses the number the engine reports.
        QVERIFY(engine.peerPort() != held);
        TransmissionClient client(engine.clientOptions());
        const auto answer = QCoro::waitFor(client.rpc(sessionGet()));
        QVERIFY(answer);
        QCOMPARE(answer->value(QStringLiteral("arguments")).toObject().value(QStringLiteral("peer-port")).toInt(),
                 int(engine.peerPort()));
        // Once peers can connect on it, a bind error would have been written.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTcpSocket peer;
                peer.connectToHost(QHostAddress::LocalHost, engine.peerPort());
                return peer.waitForConnected(1000);
            }(),
            15000);
        QCOMPARE(engine.bindError(), std::nullopt);

        const qint64 pid = engine.processId();
        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 30000);
    }

    void leftoverDaemonIsEndedAndAnotherIsLeftAlone() {
        RealDaemon real;
        QVERIFY(real.prepare());
        const quint16 rpcPort = TestDaemon::freeLoopbackPort();
        const quint16 peerPort = TestDaemon::freeLoopbackPort();
        writeQuietSettings(real.state(), rpcPort, peerPort);
        TransmissionEngine engine(real.resources(), real.root(), real.state(), rpcPort, peerPort);
        const QString daemon = real.resources() + u'/' + kDaemonPath;

        // What an earlier run that never stopped its daemon leaves behind.
        QProcess leftover;
        leftover.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs in the child before the daemon is loaded and asks the kernel to kill it when its
        // parent dies, so a test that is cut short leaves no daemon on the machine.
        leftover.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // The engine's own arguments give this daemon the same configuration folder, so the engine
        // will take it for one of its own.
        leftover.start(daemon, engine.arguments());
        QVERIFY(leftover.waitForStarted());
        // The daemon writes the pid file itself, and only then can the engine find it; starting
        // the engine earlier would leave two daemons competing for one port.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(engine.pidFile()).trimmed(), QByteArray::number(leftover.processId()), 15000);

        // Another daemon of the same program, with a configuration folder of its own.
        TestDaemon other;
        QVERIFY2(other.start(), qPrintable(other.errorString()));

        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(leftover.state() == QProcess::NotRunning, 30000);
        QCOMPARE(leftover.exitStatus(), QProcess::NormalExit); // it took SIGTERM and saved its state
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 15000);
        // Our credentials work on the port the leftover held (it knew none), so this is the new daemon.
        QString error;
        QVERIFY2(TestDaemon::waitForRpc(rpcPort, engine.rpcCredentials(), 20s, nullptr, &error), qPrintable(error));
        TransmissionClient client(engine.clientOptions());
        QVERIFY(QCoro::waitFor(client.rpc(sessionGet())));

        // The second daemon runs from the same program but on another configuration folder, so it
        // must neither be signalled now nor when the engine stops its own.
        QVERIFY(other.isRunning());
        TransmissionClient otherClient(other.clientOptions());
        QVERIFY(QCoro::waitFor(otherClient.rpc(sessionGet())));

        const qint64 pid = engine.processId();
        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 30000);
        QVERIFY(other.isRunning());
    }

    // Uses up the single restart allowed and then checks that a start by hand gives it back, first
    // while the daemon is down and then after a regular stop.
    void manualStartRestoresTheRestarts() {
        RealDaemon real;
        QVERIFY(real.prepare());
        const quint16 rpcPort = TestDaemon::freeLoopbackPort();
        const quint16 peerPort = TestDaemon::freeLoopbackPort();
        writeQuietSettings(real.state(), rpcPort, peerPort);
        TransmissionEngine engine(real.resources(), real.root(), real.state(), rpcPort, peerPort);
        auto timings = fast();
        timings.maxRestarts = 1;
        engine.setTimings(timings);
        // Also called before each crash: by the time the daemon has answered a request it has made
        // its session file, which crash() then finds and removes.
        auto upAndAnswering = [&] {
            QString error;
            return engine.isRunning() && TestDaemon::waitForRpc(rpcPort, engine.rpcCredentials(), 20s, nullptr, &error);
        };

        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 15000);
        QVERIFY(upAndAnswering());
        const qint64 first = engine.processId();
        crash(first);
        // The engine may still report the old daemon as running just after the kill, so a new
        // process id is what proves the restart.
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && engine.processId() != first, 15000);
        QCOMPARE(engine.restartAttempts(), 1);
        QVERIFY(upAndAnswering());

        // The one restart is used up: the next crash leaves the daemon down.
        const qint64 second = engine.processId();
        crash(second);
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isRunning() && !processAlive(second), 15000);
        // Ten times the restart delay, to make sure that the daemon really stays down.
        QTest::qWait(300);
        QVERIFY(!engine.isRunning());
        QVERIFY(!engine.isRestartPending());

        // Started by hand, it may be restarted again, also after a stop and a start.
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 15000);
        QCOMPARE(engine.restartAttempts(), 0);
        QVERIFY(upAndAnswering());
        const qint64 third = engine.processId();
        crash(third);
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && engine.processId() != third, 15000);
        QVERIFY(upAndAnswering());

        const qint64 restarted = engine.processId();
        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(restarted), 30000);
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 15000);
        QCOMPARE(engine.restartAttempts(), 0);
        QVERIFY(upAndAnswering());
        const qint64 fourth = engine.processId();
        crash(fourth);
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && engine.processId() != fourth, 15000);
        QVERIFY(upAndAnswering());

        const qint64 last = engine.processId();
        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(last), 30000);
    }

    // Two engines share the executable but have state folders, roots and ports of their own.
    // Stopping or starting one runs its leftover step with the other's daemon alive, and the other
    // has to keep answering throughout.
    void enginesSideBySide() {
        RealDaemon real;
        QVERIFY(real.prepare());
        const quint16 ports[] = {TestDaemon::freeLoopbackPort(), TestDaemon::freeLoopbackPort(),
                                 TestDaemon::freeLoopbackPort(), TestDaemon::freeLoopbackPort()};
        writeQuietSettings(real.state(QStringLiteral("a")), ports[0], ports[1]);
        writeQuietSettings(real.state(QStringLiteral("b")), ports[2], ports[3]);
        TransmissionEngine a(real.resources(), real.root(), real.state(QStringLiteral("a")), ports[0], ports[1]);
        TransmissionEngine b(real.resources(), real.root() + QStringLiteral("/b"), real.state(QStringLiteral("b")),
                             ports[2], ports[3]);
        a.start();
        b.start();
        QTRY_VERIFY_WITH_TIMEOUT(a.isRunning() && b.isRunning(), 15000);
        QString error;
        QVERIFY2(TestDaemon::waitForRpc(ports[0], a.rpcCredentials(), 20s, nullptr, &error), qPrintable(error));
        QVERIFY2(TestDaemon::waitForRpc(ports[2], b.rpcCredentials(), 20s, nullptr, &error), qPrintable(error));

        const qint64 pidA = a.processId();
        a.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pidA), 30000);
        TransmissionClient clientB(b.clientOptions());
        QVERIFY(QCoro::waitFor(clientB.rpc(sessionGet())));
        // Starting A again leaves B's daemon alone.
        a.start();
        QTRY_VERIFY_WITH_TIMEOUT(a.isRunning(), 15000);
        QVERIFY2(TestDaemon::waitForRpc(ports[0], a.rpcCredentials(), 20s, nullptr, &error), qPrintable(error));
        QVERIFY(QCoro::waitFor(clientB.rpc(sessionGet())));
        a.stop();
        b.stop();
    }
};

// Stopping: one SIGTERM per daemon, and a start only once the stopped daemon has gone.
class TransmissionEngineStopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What quitting from the tray does (stop, the rest of the quit, then the engine goes), and an
    // engine that goes without a stop: either way the daemon is signalled once and ends cleanly.
    void endingSignalsOnce_data() {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("stop, then destruction") << true;
        QTest::newRow("destruction alone") << false;
    }
    void endingSignalsOnce() {
        QFETCH(bool, stopFirst);
        SlowStopStandIn place;
        // Held by pointer so that the test decides when the destructor runs.
        auto engine = std::make_unique<TransmissionEngine>(place.resources(), place.root(), place.state());
        engine->setTimings(fast());
        engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(engine->isRunning(), 10000);
        // The script logs its launch only after its trap is set, so from here a SIGTERM is noted
        // rather than fatal.
        QTRY_COMPARE_WITH_TIMEOUT(place.launches(), 1, 10000);
        ExitWatch exit;
        exit.watch(*engine);
        if (stopFirst) {
            engine->stop();
            // Much shorter than the 0.4 s the daemon takes to end, so the destructor meets a
            // daemon that has been signalled but still runs. It must wait for it without
            // signalling again.
            QTest::qWait(50);
        }
        engine.reset();
        // Checked with no wait in between: the destructor must not return before the daemon has
        // ended.
        QVERIFY(exit.ended);
        QCOMPARE(exit.status, QProcess::NormalExit);
        QCOMPARE(exit.code, 0);
        QCOMPARE(place.terms(), 1);
    }

    // However the program ends, its daemon hears one SIGTERM: a second one while it saves can
    // corrupt its heap. The kernel's parent-death signal would come again each time the parent
    // role passed to another of the dying program's threads.
    void aProgramThatDiesSignalsItsDaemonOnce_data() {
        // Neither signal leaves the program a chance to stop its daemon in the usual way: a kill
        // runs none of its code, and a crash skips the destructors.
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("crashed") << int(SIGSEGV);
    }
    void aProgramThatDiesSignalsItsDaemonOnce() {
        QFETCH(int, signalNumber);
        SignalCountingStandIn place;
        QVERIFY(place.prepare());
        QProcess host;
        // A crash report from the host is no news here.
        host.setStandardOutputFile(QProcess::nullDevice());
        host.setStandardErrorFile(QProcess::nullDevice());
        // The engine has to live in another process here, since that process is going to be
        // killed.
        host.start(QStringLiteral(GF_ENGINE_HOST), {place.resources(), place.root(), place.state()});
        QVERIFY(host.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(place.daemonPid() != 0, 20000);
        const qint64 daemon = place.daemonPid();
        // Ends the daemon if a check fails before the test has done so; its parent is gone, so
        // nobody else would.
        auto endDaemon = qScopeGuard([daemon] {
            if (processAlive(daemon))
                ::kill(pid_t(daemon), SIGKILL);
        });

        QCOMPARE(::kill(pid_t(host.processId()), signalNumber), 0);
        QTRY_VERIFY_WITH_TIMEOUT(host.state() == QProcess::NotRunning, 30000);
        // Comes from outside the dead program, as the test sends no SIGTERM itself.
        QTRY_VERIFY_WITH_TIMEOUT(place.lines().contains("term"), 10000);
        // Every SIGTERM sent before this is noted before "end".
        QCOMPARE(::kill(pid_t(daemon), SIGWINCH), 0);
        QTRY_VERIFY_WITH_TIMEOUT(place.lines().contains("end"), 10000);
        const QList<QByteArray> lines = place.lines();
        QVERIFY2(lines.count("term") == 1, readAll(place.log()).constData());
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(daemon), 10000);
    }

    void destructionKillsADaemonThatDoesNotEnd() {
        StandIn place(QStringLiteral("30"));
        // A daemon that ignores SIGTERM: the sleeper takes the shell's place, so the kill that ends
        // it leaves nothing behind.
        writeFile(place.daemon(), QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\ntrap '' TERM\nexec sleep 30\n")
                                      .arg(place.launchLog())
                                      .toUtf8());
        auto engine = std::make_unique<TransmissionEngine>(place.resources(), place.root(), place.state());
        auto timings = fast();
        // Short, as this daemon never ends by itself and the wait is certain to run out. An
        // ignored signal stays ignored when the shell turns into `sleep`, so SIGTERM has no effect
        // on it.
        timings.shutdownWait = 300ms;
        engine->setTimings(timings);
        engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(engine->isRunning(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(place.launches(), 1, 10000);
        const qint64 pid = engine->processId();
        engine->stop();
        engine.reset();
        // No wait here: when the destructor returns, the process must have been killed and reaped.
        QVERIFY(!processAlive(pid));
    }

    void startRightAfterStopWaitsForTheOldDaemon() {
        SlowStopStandIn place;
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(place.launches(), 1, 10000);
        const qint64 first = engine.processId();
        // Empty until a second launch is seen, which keeps "no launch" apart from "the first one
        // had gone".
        std::optional<bool> firstAliveAtLaunch;
        connect(&engine, &TransmissionEngine::runningChanged, this, [&](bool running) {
            if (running)
                firstAliveAtLaunch = processAlive(first);
        });
        engine.stop();
        // Comes while the old daemon is still in its 0.4 s, so the engine has to remember the
        // request and launch later. Two daemons at once would share one configuration folder.
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && place.launches() == 2, 10000);
        QCOMPARE(firstAliveAtLaunch, std::optional<bool>(false));
        QCOMPARE(place.terms(), 1);
        engine.stop();
    }

    void staleFilesGoBeforeAStart() {
        StandIn place(QStringLiteral("30"));
        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        const QString config = engine.configDir();
        // What a daemon killed while saving leaves, beside files of its own that look alike.
        writeFile(config + QStringLiteral("/settings.json.tmp.Ab12Cd"));
        // A temporary file is known by ".tmp." and exactly six characters at the end of its name,
        // such as "ZZ99zz". The endings "torrent" and "toolong" have seven, so "a.tmp.torrent" and
        // "notes.tmp.toolong" have to stay.
        writeFile(config + QStringLiteral("/stats.json.tmp.ZZ99zz"));
        writeFile(config + QStringLiteral("/resume/Show.mkv.0123456789abcdef.resume.tmp.q1W2e3"));
        writeFile(config + QStringLiteral("/resume/Show.mkv.0123456789abcdef.resume"), "kept");
        writeFile(config + QStringLiteral("/torrents/a.tmp.torrent"), "kept");
        writeFile(config + QStringLiteral("/notes.tmp.toolong"), "kept");
        // A pid file naming a process that is not our daemon.
        QProcess bystander;
        // Neither the executable nor the folder is the daemon's: the process has to survive while
        // the pid file that names it goes.
        bystander.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(bystander.waitForStarted());
        writeFile(engine.pidFile(), QByteArray::number(bystander.processId()) + '\n');

        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 10000);
        QCOMPARE(filesIn(config, QStringLiteral("*.tmp.*")), QStringList{"notes.tmp.toolong"});
        QCOMPARE(filesIn(config + QStringLiteral("/resume")),
                 QStringList{"Show.mkv.0123456789abcdef.resume"});
        QCOMPARE(filesIn(config + QStringLiteral("/torrents")), QStringList{"a.tmp.torrent"});
        QVERIFY(!QFileInfo::exists(engine.pidFile()));
        QCOMPARE(bystander.state(), QProcess::Running);
        engine.stop();
        bystander.kill();
        bystander.waitForFinished();
    }
};

// Quitting with torrents at work, again and again, on the real daemon.
class TransmissionEngineQuitDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Twenty rounds on one state folder, because a fault at shutdown may show up only now and
    // then. The torrents are added in the first round and have to be loaded again in each later
    // one, which works only if the round before saved them.
    void everyQuitEndsCleanlyAndKeepsTheResumeFiles() {
        RealDaemon real;
        QVERIFY(real.prepare());
        const quint16 rpcPort = TestDaemon::freeLoopbackPort();
        const quint16 peerPort = TestDaemon::freeLoopbackPort();
        writeQuietSettings(real.state(), rpcPort, peerPort);
        QStringList hashes;
        QString config;
        for (int cycle = 0; cycle < 20; ++cycle) {
            auto engine = std::make_unique<TransmissionEngine>(real.resources(), real.root(), real.state(), rpcPort,
                                                               peerPort);
            config = engine->configDir();
            engine->start();
            QTRY_VERIFY_WITH_TIMEOUT(engine->isRunning(), 15000);
            QString error;
            QVERIFY2(TestDaemon::waitForRpc(rpcPort, engine->rpcCredentials(), 20s, nullptr, &error), qPrintable(error));
            TransmissionClient client(engine->clientOptions());
            if (cycle == 0) {
                // Running torrents whose data is there, being checked and shared.
                for (int i = 0; i < 4; ++i) {
                    const QString name = QStringLiteral("Show.S01E0%1.mkv").arg(i + 1);
                    // Each file is filled with a letter of its own, so the four torrents have
                    // different contents and hashes.
                    const QByteArray data(300000, char('a' + i));
                    // Put in place before the torrent is added, so the daemon finds the data and
                    // checks it rather than looking for peers to fetch it from.
                    writeFile(engine->downloadDir() + u'/' + name, data);
                    const TorrentFile torrent = makeTorrentFile(name, data, QStringLiteral("http://127.0.0.1:9/announce"));
                    const auto added = QCoro::waitFor(client.rpc(QJsonObject{
                        {QStringLiteral("method"), QStringLiteral("torrent-add")},
                        {QStringLiteral("arguments"),
                         QJsonObject{{QStringLiteral("metainfo"), QString::fromLatin1(torrent.metainfo.toBase64())},
                                     {QStringLiteral("download-dir"), engine->downloadDir()},
                                     {QStringLiteral("paused"), false}}}}));
                    QVERIFY(added);
                    hashes.append(torrent.hash);
                }
            }
            const auto listed = QCoro::waitFor(client.allHashes());
            QVERIFY(listed);
            // The first answers after a start may come before the daemon has loaded its torrents.
            QTRY_VERIFY_WITH_TIMEOUT(QCoro::waitFor(client.allHashes())->size() == hashes.size(), 10000);

            ExitWatch exit;
            exit.watch(*engine);
            engine->stop();
            // A short moment between the stop and the destructor, as in a quit, with the daemon
            // most likely still saving.
            QTest::qWait(25);
            engine.reset();
            QVERIFY2(exit.ended, qPrintable(QString::number(cycle)));
            QVERIFY2(exit.status == QProcess::NormalExit && exit.code == 0,
                     qPrintable(QStringLiteral("cycle %1: status %2, code %3").arg(cycle).arg(int(exit.status)).arg(exit.code)));
            const QByteArray log = readAll(config + QStringLiteral("/engine.log"));
            // The C library writes messages with this word when it finds a damaged heap, and the
            // daemon's error output goes to this log.
            QVERIFY2(!log.contains("corrupted"), log.constData());
            const QStringList resume = filesIn(config + QStringLiteral("/resume"), QStringLiteral("*.resume"));
            QCOMPARE(resume.size(), hashes.size());
            // A resume file's name holds the first 16 digits of the torrent's hash, so each hash
            // must match exactly one file: neither a lost one nor a second.
            for (const QString& hash : std::as_const(hashes))
                QVERIFY2(resume.filter(hash.left(16)).size() == 1, qPrintable(hash));
            // The daemon removes its pid file on a clean end, so one left here would mean that it
            // had been cut short.
            QVERIFY(!QFileInfo::exists(config + QStringLiteral("/transmission-daemon.pid")));
        }
    }
};

// 3.00 gives up its RPC port after ten tries (about 110 s) when another program holds it, and runs
// on without RPC: the engine runs a new daemon once the port is free.
class TransmissionEngineRpcPortTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aDaemonThatGaveUpItsPortIsRestartedOnceThePortIsFree() {
        RpcPortStandIn place;
        QVERIFY(place.prepare());
        // Plays the other program. Listening on port 0 lets the system pick a free port, and
        // destroying the object frees it at a moment the test chooses.
        auto holder = std::make_unique<QTcpServer>();
        QVERIFY(holder->listen(QHostAddress::LocalHost, 0));
        const quint16 port = holder->serverPort();
        TransmissionEngine engine(place.resources(), place.root(), place.state(), port, TestDaemon::freeLoopbackPort());
        engine.setTimings(fast());
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && place.gaveUp(), 10000);
        const qint64 first = engine.processId();
        ExitWatch exit;
        exit.watch(engine);

        // While the other program holds the port a new daemon could not take it either.
        QTest::qWait(2500);
        // Still the first daemon: replacing it while the port is taken would gain nothing, so the
        // engine has to see that the port is held before it acts.
        QCOMPARE(engine.launchCount(), 1);
        QCOMPARE(engine.processId(), first);
        QVERIFY(processAlive(first));

        holder.reset();
        // The launch count is checked along with the running state, since the first daemon was
        // running too.
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && engine.launchCount() == 2, 5000);
        const qint64 second = engine.processId();
        auto endDaemon = qScopeGuard([second] {
            if (processAlive(second))
                crash(second);
        });
        QVERIFY(second != first);
        // The one that gave up ended on its SIGTERM, before the new one started.
        QVERIFY(exit.ended);
        QCOMPARE(exit.status, QProcess::NormalExit);
        QCOMPARE(exit.code, 0);
        // Asks who listens on the port, which is stronger than finding it taken: it has to be the
        // new daemon and not some other process.
        QTRY_COMPARE_WITH_TIMEOUT(SocketOwner::loopbackListener(port, second), SocketOwner::Listener::process, 5000);
        QVERIFY(!place.gaveUp());
        // No crash: the restarts after an unasked exit still have their full count.
        QCOMPARE(engine.restartAttempts(), 0);

        // The new daemon has its port: nothing restarts it again.
        QTest::qWait(2500);
        QCOMPARE(engine.launchCount(), 2);
        QCOMPARE(engine.processId(), second);
        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(second), 10000);
    }

    // A quit while the other program still holds the port: the daemon is stopped once, and
    // nothing starts when the port comes free.
    void aStopWhileThePortIsHeldStartsNothingLater() {
        RpcPortStandIn place;
        QVERIFY(place.prepare());
        auto holder = std::make_unique<QTcpServer>();
        QVERIFY(holder->listen(QHostAddress::LocalHost, 0));
        TransmissionEngine engine(place.resources(), place.root(), place.state(), holder->serverPort(),
                                  TestDaemon::freeLoopbackPort());
        engine.setTimings(fast());
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && place.gaveUp(), 10000);
        ExitWatch exit;
        exit.watch(engine);
        QTest::qWait(1200);

        // The engine may be waiting for the port at this point. The stop has to end that wait
        // along with the daemon.
        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(exit.ended, 10000);
        QCOMPARE(exit.status, QProcess::NormalExit);
        // Freed only after the daemon has ended. This is the event that would set off a restart if
        // the engine were still waiting for it.
        holder.reset();
        QTest::qWait(2500);
        QCOMPARE(engine.launchCount(), 1);
        QVERIFY(!engine.isRunning());
        QVERIFY(!engine.isRestartPending());
    }
};

// A daemon beside which no stop watcher could be started (a process limit, or its program is
// missing) is stopped by the program itself.
class TransmissionEngineNoWatcherTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each row, also after a failed one. Both switches are static and
    // hold for the whole test program, so without the reset later tests would run without a
    // watcher as well.
    void cleanup() {
        TransmissionEngine::setStopWatcherForkFailsForTesting(false);
        TransmissionEngine::setStopWatcherProgram(QStringLiteral(GF_STOP_WATCHER));
    }

    // The quit closes the daemon's session cleanly rather than killing it once the shutdown wait
    // has run out.
    void aQuitEndsTheDaemonCleanly_data() {
        // Two ways to be without a watcher, each with both ways of quitting.
        QTest::addColumn<bool>("stopFirst");
        QTest::addColumn<bool>("programMissing");
        QTest::newRow("no fork: stop, then destruction") << true << false;
        QTest::newRow("no fork: destruction alone") << false << false;
        QTest::newRow("no watcher program: stop, then destruction") << true << true;
        QTest::newRow("no watcher program: destruction alone") << false << true;
    }
    void aQuitEndsTheDaemonCleanly() {
        QFETCH(bool, stopFirst);
        QFETCH(bool, programMissing);
        RealDaemon real;
        if (programMissing)
            TransmissionEngine::setStopWatcherProgram(real.dir.path() + QStringLiteral("/glimmerfen-stop-watcher"));
        else
            TransmissionEngine::setStopWatcherForkFailsForTesting(true);
        QVERIFY(real.prepare());
        const quint16 rpcPort = TestDaemon::freeLoopbackPort();
        const quint16 peerPort = TestDaemon::freeLoopbackPort();
        writeQuietSettings(real.state(), rpcPort, peerPort);
        auto engine = std::make_unique<TransmissionEngine>(real.resources(), real.root(), real.state(), rpcPort,
                                                           peerPort);
        auto timings = fast();
        // Long enough for the real daemon to close its session. If the wait ran out the engine
        // would kill it, and the exit status below would be a crash.
        timings.shutdownWait = 20s;
        engine->setTimings(timings);
        // Kept because the log is read after the engine has gone.
        const QString log = engine->logFile();
        engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(engine->isRunning(), 15000);
        const qint64 pid = engine->processId();
        auto endDaemon = qScopeGuard([pid] {
            if (processAlive(pid))
                crash(pid);
        });
        QString error;
        QVERIFY2(TestDaemon::waitForRpc(rpcPort, engine->rpcCredentials(), 20s, nullptr, &error), qPrintable(error));
        // No watcher beside it.
        QCOMPARE(readAll(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).trimmed(), QByteArray());

        ExitWatch exit;
        exit.watch(*engine);
        if (stopFirst) {
            engine->stop();
            QTest::qWait(25);
        }
        engine.reset();
        QVERIFY(exit.ended);
        QVERIFY2(exit.status == QProcess::NormalExit && exit.code == 0,
                 qPrintable(QStringLiteral("status %1, code %2").arg(int(exit.status)).arg(exit.code)));
        const QByteArray text = readAll(log);
        // The last words of the log show that the daemon got to the very end of its shutdown. On a
        // failure the final 600 bytes are printed.
        QVERIFY2(text.trimmed().endsWith("Closing transmission session... done."), text.right(600).constData());
    }
};

// What a daemon and its stop watcher start with: nothing of the program's but what they are given,
// and next to none of its memory.
class TransmissionEngineChildrenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The web transport keeps its connections open between requests; a daemon started later, as a
    // restart is, must hold none of them, nor anything else the program has open.
    void aRestartedDaemonHoldsNothingOfTheProgram() {
        SignalCountingStandIn place;
        QVERIFY(place.prepare());
        KeepAliveServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/page").arg(server.serverPort()));
        // The server lives in this same thread; waitFor keeps the event loop running, so it can
        // accept and answer meanwhile. Afterwards the connection stays open inside the program,
        // ready to be passed on by mistake.
        const HttpReply reply = QCoro::waitFor(httpFetch(request));
        QVERIFY(reply.isOK());
        QCOMPARE(reply.body, QByteArray("ok"));
        // What any library of the program may hold open without close-on-exec.
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // Opened without close-on-exec on purpose: a descriptor like this passes into a new
        // program unless whoever launches it closes it.
        const int file = ::open(QFile::encodeName(place.dir.path()).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(socket >= 0 && file >= 0);
        auto closeThem = qScopeGuard([socket, file] {
            ::close(socket);
            ::close(file);
        });

        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        engine.start();
        // The daemon itself has reported this process id, so it is past the launch and its
        // descriptors are those it will keep.
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && place.daemonPid() == engine.processId(), 20000);
        const qint64 first = engine.processId();
        // The restart is what matters: the second daemon is launched with the connection and both
        // descriptors open in the program.
        crash(first);
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && engine.processId() != first, 20000);
        const qint64 daemon = engine.processId();
        auto endDaemon = qScopeGuard([daemon] {
            if (processAlive(daemon))
                ::kill(pid_t(daemon), SIGKILL);
        });
        QTRY_COMPARE_WITH_TIMEOUT(place.daemonPid(), daemon, 20000);

        const std::map<int, QString> held = openFilesOf(daemon);
        // Standard input, output and error, and nothing else.
        QVERIFY2(fdNumbers(held) == QList<int>({0, 1, 2}), qPrintable(describe(held)));
        // The watcher beside it holds its standard streams, the line to the program and its own
        // handle on the daemon.
        QTRY_VERIFY_WITH_TIMEOUT(watcherOf(daemon) != 0 && processState(watcherOf(daemon)) == 'S', 20000);
        // Read once the watcher sleeps, when it has finished setting itself up and waits.
        std::map<int, QString> watcherHeld = openFilesOf(watcherOf(daemon));
        // The handle on the daemon is taken out by name, so the check does not depend on its
        // number. erase() returns the next entry, which keeps the loop valid while it removes.
        for (auto it = watcherHeld.begin(); it != watcherHeld.end();)
            it = it->second == QStringLiteral("anon_inode:[pidfd]") ? watcherHeld.erase(it) : std::next(it);
        QVERIFY2(fdNumbers(watcherHeld) == QList<int>({0, 1, 2, 3}) && watcherHeld.at(3).startsWith(QStringLiteral("socket:")) &&
                     watcherHeld.at(0) == QStringLiteral("null") && watcherHeld.at(1) == QStringLiteral("null"),
                 qPrintable(describe(openFilesOf(watcherOf(daemon)))));

        // It still works: one SIGTERM on a stop.
        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(place.lines().contains("term"), 10000);
        // This signal ends the counting daemon. It notes any SIGTERM sent earlier before it goes,
        // so the count below is final.
        QCOMPARE(::kill(pid_t(daemon), SIGWINCH), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(daemon), 10000);
        QCOMPARE(place.lines().count("term"), 1);
    }

    // The watcher lives as long as its daemon, beside a program that may hold a great deal.
    void theWatcherCostsNextToNothing() {
        SignalCountingStandIn place;
        QVERIFY(place.prepare());
        constexpr qsizetype heapSize = 256 * 1024 * 1024;
        std::unique_ptr<char[]> heap(new char[heapSize]);
        // Writes to each page, because memory that has only been reserved takes up no room and
        // would prove nothing. A watcher that was a mere copy of the program would share these 256
        // MiB and be charged its part: half, or 131072 KiB, if two processes held them.
        std::memset(heap.get(), 1, heapSize);

        TransmissionEngine engine(place.resources(), place.root(), place.state());
        engine.setTimings(fast());
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning() && place.daemonPid() == engine.processId(), 20000);
        const qint64 daemon = engine.processId();
        auto endDaemon = qScopeGuard([daemon] {
            if (processAlive(daemon))
                ::kill(pid_t(daemon), SIGKILL);
        });
        // Waiting on the line.
        QTRY_VERIFY_WITH_TIMEOUT(watcherOf(daemon) != 0 && processState(watcherOf(daemon)) == 'S', 20000);
        const qint64 watcher = watcherOf(daemon);
        QTRY_VERIFY_WITH_TIMEOUT(proportionalMemoryKiB(watcher) >= 0, 5000);
        const qint64 pss = proportionalMemoryKiB(watcher);
        // 2 MiB, far below any share of the program's heap.
        QVERIFY2(pss < 2048, qPrintable(QStringLiteral("the watcher holds %1 KiB").arg(pss)));
        // Reads the block after the measurement, so it has to stay allocated and filled until
        // then.
        QCOMPARE(heap[heapSize - 1], char(1));

        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(place.lines().contains("term"), 10000);
        QCOMPARE(::kill(pid_t(daemon), SIGWINCH), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(daemon), 10000);
    }
};

// Whether a process holds the file open.
bool holdsOpen(qint64 pid, const QString& path) {
    // Compares with the path as the kernel reports it, with links resolved. The caller has to pass
    // it in that form; a path that leads through a link would never match.
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(folder + u'/' + name) == path)
            return true;
    return false;
}

// A torrent of one large file whose piece hashes match nothing: the daemon reads the whole file
// while it checks it, with the file open all the while.
QByteArray longCheckTorrent(const QString& name, qint64 length) {
    // A bencoded string is its length, a colon and the bytes: "length" becomes "6:length".
    const auto text = [](const QByteArray& bytes) { return QByteArray::number(bytes.size()) + ':' + bytes; };
    constexpr qint64 pieceLength = 4 * 1024 * 1024;
    // Rounds up to whole pieces, with 20 bytes of SHA-1 for each. For 1 GiB and pieces of 4 MiB
    // that is 256 pieces and 5120 bytes.
    const QByteArray pieces((length + pieceLength - 1) / pieceLength * 20, '\x5a');
    // The keys of a bencoded dictionary have to be sorted, and these are: length, name, piece
    // length, pieces. The same goes for announce and info below.
    const QByteArray info = "d" + text("length") + 'i' + QByteArray::number(length) + 'e' + text("name") +
                            text(name.toUtf8()) + text("piece length") + 'i' + QByteArray::number(pieceLength) +
                            'e' + text("pieces") + text(pieces) + "e";
    return "d" + text("announce") + text("http://127.0.0.1:9/announce") + text("info") + info + "e";
}

// A daemon that does not stop in time is killed; what it would have removed on a clean end goes
// with it, and only its own.
class TransmissionEngineKilledDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aKilledDaemonRemovesOnlyItsOwnSessionFile_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("library");
        // Each of the three ways a daemon comes to be killed is tried with the download in the
        // engine's own folder and in another folder of the library.
        for (const QString& library : {QStringLiteral("Working"), QStringLiteral("Movies")}) {
            QTest::addRow("the engine goes, a download in %s", qPrintable(library))
                << QStringLiteral("destruction") << library;
            QTest::addRow("a start right after a stop, a download in %s", qPrintable(library))
                << QStringLiteral("restart") << library;
            QTest::addRow("a leftover of an earlier run, a download in %s", qPrintable(library))
                << QStringLiteral("leftover") << library;
        }
        // The library is a link to the temporary folder: every file there is under the library.
        QTest::newRow("a start right after a stop, Movies leads to the temporary folder")
            << QStringLiteral("restart") << QStringLiteral("Movies -> /tmp");
    }
    void aKilledDaemonRemovesOnlyItsOwnSessionFile() {
        QFETCH(QString, how);
        QFETCH(QString, library);
        RealDaemon real;
        QVERIFY(real.prepare());
        // Another daemon of the same user, with a session file of its own.
        TestDaemon other;
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(sessionFilesOf(other.processId()).size() == 1, 10000);
        const QString othersFile = sessionFilesOf(other.processId()).first();

        const quint16 rpcPort = TestDaemon::freeLoopbackPort();
        const quint16 peerPort = TestDaemon::freeLoopbackPort();
        writeQuietSettings(real.state(), rpcPort, peerPort);
        auto engine = std::make_unique<TransmissionEngine>(real.resources(), real.root(), real.state(), rpcPort,
                                                           peerPort);
        auto timings = fast();
        // The daemon is going to be frozen and cannot end by itself, so a long wait would only be
        // lost time.
        timings.shutdownWait = 300ms;
        engine->setTimings(timings);

        QProcess leftover;
        qint64 daemon = 0;
        if (how == QStringLiteral("leftover")) {
            // What an earlier run that never stopped its daemon leaves behind, on our credentials.
            QJsonObject settings = TestDaemon::quietSettings(rpcPort, peerPort, engine->rpcCredentials(), real.state());
            settings.remove(QStringLiteral("rpc-port"));
            settings.remove(QStringLiteral("peer-port"));
            QVERIFY(TestDaemon::writeSettings(engine->configDir(), settings));
            leftover.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            leftover.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            leftover.start(real.resources() + u'/' + kDaemonPath, engine->arguments());
            QVERIFY(leftover.waitForStarted());
            daemon = leftover.processId();
        } else {
            engine->start();
            QTRY_VERIFY_WITH_TIMEOUT(engine->isRunning(), 15000);
            daemon = engine->processId();
        }
        auto endDaemon = qScopeGuard([daemon] {
            if (processAlive(daemon))
                ::kill(pid_t(daemon), SIGKILL);
        });
        // The daemon makes its session file for the first request.
        QString error;
        QVERIFY2(TestDaemon::waitForRpc(rpcPort, engine->rpcCredentials(), 20s, nullptr, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(sessionFilesOf(daemon).size() == 1, 10000);
        // Has to be read before the download is added. From then on the daemon holds two files
        // whose names begin alike, and this list could not tell them apart.
        const QString file = sessionFilesOf(daemon).first();
        // The pid file, by which the engine finds a leftover, comes after the RPC.
        if (how == QStringLiteral("leftover"))
            QTRY_COMPARE_WITH_TIMEOUT(readAll(engine->pidFile()).trimmed(), QByteArray::number(daemon), 15000);
        auto removeFile = qScopeGuard([file] { QFile::remove(file); });
        QVERIFY(QFileInfo(file).isFile());

        // Whoever makes a torrent picks its file names: a download named as the daemon names its
        // session files, held open by the daemon as it checks it.
        const bool linked = library.contains(QStringLiteral("->"));
        const QString folder = library == QStringLiteral("Working") ? engine->downloadDir()
                                                                     : real.root() + QStringLiteral("/Movies");
        // Builds a name in the form of a session file's: the prefix and 48 more characters, here
        // 40 fixed and 8 random. The random part keeps runs that share the temporary folder from
        // meeting the same name.
        QString name = QStringLiteral("tr_session_id_") + QString(40, u'Q');
        for (int i = 0; i < 8; ++i)
            name.append(QChar(u'a' + QRandomGenerator::global()->bounded(26)));
        // In the linked case the direct path is used, as the kernel reports it in that form and
        // holdsOpen() compares with it.
        const QString download = (linked ? QStringLiteral("/tmp") : folder) + u'/' + name;
        // The fixture's own folder cleans up after itself, but in the linked case the file lies
        // outside it.
        auto removeDownload = qScopeGuard([download] { QFile::remove(download); });
        if (linked)
            QVERIFY(QFile::link(QStringLiteral("/tmp"), folder));
        else
            QDir().mkpath(folder);
        {
            QFile data(download);
            QVERIFY(data.open(QIODevice::WriteOnly));
            QVERIFY(data.resize(qint64(1) << 30)); // sparse: nothing to write, much to read
        }
        TransmissionClient client(engine->clientOptions());
        const QByteArray metainfo = longCheckTorrent(name, qint64(1) << 30);
        const auto added = QCoro::waitFor(client.rpc(QJsonObject{
            {QStringLiteral("method"), QStringLiteral("torrent-add")},
            {QStringLiteral("arguments"),
             QJsonObject{{QStringLiteral("metainfo"), QString::fromLatin1(metainfo.toBase64())},
                         {QStringLiteral("download-dir"), folder}}}}));
        QVERIFY(added);
        // Without a list of ids the request applies to all torrents, and here there is just the
        // one.
        QVERIFY(QCoro::waitFor(client.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("torrent-verify")}})));

        // Stopped as soon as it reads the download: it hears its SIGTERM but does not get round
        // to stopping.
        QElapsedTimer waited;
        waited.start();
        // Polls every 2 ms, because the file is open only while the check lasts and the daemon has
        // to be caught in the middle of it.
        while (!holdsOpen(daemon, download) && waited.elapsed() < 15000)
            QTest::qWait(2);
        // SIGSTOP cannot be caught or ignored. A frozen process does not act on a SIGTERM, while
        // SIGKILL still ends it, so the engine is bound to run out of patience.
        QCOMPARE(::kill(pid_t(daemon), SIGSTOP), 0);
        // Looked at again now that the daemon is frozen: the check could have ended between the
        // poll and the signal, and the rest of the test needs both files to be held at the time of
        // the kill.
        QVERIFY2(holdsOpen(daemon, download), qPrintable(download));
        QVERIFY(holdsOpen(daemon, file));

        if (how == QStringLiteral("destruction")) {
            engine.reset();
            QVERIFY(!processAlive(daemon));
        } else {
            if (how == QStringLiteral("restart"))
                engine->stop();
            // After a stop this has to wait for the old daemon; in the leftover case it is the
            // engine's first start, which finds the daemon through the pid file.
            engine->start();
            QTRY_VERIFY_WITH_TIMEOUT(!processAlive(daemon), 15000);
            QTRY_VERIFY_WITH_TIMEOUT(engine->isRunning() && engine->processId() != daemon, 15000);
        }
        struct Expected {
            const char* what;
            QString path;
            // Whether the file should still be there. It is compared directly with what is on
            // disk.
            bool kept;
        };
        // The session file goes, except in the linked case: there it lies under the library like
        // any download, so the engine has to leave it alone. The download and the other daemon's
        // file stay in every case, although their names fit the same form.
        const QList<Expected> files{{"the daemon's own session file", file, linked},
                                    {"the download", download, true},
                                    {"another daemon's session file", othersFile, true}};
        // Whatever is removed goes before the next daemon starts.
        QStringList wrong;
        // Gathers all the mismatches before failing, so that one run shows everything that went
        // wrong.
        for (const Expected& expected : files)
            if (QFileInfo(expected.path).isFile() != expected.kept)
                wrong.append(QStringLiteral("%1 (%2) is %3")
                                 .arg(QLatin1String(expected.what), expected.path,
                                      expected.kept ? QStringLiteral("gone") : QStringLiteral("still there")));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        // Still there is not enough: the download must have kept its full length.
        QCOMPARE(QFileInfo(download).size(), qint64(1) << 30);
        QCOMPARE(sessionFilesOf(other.processId()), QStringList{othersFile});
        // Empty when the test destroyed the engine; otherwise the daemon launched afterwards has
        // to be ended here.
        if (engine) {
            const qint64 next = engine->processId();
            engine->stop();
            QTRY_VERIFY_WITH_TIMEOUT(!processAlive(next), 30000);
        }
    }
};

// Each test class above has its line in this list. The .moc file included at the very end holds
// the meta-object code that classes with Q_OBJECT need when they are defined in a source file
// rather than a header.
GF_TEST(TransmissionEngineFoldersTest)
GF_TEST(TransmissionEngineRestartTest)
GF_TEST(TransmissionEngineLeftoverTest)
GF_TEST(TransmissionEngineDaemonTest)
GF_TEST(TransmissionEngineStopTest)
GF_TEST(TransmissionEngineQuitDaemonTest)
GF_TEST(TransmissionEngineNoWatcherTest)
GF_TEST(TransmissionEngineChildrenTest)
GF_TEST(TransmissionEngineKilledDaemonTest)
GF_TEST(TransmissionEngineRpcPortTest)

} // namespace tst_transmission_engine

#include "tst_transmission_engine.moc"
