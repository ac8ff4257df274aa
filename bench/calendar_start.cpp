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

#include "model/show.h"
#include "support/bench_main.h"
#include "support/bench_store.h"
#include "support/loopback_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

QByteArray seasonEpisodes(int season) {
    QByteArray list;
    for (int e = 1; e <= 10; ++e) {
        if (e > 1)
            list += ',';
        // Weekly, season 2 from January 2026 on: the week of kBenchNow has episodes.
        const QDate date = QDate(2025, 9, 1).addDays((season - 1) * 140 + (e - 1) * 7);
        list += "{\"episode_number\":" + QByteArray::number(e) + ",\"name\":\"Chapter " + QByteArray::number(e) +
                "\",\"air_date\":\"" + date.toString(Qt::ISODate).toLatin1() + "\"}";
    }
    return "{\"episodes\":[" + list + "]}";
}

QByteArray replyTo(const QByteArray& target) {
    const QByteArray path = target.left(target.indexOf('?'));
    const QList<QByteArray> parts = path.split('/');
    if (parts.size() == 4 && parts[2] == "tv")
        return LoopbackService::jsonReply(
            "200 OK", "{\"id\":" + parts[3] +
                          ",\"name\":\"Series\",\"status\":\"Returning Series\",\"origin_country\":[\"US\"],"
                          "\"next_episode_to_air\":{\"season_number\":2,\"episode_number\":8,\"air_date\":\"2026-03-20\"},"
                          "\"last_episode_to_air\":{\"season_number\":2,\"episode_number\":7,\"air_date\":\"2026-03-13\"},"
                          "\"seasons\":[{\"season_number\":1,\"episode_count\":10},{\"season_number\":2,\"episode_count\":10}]}");
    if (parts.size() == 6 && parts[2] == "tv" && parts[4] == "season")
        return LoopbackService::jsonReply("200 OK", seasonEpisodes(parts[5].toInt()));
    if (parts.size() == 5 && parts[2] == "tv" && parts[4] == "episode_groups")
        return LoopbackService::jsonReply("200 OK", "{\"results\":[]}");
    if (path == "/lookup/shows")
        return LoopbackService::jsonReply("200 OK", "{\"id\":77}");
    if (path == "/shows/77/episodes") {
        // TVmaze numbers as TMDB does: it proposes nothing.
        QByteArray list;
        for (int s = 1; s <= 2; ++s)
            for (int e = 1; e <= 10; ++e)
                list += QByteArray(list.isEmpty() ? "" : ",") + "{\"season\":" + QByteArray::number(s) +
                        ",\"number\":" + QByteArray::number(e) + "}";
        return LoopbackService::jsonReply("200 OK", "[" + list + "]");
    }
    return LoopbackService::jsonReply("404 Not Found", "{}");
}

QByteArray showsFile(int count) {
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        Show show;
        show.name = QStringLiteral("Followed Series %1").arg(i + 1);
        show.tmdbID = 300000 + i;
        show.imdbID = QStringLiteral("tt%1").arg(3000000 + i);
        show.monitorAnchor = QStringLiteral("S02E06");
        show.downloadedEpisodes = {QStringLiteral("S02E05"), QStringLiteral("S02E06")};
        if (i % 10 == 0)
            show.downloadedEpisodes.append(QStringLiteral("S03E01"));
        // The refresh skips these; one series alone is subscribed.
        show.startWithLatest = i % 9 != 8;
        show.airInfoRefreshedAt = kBenchNow.addSecs(-7 * 3600);
        show.nextAirDate = kBenchNow.addDays(-1);
        array.append(show.toJson());
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

template <class Done>
bool turnUntil(Done done, qint64 timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void BM_CalendarFirstEvents(benchmark::State& state) {
    const int count = int(state.range(0));
    const int scale = int(state.range(1));
    const bool whole = state.range(2) != 0;
    using std::chrono::milliseconds;
    for (auto _ : state) {
        LoopbackService services(std::max(1, 20 / scale), replyTo);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(services.port());
        QElapsedTimer clock;
        clock.start();
        BenchStore holder([&](WatchlistStore::Options& options) {
            writeFile(options.stateFolder + QStringLiteral("/settings.json"),
                      R"({"tmdbAPIKey":"bench-key","seedMigratedV1":true})");
            writeFile(options.stateFolder + QStringLiteral("/shows.json"), showsFile(count));
            options.tmdbBase = base + QStringLiteral("/3");
            options.tvmazeBase = base;
            options.tmdbPace = RequestPace::Limits{40, milliseconds(1000 / scale), milliseconds(1000 / scale)};
            options.tvmazePace = RequestPace::Limits{20, milliseconds(10000 / scale), milliseconds(1000 / scale)};
            // The launch's own refresh and calendar.
            options.operations.refreshAirInfoNow = nullptr;
            options.operations.refreshCalendar = nullptr;
            options.operations.huntMovies = [] {};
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
