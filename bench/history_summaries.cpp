// What one refresh of the series list asks the history: the sharing line and the records of every
// series, at 1,000 series over 5,000 history records (a fifth of them seeding).
//
//   history_summaries [--benchmark_...]
//
// "Steady" asks with no change in between; "AfterChange" changes one record's ratio before each
// refresh, as a poll does. Counter "per_series" is one refresh divided by the series.

#include "support/bench_main.h"
#include "support/bench_store.h"

#include <QCoreApplication>

namespace {

constexpr int seriesCount = 1000;
constexpr int recordsPerSeries = 5;

struct HeavyHistory {
    QList<QUuid> series;
    QList<DownloadRecord> records;
};

HeavyHistory heavyHistory() {
    HeavyHistory heavy;
    for (int i = 0; i < seriesCount; ++i)
        heavy.series.append(QUuid::createUuid());
    // Newest first, the series interleaved as a real history is.
    for (int n = 0; n < seriesCount * recordsPerSeries; ++n) {
        const int show = n % seriesCount;
        DownloadRecord record;
        record.id = QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0'));
        record.showID = heavy.series[show];
        record.showName = QStringLiteral("Series %1").arg(show);
        record.episode = QStringLiteral("S01E%1").arg(n / seriesCount + 1, 2, 10, QLatin1Char('0'));
        record.title = record.showName + u'.' + record.episode + QStringLiteral(".1080p.WEB");
        record.addedAt = kBenchNow.addSecs(-60 * n);
        record.state = DownloadRecord::State::sorted;
        record.isSeeding = n % 5 == 0;
        record.seedRatio = 0.01 * (n % 200);
        heavy.records.append(record);
    }
    return heavy;
}

// One list refresh's worth of reads; the sum keeps the compiler from dropping them.
qsizetype refresh(const WatchlistStore& store, const QList<QUuid>& series) {
    qsizetype seen = 0;
    for (const QUuid& id : series) {
        const std::optional<QString> sharing = store.sharingSummary(id);
        seen += sharing ? sharing->size() : 0;
        seen += store.historyRecords(id).size();
    }
    return seen;
}

void prepare(WatchlistStore& store, const HeavyHistory& heavy) {
    AppSettings settings = store.settings();
    settings.seedRatioEnabled = true;
    settings.seedRatioLimit = 2;
    store.setSettings(settings);
    store.setHistory(heavy.records);
}

void BM_ListRefreshSteady(benchmark::State& state) {
    const HeavyHistory heavy = heavyHistory();
    BenchStore bench;
    WatchlistStore& store = *bench;
    prepare(store, heavy);
    qsizetype seen = 0;
    for (auto _ : state)
        seen = refresh(store, heavy.series);
    // Every record once, and a sharing line for the fifth of the series that seed.
    if (seen <= qsizetype(seriesCount) * recordsPerSeries)
        state.SkipWithError("unexpected answers");
    state.counters["per_series"] = benchmark::Counter(
        double(state.iterations()) * seriesCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListRefreshSteady)->Unit(benchmark::kMillisecond);

void BM_ListRefreshAfterChange(benchmark::State& state) {
    const HeavyHistory heavy = heavyHistory();
    BenchStore bench;
    WatchlistStore& store = *bench;
    prepare(store, heavy);
    const QString changed = heavy.records.first().id;
    for (auto _ : state) {
        store.updateHistoryRecord(changed, [](DownloadRecord& record) { record.seedRatio += 0.001; });
        benchmark::DoNotOptimize(refresh(store, heavy.series));
    }
    state.counters["per_series"] = benchmark::Counter(
        double(state.iterations()) * seriesCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListRefreshAfterChange)->Unit(benchmark::kMillisecond);

// The series list in the order of the latest download, which reads every filed record's date.
void BM_SeriesSectionsByLatestDownload(benchmark::State& state) {
    const HeavyHistory heavy = heavyHistory();
    BenchStore bench;
    WatchlistStore& store = *bench;
    prepare(store, heavy);
    QList<Show> shows;
    for (int i = 0; i < seriesCount; ++i) {
        Show show;
        show.id = heavy.series[i];
        show.name = QStringLiteral("Series %1").arg(i);
        shows.append(show);
    }
    store.setShows(shows);
    AppSettings settings = store.settings();
    settings.seriesSort = SeriesSort::latestDownload;
    store.setSettings(settings);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.seriesSections());
}
BENCHMARK(BM_SeriesSectionsByLatestDownload)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QCoreApplication>(argc, argv);
}
