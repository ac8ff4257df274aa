// Screenshot states of the main window's content: the tabs with their dots, the status strip in
// its three states and the About panel.
#include "app/about_panel.h"
#include "app/app_updater.h"
#include "app/main_content_view.h"
#include "app/main_window.h"
#include "app/sidebar.h"
#include "app/status_strip.h"
#include "views/shared/palette_colors.h"
#include "views/shared/screenshot_registry.h"
#include "watch/watchlist_store.h"

#include <QVBoxLayout>

namespace {

// Everything the states below change, back at rest: the store is shared by the states of a theme.
void resetStore(WatchlistStore& store, bool paused = false, bool checking = false) {
    // Starts from the store's current settings, so fields other than these two keep their values.
    AppSettings settings = store.settings();
    settings.paused = paused;
    settings.staleNudgeDays = 3;
    store.setSettings(settings);
    store.setIsChecking(checking);
    // A fixed countdown of 53 minutes 17 seconds, the same for each state.
    store.setSecondsUntilNextCheck(3197);
    store.setHistory({});
    store.setShows({});
    store.setMovies({});
}

// A download that has been stuck for the given number of days, counted back from the context's
// fixed time and not from today. The id ties the record to its show or movie.
DownloadRecord stuckRecord(const QUuid& id, const QString& name, const QString& episode, int days) {
    DownloadRecord record;
    record.id = QUuid::createUuid().toString(QUuid::Id128);
    record.showID = id;
    record.showName = name;
    record.episode = episode;
    record.title = name + u' ' + episode;
    // Added one day before it got stuck: with days = 4 it was added five days ago and has been
    // stuck for four.
    record.addedAt = ScreenshotContext::fixedNow().addDays(-days - 1);
    record.state = DownloadRecord::State::downloading;
    record.progress = 0.31;
    record.stuckSince = ScreenshotContext::fixedNow().addDays(-days);
    return record;
}

// Returns a new window that the caller takes over. The updater may be null; otherwise it becomes a
// child of the content and is deleted with it.
KeyableWindow* mainWindow(WatchlistStore& store, AppUpdater* updater) {
    auto* window = new KeyableWindow;
    auto* content = new MainContentView(store, [] {}, SidebarTab::shows, updater);
    if (updater)
        updater->setParent(content);
    window->setContent(content);
    return window;
}

QWidget* mainSeries(ScreenshotContext& context) {
    resetStore(context.store());
    return mainWindow(context.store(), nullptr);
}

QWidget* mainAttention(ScreenshotContext& context) {
    WatchlistStore& store = context.store();
    // The reset comes first because it empties the shows, movies and history that are filled in
    // below.
    resetStore(store);
    Show show;
    show.name = QStringLiteral("Severance");
    // The row tells the same story as its dot: the stuck episode is downloading.
    show.status.state = ShowStatus::State::downloading;
    show.status.episode = QStringLiteral("S02E04");
    show.status.lastEventDate = ScreenshotContext::fixedNow().addDays(-5);
    Movie movie;
    movie.name = QStringLiteral("Arrival");
    store.setShows({show});
    store.setMovies({movie});
    // Both ages, 4 and 6 days, lie above the staleNudgeDays of 3 that resetStore sets. The records
    // carry the ids of the show and movie just stored, so these must be the same objects.
    store.setHistory({stuckRecord(show.id, show.name, QStringLiteral("S02E04"), 4),
                      stuckRecord(movie.id, movie.name, QStringLiteral("Movie"), 6)});
    auto* updater = new AppUpdater;
    // Calls the delegate method by hand, as for an update to 1.5 found by a check the user did not
    // start and not shown in a dialog, so the state needs no answer from a feed.
    updater->standardUserDriverWillHandleShowingUpdate(false, QStringLiteral("1.5"), false);
    KeyableWindow* window = mainWindow(store, updater);
    // Sets the hover state directly, since a screenshot has no pointer resting on the item.
    if (auto* content = qobject_cast<MainContentView*>(window->content()))
        content->sidebar()->item(SidebarTab::calendar)->setHovered(true);
    return window;
}

QWidget* strip(ScreenshotContext& context, bool paused, bool checking) {
    resetStore(context.store(), paused, checking);
    auto* column = new QWidget;
    // The width the strip has in the real window: 760 for the content, less its margins of 8 on
    // each side, less the sidebar. The numbers are written out here, so a change to
    // MainContentView's size or margins has to be repeated.
    column->setFixedWidth(760 - 16 - SidebarNav::kWidth);
    auto* strip = new StatusStrip(context.store(), Palette::rgb(0.55, 0.75, 1.0), Palette::rgb(0.45, 0.85, 0.55));
    auto* pause = new PauseAllButton(context.store());
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(pause, 0, Qt::AlignRight);
    layout->addWidget(strip);
    return Screenshots::stage(column, 760 - 16 - SidebarNav::kWidth + 32);
}

QWidget* aboutPanel(ScreenshotContext&) {
    auto* panel = new AboutPanel(nullptr, {});
    panel->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Fixed version texts keep the picture the same from one build to the next.
    panel->showEngineVersion(QStringLiteral("3.00"));
    panel->showVersion(QStringLiteral("1.4.0"), QStringLiteral("212"));
    return panel;
}

// The initializer runs the lambda during static initialization, which registers the states before
// they are asked for; the 0 merely gives the constant a value. Everything here is local to the
// file, so no other code refers to it and its object file must be linked in explicitly if it sits
// in a static library.
const int contentRegistered = [] {
    Screenshots::add(QStringLiteral("main-series"), mainSeries);
    Screenshots::add(QStringLiteral("main-attention"), mainAttention);
    Screenshots::add(QStringLiteral("status-listening"),
                     [](ScreenshotContext& c) { return strip(c, false, false); });
    Screenshots::add(QStringLiteral("status-checking"), [](ScreenshotContext& c) { return strip(c, false, true); });
    Screenshots::add(QStringLiteral("status-paused"), [](ScreenshotContext& c) { return strip(c, true, false); });
    Screenshots::add(QStringLiteral("about-panel"), aboutPanel);
    return 0;
}();

} // namespace
