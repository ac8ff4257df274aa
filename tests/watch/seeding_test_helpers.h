/*
 * Backs a WatchlistStore with a scripted RPC server and lets tests check what the store sent and
 * saved. The constructor installs the RPC handler before it builds the store, and the handler
 * reads the fixture's fields anew for each request, so a test can change the daemon's answers at
 * any time. Requests are read back from the server's log, while the history is read from disk
 * after a flush. Two free functions build matching history records.
 */
#pragma once

#include "support/fake_web_server.h"
#include "support/test_clock.h"
#include "support/test_folders.h"
#include "watch/watchlist_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <chrono>
#include <memory>

// A store in temporary folders whose daemon RPC is a scripted fake: "torrent-get" answers with
// the torrents the test sets, every other method with success. Timers and start-up tasks are
// kept quiet.
struct SeedingFixture {
    static constexpr const char* rpcPath = "/transmission/rpc";

    TestFolders folders;
    FakeWebServer rpc;
    TestClock clock;
    QJsonArray torrents; // what torrent-get reports
    // Anything but 200 makes torrent-get fail with that HTTP status; other methods still succeed.
    int getStatus = 200;
    // Declared last and so destroyed first, while the server, clock and folders it uses still
    // exist.
    std::unique_ptr<WatchlistStore> store;

    // sources: the indexes a search asks; none by default.
    explicit SeedingFixture(TorrentIndexList sources = {}) {
        // Captures the fixture itself, not copies of its fields, so the fixture must stay at the
        // same address.
        rpc.on("POST", QString::fromLatin1(rpcPath), [this](const FakeRequest& request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            QJsonObject arguments;
            if (body.value(QLatin1String("method")).toString() == QLatin1String("torrent-get")) {
                if (getStatus != 200)
                    return FakeResponse::withStatus(getStatus);
                arguments.insert(QStringLiteral("torrents"), torrents);
            }
            const QJsonObject answer{{QStringLiteral("arguments"), arguments},
                                     {QStringLiteral("result"), QStringLiteral("success")}};
            return FakeResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        });
        WatchlistStore::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.root();
        o.clock = clock.clock();
        o.sources = std::move(sources);
        o.tmdbBase = rpc.url(QStringLiteral("/3")).toString();
        o.tvmazeBase = rpc.url(QStringLiteral("")).toString();
        // The store gets no engine below, so the fake's port is given to it here.
        o.rpc.port = rpc.port();
        o.rpc.timeout = std::chrono::milliseconds(2000);
        o.pollInterval = std::chrono::hours(1);
        o.countdownInterval = std::chrono::hours(1);
        o.operations.pollDownloads = [] {
            return noOp();
        };
        o.operations.removeLeftoverTorrents = [](int) {
            return noOp();
        };
        o.operations.refreshAirInfoNow = [] {
            return noOp();
        };
        o.operations.refreshCalendar = [](bool) {
        };
        store = std::make_unique<WatchlistStore>(nullptr, std::move(o));
    }

    static QCoro::Task<> noOp() { co_return; }

    // Starts from the current settings, so everything except the two seeding values is kept.
    void setSeeding(bool enabled, double limit) {
        AppSettings settings = store->settings();
        settings.seedRatioEnabled = enabled;
        settings.seedRatioLimit = limit;
        store->setSettings(settings);
    }

    // Appends without looking for an earlier entry: reporting a hash twice lists it twice. Clear
    // `torrents` first to change a ratio.
    void report(const QString& hash, double ratio) {
        torrents.append(
            QJsonObject{{QStringLiteral("hashString"), hash}, {QStringLiteral("uploadRatio"), ratio}});
    }

    // The RPC requests of one method, oldest first.
    QList<QJsonObject> requests(const QString& method) const {
        // A request without arguments still adds an empty object, so the list's length equals the
        // number of requests.
        QList<QJsonObject> out;
        for (const FakeRequest& request : rpc.requests()) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (body.value(QLatin1String("method")).toString() == method)
                out.append(body.value(QLatin1String("arguments")).toObject());
        }
        return out;
    }

    // "hash" or "hash+data" per torrent-remove request, in the order sent.
    QStringList removals() const {
        QStringList out;
        for (const QJsonObject& arguments : requests(QStringLiteral("torrent-remove"))) {
            // Only the first id is read. A request for "abc" with delete-local-data true becomes
            // "abc+data".
            QString text = arguments.value(QLatin1String("ids")).toArray().at(0).toString();
            if (arguments.value(QLatin1String("delete-local-data")).toBool())
                text += QStringLiteral("+data");
            out.append(text);
        }
        return out;
    }

    // Waits until no removal is in flight and the fake has seen them all.
    void settleRemovals(const QStringList& hashes) {
        // On a timeout the macro fails the test and returns from this function only; the caller's
        // next lines still run.
        for (const QString& hash : hashes)
            QTRY_VERIFY_WITH_TIMEOUT(!store->isRemovalInFlight(hash), 5000);
        // A stray request would have had time to arrive.
        QTest::qWait(50);
    }

    // The history as written to disk, after pending writes have landed; none when never written.
    std::optional<QList<DownloadRecord>> historyOnDisk() const {
        // The store may hold writes back, so without the flush the file could be older than its
        // memory.
        store->flushStateFiles();
        QFile file(folders.state() + QStringLiteral("/history.json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QList<DownloadRecord> records;
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
            // One entry that cannot be parsed empties the whole result, which stays distinct from
            // the nullopt of a file that cannot be opened.
            auto record = DownloadRecord::fromJson(value);
            if (!record)
                return QList<DownloadRecord>{};
            records.append(*record);
        }
        return records;
    }

    // Activity messages, newest first.
    QStringList activityMessages() const {
        QStringList out;
        for (const ActivityEntry& entry : store->activity())
            out.append(entry.message);
        return out;
    }
};

// The title is joined from name and episode: "Show" and "S01E02" give "Show.S01E02.1080p". The
// fixed UTC date keeps records the same on every run.
inline DownloadRecord makeRecord(const QString& id, const QUuid& item, const QString& name,
                                 const QString& episode,
                                 DownloadRecord::State state = DownloadRecord::State::sorted) {
    DownloadRecord r;
    r.id = id;
    r.showID = item;
    r.showName = name;
    r.episode = episode;
    r.title = name + QStringLiteral(".") + episode + QStringLiteral(".1080p");
    r.addedAt = QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC);
    r.state = state;
    return r;
}

// The state stays sorted; seeding is marked by the separate flag, with `ratio` stored as the
// record's seedRatio.
inline DownloadRecord seedingRecord(const QString& id, const QUuid& item, const QString& name,
                                    const QString& episode, double ratio = 0) {
    DownloadRecord r = makeRecord(id, item, name, episode);
    r.isSeeding = true;
    r.seedRatio = ratio;
    return r;
}
