// The week panel open while the calendar loads: the store publishes the calendar every quarter
// second, and each publish reaches the panel's agenda.
//
//   agenda_panel [--benchmark_...]
//
// BM_AgendaPublish: one publish into an open panel whose week holds 112 events (of the 10,000 that
// 1,000 series give the store), where one series' episode changed; the layout and paint it causes
// are counted.
//   agenda_publish_ms   the publish, its layout and its paint; target: at most 2 ms
//
// BM_MorningStartWithPanel: the morning start of calendar_start (1,000 stale series, one in ten
// with a season-layout check, the services' pace `scale` times faster) until the calendar is
// whole, once with the panel closed and once open; one series in nine has an episode this week,
// so the week holds about 110.
//   window_thread_cpu_closed_s, window_thread_cpu_open_s   CPU of the window's thread
//   process_cpu_closed_s, process_cpu_open_s               CPU of the whole process
//   panel_cpu_ratio      window_thread_cpu_open_s / window_thread_cpu_closed_s; target: at most 1.2
//   publishes            the calendar's publishes the open panel took
//   longest_publish_ms   the longest one, on the window's thread
//   week_events          the events the open panel shows at the end

#include "app/agenda_panel.h"
#include "support/bench_main.h"
#include "support/bench_store.h"
#include "support/loopback_service.h"
#include "support/morning_start.h"
#include "support/turn_until.h"
#include "views/calendar/agenda_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <memory>

