// Screenshot states of the series tab.
#include "views/series/episode_drawer.h"
#include "views/series/series_widgets.h"
#include "views/series/show_row.h"
#include "views/shared/arrow_popover.h"
#include "views/series/shows_view.h"
#include "views/shared/poster_loader.h"
#include "views/shared/screenshot_registry.h"
#include "watch/watchlist_store.h"

#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The width also serves the states that stack bare rows, so these come out as wide as the full
// tab.
constexpr QSize kSeriesTabSize{600, 470};

// Counts from the fixed screenshot clock, not today's date, so the pictures stay the same whenever
// they are made. Negative values lie in the past: -1 is the midnight that began yesterday.
QDateTime utcDaysFromNow(int days) {
    return QDateTime(ScreenshotContext::fixedNow().date().addDays(days), QTime(0, 0), Qt::UTC);
}

// A made-up poster: a dusk gradient with a moon.
QImage seriesDrawnPoster() {
    // Painted back to front: the sky fills the image, the moon covers x 34 to 58 and y 16 to 40,
    // and a dark strip fills the lowest 24 pixels, from 80 to 104.
    QImage image(70, 104, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 104);
    sky.setColorAt(0, QColor(40, 30, 90));
    sky.setColorAt(1, QColor(230, 120, 90));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(250, 240, 210));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(46, 28), 12, 12);
    painter.setBrush(QColor(20, 20, 30));
    painter.drawRect(0, 80, 70, 24);
    return image;
}

// The loader is made on the first call and shared by every later one. The path here must match the
// posterPath set on a show, or that show won't get the drawn poster.
PosterLoader* seriesScreenshotPosters() {
    static PosterLoader* loader = Screenshots::drawnPosters(QStringLiteral("/dusk.png"), seriesDrawnPoster());
    return loader;
}

// Builds one history record for a series. Progress is 1 for a sorted record and 0.42 for any other
// state, failed ones included; callers overwrite what their state needs.
DownloadRecord filed(const Show& show, const QString& episode, int hoursAgo, DownloadRecord::State state) {
    DownloadRecord record;
    // The id depends only on name and episode, so two records of one series need different
    // episodes. The hash is at most 16 hex digits, and zeros on the left fill it up to 40
    // characters.
    record.id = QString::number(qHash(show.name + episode), 16).rightJustified(40, QLatin1Char('0'));
    record.showID = show.id;
    record.showName = show.name;
    record.episode = episode;
    record.title = show.name + QLatin1Char('.') + episode + QStringLiteral(".1080p.WEB.h264");
    record.addedAt = ScreenshotContext::fixedNow().addSecs(-hoursAgo * 3600);
    record.state = state;
    record.progress = state == DownloadRecord::State::sorted ? 1 : 0.42;
    return record;
}

// Builds a series whose next air date is airsInDays from the fixed clock. Status and poster keep
// their defaults, and callers set them afterwards.
Show namedSeries(const QString& name, int airsInDays, bool subscribed = true) {
    Show show;
    show.name = name;
    show.nextAirDate = utcDaysFromNow(airsInDays);
    show.startWithLatest = subscribed;
    // Gives a number from 1000 to 1999 that stays the same for the same name. Two names may share
    // one.
    show.tmdbID = 1000 + int(qHash(name) % 1000);
    show.airInfoRefreshedAt = ScreenshotContext::fixedNow();
    return show;
}

