// The morning start as the calendar sees it: a store with N followed series whose air information
// is seven hours old is built as the program builds it at launch (its own air-information refresh
// and calendar rebuild) against one fake TMDB and TVmaze on loopback. About one series in nine
// has start-with-latest off, so the refresh skips it and the calendar asks for it itself; every
// tenth has an episode beyond TMDB's seasons, so its season-layout check asks TMDB's seasons, its
// episode groups and TVmaze too.
//
//   calendar_start [--benchmark_...]
//
// Scaled time: the second argument S runs the services' pace S times faster (TMDB 40 per 1/S s,
// TVmaze 20 per 10/S s); the fake answers in 20/S ms. The third argument says whether the run
// waits for the whole calendar or stops at its first events.
//
// Counters:
//   calendar_first_events_ms  from the store's construction to the first events the calendar
//                             holds, scaled back to the real pace; target: at 1,000 series at most
//                             twice that at one
//   loading_at_first_events   1 when the store still said it was loading as they came
//   calendar_loaded_s         from the construction until the calendar is whole (the store no
//                             longer loading), scaled back to the real pace; -1 when not waited for
//   calendar_events           the events the whole calendar holds

#include "support/bench_main.h"
#include "support/bench_store.h"
#include "support/loopback_service.h"
#include "support/morning_start.h"
#include "support/turn_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

QByteArray replyTo(const QByteArray& target) {
    return morning::serviceReply(target);
}

QByteArray showsFile(int count) {
    // The refresh skips these; one series alone is subscribed.
    return morning::staleShowsFile(count, [](Show& show, int i) { show.startWithLatest = i % 9 != 8; });
}

void BM_CalendarFirstEvents(benchmark::State& state) {
    const int count = int(state.range(0));
    const int scale = int(state.range(1));
    const bool whole = state.range(2) != 0;
    for (auto _ : state) {
        LoopbackService services(std::max(1, 20 / scale), replyTo);
        QElapsedTimer clock;
        clock.start();
        BenchStore holder([&](WatchlistStore::Options& options) {
            morning::useMorningStart(options, services.port(), scale, showsFile(count));
        });
        WatchlistStore& store = *holder;
        bool loadingAtFirst = false;
        const bool first = turnUntil(
            [&] {
                loadingAtFirst = store.isCalendarLoading();
                return !store.calendarEvents().isEmpty();
            },
            600000);
        const qint64 firstMs = clock.elapsed();
        bool loaded = true;
        qint64 loadedMs = -1;
        if (whole) {
            loaded = turnUntil([&] { return !store.isCalendarLoading(); }, 900000);
            loadedMs = clock.elapsed();
        }
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        state.counters["calendar_first_events_ms"] = double(firstMs) * scale;
        state.counters["loading_at_first_events"] = loadingAtFirst ? 1 : 0;
        state.counters["calendar_loaded_s"] = whole ? double(loadedMs) / 1000.0 * scale : -1.0;
        state.counters["calendar_events"] = double(store.calendarEvents().size());
        if (!first || !loaded)
            state.SkipWithError("the calendar did not fill");
    }
}
// One series and 1,000 at the real pace to their first events; 1,000 at five times the pace to
// the whole calendar.
BENCHMARK(BM_CalendarFirstEvents)
    ->ArgNames({"series", "scale", "whole"})
    ->Args({1, 1, 1})
    ->Args({1000, 1, 0})
    ->Args({1000, 5, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QCoreApplication>(argc, argv);
}
