#pragma once

#include "engine/transmission_client.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

// A real transmission-daemon for one test. It runs in the foreground as a child process, in a
// temporary folder of its own (configuration in config/, downloads in downloads/), with RPC on a
// free port of 127.0.0.1 behind a user name and password, and with everything that would reach
// outside (DHT, LPD, PEX, uTP, port forwarding, blocklist updates) switched off. Peers bind to
// 127.0.0.1 unless extraSettings says otherwise.
//
//     TestDaemon daemon;
//     QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
//     TransmissionClient client(daemon.clientOptions());
//
// The destructor stops it: SIGTERM to its process id, SIGKILL if it has not ended after a grace
// period. Should the test process die first, the kernel kills the daemon too.
class TestDaemon {
public:
    struct Options {
        QString userName = QStringLiteral("glimmerfen-test");
        // Empty: a random password.
        QString password;
        // Keys written over the defaults of settings.json (see quietSettings).
        QJsonObject extraSettings;
        QString program = QStringLiteral("transmission-daemon");
        // How long start() waits for RPC to answer.
        std::chrono::milliseconds startTimeout{20000};
        // A program and its arguments that run the daemon in their place (e.g. `ip netns exec`):
        // they must replace themselves with it, so that the process started is the daemon.
        QStringList launcher;
        // Where RPC is reached; extraSettings must make the daemon listen and accept there.
        QString rpcAddress = QStringLiteral("127.0.0.1");
    };

    TestDaemon();
    explicit TestDaemon(Options options);
    ~TestDaemon();
    TestDaemon(const TestDaemon&) = delete;
    TestDaemon& operator=(const TestDaemon&) = delete;

    // Writes settings.json, starts the daemon and waits until its RPC answers our credentials.
    // Picks new ports and tries again (three times in all) when another program took a port.
    // False with errorString() set when it did not come up; nothing is left running then.
    bool start();
    // SIGTERM, wait up to grace, then SIGKILL; returns at once when not running.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));
    bool isRunning() const;
    qint64 processId() const;
    QString errorString() const { return m_error; }
    // Everything the daemon printed so far (standard output and error together).
    QString output() const;

    quint16 rpcPort() const { return m_rpcPort; }
    quint16 peerPort() const { return m_peerPort; }
    TransmissionCredentials credentials() const { return {m_options.userName, m_options.password}; }
    // Client options for this daemon: its port and credentials, the given time-out, and loopback
    // addresses in place of the public trackers so that the daemon never contacts them.
    TransmissionClient::Options
    clientOptions(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

    QString folder() const { return m_folder.path(); }
    QString configFolder() const { return m_folder.path() + QStringLiteral("/config"); }
    QString downloadFolder() const { return m_folder.path() + QStringLiteral("/downloads"); }

    // Building blocks for tests that start a daemon their own way.

    // A TCP port of 127.0.0.1 that was free a moment ago.
    static quint16 freeLoopbackPort();
    // The settings start() writes: RPC on 127.0.0.1:rpcPort with the credentials required and the
    // whitelist 127.0.0.1, peers on 127.0.0.1:peerPort, nothing that reaches outside, downloads
    // into downloadFolder, errors only in the log.
    static QJsonObject quietSettings(quint16 rpcPort, quint16 peerPort,
                                     const TransmissionCredentials& credentials,
                                     const QString& downloadFolder);
    // Writes <configFolder>/settings.json.
    static bool writeSettings(const QString& configFolder, const QJsonObject& settings);
    // Polls until a daemon on 127.0.0.1:rpcPort accepts the credentials and answers session-get,
    // the time runs out, or the process (when given) ends. With configDir, the answer must come
    // from the daemon of that configuration folder: another suite's daemon or web stand-in may
    // have taken the port between freeLoopbackPort() and the start. False with *error set otherwise.
    static bool waitForRpc(quint16 rpcPort, const TransmissionCredentials& credentials,
                           std::chrono::milliseconds timeout, const QProcess* process = nullptr,
                           QString* error = nullptr, const QString& configDir = {});
    // The same for a daemon whose RPC listens on another address.
    static bool waitForRpc(const QString& address, quint16 rpcPort, const TransmissionCredentials& credentials,
                           std::chrono::milliseconds timeout, const QProcess* process = nullptr,
                           QString* error = nullptr, const QString& configDir = {});
    // Runs transmission-create: a torrent of source (file or folder) announcing to tracker.
    static bool createTorrent(const QString& source, const QString& tracker, const QString& torrentPath,
                              QString* error = nullptr);

private:
    bool startOnce();

    Options m_options;
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_output;
    QString m_error;
    quint16 m_rpcPort = 0;
    quint16 m_peerPort = 0;
};
