// Screenshot states of the films tab.
#include "views/films/movie_row.h"
#include "views/films/movies_view.h"
#include "views/series/series_widgets.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/poster_loader.h"
#include "views/shared/screenshot_registry.h"
#include "model/stall_reason.h"
#include "watch/watchlist_store.h"

#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The size of the tab in its two full-view states; the width alone also serves the list and the
// popup states.
constexpr QSize kFilmsTabSize{600, 470};

// A made-up poster: a night sky over a dune.
QImage filmsDrawnPoster() {
    // A new QImage starts with undefined pixels. The gradient fill below covers the whole
    // rectangle, so none of them reach the picture.
    QImage image(70, 104, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 104);
    sky.setColorAt(0, QColor(20, 30, 70));
    sky.setColorAt(1, QColor(200, 110, 70));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(240, 200, 140));
    painter.setPen(Qt::NoPen);
    // Both ellipses have their centres below the image's bottom edge at 104, so only their tops
    // show as dunes: the first rises to 110 - 34 = 76, the second to 115 - 30 = 85.
    painter.drawEllipse(QPointF(-10, 110), 60, 34);
    painter.drawEllipse(QPointF(60, 115), 50, 30);
    return image;
}

PosterLoader* filmsScreenshotPosters() {
    // A function-local static: the poster is drawn once, on first use, and the states share one
    // loader.
    static PosterLoader* loader = Screenshots::drawnPosters(QStringLiteral("/dune.png"), filmsDrawnPoster());
    return loader;
}

Movie namedFilm(const QString& name, const QString& year, ShowStatus::State state) {
    Movie movie;
    movie.name = name;
    movie.year = year;
    movie.status.state = state;
    return movie;
}

// Builds a record that belongs to the given film. The row finds its records by film id, so showID
// has to be the id of the very film put in the store. The record's state is left at its default;
// callers that need another one set it afterwards.
DownloadRecord running(const Movie& movie, int hoursAgo) {
    DownloadRecord record;
    // The hash of the name, in hexadecimal and padded with zeros to 40 digits, gives each film
    // here an id that is the same whenever the record is built again in a run.
    record.id = QString::number(qHash(movie.name), 16).rightJustified(40, QLatin1Char('0'));
    record.showID = movie.id;
    record.showName = movie.displayTitle();
    record.year = movie.year;
    record.episode = QStringLiteral("Movie");
    record.title = movie.name + QStringLiteral(".") + movie.year.value_or(QString()) + QStringLiteral(".1080p.WEB");
    // Counted back from the fixed clock, so the age stays the same from run to run: 30 hours is
    // 108000 seconds earlier.
    record.addedAt = ScreenshotContext::fixedNow().addSecs(-hoursAgo * 3600);
    return record;
}

// Changes a copy of the current settings, so the ones not named here keep their values. nudgeDays
// is the threshold the row later hands to needsAttention.
void unpause(WatchlistStore& store, qint64 nudgeDays = 3) {
    AppSettings settings = store.settings();
    settings.paused = false;
    settings.staleNudgeDays = nudgeDays;
    store.setSettings(settings);
}

QWidget* filmsEmptyState(ScreenshotContext& context) {
    context.store().setMovies({});
    auto* view = new MoviesView(context.store(), MovieRow::accent(), nullptr, filmsScreenshotPosters());
    view->setFixedSize(kFilmsTabSize);
    return view;
}

