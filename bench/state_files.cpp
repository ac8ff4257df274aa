// Loading and saving the state files at full size: a history of 5,000 records and an activity log
// of 500 entries. Every history change rewrites the whole file. The writes themselves run on the
// store's writer thread: BM_SaveHistory and its kin measure a save with its wait for the disk
// (target: under 20 ms); BM_SaveHistoryMainThread the part of one save that the main thread
// does, the save call and its turn's hand-over to the writer (target: at most 2 ms).
#include "watch/watchlist_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <time.h>

namespace {

QList<DownloadRecord> makeHistory(int count) {
    QList<DownloadRecord> history;
    history.reserve(count);
    for (int i = 0; i < count; ++i) {
        DownloadRecord r;
        r.id = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
        r.showID = QUuid::createUuid();
        r.showName = QStringLiteral("Some Series Name %1").arg(i % 200);
        r.year = QStringLiteral("2019");
        r.episode = QStringLiteral("S%1E%2").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 24, 2, 10, QLatin1Char('0'));
        r.title = QStringLiteral("Some.Series.Name.%1.1080p.WEB-DL.DDP5.1.H.264-GROUP").arg(r.episode);
        r.addedAt = QDateTime::currentDateTimeUtc().addSecs(-i * 3600);
        r.state = i % 7 == 0 ? DownloadRecord::State::error : DownloadRecord::State::sorted;
        r.progress = 1.0;
        r.detail = QStringLiteral("Series/Some Series Name/Season_%1").arg(1 + i % 12, 2, 10, QLatin1Char('0'));
        r.peers = i % 13;
        r.seedsSeen = i % 40;
        r.isSeeding = i < 3;
        r.seedRatio = 0.5;
        history.append(r);
    }
    return history;
}

struct Setup {
    QTemporaryDir dir;
    WatchlistStore::Options options() const {
        WatchlistStore::Options o;
        o.stateFolder = dir.path() + QStringLiteral("/state");
        o.defaultRootFolder = dir.path() + QStringLiteral("/root");
        o.sources = TorrentIndexList{};
        o.tmdbBase = QStringLiteral("http://127.0.0.1:9/3");
        o.tvmazeBase = QStringLiteral("http://127.0.0.1:9");
        o.countdownInterval = std::chrono::hours(1);
        return o;
    }
};

void fill(WatchlistStore& store) {
    store.setHistory(makeHistory(5000));
    store.saveHistory();
    for (int i = 0; i < 500; ++i)
        store.log(QStringLiteral("Started downloading Some Series Name S01E%1 — 1080p from Knaben").arg(i),
                  ActivityEntry::Kind::downloaded);
}

void BM_SaveHistory(benchmark::State& state) {
    Setup setup;
    WatchlistStore store(nullptr, setup.options());
    fill(store);
    for (auto _ : state) {
        store.saveHistory();
        store.flushStateFiles();
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_SaveHistory)->Unit(benchmark::kMillisecond);

// The usual case: one record changed (a download's progress, a filing) and the file is rewritten.
void BM_SaveHistoryAfterOneChange(benchmark::State& state) {
    Setup setup;
    WatchlistStore store(nullptr, setup.options());
    fill(store);
    int n = 0;
    for (auto _ : state) {
        QList<DownloadRecord> history = store.history();
        history[n % 50].progress = (n % 100) / 100.0;
        history[n % 50].peers = n;
        store.setHistory(std::move(history));
        store.saveHistory();
        store.flushStateFiles();
        ++n;
    }
}
BENCHMARK(BM_SaveHistoryAfterOneChange)->Unit(benchmark::kMillisecond);


double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// One record changed, then the main thread's share of its save: the call, and the turn's pass
// that hands the list to the writer. The write itself is waited for outside the measured time.
void BM_SaveHistoryMainThread(benchmark::State& state) {
    Setup setup;
    WatchlistStore store(nullptr, setup.options());
    fill(store);
    store.flushStateFiles();
    int n = 0;
    double cpuMs = 0;
    double longestMs = 0;
    for (auto _ : state) {
        QList<DownloadRecord> history = store.history();
        history[n % 50].progress = (n % 100) / 100.0;
        store.setHistory(std::move(history));
        ++n;

        QElapsedTimer wall;
        const double cpuBefore = threadCpuMs();
        wall.start();
        store.saveHistory();
        QCoreApplication::sendPostedEvents(&store, QEvent::MetaCall);
        const double ms = double(wall.nsecsElapsed()) / 1e6;
        cpuMs += threadCpuMs() - cpuBefore;
        longestMs = std::max(longestMs, ms);
        state.SetIterationTime(ms / 1000.0);

        store.flushStateFiles();
    }
    state.counters["main_thread_cpu_ms"] = cpuMs / double(state.iterations());
    state.counters["longest_ms"] = longestMs;
}
BENCHMARK(BM_SaveHistoryMainThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

void BM_SaveActivity(benchmark::State& state) {
    Setup setup;
    WatchlistStore store(nullptr, setup.options());
    fill(store);
    for (auto _ : state) {
        store.saveActivity();
        store.flushStateFiles();
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_SaveActivity)->Unit(benchmark::kMillisecond);

// A whole start-up load: six files, 5,000 history records and 500 activity lines among them.
void BM_LoadState(benchmark::State& state) {
    Setup setup;
    {
        WatchlistStore store(nullptr, setup.options());
        fill(store);
    }
    for (auto _ : state) {
        WatchlistStore store(nullptr, setup.options());
        if (store.history().size() != 5000 || store.activity().size() != 500)
            state.SkipWithError("the state files did not load");
        benchmark::DoNotOptimize(store.history().size());
    }
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
