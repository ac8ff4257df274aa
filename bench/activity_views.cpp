// The activity tab over a full log of 500 lines: a new line at the front applied to the list
// (aim: under 2 ms), every row laid out again at a new width (aim: under 40 ms) and the repaint
// after one scroll step (aim: under 4 ms).
//
//   activity_views [--benchmark_...]

#include "support/bench_main.h"
#include "support/bench_store.h"
#include "views/calendar/activity_view.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QScrollBar>

namespace {

// Each benchmark builds its own ShownLog, which fills a store with 500 made-up lines and lays out
// an activity view over them before timing starts. The three loops then drive that view through
// the store's activity list, the view's width, or the scroll bar. Message and kind repeat at
// different periods, 4 and 5, so 20 lines pass before a pairing returns. Dates step back 97
// seconds per line, so the log runs newest first.
ActivityEntry line(int i) {
    static const QString messages[] = {
        QStringLiteral("Checked 12 series and 3 movies"),
        QStringLiteral("Found Harbour Watch S02E05 — Harbour.Watch.S02E05.1080p.WEB.h264-GROUP"),
        QStringLiteral("Sorted Harbour Watch S02E05 → /home/ada/Downloads/Glimmerfen/Series/Harbour Watch/Season 2/"
                       "Harbour Watch S02E05.mkv"),
        QStringLiteral("Couldn't reach the download engine — retrying in 30 seconds; the daemon did not answer the "
                       "session request and will be started again"),
    };
    ActivityEntry e;
    e.date = kBenchNow.addSecs(-97 * qint64(i));
    e.message = messages[i % 4];
    e.kind = ActivityEntry::Kind(i % 5);
    return e;
}

QList<ActivityEntry> fullLog() {
    QList<ActivityEntry> log;
    for (int i = 0; i < 500; ++i)
        log.append(line(i));
    return log;
}

struct ShownLog {
    // The view holds on to the store, so bench must stay declared before view: it is built first
    // and destroyed last.
    ShownLog() : view(*bench) {
        bench->setActivity(fullLog());
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(600, 470);
        view.show();
        QCoreApplication::processEvents();
        // Forces the row layout now, so that none of it is left for the first timed pass.
        view.list()->doItemsLayout();
    }
    BenchStore bench;
    ActivityView view;
};

void BM_ActivityNewLine(benchmark::State& state) {
    ShownLog shown;
    QList<ActivityEntry> log = shown.bench->activity();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ActivityEntry fresh = line(n++);
        fresh.date = kBenchNow;
        log.prepend(fresh);
        // Drops the oldest line, keeping the log at 500 rows however many iterations run.
        log.resize(500);
        state.ResumeTiming();
        shown.bench->setActivity(log);
        benchmark::DoNotOptimize(shown.view.model()->rowCount());
    }
}
BENCHMARK(BM_ActivityNewLine)->Unit(benchmark::kMillisecond);

void BM_ActivityRelayout(benchmark::State& state) {
    ShownLog shown;
    int width = 600;
    for (auto _ : state) {
        // The width differs from the last pass each time: 600 becomes 640, then 600 again. An
        // unchanged size would cause no resize.
        width = width == 600 ? 640 : 600;
        shown.view.resize(width, 470);
        QCoreApplication::sendPostedEvents();
        shown.view.list()->doItemsLayout();
        benchmark::DoNotOptimize(shown.view.list()->verticalScrollBar()->maximum());
    }
}
BENCHMARK(BM_ActivityRelayout)->Unit(benchmark::kMillisecond);

void BM_ActivityScrollRepaint(benchmark::State& state) {
    ShownLog shown;
    QListView* list = shown.view.list();
    QScrollBar* bar = list->verticalScrollBar();
    QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    for (auto _ : state) {
        const int next = bar->value() + bar->singleStep();
        // Past the end it jumps back to the top: with a maximum of 1000 and a step of 20, 990
        // leads to 0.
        bar->setValue(next > bar->maximum() ? 0 : next);
        list->viewport()->render(&image);
        // constBits reads the pixels without detaching the image, which bits could do at the cost
        // of a copy.
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ActivityScrollRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QApplication>(argc, argv);
}
