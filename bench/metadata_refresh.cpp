// The stale morning start: a store with N followed series whose air information is seven hours old
// is built, as the program builds it at launch (its own air-information refresh and calendar
// rebuild), against one fake TMDB and TVmaze on loopback that notes when each request arrives.
// Every tenth series has an episode beyond TMDB's seasons, so its season-layout check asks for
// TMDB's seasons, its episode groups and TVmaze. Three seconds (of the pace's time) into the start,
// the timed sweep begins, as it does after a launch. The third argument is the share of the series
// (in percent) that TMDB no longer knows: every request about them answers 404.
//
//   metadata_refresh [--benchmark_...]
//
// Scaled time: the second argument S runs the services' pace S times faster (TMDB 40 per 1/S s,
// TVmaze 20 per 10/S s, and a 429's second lasts 1/S s), and the fake answers in 5/S ms... 50/S ms.
// The peaks are read from the fake's log over the same scaled windows, so they are what the real
// services would see; the refresh's time at the real pace is about S times the time measured.
//
// Counters:
//   tmdb_peak_per_second  the most TMDB requests that arrived within any (scaled) second; target <= 40
//   tvmaze_peak_per_10s   the most TVmaze requests within any (scaled) ten seconds; target <= 20
//   refresh_s             wall time from the store's construction until every series has its new
//                         schedule (the benchmark's own time goes on until the calendar is built)
//   refresh_s_real_pace   refresh_s times S
//   tmdb_requests, tvmaze_requests  all requests of the start
//   calendar_requests     requests made after the refresh's last series was done (the calendar
//                         reads what the refresh kept: target 0)
//   sweep_first_search_ms from the sweep's start to the first index request (scaled back to real
//                         time); it does not wait for the refresh
//   tmdb_repeats          TMDB requests within the first ten minutes (of the real pace) for an
//                         address already asked: a series that failed is asked again by the next
//                         asker (the calendar, the sweep's refresh); target 0

#include "search/feed_checker.h"
#include "support/bench_main.h"
#include "support/bench_store.h"
#include "support/loopback_service.h"
#include "support/morning_start.h"
#include "support/turn_until.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using morning::firstTMDBID;

// Whether series i of the list is one that TMDB no longer knows: `percent` of them, spread evenly.
bool isMissing(qint64 i, int percent) {
    return i >= 0 && (i * percent) / 100 != ((i + 1) * percent) / 100;
}

// TMDB under "/3", TVmaze beside it, on a thread of its own; notes each request's arrival.
class CountingServices {
public:
    explicit CountingServices(int answerMs, int missingPercent = 0)
        : m_missingPercent(missingPercent), m_service(answerMs, [this](const QByteArray& target) {
              {
                  QMutexLocker lock(&m_mutex);
                  const qint64 at = steadyMs();
                  if (target.startsWith("/3/")) {
                      m_tmdb.append(at);
                      m_tmdbPaths.append(target.left(target.indexOf('?')));
                  } else {
                      m_tvmaze.append(at);
                  }
              }
              return replyTo(target);
          }) {}
    quint16 port() const { return m_service.port(); }

    QList<qint64> arrivals(bool tmdb) const {
        QMutexLocker lock(&m_mutex);
        return tmdb ? m_tmdb : m_tvmaze;
    }

    // The TMDB requests that arrived before `untilMs` for an address asked before.
    int tmdbRepeats(qint64 untilMs) const {
        QMutexLocker lock(&m_mutex);
        QSet<QByteArray> asked;
        int repeats = 0;
        for (qsizetype i = 0; i < m_tmdb.size() && m_tmdb[i] < untilMs; ++i) {
            if (asked.contains(m_tmdbPaths[i]))
                ++repeats;
            else
                asked.insert(m_tmdbPaths[i]);
        }
        return repeats;
    }

    // The most arrivals within any span of `windowMs`.
    static int peak(QList<qint64> times, qint64 windowMs) {
        std::sort(times.begin(), times.end());
        int best = 0;
        qsizetype first = 0;
        for (qsizetype last = 0; last < times.size(); ++last) {
            while (times[last] - times[first] >= windowMs)
                ++first;
            best = std::max(best, int(last - first + 1));
        }
        return best;
    }

private:
    QByteArray replyTo(const QByteArray& target) const {
        // A target without a query is all path (left(-1) would give nothing).
        const qsizetype query = target.indexOf('?');
        const QByteArray path = query < 0 ? target : target.left(query);
        const QList<QByteArray> parts = path.split('/');
        QByteArray body = "{}";
        QByteArray status = "404 Not Found";
        if (parts.size() >= 4 && parts[1] == "3" && parts[2] == "tv" &&
            isMissing(parts[3].toLongLong() - firstTMDBID, m_missingPercent)) {
            body = "{\"success\":false,\"status_code\":34}";
        } else if (parts.size() == 4 && parts[2] == "tv") {
            // "", "3", "tv", id
            status = "200 OK";
            body = morning::seriesBody(parts[3], morning::appendedSeasons(target));
        } else if (parts.size() == 6 && parts[2] == "tv" && parts[4] == "season") {
            status = "200 OK";
            body = morning::seasonEpisodesBody(parts[5].toInt());
        } else if (parts.size() == 5 && parts[2] == "tv" && parts[4] == "episode_groups") {
            status = "200 OK";
            body = "{\"results\":[]}";
        } else if (path == "/lookup/shows") {
            // As TVmaze does: the lookup sends the client on to the show.
            return "HTTP/1.1 301 Moved Permanently\r\nLocation: /shows/77\r\nContent-Length: 0\r\n\r\n";
        } else if (path == "/shows/77") {
            status = "200 OK";
            body = "{\"id\":77}";
        } else if (path == "/shows/77/episodes") {
            // TVmaze numbers as TMDB does: it proposes nothing.
            status = "200 OK";
            body = morning::tvmazeEpisodesBody();
        }
        return LoopbackService::jsonReply(status, body);
    }

