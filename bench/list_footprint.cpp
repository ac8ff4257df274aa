// The resident size of a heavy user's window (1,000 series, 300 films, 5,000 history records)
// after the series list was scrolled end to end three times, half a view at a time, and shown in
// each of its orders, and the films list scrolled end to end. Rows built while scrolling are let
// go once far from the view, so what the window holds does not grow with what was scrolled.
// Counters: "MiB" the resident size at the end, "startMiB" the size with the window just shown,
// "rows" the series rows that exist at the end.
//
//   list_footprint [--benchmark_...]

#include "app/main_content_view.h"
#include "app/main_window.h"
#include "app/sidebar_tab.h"
#include "support/heavy_user.h"
#include "support/shown_tab.h"
#include "views/films/movies_view.h"
#include "views/series/show_row.h"
#include "views/series/shows_view.h"

#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

namespace {

double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Scrolls a list from top to bottom and back, half a view at a time, painting each step.
void scrollEndToEnd(QWidget* window, QScrollArea* scroll) {
    QScrollBar* bar = scroll->verticalScrollBar();
    const int step = std::max(scroll->viewport()->height() / 2, 1);
    for (int y = 0; y < bar->maximum(); y += step) {
        bar->setValue(y);
        turnEventLoop();
        deleteRetired();
        window->grab();
    }
    for (int y = bar->maximum(); y > 0; y -= step) {
        bar->setValue(y);
        turnEventLoop();
        deleteRetired();
        window->grab();
    }
}

void heavyScrolling(benchmark::State& state) {
    ScreenshotContext context(AppTheme::light);
    WatchlistStore& store = context.store();
    const HeavyUser user(ScreenshotContext::fixedNow());
    store.setShows(user.shows);
    store.setMovies(user.movies);
    store.setHistory(user.history);
    store.setActivity(user.activity);
    double startMiB = 0;
    double endMiB = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        auto window = std::make_unique<KeyableWindow>();
        window->setAttribute(Qt::WA_DontShowOnScreen);
        auto* content = new MainContentView(
            store, [] {}, SidebarTab::shows, nullptr);
        window->setContent(content);
        window->show();
        turnEventLoop();
        deleteRetired();
        window->grab();
        startMiB = residentMiB();
        auto* series = content->findChild<ShowsView*>();
        for (int pass = 0; pass < 3; ++pass)
            scrollEndToEnd(window.get(), series->scrollArea());
        for (SeriesSort sort : {SeriesSort::latestDownload, SeriesSort::byDay, SeriesSort::alphabetical}) {
            series->setSeriesSort(sort);
            turnEventLoop();
            deleteRetired();
            window->grab();
            series->scrollArea()->verticalScrollBar()->setValue(
                series->scrollArea()->verticalScrollBar()->maximum() / 2);
            turnEventLoop();
            deleteRetired();
            window->grab();
        }
        content->setSelectedTab(SidebarTab::movies);
        turnEventLoop();
        deleteRetired();
        if (auto* films = content->findChild<MoviesView*>())
            scrollEndToEnd(window.get(), films->scrollArea());
        content->setSelectedTab(SidebarTab::shows);
        turnEventLoop();
        deleteRetired();
        endMiB = residentMiB();
        rows = content->findChildren<ShowRow*>().size();
        state.SetIterationTime(1);
    }
    state.counters["MiB"] = endMiB;
    state.counters["startMiB"] = startMiB;
    state.counters["rows"] = double(rows);
}
BENCHMARK(heavyScrolling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runTabBenchmarks(argc, argv);
}
