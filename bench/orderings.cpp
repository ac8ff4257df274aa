// Sorting the series list by name: 1,000 series with mixed "The" prefixes, numbers and cases,
// shuffled afresh before every sort. The aim is well under 2 ms per sort.
//
//   orderings [--benchmark_...]

#include "watch/watchlist_store.h"

#include <QLocale>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

QList<Show> manySeries(int count) {
    static const char* const words[] = {"Lantern", "Anchor", "Bridges", "Chapter", "Harbour", "Éclair", "Echo", "zed"};
    QList<Show> shows;
    for (int i = 0; i < count; ++i) {
        Show show;
        const QString word = QString::fromUtf8(words[i % 8]);
        show.name = (i % 3 == 0 ? QStringLiteral("The ") : QString()) + word + u' ' + QString::number(i / 8);
        shows.append(show);
    }
    return shows;
}

void sortByName(benchmark::State& state) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QList<Show> source = manySeries(int(state.range(0)));
    std::mt19937 random(7);
    for (auto _ : state) {
        state.PauseTiming();
        QList<Show> shows = source;
        std::shuffle(shows.begin(), shows.end(), random);
        state.ResumeTiming();
        const QList<qsizetype> order = WatchlistStore::nameOrder(shows);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(sortByName)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