// Fifteen series over the week, a few filed downloads and one running.
void fillLibrary(WatchlistStore& store, SeriesSort sort) {
    const QDateTime now = ScreenshotContext::fixedNow();
    // The air dates run from yesterday to six days ahead, with one series 40 days away and one
    // unsubscribed. The indexes below refer to this order, so inserting a series in the middle
    // shifts the statuses and history records.
    QList<Show> shows{
        namedSeries(QStringLiteral("The Expanse"), -1), namedSeries(QStringLiteral("Severance"), 0),
        namedSeries(QStringLiteral("Slow Horses"), 1),  namedSeries(QStringLiteral("Shōgun"), 2),
        namedSeries(QStringLiteral("The Bear"), 3),     namedSeries(QStringLiteral("Andor"), 4),
        namedSeries(QStringLiteral("Hacks"), 5),        namedSeries(QStringLiteral("Reservation Dogs"), 6),
        namedSeries(QStringLiteral("Law & Order"), 40), namedSeries(QStringLiteral("Deadwood"), 0, false),
    };
    // Episode and progress repeat what filed() puts in this show's running record below, so the
    // row and the history tell the same story.
    shows[0].status.state = ShowStatus::State::downloading;
    shows[0].status.progress = 0.42;
    shows[0].status.episode = QStringLiteral("S05E03");
    shows[0].posterPath = QStringLiteral("/dusk.png");
    shows[1].status = ShowStatus{ShowStatus::State::sorted, 1, QStringLiteral("S02E07"), QString(), now.addSecs(-5400)};
    shows[2].status = ShowStatus{ShowStatus::State::error, 0, QStringLiteral("S04E02"),
                                 QStringLiteral("No seeded release found"), now.addSecs(-600)};
    shows[4].status = ShowStatus{ShowStatus::State::found, 0, QStringLiteral("S03E01"), std::nullopt, now};
    // The statuses and poster must be filled in by this point, because the edits above are made on
    // the local list.
    store.setShows(shows);
    // The records take their showID from the same local shows that were just stored, which ties
    // each one to its series. They are listed newest first, from 1 to 50 hours old.
    store.setHistory({filed(shows[0], QStringLiteral("S05E03"), 1, DownloadRecord::State::downloading),
                      filed(shows[1], QStringLiteral("S02E07"), 2, DownloadRecord::State::sorted),
                      filed(shows[5], QStringLiteral("S02E12"), 30, DownloadRecord::State::sorted),
                      filed(shows[3], QStringLiteral("S01E10"), 50, DownloadRecord::State::sorted)});
    // Removes any pick the store still holds, so none shows up in these pictures.
    store.setPendingQualityPicks({});
    // The settings are read, changed in two fields and written back, which leaves the other
    // settings as they were.
    AppSettings settings = store.settings();
    settings.seriesSort = sort;
    settings.paused = false;
    store.setSettings(settings);
}

// Creates the view at a fixed size. Callers fill the store first, so the view starts out with the
// data it is meant to show.
ShowsView* tab(ScreenshotContext& context) {
    auto* view = new ShowsView(context.store(), seriesScreenshotPosters());
    view->setFixedSize(kSeriesTabSize);
    return view;
}

QWidget* seriesListState(ScreenshotContext& context, SeriesSort sort) {
    fillLibrary(context.store(), sort);
    return tab(context);
}

// Clears series and history and fixes the sort order, so the picture doesn't depend on the order
// the store had before.
QWidget* seriesEmptyState(ScreenshotContext& context) {
    WatchlistStore& store = context.store();
    store.setShows({});
    store.setHistory({});
    AppSettings settings = store.settings();
    settings.seriesSort = SeriesSort::byDay;
    store.setSettings(settings);
    return tab(context);
}

// The library is sorted by latest download before the view exists, so the menu opens with that
// order in force.
QWidget* sortMenuState(ScreenshotContext& context) {
    fillLibrary(context.store(), SeriesSort::latestDownload);
    ShowsView* view = tab(context);
    view->setSortMenuOpen(true);
    return view;
}

