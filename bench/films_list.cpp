// The films tab over 300 films and 5,000 history records: one poll's store change (films and
// history replaced, one download's progress moved) and the tab's refresh and layout. The aim is
// under 5 ms per change, with every row kept (the "rebuilt" counter must stay 0).
//
//   films_list [--benchmark_...]

#include "support/shown_tab.h"
#include "views/films/movie_row.h"
#include "views/films/movies_view.h"

namespace {

// Fills a store with films and their download records, shows the films tab over it and remembers
// the row widgets it ends up with. The benchmark then moves one progress value per iteration, lets
// the tab settle inside the timed part, and finally compares the rows with the remembered ones.
struct Fixture : ShownTab<MoviesView> {
    Fixture() {
        const QDateTime now = ScreenshotContext::fixedNow();
        QList<Movie> movies;
        for (int i = 0; i < 300; ++i) {
            Movie movie;
            movie.name = QStringLiteral("Film %1").arg(i);
            movie.year = QStringLiteral("20%1").arg(i % 25, 2, 10, QLatin1Char('0'));
            movie.status.state = ShowStatus::State(i % 5);
            movie.status.progress = 0.3;
            movie.downloaded = i % 11 == 0;
            movies.append(movie);
        }
        QList<DownloadRecord> history;
        for (int i = 0; i < 5000; ++i) {
            // Records go round the films, so film 0 gets records 0, 300, 600 and so on; films 0 to
            // 199 end with 17 each, the others with 16.
            const Movie& movie = movies[i % 300];
            DownloadRecord record;
            record.id = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
            record.showID = movie.id;
            record.showName = movie.displayTitle();
            record.episode = QStringLiteral("Movie");
            record.title = movie.name + QStringLiteral(".1080p");
            record.addedAt = now.addSecs(-i * 600);
            // Only a film's newest record, among the first 300, can be downloading, and only if
            // the film's own state says so.
            record.state = i < 300 && movie.status.state == ShowStatus::State::downloading
                ? DownloadRecord::State::downloading
                : DownloadRecord::State::sorted;
            record.isSeeding = i % 7 == 0;
            record.seedRatio = 0.5;
            record.peers = i % 4;
            history.append(record);
        }
        store().setMovies(movies);
        store().setHistory(history);
        showView(MovieRow::accent());
        settle();
        // Taken after settling, since these pointers are the baseline for the later comparison.
        rows = view->rowsInOrder();
    }
    QList<MovieRow*> rows;
};

void pollChange(benchmark::State& state) {
    Fixture fixture;
    WatchlistStore& store = fixture.store();
    int step = 0;
    for (auto _ : state) {
        // Progress runs from 0.00 to 0.99 and starts over, so each poll brings a value unlike the
        // last.
        movePolledProgress(store, 2, (step % 100) / 100.0, store.movies(),
                           [&store](QList<Movie> movies) { store.setMovies(std::move(movies)); });
        ++step;
        fixture.settle();
    }
    // Compares widget pointers in order, so a replaced, added, removed or moved row gives 1.
    state.counters["rebuilt"] = fixture.view->rowsInOrder() == fixture.rows ? 0 : 1;
}
BENCHMARK(pollChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runTabBenchmarks(argc, argv);
}
