// The calendar tab over 300 series with 20 episodes each: building the day index from the
// store's events (aim: under 2 ms) and one repaint of the month grid at device pixel ratio 1
// (aim: under 8 ms).
//
//   calendar_views [--benchmark_...]

#include "support/bench_main.h"
#include "support/bench_store.h"
#include "views/calendar/calendar_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

// 300 series, 20 weekly episodes each, spread over the months around now.
QList<CalEvent> manyEvents() {
    QList<CalEvent> events;
    const QDate start = kBenchNow.date().addDays(-70);
    for (int s = 0; s < 300; ++s) {
        const QUuid id = QUuid::createUuid();
        const QString name = (s % 5 == 0 ? QStringLiteral("Éclair ") : QStringLiteral("Series ")) + QString::number(s);
        for (int e = 0; e < 20; ++e) {
            CalEvent event;
            event.showID = id;
            event.showName = name;
            event.code = QString::asprintf("S01E%02d", e + 1);
            event.date = start.addDays(s % 7 + 7 * e).startOfDay(Qt::LocalTime);
            event.state = EpisodeState(e % 3);
            events.append(event);
        }
    }
    return events;
}

void BM_CalendarDayIndex(benchmark::State& state) {
    BenchStore bench;
    bench->setCalendarEvents(manyEvents());
    CalendarView view(*bench, Qt::green, Qt::blue, Qt::red);
    for (auto _ : state) {
        view.buildDayIndex();
        benchmark::DoNotOptimize(view.dayIndexBuilds());
    }
    state.counters["events"] = double(bench->calendarEvents().size());
}
BENCHMARK(BM_CalendarDayIndex)->Unit(benchmark::kMillisecond);

void BM_CalendarMonthRepaint(benchmark::State& state) {
    BenchStore bench;
    bench->setCalendarEvents(manyEvents());
    CalendarView view(*bench, Qt::green, Qt::blue, Qt::red);
    view.setMode(CalendarView::ViewMode::month);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(600, 470);
    view.show();
    QCoreApplication::processEvents();
    QWidget* grid = view.monthGrid();
    QImage image(grid->size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        grid->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CalendarMonthRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QApplication>(argc, argv);
}