// Every status, a pick in amber, a paused row, a running download with its bar and both
// footnotes, a poster and initials.
QWidget* rowsState(ScreenshotContext& context) {
    WatchlistStore& store = context.store();
    const QDateTime now = ScreenshotContext::fixedNow();
    // The names are in alphabetical order already, which matches the sort set below. The rows are
    // laid out straight from this list, without a view to sort them.
    QList<Show> shows{
        namedSeries(QStringLiteral("Andor"), 3),          namedSeries(QStringLiteral("Babylon Berlin"), 1),
        namedSeries(QStringLiteral("Columbo"), 9, false), namedSeries(QStringLiteral("Dark"), 2),
        namedSeries(QStringLiteral("Engrenages"), 4),     namedSeries(QStringLiteral("Fargo"), 5)};
    shows[0].status = ShowStatus{ShowStatus::State::downloading, 0.63, QStringLiteral("S02E04"), std::nullopt, now};
    shows[0].posterPath = QStringLiteral("/dusk.png");
    shows[1].status = ShowStatus{ShowStatus::State::sorted, 1, QStringLiteral("S04E01"), std::nullopt, now.addSecs(-300)};
    shows[3].status = ShowStatus{ShowStatus::State::found, 0, QStringLiteral("S03E08"), QStringLiteral("Found on Knaben"), now};
    shows[4].status = ShowStatus{ShowStatus::State::error, 0, QStringLiteral("S08E02"),
                                 QStringLiteral("Could not file the episode — disk full"), now.addSecs(-120)};
    shows[5].status = ShowStatus{ShowStatus::State::sorted, 1, QStringLiteral("S05E10"), std::nullopt, now.addSecs(-7200)};
    store.setShows(shows);
    // Added nine days ago (24 * 9 = 216 hours) and stuck for the last eight, so the download
    // starts before it gets stuck.
    DownloadRecord stuck = filed(shows[0], QStringLiteral("S02E04"), 24 * 9, DownloadRecord::State::downloading);
    stuck.stuckSince = now.addDays(-8);
    DownloadRecord seeding = filed(shows[1], QStringLiteral("S04E01"), 1, DownloadRecord::State::sorted);
    seeding.isSeeding = true;
    seeding.seedRatio = 0.8;
    // Belongs to the same series as the stuck download but to another episode, so that one row has
    // both a running and a seeding record. Its ratio of 1.4 lies above 1, the other's 0.8 below.
    DownloadRecord seedingToo = filed(shows[0], QStringLiteral("S02E03"), 30, DownloadRecord::State::sorted);
    seedingToo.isSeeding = true;
    seedingToo.seedRatio = 1.4;
    store.setHistory({stuck, seeding, seedingToo});
    SearchResult alternate;
    alternate.title = QStringLiteral("Fargo.S05E10.720p.WEB.h264");
    alternate.quality = QStringLiteral("720p");
    // Picks are keyed by series id. This one offers S05E11, the episode after the S05E10 that the
    // series' status reports as sorted.
    store.setPendingQualityPicks({{shows[5].id, EpisodePick{QStringLiteral("S05E11"), {alternate}}}});
    AppSettings settings = store.settings();
    settings.seriesSort = SeriesSort::alphabetical;
    settings.paused = false;
    store.setSettings(settings);

    auto* column = new QWidget;
    column->setFixedWidth(kSeriesTabSize.width());
    // A plain QWidget paints no background of its own, so without this the gaps between the rows
    // would stay unpainted.
    column->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(4);
    for (const Show& show : shows)
        layout->addWidget(new ShowRow(show, store, false, false, {}, seriesScreenshotPosters()));
    // The same series again while the user has paused everything.
    layout->addWidget(new ShowRow(shows[5], store, true, false, {}, seriesScreenshotPosters()));
    return column;
}

// Puts a row and its open popup into one picture of the common width. Each state chooses a height
// to suit its popup: 470 for the pick list, 260 for the resolutions and 300 for the menu.
QWidget* showRowWithPopup(ShowRow* row, QWidget* popup, QWidget* anchor, int height) {
    return Screenshots::rowWithPopup(row, popup, anchor, kSeriesTabSize.width(), height);
}

