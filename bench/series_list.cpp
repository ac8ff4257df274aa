// The series tab over 300 series and 1,000 history records: one download's progress moves (as
// the 2-second poll does), and the list refreshes and lays itself out. The aim is well under
// 5 ms per refresh, also with one row expanded.
//
// A heavy user's series tab (1,000 series, 300 films, 5,000 history records, 500 activity
// lines), sorted by latest download (sort:0) or by name (sort:1), measured from the outside: the
// event loop's turns and a paint of what is shown (the window drawn into an image), so that it
// does not matter when and how the list builds its rows. Targets:
//   heavyTabSwitch      the Series tab selected in the open window (from Settings) until it is
//                       laid out and painted: at most 50 ms
//   tabSwitch           the Series (tab:1), Films (tab:0) or Activity (tab:3) tab selected in
//                       the open window (from Settings) until it is laid out and painted, for an
//                       empty state (user:0) and the heavy user sorted by latest download
//                       (user:1): the heavy user within 1.5 times the empty state of the same run
//   Both measure returns to a tab: the window keeps a tab's view once built, so only the first
//   visit builds it; tabSwitch reports that first visit apart, as "first" (in ms, one sample).
//   The store's clock stands still here, so a return does not bring the series rows' ages up to
//   date as it does when the clock has moved.
//   heavyWindowBuild    the main window built with the Series tab selected, shown, laid out and
//                       painted: at most 250 ms
//   heavyNavigation     a tap on a notification for the series at place 950 of 1,000, in a list
//                       whose rows differ in height (1 in 7 downloading, 1 in 11 with a name that
//                       wraps), each series with a poster: from the tap until the list has landed
//                       on it and painted: at most 50 ms; "posters" counts the posters asked for
//                       and "shown" the rows in the view, which are all that may ask
//   heavyPageDown       one PgDn in the list (sort as above, from the top to the end of the
//                       list and back to the top unmeasured) until the rows the view shows are
//                       built and the view is painted: at most 8 ms; "rows" counts the series
//                       rows alive at the end, which stay within the kept window (with the few
//                       let go that wait, hidden, to be filled again)
//   heavyStoreChange    one series' change in the store until the shown list has refreshed and
//                       laid itself out: at most 2 ms; change:0 its status's progress alone (the
//                       series list), change:1 as the poll does it (the history record too)
// The "rows" counter is the number of series rows that exist afterwards (1,000 when every row
// is built).
//
//   series_list [--benchmark_filter=heavy] [--benchmark_...]
//   GF_BENCH_PICTURES=<folder>  keeps the last painted picture of each heavy case there, to see
//                               what was measured

#include "app/main_content_view.h"
#include "app/main_window.h"
#include "app/sidebar_tab.h"
#include "support/heavy_user.h"
#include "support/shown_tab.h"
#include "views/series/show_row.h"
#include "views/series/shows_view.h"
#include "views/shared/poster_loader.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <chrono>
#include <optional>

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

