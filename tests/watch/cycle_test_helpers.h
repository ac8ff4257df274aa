#pragma once

#include "engine/transmission_engine.h"
#include "watch/watchlist_store.h"
#include "support/fake_index_helpers.h"
#include "support/fake_web_server.h"
#include "support/test_clock.h"
#include "support/test_daemon.h"
#include "support/test_folders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

// A store in temporary folders with one in-process index ("Knaben"), a fake TMDB and a scripted
// daemon RPC on one fake web server, and the hooks of later work recorded.
struct CycleFixture {
    struct Miss {
        QString code;
        QList<SearchResult> alternates;
        QUuid showID;
    };

    TestFolders folders;
    FakeWebServer web;
    TestClock clock{QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)};
    std::shared_ptr<FakeIndex> index = fakeIndex(QStringLiteral("Knaben"));
    std::unique_ptr<TransmissionEngine> engine;

    // The scripted daemon: answers every add with the link's hash unless down.
    bool daemonUp = true;
    // Non-zero: the engine's RPC port (a real daemon, or nothing listening) in place of the script.
    quint16 rpcPort = 0;
    bool addAnswersHash = true;
    // The "result" of every torrent-add answer; anything but "success" is a refusal.
    QString addResult = QStringLiteral("success");
    // Torrents the daemon already has: an add of one is answered as a duplicate.
    QStringList daemonHas;
    // Adds wait until the test calls web.release("/transmission/rpc").
    bool holdAdds = false;
    QList<QJsonObject> rpcRequests;
    // What torrent-get reports.
    QJsonArray torrents;

    QList<Miss> misses;
    bool missAnswer = false;
    QStringList prompts;
    int movieHunts = 0;

    CycleFixture();

    WatchlistStore::Options options();
    std::unique_ptr<WatchlistStore> make(WatchlistStore::Options options);
    std::unique_ptr<WatchlistStore> make() { return make(options()); }

    // The RPC requests of one method, in order.
    QList<QJsonObject> rpcCalls(const QString& method) const;
    QString state(const QString& name) const { return folders.state() + u'/' + name; }
};

// An enabled, subscribed series without TMDB id, never checked.
Show makeShow(const QString& name);
// The active download of one episode of the series.
ActiveDownload activeFor(const Show& show, const QString& code,
                         const QString& source = QStringLiteral("EZTV"));
// The history record of an episode's download, added on 1 March 2026.
DownloadRecord recordFor(const QString& hash, const Show& show, const QString& code,
                         const QString& title = QStringLiteral("older release"));
FeedMatch makeMatch(const Show& show, const QString& code, qint64 seeders = 12,
                    const QString& tracker = QStringLiteral("Knaben"));
// Rows of a daemon that does not take an add: down, or answering with a refusal. Columns
// "refusal" (the add's result, empty while down) and "why" (what the "Couldn’t start" line says).
void addNotTakenRows();
// Sets the fixture's daemon as the row says.
void refuseAdds(CycleFixture& f, const QString& refusal);
// The activity messages, oldest first.
QStringList messages(const WatchlistStore& store);
// The state file as written, after the store has flushed what it holds back.
QJsonDocument stateFile(WatchlistStore& store, const QString& path);
// A fresh magnet link of a made-up release.
QUrl magnetOf(const QString& title);

// One torrent as torrent-get lists it: finished and seeding unless the test says otherwise.
struct ListedTorrent {
    QString hash;
    QString folder; // its downloadDir
    QStringList files;
    QString name;
    double percentDone = 1.0;
    int status = 6;
    qint64 peers = 0;
    qint64 rate = 0;
    qint64 size = 1000;
    double uploadRatio = 0.0;

    QJsonObject json() const;
    // Writes `bytes` into each of its files under the folder first, failing the test where one
    // cannot be written: a finished download on disk.
    QJsonObject onDisk(const QByteArray& bytes = "video bytes") const;
};

// The request passed on to the daemon at `port` as it came, and its answer as the daemon gave it.
FakeResponse forwardTo(quint16 port, const FakeRequest& request);

// The six real index clients aimed at a port where nothing listens. With `knaben`, Knaben asks
// that server instead and the other five stay unreachable.
TorrentIndexList closedIndexes(const FakeWebServer* knaben = nullptr);

// The store on a real daemon that runs with the engine's credentials: the engine is only asked
// for its folders, credentials and port.
struct DaemonRig {
    CycleFixture f;
    std::unique_ptr<TestDaemon> daemon;
    std::unique_ptr<WatchlistStore> store;
    // Set before start: the store reaches the daemon through the fixture's fake server, which
    // passes each request on at once and holds the daemon's answers to adds while f.holdAdds is
    // set.
    bool throughWeb = false;

    // adjust may change the store's options before the store is built.
    bool start(QString* error, const std::function<void(WatchlistStore::Options&)>& adjust = {});
    ~DaemonRig();
};
