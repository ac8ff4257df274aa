// The series tab over 300 series and 1,000 history records: one download's progress moves (as
// the 2-second poll does), and the list refreshes and lays itself out. The aim is well under
// 5 ms per refresh, also with one row expanded.
//
//   series_list [--benchmark_...]

#include "support/shown_tab.h"
#include "views/series/show_row.h"
#include "views/series/shows_view.h"

namespace {

struct Fixture : ShownTab<ShowsView> {
    explicit Fixture(bool expandOne) {
        const QDateTime now = ScreenshotContext::fixedNow();
        QList<Show> shows;
        for (int i = 0; i < 300; ++i) {
            Show show;
            show.name = (i % 4 == 0 ? QStringLiteral("The ") : QString()) + QStringLiteral("Series %1").arg(i);
            show.status.state = ShowStatus::State(i % 5);
            show.status.progress = 0.3;
            show.status.lastEventDate = now.addSecs(-i * 100);
            show.nextAirDate = QDateTime(now.date().addDays(i % 10 - 2), QTime(0, 0), Qt::UTC);
            show.airInfoRefreshedAt = now;
            shows.append(show);
        }
        QList<DownloadRecord> history;
        for (int i = 0; i < 1000; ++i) {
            const Show& show = shows[i % 300];
            DownloadRecord record;
            record.id = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
            record.showID = show.id;
            record.showName = show.name;
            record.episode = QStringLiteral("S01E%1").arg(i / 300 + 1, 2, 10, QLatin1Char('0'));
            record.title = show.name + QStringLiteral(".") + record.episode + QStringLiteral(".1080p");
            record.addedAt = now.addSecs(-i * 600);
            record.state = i % 3 == 0 ? DownloadRecord::State::downloading : DownloadRecord::State::sorted;
            record.isSeeding = i % 7 == 0;
            history.append(record);
        }
        store().setShows(shows);
        store().setHistory(history);
        AppSettings settings = store().settings();
        settings.seriesSort = SeriesSort::latestDownload;
        store().setSettings(settings);
        showView();
        if (expandOne)
            view->toggleExpand(shows[1].id);
        settle();
    }
};

void progressRefresh(benchmark::State& state) {
    Fixture fixture(state.range(0) != 0);
    WatchlistStore& store = fixture.store();
    int step = 0;
    for (auto _ : state) {
        movePolledProgress(store, 0, (step % 100) / 100.0, store.shows(),
                           [&store](QList<Show> shows) { store.setShows(std::move(shows)); });
        ++step;
        fixture.settle();
    }
}
BENCHMARK(progressRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runTabBenchmarks(argc, argv);
}