QWidget* filmsListState(ScreenshotContext& context) {
    WatchlistStore& store = context.store();
    using State = ShowStatus::State;
    // The films are picked to reach different branches of the row's status text: downloaded, idle,
    // found, error and disabled.
    Movie dune = namedFilm(QStringLiteral("Dune: Part Two"), QStringLiteral("2024"), State::sorted);
    dune.downloaded = true;
    dune.posterPath = QStringLiteral("/dune.png");
    Movie idle = namedFilm(QStringLiteral("Perfect Days"), QStringLiteral("2023"), State::idle);
    Movie found = namedFilm(QStringLiteral("Past Lives"), QStringLiteral("2023"), State::found);
    found.anyQuality = true;
    Movie error = namedFilm(QStringLiteral("The Zone of Interest"), QStringLiteral("2023"), State::error);
    // This has to be the exact text that statusText compares with; any other wording would be
    // shown behind "Error: " instead.
    error.status.detail = QStringLiteral("no release found yet");
    Movie disabled = namedFilm(QStringLiteral("Aftersun"), QStringLiteral("2022"), State::idle);
    disabled.isEnabled = false;
    disabled.quality = Quality::p720;
    store.setMovies({dune, idle, found, error, disabled});
    DownloadRecord seeding = running(dune, 30);
    // A sorted record is not an active download, so it gives the row no strip; it is there for the
    // sharing line below the status.
    seeding.state = DownloadRecord::State::sorted;
    seeding.isSeeding = true;
    seeding.seedRatio = 0.62;
    store.setHistory({seeding});
    unpause(store);

    // A plain column takes the place of the tab's view here, because two of the films appear a
    // second time with the paused flag set.
    auto* column = new QWidget;
    column->setFixedWidth(kFilmsTabSize.width());
    column->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(4);
    for (const Movie& movie : store.movies())
        layout->addWidget(new MovieRow(movie, store, false, filmsScreenshotPosters()));
    // The same films while the user has paused everything.
    layout->addWidget(new MovieRow(store.movies()[3], store, true, filmsScreenshotPosters()));
    // Index 0 is the downloaded film and index 3 above is the one with the error. Neither has a
    // status text that mentions the pause, so these rows show what pausing does to the bubble
    // alone.
    layout->addWidget(new MovieRow(store.movies()[0], store, true, filmsScreenshotPosters()));
    return column;
}

// Fills the store with three downloads: one stuck, one moving and one waiting in a queue. It
// returns the stuck film and, when asked, copies out its record, so that a caller can open a
// popover for the same download.
Movie downloadingFilm(ScreenshotContext& context, DownloadRecord* stuckRecord = nullptr) {
    WatchlistStore& store = context.store();
    const QDateTime now = ScreenshotContext::fixedNow();
    Movie stuck = namedFilm(QStringLiteral("Anatomy of a Fall"), QStringLiteral("2023"),
                            ShowStatus::State::downloading);
    stuck.status.progress = 0.18;
    Movie moving =
        namedFilm(QStringLiteral("Poor Things"), QStringLiteral("2023"), ShowStatus::State::downloading);
    moving.status.progress = 0.64;
    moving.posterPath = QStringLiteral("/dune.png");
    Movie waiting =
        namedFilm(QStringLiteral("Oppenheimer"), QStringLiteral("2023"), ShowStatus::State::downloading);
    // Zero progress checks the lower end: the status reads "Downloading 0%" and the bar is empty.
    waiting.status.progress = 0;
    store.setMovies({stuck, moving, waiting});
    DownloadRecord a = running(stuck, 24 * 5);
    a.peers = 0;
    a.trackerHint = label(StallReason::noSeeds);
    // Three and a half days, 302400 seconds. The row shows whole days, so this reads "3 days", and
    // the extra half day puts it clearly past the nudge threshold of 3 that unpause sets.
    a.stuckSince = now.addSecs(-(3 * 86400 + 43200));
    DownloadRecord b = running(moving, 2);
    b.peers = 14;
    b.progress = 0.64;
    DownloadRecord c = running(waiting, 1);
    // A single peer brings up the singular "1 peer".
    c.peers = 1;
    c.trackerHint = label(StallReason::queued);
    store.setHistory({a, b, c});
    unpause(store);
    if (stuckRecord)
        *stuckRecord = a;
    return stuck;
}

QWidget* downloadingState(ScreenshotContext& context) {
    downloadingFilm(context);
    auto* view = new MoviesView(context.store(), MovieRow::accent(), nullptr, filmsScreenshotPosters());
    view->setFixedSize(kFilmsTabSize);
    return view;
}

QWidget* filmRowWithPopup(MovieRow* row, QWidget* popup, QWidget* anchor, int height) {
    return Screenshots::rowWithPopup(row, popup, anchor, kFilmsTabSize.width(), height);
}

