#pragma once

#include "engine/transmission_client.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QProcess;

// Runs the download daemon as a child process: its folders, its command line and log, restarts
// after an unexpected exit or once an RPC port it had to give up is free, and the stop at shutdown.
// Everything else talks to the daemon over RPC.
class TransmissionEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(QString downloadDir READ downloadDir NOTIFY downloadDirChanged)

public:
    static constexpr quint16 kDefaultRpcPort = TransmissionClient::defaultPort;
    static constexpr quint16 kDefaultPeerPort = 51413;

    // ~/.local/share/Glimmerfen
    static QString defaultStateFolder();
    // The product's resource folder: "resources" beside the folder of the executable (in a build
    // tree, <build>/resources next to <build>/src/glimmerfen), where the build links the daemon.
    static QString defaultResourceFolder();

    struct PendingRename {
        QString from;
        QString to;
    };

    // Generated once per installation; the daemon gets them through its settings file and the
    // RPC client sends them with every call.
    using RpcCredentials = TransmissionCredentials;

    struct FileError {
        QString operation;
        QString path;
        int code = 0; // errno
        QString description() const;
    };

    struct Timings {
        std::chrono::milliseconds restartDelay{2000};
        // A daemon that ran longer than this before exiting starts a fresh run of restarts.
        std::chrono::milliseconds steadyRun{60000};
        int maxRestarts = 5;
        // Ending a leftover daemon: SIGTERM, then SIGKILL when it is still there after this.
        std::chrono::milliseconds staleTermGrace{5000};
        std::chrono::milliseconds staleKillWait{3000};
        std::chrono::milliseconds staleEndedPause{300};
        std::chrono::milliseconds stalePollInterval{50};
        // How long destruction waits for a daemon to save its state after SIGTERM.
        std::chrono::milliseconds shutdownWait{10000};
        // How often a daemon is looked at until it holds its RPC port, and a port it gave up
        // until nothing holds it any more.
        std::chrono::milliseconds rpcPortWatch{1000};
        // A daemon that ran this long without giving up its RPC port never will.
        std::chrono::milliseconds rpcPortGiveUpWatch{300000};
    };

    // Decides the folders and any pending "Incomplete" -> "Working" rename and creates the
    // folders; starts nothing. Each launch takes peerPort when it is free, else another.
    TransmissionEngine(const QString& resourceFolder, const QString& rootFolder,
                       const QString& stateFolder = defaultStateFolder(), quint16 rpcPort = kDefaultRpcPort,
                       quint16 peerPort = kDefaultPeerPort, QObject* parent = nullptr);
    // Ends a daemon that is still running with SIGTERM (none when stop() already sent it) and
    // waits for it (at most shutdownWait, then SIGKILL), so that it keeps its resume state.
    ~TransmissionEngine() override;

    void setTimings(const Timings& timings) { m_timings = timings; }
    // Makes the fork of the stop watcher beside each later daemon fail, as a process limit
    // would; for tests of the stop without one.
    static void setStopWatcherForkFailsForTesting(bool fails);
    // The program that watches beside each daemon to stop it once when this program ends (see
    // src/stop_watcher): "glimmerfen-stop-watcher" beside the running executable, unless another
    // was set (tests, whose executables lie elsewhere). Read at each launch; where it cannot be
    // started, the engine stops its daemon itself.
    static QString defaultStopWatcherProgram();
    static void setStopWatcherProgram(const QString& path);
    static QString stopWatcherProgram();
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Launches the daemon unless it runs, is being launched, or its executable is missing. A
    // daemon that stop() asked to end, and one left over from an earlier run with our
    // configuration folder, are ended first, and the temporary files and pid file of a daemon
    // that did not end cleanly are removed; the launch happens once the old daemon is gone,
    // without blocking the caller. Each call starts the count of restarts afresh.
    void start();
    // Ends the daemon with SIGTERM, without waiting; no restart follows.
    void stop();

    bool canApplyRenameSilently() const;
    // Removes an empty "Working" folder (never one with anything in it) and renames "Incomplete"
    // to "Working". On failure the folders and the pending rename stay as they were.
    std::optional<FileError> applyPendingRename();
    void setRootFolder(const QString& rootFolder);

    std::optional<QString> daemonURL() const;
    bool daemonExists() const;
    // The daemon's version number, or "—"; computed once, on first use (runs the daemon briefly).
    QString daemonVersion();

    // The daemon's version read without blocking: one run of "--version" per engine, shared by
    // every caller and cached; daemonVersionKnown follows when it ends. "—" when the program is
    // missing, fails, runs longer than kVersionTimeout or prints no version.
    static constexpr std::chrono::milliseconds kVersionTimeout{10000};
    void probeDaemonVersion();
    QCoro::Task<QString> fetchDaemonVersion();
    // None until the probe (or daemonVersion) has ended.
    std::optional<QString> knownDaemonVersion() const { return m_version; }
    bool isProbingDaemonVersion() const { return m_versionProbing; }
    // The first "1.2" or "1.2.3" in the program's output; "—" when there is none.
    static QString parseDaemonVersion(const QByteArray& output);

    // What the running daemon wrote in its log about a port it could not take, as "port 51413 is
    // in use"; none when it wrote nothing of the kind.
    std::optional<QString> bindError() const;
    // The first such message in a log's text.
    static std::optional<QString> parseBindError(const QByteArray& log);

    // The daemon's command line, without the program.
    QStringList arguments() const;

    bool isRunning() const { return m_isRunning; }
    bool isRestartPending() const { return m_restartTimer.isActive(); }
    int restartAttempts() const { return m_restartAttempts; }
    // How many daemon processes have started so far, restarts included.
    int launchCount() const { return m_launchCount; }
    // The process id of the running daemon, or 0.
    qint64 processId() const;

    QString configDir() const { return m_configDir; }
    QString downloadDir() const { return m_downloadDir; }
    QString incompleteDir() const { return m_incompleteDir; }
    QString logFile() const;
    QString pidFile() const;
    QString settingsFile() const;
    std::optional<PendingRename> pendingRename() const { return m_pendingRename; }
    quint16 rpcPort() const { return m_rpcPort; }
    // The port of the daemon's last launch: the preferred one of the constructor, or a free one
    // when another program held that.
    quint16 peerPort() const { return m_peerPort; }
    RpcCredentials rpcCredentials() const { return m_credentials; }
    // New credentials, saved at once; a running daemon takes them at its next start.
    void renewCredentials();
    // What a TransmissionClient needs to reach this daemon: the RPC port and the credentials.
    TransmissionClient::Options clientOptions() const;
    // The keys written over the daemon's settings before each start: RPC on 127.0.0.1 only,
    // behind these credentials.
    static QJsonObject rpcSettings(const RpcCredentials& credentials);

