#pragma once

#include "watch/watchlist_store.h"

#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <memory>

// The "now" of the benchmarks that fix the clock.
inline const QDateTime kBenchNow(QDate(2026, 3, 14), QTime(18, 30), QTimeZone::utc());

// A store without an engine over a temporary folder: its clock stands at kBenchNow, it knows no
// torrent index, the web services are a closed loopback port, its timers are an hour apart and
// its start-up tasks do nothing. adjust changes the options before the store is made.
class BenchStore {
public:
    explicit BenchStore(const std::function<void(WatchlistStore::Options&)>& adjust = {}) {
        QDir(m_dir.path()).mkpath(QStringLiteral("state"));
        WatchlistStore::Options options;
        options.stateFolder = m_dir.path() + QStringLiteral("/state");
        options.defaultRootFolder = m_dir.path() + QStringLiteral("/root");
        options.clock = [] { return kBenchNow; };
        options.sources = TorrentIndexList{};
        options.tmdbBase = QStringLiteral("http://127.0.0.1:9/3");
        options.tvmazeBase = QStringLiteral("http://127.0.0.1:9");
        options.countdownInterval = std::chrono::hours(1);
        options.pollInterval = std::chrono::hours(1);
        options.operations.countdownTick = [] {};
        options.operations.pollDownloads = [] { return nothing(); };
        options.operations.removeLeftoverTorrents = [](int) { return nothing(); };
        options.operations.pauseEngine = [](int, bool) { return nothing(); };
        options.operations.refreshAirInfoNow = [] { return nothing(); };
        options.operations.refreshCalendar = [](bool) {};
        options.operations.startCheckCycle = [](bool) {};
        if (adjust)
            adjust(options);
        m_store = std::make_unique<WatchlistStore>(nullptr, std::move(options));
    }

    WatchlistStore& operator*() const { return *m_store; }
    WatchlistStore* operator->() const { return m_store.get(); }

private:
    static QCoro::Task<> nothing() { co_return; }

    QTemporaryDir m_dir;
    std::unique_ptr<WatchlistStore> m_store;
};