// The window as painted, kept when GF_BENCH_PICTURES names a folder.
void keepPicture(const QPixmap& picture, const benchmark::State& state, const char* name, int arguments) {
    const QString folder = qEnvironmentVariable("GF_BENCH_PICTURES");
    if (folder.isEmpty())
        return;
    QString file = QString::fromLatin1(name);
    for (int i = 0; i < arguments; ++i)
        file += QStringLiteral("-%1").arg(state.range(i));
    picture.save(folder + u'/' + file + QStringLiteral(".png"));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

SeriesSort heavySort(const benchmark::State& state) {
    return state.range(0) == 0 ? SeriesSort::latestDownload : SeriesSort::alphabetical;
}

// The heavy user's lists in the store, sorted as asked. The series at the top of the list is
// downloading, with its record the newest in the history: the one whose changes are measured.
struct HeavyStore {
    HeavyStore(WatchlistStore& store, SeriesSort sort) : store(store) {
        const HeavyUser user(ScreenshotContext::fixedNow());
        QList<Show> shows = user.shows;
        QList<DownloadRecord> history = user.history;
        const Show top =
            WatchlistStore::seriesSections(shows, history, sort, ScreenshotContext::fixedNow()).constFirst().shows.constFirst();
        for (Show& show : shows) {
            if (show.id != top.id)
                continue;
            show.status.state = ShowStatus::State::downloading;
            show.status.episode = QStringLiteral("S03E02");
            show.status.progress = 0.4;
            topSeries = show.id;
        }
        DownloadRecord record;
        record.id = QStringLiteral("feed").leftJustified(40, u'0');
        record.showID = top.id;
        record.showName = top.name;
        record.episode = QStringLiteral("S03E02");
        record.title = QString(top.name).replace(u' ', u'.') + QStringLiteral(".S03E02.1080p.WEB.h264-GRP");
        record.addedAt = ScreenshotContext::fixedNow().addSecs(-60);
        record.progress = 0.4;
        history.prepend(record);
        history.removeLast();

        AppSettings settings = store.settings();
        settings.seriesSort = sort;
        store.setSettings(settings);
        store.setShows(shows);
        store.setMovies(user.movies);
        store.setHistory(history);
        store.setActivity(user.activity);
    }

    WatchlistStore& store;
    QUuid topSeries;
};

// The main window as the program builds it, shown offscreen on the given tab.
struct HeavyWindow {
    HeavyWindow(WatchlistStore& store, SidebarTab tab) {
        window = std::make_unique<KeyableWindow>();
        window->setAttribute(Qt::WA_DontShowOnScreen);
        content = new MainContentView(store, [] {}, tab, nullptr);
        window->setContent(content);
        window->show();
        turnEventLoop();
        painted = window->grab();
    }
    ~HeavyWindow() {
        window.reset();
        deleteRetired();
    }
    qsizetype rows() const { return content->findChildren<ShowRow*>().size(); }

    std::unique_ptr<KeyableWindow> window;
    MainContentView* content;
    QPixmap painted;
};

void heavyTabSwitch(benchmark::State& state) {
    ScreenshotContext context(AppTheme::light);
    HeavyStore heavy(context.store(), heavySort(state));
    HeavyWindow window(context.store(), SidebarTab::settings);
    QPixmap painted;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.content->setSelectedTab(SidebarTab::shows);
        turnEventLoop();
        painted = window.window->grab();
        state.SetIterationTime(secondsSince(start));

        window.content->setSelectedTab(SidebarTab::settings);
        turnEventLoop();
        window.window->grab();
        deleteRetired();
    }
    keepPicture(painted, state, "heavyTabSwitch", 1);
    window.content->setSelectedTab(SidebarTab::shows);
    turnEventLoop();
    state.counters["rows"] = double(window.rows());
}
BENCHMARK(heavyTabSwitch)->ArgName("sort")->Arg(0)->Arg(1)->MinTime(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void tabSwitch(benchmark::State& state) {
    const auto tab = SidebarTab(state.range(0));
    ScreenshotContext context(AppTheme::light);
    std::optional<HeavyStore> heavy;
    if (state.range(1) != 0)
        heavy.emplace(context.store(), SeriesSort::latestDownload);
    HeavyWindow window(context.store(), SidebarTab::settings);
    // The first visit builds the tab's view.
    const auto first = std::chrono::steady_clock::now();
    window.content->setSelectedTab(tab);
    turnEventLoop();
    window.window->grab();
    state.counters["first"] = secondsSince(first) * 1000;
    window.content->setSelectedTab(SidebarTab::settings);
    turnEventLoop();
    window.window->grab();
    double loopSeconds = 0;
    double grabSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.content->setSelectedTab(tab);
        turnEventLoop();
        const auto grabStart = std::chrono::steady_clock::now();
        window.window->grab();
        state.SetIterationTime(secondsSince(start));
        loopSeconds += std::chrono::duration<double>(grabStart - start).count();
        grabSeconds += secondsSince(grabStart);

        window.content->setSelectedTab(SidebarTab::settings);
        turnEventLoop();
        window.window->grab();
        deleteRetired();
    }
    // Where a return spends its time: the switch and its events, then the paint.
    state.counters["loop"] = loopSeconds * 1000 / double(state.iterations());
    state.counters["paint"] = grabSeconds * 1000 / double(state.iterations());
}
BENCHMARK(tabSwitch)
    ->ArgNames({"tab", "user"})
    ->ArgsProduct({{int(SidebarTab::shows), int(SidebarTab::movies), int(SidebarTab::activity)}, {0, 1}})
    ->MinTime(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void heavyWindowBuild(benchmark::State& state) {
    ScreenshotContext context(AppTheme::light);
    HeavyStore heavy(context.store(), heavySort(state));
    qsizetype rows = 0;
    QPixmap painted;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto window = std::make_unique<HeavyWindow>(context.store(), SidebarTab::shows);
        state.SetIterationTime(secondsSince(start));
        rows = window->rows();
        painted = window->painted;
    }
    keepPicture(painted, state, "heavyWindowBuild", 1);
    state.counters["rows"] = double(rows);
}
BENCHMARK(heavyWindowBuild)->ArgName("sort")->Arg(0)->Arg(1)->MinTime(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void heavyPageDown(benchmark::State& state) {
    ScreenshotContext context(AppTheme::light);
    HeavyStore heavy(context.store(), heavySort(state));
    HeavyWindow window(context.store(), SidebarTab::shows);
    QScrollArea* scroll = window.content->findChild<ShowsView*>()->scrollArea();
    QScrollBar* bar = scroll->verticalScrollBar();
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) {
            bar->setValue(0);
            turnEventLoop();
            scroll->viewport()->grab();
            deleteRetired();
        }
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QCoreApplication::sendEvent(scroll, &press);
        // The turns paint the window as the screen would show it.
        turnEventLoop();
        state.SetIterationTime(secondsSince(start));
    }
    keepPicture(scroll->viewport()->grab(), state, "heavyPageDown", 1);
    state.counters["rows"] = double(window.rows());
}
BENCHMARK(heavyPageDown)->ArgName("sort")->Arg(0)->Arg(1)->MinTime(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void heavyStoreChange(benchmark::State& state) {
    ShownTab<ShowsView> tab;
    HeavyStore heavy(tab.store(), heavySort(state));
    WatchlistStore& store = tab.store();
    const bool asPolled = state.range(1) != 0;
    tab.showView();
    turnEventLoop();
    tab.view->grab();
    int step = 0;
    for (auto _ : state) {
        const double progress = (step++ % 100) / 100.0;
        const auto start = std::chrono::steady_clock::now();
        if (asPolled) {
            // As the poll does it: the record changed in place, then the series' status.
            const DownloadRecord& record = store.history().at(0);
            const QUuid owner = record.showID;
            store.updateHistoryRecord(record.id, [progress](DownloadRecord& r) { r.progress = progress; });
            QList<Show> shows = store.shows();
            for (Show& show : shows)
                if (show.id == owner)
                    show.status.progress = progress;
            store.setShows(std::move(shows));
        } else {
            QList<Show> shows = store.shows();
            for (Show& show : shows)
                if (show.id == heavy.topSeries)
                    show.status.progress = progress;
            store.setShows(std::move(shows));
        }
        turnEventLoop();
        state.SetIterationTime(secondsSince(start));
    }
    keepPicture(tab.view->grab(), state, "heavyStoreChange", 2);
    state.counters["rows"] = double(tab.view->findChildren<ShowRow*>().size());
}
BENCHMARK(heavyStoreChange)
    ->ArgNames({"sort", "change"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void heavyNavigation(benchmark::State& state) {
    ShownTab<ShowsView> tab;
    QList<Show> shows;
    for (int i = 0; i < 1000; ++i) {
        Show show;
        show.name = QStringLiteral("Series %1").arg(i, 4, 10, QLatin1Char('0'));
        if (i % 11 == 0)
            show.name +=
                QStringLiteral(" and the Extraordinarily Long Subtitle That Has to Wrap Onto a Second Line");
        show.status.state = i % 7 == 0 ? ShowStatus::State::downloading : ShowStatus::State::idle;
        show.status.episode = QStringLiteral("S01E01");
        show.status.progress = 0.4;
        show.posterPath = QStringLiteral("/p%1.png").arg(i);
        shows.append(show);
    }
    WatchlistStore& store = tab.store();
    store.setShows(shows);
    const QUuid target = shows[950].id;
    qsizetype asked = 0;
    qsizetype shown = 0;
    QPixmap painted;
    for (auto _ : state) {
        // Nothing answers on the discard port: the posters asked for fail, and a new loader asks again.
        PosterLoader posters(QStringLiteral("http://127.0.0.1:9"));
        tab.showView(&posters);
        turnEventLoop();
        tab.view->grab();
        const int before = posters.requestsStarted();
        const auto start = std::chrono::steady_clock::now();
        store.setPendingNavigation(WatchlistStore::PendingNavigationTarget{
            WatchlistStore::PendingNavigationTarget::Kind::show, target});
        for (int turn = 0; turn < 20 && store.pendingNavigation(); ++turn)
            QCoreApplication::processEvents();
        turnEventLoop();
        painted = tab.view->grab();
        state.SetIterationTime(secondsSince(start));
        asked = posters.requestsStarted() - before;
        QScrollArea* scroll = tab.view->scrollArea();
        shown = 0;
        for (ShowRow* row : tab.view->rowsInOrder())
            if (QRect(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size())
                    .intersects(scroll->viewport()->rect()))
                ++shown;
        tab.view.reset();
        deleteRetired();
    }
    keepPicture(painted, state, "heavyNavigation", 0);
    state.counters["posters"] = double(asked);
    state.counters["shown"] = double(shown);
}
BENCHMARK(heavyNavigation)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runTabBenchmarks(argc, argv);
}