Q_SIGNALS:
    void runningChanged(bool running);
    void downloadDirChanged(const QString& downloadDir);
    void daemonVersionKnown(const QString& version);

private:
    // start() without resetting the restart count: what the restart timer calls.
    void launch();
    QCoro::Task<> launchAfterStaleDaemon(quint64 generation);
    // Ends once every daemon that stop() asked to end has exited (killed after shutdownWait).
    QCoro::Task<> stoppingDaemonsEnded();
    void launchProcess();
    void onStarted(QProcess* process);
    void onFailedToStart(QProcess* process);
    void handleTermination(QProcess* process);
    // A daemon that gave up its RPC port (another program held it through all its tries) runs
    // on without RPC; it is started anew once nothing holds the port.
    void watchRpcPort();
    void restartForRpcPort();
    void setRunning(bool running);
    bool writeDaemonSettings();
    void loadOrCreateCredentials();

    QString m_resourceFolder;
    QString m_configDir;
    QString m_downloadDir;
    QString m_incompleteDir;
    std::optional<PendingRename> m_pendingRename;
    quint16 m_rpcPort;
    quint16 m_preferredPeerPort;
    quint16 m_peerPort;
    RpcCredentials m_credentials;
    Timings m_timings;
    Clock m_clock = systemClock();

    bool m_isRunning = false;
    bool m_starting = false;
    bool m_intentionalStop = false;
    int m_restartAttempts = 0;
    int m_launchCount = 0;
    std::optional<QDateTime> m_lastStartAt;
    QPointer<QProcess> m_process;
    // Bumped by stop(): a launch that was waiting for a leftover daemon to end gives up.
    quint64 m_generation = 0;
    QTimer m_restartTimer;
    QTimer m_rpcPortTimer;
    // The daemon's output goes to the log of its own launch; an older log tells nothing of it.
    bool m_logFollowsDaemon = false;
    bool m_rpcPortGivenUp = false;
    std::optional<QString> m_version;
    bool m_versionProbing = false;
    QCoro::Task<> runVersionProbe();
};