// Fills the store with one series and twelve releases to pick from, and returns that series. The
// picks are stored under its id, so callers must build their row from the returned show.
Show controlsSeries(ScreenshotContext& context) {
    WatchlistStore& store = context.store();
    Show show = namedSeries(QStringLiteral("Fargo"), 2);
    show.status = ShowStatus{ShowStatus::State::sorted, 1, QStringLiteral("S05E10"), std::nullopt,
                             ScreenshotContext::fixedNow().addSecs(-7200)};
    store.setShows({show});
    store.setHistory({});
    QList<SearchResult> alternates;
    const char* const sources[] = {"Knaben", "EZTV", "The Pirate Bay", "Torrents-CSV"};
    for (int i = 0; i < 12; ++i) {
        SearchResult result;
        result.id = QString::number(i);
        // Qualities repeat every three entries and sources every four. As 3 and 4 share no factor,
        // the twelve entries cover each pairing exactly once.
        result.quality = i % 3 == 0 ? QStringLiteral("720p") : i % 3 == 1 ? QStringLiteral("4K") : QStringLiteral("480p");
        result.title = QStringLiteral("Fargo.S05E11.%1.WEB.h264-GROUP%2").arg(result.quality).arg(i);
        // Falls from 140 to 19 over the twelve entries. A longer list would go below zero from i =
        // 13, where 140 - 143 gives -3.
        result.seeders = 140 - i * 11;
        // The third entry has size 0, the others grow in steps of 350 MB. The LL suffix is needed
        // because the product exceeds a 32-bit int from i = 6 on, at 2.45 billion bytes.
        result.sizeBytes = i == 2 ? 0 : 350000000LL * (i + 1);
        result.source = QString::fromLatin1(sources[i % 4]);
        alternates.append(result);
    }
    // In Qt button and menu texts a single ampersand marks a shortcut letter and isn't drawn, so
    // this title covers that case. It keeps the 4K quality that the loop gave to entry 1.
    alternates[1].title = QStringLiteral("Fargo & Friends S05E11 2160p REPACK");
    store.setPendingQualityPicks({{show.id, EpisodePick{QStringLiteral("S05E11"), alternates}}});
    AppSettings settings = store.settings();
    settings.paused = false;
    store.setSettings(settings);
    return show;
}

QWidget* seriesPickState(ScreenshotContext& context) {
    const Show show = controlsSeries(context);
    auto* row = new ShowRow(show, context.store(), false, false, {}, seriesScreenshotPosters());
    // The picker has to be open before its popover is handed over for the picture.
    row->openPicker();
    return showRowWithPopup(row, row->pickPopover(), row->pickPill(), 470);
}

QWidget* seriesResolutionState(ScreenshotContext& context) {
    Show show = controlsSeries(context);
    // Drops the picks controlsSeries has just stored. This must come before the row is created, so
    // that the row starts without one.
    context.store().setPendingQualityPicks({});
    auto* row = new ShowRow(show, context.store(), false, false, {}, seriesScreenshotPosters());
    row->openQualityMenu();
    // Lets events already posted, such as layout requests, run before the popover is placed in the
    // picture.
    QCoreApplication::processEvents();
    return showRowWithPopup(row, row->qualityPopover(), row->qualityPill(), 260);
}

// The two series differ in the subscribed flag, so one picture shows the switch both on and off.
// No history or picks are left to add other controls to the rows.
QWidget* seriesSwitchState(ScreenshotContext& context) {
    WatchlistStore& store = context.store();
    Show on = namedSeries(QStringLiteral("Slow Horses"), 1);
    Show off = namedSeries(QStringLiteral("Columbo"), 9, false);
    store.setShows({on, off});
    store.setHistory({});
    store.setPendingQualityPicks({});
    auto* column = new QWidget;
    column->setFixedWidth(kSeriesTabSize.width());
    column->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(4);
    layout->addWidget(new ShowRow(on, store, false, false, {}, seriesScreenshotPosters()));
    layout->addWidget(new ShowRow(off, store, false, false, {}, seriesScreenshotPosters()));
    return column;
}

QWidget* seriesMenuState(ScreenshotContext& context) {
    const Show show = controlsSeries(context);
    auto* row = new ShowRow(show, context.store(), false, false, {}, seriesScreenshotPosters());
    // The menu is built but not executed, because QMenu::exec would block until someone closed it.
    QMenu* menu = row->buildContextMenu();
    return showRowWithPopup(row, menu, row->poster(), 300);
}

QWidget* drawerState(ScreenshotContext& context) {
    fillLibrary(context.store(), SeriesSort::alphabetical);
    WatchlistStore& store = context.store();
    const Show& expanse = store.shows().first();
    QList<DownloadRecord> history = store.history();
    // A second running download for the expanded series, next to the S05E03 that fillLibrary
    // filed. The different episode also gives it a different id.
    history.prepend(filed(expanse, QStringLiteral("S05E04"), 0, DownloadRecord::State::downloading));
    store.setHistory(history);
    ShowsView* view = tab(context);
    // The view is new and has nothing expanded, so the toggle opens the drawer.
    view->toggleExpand(expanse.id);
    return view;
}