QWidget* filmsResolutionState(ScreenshotContext& context) {
    Movie movie = namedFilm(QStringLiteral("Past Lives"), QStringLiteral("2023"), ShowStatus::State::idle);
    movie.anyQuality = true;
    context.store().setMovies({movie});
    context.store().setHistory({});
    unpause(context.store());
    auto* row = new MovieRow(movie, context.store(), false, filmsScreenshotPosters());
    row->openQualityMenu();
    // Staging has to follow openQualityMenu, which drops any staged choice. The film accepts any
    // quality, so 1080p counts as a change and the Update button becomes active.
    row->stageQuality(Quality::p1080);
    // Lets pending layout and paint events run before the popover is measured and placed.
    QCoreApplication::processEvents();
    return filmRowWithPopup(row, row->qualityPopover(), row->qualityPill(), 260);
}

QWidget* filmsAlternativesState(ScreenshotContext& context) {
    DownloadRecord record;
    // The film has to be downloading: without an active record the row hides the button that the
    // popover is anchored to.
    const Movie movie = downloadingFilm(context, &record);
    QList<SearchResult> releases;
    const char* const sources[] = {"Knaben", "YTS", "The Pirate Bay", "Torrents-CSV"};
    for (int i = 0; i < 12; ++i) {
        SearchResult result;
        result.id = QString::number(i);
        result.quality = i % 3 == 0 ? QStringLiteral("1080p") : i % 3 == 1 ? QStringLiteral("4K") : QStringLiteral("720p");
        result.title = QStringLiteral("Anatomy.of.a.Fall.2023.%1.BluRay.x264-GROUP%2").arg(result.quality).arg(i);
        // Falls from 210 to 210 - 11 * 17 = 23 across the twelve releases, so it never drops below
        // zero.
        result.seeders = 210 - i * 17;
        // The third release gets size 0, to show details without a known size. The LL suffix
        // matters: 350 million times 11 is 3.85 billion, more than a 32-bit int holds.
        result.sizeBytes = i == 2 ? 0 : 1'400'000'000LL + 350'000'000LL * i;
        result.source = QString::fromLatin1(sources[i % 4]);
        releases.append(result);
    }
    // A long title with spaces and an apostrophe, unlike the dotted names, to show how wrapping
    // and the two-line limit treat it.
    releases[1].title = QStringLiteral("Anatomie d'une chute (2023) 2160p UHD HDR REMUX multi-audio with subtitles");
    auto* row = new MovieRow(movie, context.store(), false, filmsScreenshotPosters());
    // Hands the list over directly, so no search is started and the spinner is never seen.
    row->showAlternates(record, releases);
    return filmRowWithPopup(row, row->alternatesPopover(), row->alternatesButton(), 470);
}

QWidget* filmsMenuState(ScreenshotContext& context) {
    Movie movie =
        namedFilm(QStringLiteral("The Zone of Interest"), QStringLiteral("2023"), ShowStatus::State::error);
    // An enabled film in the error state, not downloaded, gets the longest menu: Search now,
    // Disable, Clear status, the separator and Remove.
    movie.status.detail = QStringLiteral("no release found yet");
    context.store().setMovies({movie});
    context.store().setHistory({});
    unpause(context.store());
    auto* row = new MovieRow(movie, context.store(), false, filmsScreenshotPosters());
    // The menu is only built, not run, because running it would block in its own event loop.
    QMenu* menu = row->buildContextMenu();
    return filmRowWithPopup(row, menu, row->poster(), 260);
}

// Runs once before main, so linking this code in is enough to make the states available by name.
const int filmsRegistered = [] {
    Screenshots::add(QStringLiteral("films-empty"), [](ScreenshotContext& c) { return filmsEmptyState(c); });
    Screenshots::add(QStringLiteral("films-list"), [](ScreenshotContext& c) { return filmsListState(c); });
    Screenshots::add(QStringLiteral("films-downloading"), [](ScreenshotContext& c) { return downloadingState(c); });
    Screenshots::add(QStringLiteral("film-resolution-popover"),
                     [](ScreenshotContext& c) { return filmsResolutionState(c); });
    Screenshots::add(QStringLiteral("film-alternatives"),
                     [](ScreenshotContext& c) { return filmsAlternativesState(c); });
    Screenshots::add(QStringLiteral("film-context-menu"),
                     [](ScreenshotContext& c) { return filmsMenuState(c); });
    return 0;
}();

} // namespace
