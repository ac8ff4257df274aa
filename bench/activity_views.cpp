// The activity tab over a full log of 500 lines: a new line at the front applied to the list
// (aim: under 2 ms), every row laid out again at a new width (aim: under 40 ms) and the repaint
// after one scroll step (aim: under 4 ms).
//
//   activity_views [--benchmark_...]

#include "views/calendar/activity_view.h"
#include "watch/watchlist_store.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

QCoro::Task<> noTask() {
    co_return;
}

const QDateTime kNow(QDate(2026, 3, 14), QTime(18, 30), QTimeZone::utc());

struct BenchStore {
    BenchStore() {
        QDir(dir.path()).mkpath(QStringLiteral("state"));
        WatchlistStore::Options options;
        options.stateFolder = dir.path() + QStringLiteral("/state");
        options.defaultRootFolder = dir.path() + QStringLiteral("/root");
        options.clock = [] { return kNow; };
        options.sources = TorrentIndexList{};
        options.tmdbBase = QStringLiteral("http://127.0.0.1:9/3");
        options.tvmazeBase = QStringLiteral("http://127.0.0.1:9");
        options.countdownInterval = std::chrono::hours(1);
        options.pollInterval = std::chrono::hours(1);
        options.operations.countdownTick = [] {};
        options.operations.pollDownloads = [] { return noTask(); };
        options.operations.removeLeftoverTorrents = [](int) { return noTask(); };
        options.operations.pauseEngine = [](int, bool) { return noTask(); };
        options.operations.refreshAirInfoNow = [] { return noTask(); };
        options.operations.refreshCalendar = [](bool) {};
        options.operations.startCheckCycle = [](bool) {};
        store = std::make_unique<WatchlistStore>(nullptr, options);
    }
    QTemporaryDir dir;
    std::unique_ptr<WatchlistStore> store;
};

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
    e.date = kNow.addSecs(-97 * qint64(i));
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
    ShownLog() : view(*bench.store) {
        bench.store->setActivity(fullLog());
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(600, 470);
        view.show();
        QCoreApplication::processEvents();
        view.list()->doItemsLayout();
    }
    BenchStore bench;
    ActivityView view;
};

void BM_ActivityNewLine(benchmark::State& state) {
    ShownLog shown;
    QList<ActivityEntry> log = shown.bench.store->activity();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ActivityEntry fresh = line(n++);
        fresh.date = kNow;
        log.prepend(fresh);
        log.resize(500);
        state.ResumeTiming();
        shown.bench.store->setActivity(log);
        benchmark::DoNotOptimize(shown.view.model()->rowCount());
    }
}
BENCHMARK(BM_ActivityNewLine)->Unit(benchmark::kMillisecond);

void BM_ActivityRelayout(benchmark::State& state) {
    ShownLog shown;
    int width = 600;
    for (auto _ : state) {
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
        bar->setValue(next > bar->maximum() ? 0 : next);
        list->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ActivityScrollRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