    const int m_missingPercent;
    mutable QMutex m_mutex;
    QList<qint64> m_tmdb;
    QList<QByteArray> m_tmdbPaths;
    QList<qint64> m_tvmaze;
    // Last, so that it stops answering before the lists go.
    LoopbackService m_service;
};

// An index that answers nothing and notes when it was first asked.
class NotingIndex : public TorrentIndex {
public:
    QString name() const override { return QStringLiteral("Knaben"); }
    QCoro::Task<QList<RawHit>> search(TorrentQuery) override {
        if (firstAskedMs < 0)
            firstAskedMs = steadyMs();
        co_return QList<RawHit>{};
    }
    qint64 firstAskedMs = -1;
};

void BM_MorningRefresh(benchmark::State& state) {
    const int count = int(state.range(0));
    const int scale = int(state.range(1));
    const int missing = int(state.range(2));
    for (auto _ : state) {
        CountingServices services(std::max(1, 20 / scale), missing);
        auto index = std::make_shared<NotingIndex>();
        const qint64 started = steadyMs();
        BenchStore holder([&](WatchlistStore::Options& options) {
            morning::useMorningStart(options, services.port(), scale, morning::staleShowsFile(count));
            options.sources = TorrentIndexList{index};
            // The launch's own timed sweep too.
            options.operations.startCheckCycle = nullptr;
        });
        WatchlistStore& store = *holder;

        // The series that TMDB no longer knows never get a new schedule.
        auto refreshed = [&] {
            for (const Show& show : store.shows())
                if (show.airInfoRefreshedAt != kBenchNow && !isMissing(*show.tmdbID - firstTMDBID, missing))
                    return false;
            return true;
        };
        // The timed sweep three (scaled) seconds in.
        turnUntil([] { return false; }, 3000 / scale);
        const qint64 sweepStarted = steadyMs();
        store.startCheckCycle(false);
        const bool searched = turnUntil([&] { return index->firstAskedMs >= 0; }, 600000);
        const bool done = turnUntil(refreshed, 900000);
        const qint64 refreshEnd = steadyMs();
        const qsizetype tmdbAtEnd = services.arrivals(true).size();
        const qsizetype tvmazeAtEnd = services.arrivals(false).size();
        const bool calendar = turnUntil([&] { return !store.isCalendarLoading(); }, 600000);
        const qint64 finished = steadyMs();
        // Whatever is still to come of the calendar comes now.
        turnUntil([] { return false; }, 2000 / scale);
        state.SetIterationTime(double(finished - started) / 1000.0);

        const QList<qint64> tmdb = services.arrivals(true);
        const QList<qint64> tvmaze = services.arrivals(false);
        state.counters["tmdb_peak_per_second"] = CountingServices::peak(tmdb, 1000 / scale);
        state.counters["tvmaze_peak_per_10s"] = CountingServices::peak(tvmaze, 10000 / scale);
        state.counters["refresh_s"] = double(refreshEnd - started) / 1000.0;
        state.counters["refresh_s_real_pace"] = double(refreshEnd - started) / 1000.0 * scale;
        state.counters["tmdb_requests"] = double(tmdb.size());
        state.counters["tvmaze_requests"] = double(tvmaze.size());
        state.counters["calendar_requests"] = double(tmdb.size() - tmdbAtEnd + tvmaze.size() - tvmazeAtEnd);
        state.counters["sweep_first_search_ms"] =
            searched ? double(index->firstAskedMs - sweepStarted) * scale : -1.0;
        state.counters["tmdb_repeats"] = services.tmdbRepeats(started + 600000 / scale);
        if (!done || !calendar)
            state.SkipWithError("the refresh or the calendar did not finish");
    }
}
// 1,000 series at five times the pace, and 100 at the real pace to check that the scaling holds;
// 1,000 of which 10 % answer 404.
BENCHMARK(BM_MorningRefresh)
    ->ArgNames({"series", "scale", "missing_pct"})
    ->Args({1000, 5, 0})
    ->Args({100, 1, 0})
    ->Args({1000, 5, 10})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QCoreApplication>(argc, argv);
}
