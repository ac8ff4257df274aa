// The films tab over 300 films and 5,000 history records: one poll's store change (films and
// history replaced, one download's progress moved) and the tab's refresh and layout. The aim is
// under 5 ms per change, with every row kept (the "rebuilt" counter must stay 0).
//
//   films_list [--benchmark_...]

#include "views/films/movie_row.h"
#include "views/films/movies_view.h"
#include "views/shared/screenshot_registry.h"
#include "watch/watchlist_store.h"

#include <QApplication>
#include <QLocale>

#include <benchmark/benchmark.h>

namespace {

struct Fixture {
    Fixture() : context(AppTheme::light) {
        WatchlistStore& store = context.store();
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
            const Movie& movie = movies[i % 300];
            DownloadRecord record;
            record.id = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
            record.showID = movie.id;
            record.showName = movie.displayTitle();
            record.episode = QStringLiteral("Movie");
            record.title = movie.name + QStringLiteral(".1080p");
            record.addedAt = now.addSecs(-i * 600);
            record.state = i < 300 && movie.status.state == ShowStatus::State::downloading
                ? DownloadRecord::State::downloading
                : DownloadRecord::State::sorted;
            record.isSeeding = i % 7 == 0;
            record.seedRatio = 0.5;
            record.peers = i % 4;
            history.append(record);
        }
        store.setMovies(movies);
        store.setHistory(history);
        view = std::make_unique<MoviesView>(store, MovieRow::accent());
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(600, 470);
        view->show();
        settle();
        rows = view->rowsInOrder();
    }
    void settle() {
        view->refreshNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    ScreenshotContext context;
    std::unique_ptr<MoviesView> view;
    QList<MovieRow*> rows;
};

void pollChange(benchmark::State& state) {
    Fixture fixture;
    WatchlistStore& store = fixture.context.store();
    int step = 0;
    for (auto _ : state) {
        QList<DownloadRecord> history = store.history();
        history[2].progress = (step % 100) / 100.0;
        QList<Movie> movies = store.movies();
        for (Movie& movie : movies)
            if (movie.id == history[2].showID)
                movie.status.progress = history[2].progress;
        ++step;
        store.setHistory(std::move(history));
        store.setMovies(std::move(movies));
        fixture.settle();
    }
    state.counters["rebuilt"] = fixture.view->rowsInOrder() == fixture.rows ? 0 : 1;
}
BENCHMARK(pollChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
