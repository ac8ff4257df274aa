#pragma once

#include "engine/transmission_engine.h"
#include "watch/watchlist_store.h"
#include "support/fake_web_server.h"
#include "support/skip_rules.h"
#include "support/test_daemon.h"
#include "support/test_folders.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// The engine's own daemon, started by a real supervisor in temporary folders, and stores around
// it whose start-up jobs are left to the test.
class OwnDaemon {
public:
    // Writes quiet daemon settings (plus extra) and prepares the engine; start() launches it.
    explicit OwnDaemon(const QJsonObject& extraSettings = {});
    ~OwnDaemon();

    // False with a message when the daemon is missing or does not answer.
    bool start(QString* error);
    // True when start() failed because no transmission-daemon is installed.
    bool missing() const { return !m_engine->daemonExists(); }
    // Kills the daemon as a crash would and waits until the supervisor runs a new one.
    bool crashAndWaitForRestart(QString* error);

    TransmissionEngine& engine() { return *m_engine; }
    TestFolders& folders() { return m_folders; }
    // The resource folder whose daemon is the system's transmission-daemon.
    QString resources() const { return m_resources; }
    QString state(const QString& name) const { return m_folders.state() + u'/' + name; }
    QString working() const { return m_engine->downloadDir(); }

    // Another daemon that answers with this engine's credentials, and an engine on these folders
    // whose RPC port is that daemon's: the port is held by a daemon that is not ours.
    TestDaemon::Options foreignDaemonOptions();
    TransmissionEngine engineOnPort(quint16 rpcPort);

    // Store options whose start-up jobs do nothing unless the test calls them.
    WatchlistStore::Options options();
    std::unique_ptr<WatchlistStore> makeStore(WatchlistStore::Options options);
    std::unique_ptr<WatchlistStore> makeStore() { return makeStore(options()); }

    // A torrent of one file of `bytes` bytes named `name`, added to the daemon into `folder`
    // (the working folder when empty). The file is not put there. Its hash, or none.
    std::optional<QString> addTorrent(const QString& name, bool paused, const QString& folder = {},
                                      qint64 bytes = 1000);
    // A torrent whose data is already whole in the working folder, added and checked by the
    // daemon: its hash once the daemon reports it complete, else none.
    std::optional<QString> addFinished(const QByteArray& metainfo);
    // One RPC call with the engine's credentials; an empty object when it failed.
    QJsonObject call(const QString& method, const QJsonObject& arguments = {});
    // Hash to the daemon's "status" of every torrent.
    QHash<QString, int> statuses();

private:
    TestFolders m_folders;
    FakeWebServer m_web;
    QString m_resources;
    std::unique_ptr<TransmissionEngine> m_engine;
    int m_torrents = 0;
};