namespace {

AgendaPanel* openPanel(WatchlistStore& store) {
    auto* view = new AgendaView(store, {}, QColor::fromRgbF(0.45f, 0.85f, 0.55f), QColor::fromRgbF(0.55f, 0.35f, 1.0f),
                                QColor::fromRgbF(0.9f, 0.6f, 0.3f), 6, 8, 12, 10, 6);
    auto* panel = new AgendaPanel(view);
    if (QScreen* screen = panel->screen())
        panel->move(300, screen->availableGeometry().top());
    panel->show();
    QCoreApplication::processEvents();
    return panel;
}

// Series with ten weekly episodes each; one in nine has its seventh in the week of kBenchNow, the
// others' seasons ended before it. Series 9's episode of the week is `code`.
QList<CalEvent> heavyCalendar(const QList<QUuid>& ids, const QString& code) {
    QList<CalEvent> events;
    const QDate today = kBenchNow.toLocalTime().date();
    for (int s = 0; s < ids.size(); ++s) {
        const int weeksBack = s % 9 == 0 ? 6 : 12;
        for (int e = 0; e < 10; ++e) {
            CalEvent event;
            event.showID = ids[s];
            event.showName = QStringLiteral("Followed Series %1").arg(s + 1);
            event.code = s == 9 && e == 6 ? code : QString::asprintf("S02E%02d", e + 1);
            event.date = today.addDays(s % 7 + 7 * (e - weeksBack)).startOfDay(Qt::LocalTime);
            event.state = e < 6 ? EpisodeState::gotIt : EpisodeState::upcoming;
            events.append(event);
        }
    }
    return events;
}

void BM_AgendaPublish(benchmark::State& state) {
    BenchStore bench;
    QList<QUuid> ids;
    for (int s = 0; s < 1000; ++s)
        ids.append(QUuid::createUuid());
    // Each publish is a new list, as the store's rebuild makes it.
    const QList<CalEvent> before = heavyCalendar(ids, QStringLiteral("S02E07"));
    const QList<CalEvent> after = heavyCalendar(ids, QStringLiteral("S02E08"));
    bench->setCalendarEvents(before);
    std::unique_ptr<AgendaPanel> panel(openPanel(*bench));
    QElapsedTimer clock;
    qint64 total = 0;
    bool flip = false;
    for (auto _ : state) {
        QList<CalEvent> next = flip ? before : after;
        flip = !flip;
        clock.start();
        bench->setCalendarEvents(std::move(next));
        // Its layout and paint.
        QCoreApplication::processEvents();
        total += clock.nsecsElapsed();
    }
    const auto* view = static_cast<AgendaView*>(panel->view());
    qsizetype week = 0;
    for (const QDate& day : view->days())
        week += view->events(day).size();
    state.counters["agenda_publish_ms"] = double(total) / 1e6 / double(std::max<qint64>(1, state.iterations()));
    state.counters["week_events"] = double(week);
}
BENCHMARK(BM_AgendaPublish)->Unit(benchmark::kMillisecond);

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// As calendar_start's services, but only one series in nine airs this week: the others' seasons
// lie a year back.
QByteArray replyTo(const QByteArray& target) {
    return morning::serviceReply(target, [](qint64 id, int season) {
        QByteArray body = morning::seasonEpisodesBody(season);
        if ((id - morning::firstTMDBID) % 9 != 0)
            body.replace("\"2025-", "\"2024-").replace("\"2026-", "\"2025-");
        return body;
    });
}

struct StartCost {
    double threadCpu = 0;
    double processCpu = 0;
    int publishes = 0;
    double longestPublishMs = 0;
    qsizetype weekEvents = 0;
    bool loaded = false;
};

StartCost morningStart(int count, int scale, bool panelOpen) {
    LoopbackService services(std::max(1, 20 / scale), replyTo);
    StartCost cost;
    const double thread = threadCpuSeconds();
    const double process = processCpuSeconds();
    {
        BenchStore holder([&](WatchlistStore::Options& options) {
            morning::useMorningStart(options, services.port(), scale, morning::staleShowsFile(count));
        });
        WatchlistStore& store = *holder;
        std::unique_ptr<AgendaPanel> panel;
        QElapsedTimer publish;
        if (panelOpen) {
            // Around the agenda's own handler: connected before it and after it.
            QObject::connect(&store, &WatchlistStore::calendarEventsChanged, &store, [&] { publish.start(); });
            panel.reset(openPanel(store));
            QObject::connect(&store, &WatchlistStore::calendarEventsChanged, &store, [&] {
                ++cost.publishes;
                cost.longestPublishMs = std::max(cost.longestPublishMs, double(publish.nsecsElapsed()) / 1e6);
            });
        }
        cost.loaded = turnUntil([&] { return !store.calendarEvents().isEmpty() && !store.isCalendarLoading(); }, 900000);
        // The last publish's layout and paint.
        QCoreApplication::processEvents();
        if (panel) {
            const auto* view = static_cast<AgendaView*>(panel->view());
            for (const QDate& day : view->days())
                cost.weekEvents += view->events(day).size();
        }
    }
    cost.threadCpu = threadCpuSeconds() - thread;
    cost.processCpu = processCpuSeconds() - process;
    return cost;
}

void BM_MorningStartWithPanel(benchmark::State& state) {
    const int count = int(state.range(0));
    const int scale = int(state.range(1));
    for (auto _ : state) {
        const StartCost closed = morningStart(count, scale, false);
        const StartCost open = morningStart(count, scale, true);
        state.counters["window_thread_cpu_closed_s"] = closed.threadCpu;
        state.counters["window_thread_cpu_open_s"] = open.threadCpu;
        state.counters["process_cpu_closed_s"] = closed.processCpu;
        state.counters["process_cpu_open_s"] = open.processCpu;
        state.counters["panel_cpu_ratio"] = open.threadCpu / std::max(1e-9, closed.threadCpu);
        state.counters["publishes"] = open.publishes;
        state.counters["longest_publish_ms"] = open.longestPublishMs;
        state.counters["week_events"] = double(open.weekEvents);
        if (!closed.loaded || !open.loaded)
            state.SkipWithError("the calendar did not load");
    }
}
BENCHMARK(BM_MorningStartWithPanel)
    ->ArgNames({"series", "scale"})
    ->Args({1000, 5})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QApplication>(argc, argv);
}