// The Recent tab of one series: a downloading row that waits for seeds, one stuck for days, a
// filed one that seeds and a failed one.
QWidget* drawerRecentState(ScreenshotContext& context) {
    WatchlistStore& store = context.store();
    Show show = namedSeries(QStringLiteral("Slow Horses"), 4);
    store.setShows({show});
    const QDateTime now = ScreenshotContext::fixedNow();
    DownloadRecord waiting = filed(show, QStringLiteral("S04E06"), 1, DownloadRecord::State::downloading);
    waiting.progress = 0.42;
    waiting.rateBytes = 1'250'000;
    waiting.peers = 3;
    waiting.trackerHint = QStringLiteral("Found seeds");
    waiting.seedsSeen = 3;
    // Added 200 hours ago, which is eight days and eight hours, just before the eight days it has
    // been stuck. stuckDays gives 8 for it.
    DownloadRecord stuck = filed(show, QStringLiteral("S04E05"), 200, DownloadRecord::State::downloading);
    stuck.progress = 0.004;
    stuck.peers = 1;
    stuck.trackerHint = QStringLiteral("No seeds - likely abandoned");
    stuck.stuckSince = now.addDays(-8);
    DownloadRecord saved = filed(show, QStringLiteral("S04E04"), 300, DownloadRecord::State::sorted);
    // For a sorted record the detail is the absolute path of the filed file, the form
    // revealFiledFile accepts.
    saved.detail = QStringLiteral("/home/ada/Downloads/Glimmerfen/Series/Slow Horses/Season_04/Slow Horses S04E04.mkv");
    saved.isSeeding = true;
    saved.seedRatio = 0.6;
    DownloadRecord failed = filed(show, QStringLiteral("S04E03"), 400, DownloadRecord::State::error);
    // For a failed record the detail is the error message. It isn't an absolute path, so
    // revealFiledFile ignores it.
    failed.detail = QStringLiteral("No space left on device");
    store.setHistory({waiting, stuck, saved, failed});
    auto* drawer = new EpisodeDrawer(store, show);
    drawer->setTab(EpisodeDrawer::DrawerTab::recent);
    drawer->setFixedWidth(kSeriesTabSize.width());
    drawer->setAutoFillBackground(true);
    // Comes last because the height depends on the chosen tab and on how the text wraps at the
    // fixed width.
    drawer->adjustSize();
    return drawer;
}

// The constant exists only so that its initialiser runs during static initialisation and registers
// the states. The lambdas merely store what to build: widgets can't be created that early, before
// there is a QApplication. A new state needs an entry here with a name of its own.
const int seriesRegistered = [] {
    Screenshots::add(QStringLiteral("drawer-recent"), [](ScreenshotContext& c) { return drawerRecentState(c); });
    Screenshots::add(QStringLiteral("series-row-pick"),
                     [](ScreenshotContext& c) { return seriesPickState(c); });
    Screenshots::add(QStringLiteral("series-row-resolution"),
                     [](ScreenshotContext& c) { return seriesResolutionState(c); });
    Screenshots::add(QStringLiteral("series-row-switch"),
                     [](ScreenshotContext& c) { return seriesSwitchState(c); });
    Screenshots::add(QStringLiteral("series-row-menu"),
                     [](ScreenshotContext& c) { return seriesMenuState(c); });
    Screenshots::add(QStringLiteral("drawer-frame"), [](ScreenshotContext& c) { return drawerState(c); });
    // The three list pictures share one builder and differ only in the sort order their lambda
    // passes in.
    Screenshots::add(QStringLiteral("series-az"),
                     [](ScreenshotContext& c) { return seriesListState(c, SeriesSort::alphabetical); });
    Screenshots::add(QStringLiteral("series-latest"),
                     [](ScreenshotContext& c) { return seriesListState(c, SeriesSort::latestDownload); });
    Screenshots::add(QStringLiteral("series-byday"),
                     [](ScreenshotContext& c) { return seriesListState(c, SeriesSort::byDay); });
    Screenshots::add(QStringLiteral("series-empty"),
                     [](ScreenshotContext& c) { return seriesEmptyState(c); });
    Screenshots::add(QStringLiteral("series-sort-menu"), [](ScreenshotContext& c) { return sortMenuState(c); });
    Screenshots::add(QStringLiteral("series-rows"), [](ScreenshotContext& c) { return rowsState(c); });
    return 0;
}();

} // namespace
