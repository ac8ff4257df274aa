// The tab marks of the main window: seriesAttentionCount and moviesAttentionCount together, as the
// sidebar asks them once a second, over 500 followed items (400 series, 100 films) and a history
// of 5,000 records. The aim is under 0.3 ms for the pair.
//
//   attention_counts [--benchmark_...]
//
// The history is mostly filed downloads, with a share still downloading, some of them stuck for
// days, some snoozed, some given up, and some of items no longer followed.

#include "support/bench_main.h"
#include "support/bench_store.h"

#include <QCoreApplication>

namespace {

QList<DownloadRecord> history(const QList<Show>& shows, const QList<Movie>& movies, int count) {
    QList<DownloadRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        DownloadRecord record;
        record.id = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
        if (i % 10 == 9)
            record.showID = QUuid::createUuid(); // no longer followed
        else if (i % 5 == 0)
            record.showID = movies.at((i / 5) % movies.size()).id;
        else
            record.showID = shows.at(i % shows.size()).id;
        record.episode = QStringLiteral("S01E01");
        record.addedAt = kBenchNow.addDays(-(i % 60));
        // One record in four still downloads; of those, most are stuck for a while.
        if (i % 4 == 0) {
            record.state = DownloadRecord::State::downloading;
            if (i % 8 == 0)
                record.stuckSince = kBenchNow.addDays(-(i % 7));
            if (i % 24 == 0)
                record.staleSnoozedUntil = kBenchNow.addDays(1);
            if (i % 40 == 0)
                record.staleAbandoned = true;
        } else {
            record.state = DownloadRecord::State::sorted;
        }
        records.append(record);
    }
    return records;
}

void BM_AttentionCounts(benchmark::State& state) {
    BenchStore bench;
    WatchlistStore& store = *bench;

    QList<Show> shows;
    for (int i = 0; i < 400; ++i) {
        Show show; // each with an id of its own
        show.name = QStringLiteral("Series %1").arg(i);
        shows.append(show);
    }
    QList<Movie> movies;
    for (int i = 0; i < 100; ++i) {
        Movie movie;
        movie.name = QStringLiteral("Film %1").arg(i);
        movies.append(movie);
    }
    store.setShows(shows);
    store.setMovies(movies);
    store.setHistory(history(shows, movies, 5000));
    AppSettings settings = store.settings();
    settings.staleNudgeDays = 3;
    store.setSettings(settings);

    int total = 0;
    for (auto _ : state) {
        total = store.seriesAttentionCount() + store.moviesAttentionCount();
        benchmark::DoNotOptimize(total);
    }
    if (total == 0)
        state.SkipWithError("no record needs attention: the history is not what it should be");
    state.counters["marked"] = double(total);
}
BENCHMARK(BM_AttentionCounts)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QCoreApplication>(argc, argv);
}
