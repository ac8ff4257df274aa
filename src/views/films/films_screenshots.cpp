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

constexpr QSize kTabSize{600, 470};

// A made-up poster: a night sky over a dune.
QImage drawnPoster() {
    QImage image(70, 104, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 104);
    sky.setColorAt(0, QColor(20, 30, 70));
    sky.setColorAt(1, QColor(200, 110, 70));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(240, 200, 140));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(-10, 110), 60, 34);
    painter.drawEllipse(QPointF(60, 115), 50, 30);
    return image;
}

PosterLoader* screenshotPosters() {
    static PosterLoader* loader = Screenshots::drawnPosters(QStringLiteral("/dune.png"), drawnPoster());
    return loader;
}

Movie named(const QString& name, const QString& year, ShowStatus::State state) {
    Movie movie;
    movie.name = name;
    movie.year = year;
    movie.status.state = state;
    return movie;
}

DownloadRecord running(const Movie& movie, int hoursAgo) {
    DownloadRecord record;
    record.id = QString::number(qHash(movie.name), 16).rightJustified(40, QLatin1Char('0'));
    record.showID = movie.id;
    record.showName = movie.displayTitle();
    record.year = movie.year;
    record.episode = QStringLiteral("Movie");
    record.title = movie.name + QStringLiteral(".") + movie.year.value_or(QString()) + QStringLiteral(".1080p.WEB");
    record.addedAt = ScreenshotContext::fixedNow().addSecs(-hoursAgo * 3600);
    return record;
}

void unpause(WatchlistStore& store, qint64 nudgeDays = 3) {
    AppSettings settings = store.settings();
    settings.paused = false;
    settings.staleNudgeDays = nudgeDays;
    store.setSettings(settings);
}

QWidget* emptyState(ScreenshotContext& context) {
    context.store().setMovies({});
    auto* view = new MoviesView(context.store(), MovieRow::accent(), nullptr, screenshotPosters());
    view->setFixedSize(kTabSize);
    return view;
}

QWidget* listState(ScreenshotContext& context) {
    WatchlistStore& store = context.store();
    using State = ShowStatus::State;
    Movie dune = named(QStringLiteral("Dune: Part Two"), QStringLiteral("2024"), State::sorted);
    dune.downloaded = true;
    dune.posterPath = QStringLiteral("/dune.png");
    Movie idle = named(QStringLiteral("Perfect Days"), QStringLiteral("2023"), State::idle);
    Movie found = named(QStringLiteral("Past Lives"), QStringLiteral("2023"), State::found);
    found.anyQuality = true;
    Movie error = named(QStringLiteral("The Zone of Interest"), QStringLiteral("2023"), State::error);
    error.status.detail = QStringLiteral("no release found yet");
    Movie disabled = named(QStringLiteral("Aftersun"), QStringLiteral("2022"), State::idle);
    disabled.isEnabled = false;
    disabled.quality = Quality::p720;
    store.setMovies({dune, idle, found, error, disabled});
    DownloadRecord seeding = running(dune, 30);
    seeding.state = DownloadRecord::State::sorted;
    seeding.isSeeding = true;
    seeding.seedRatio = 0.62;
    store.setHistory({seeding});
    unpause(store);

    auto* column = new QWidget;
    column->setFixedWidth(kTabSize.width());
    column->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(4);
    for (const Movie& movie : store.movies())
        layout->addWidget(new MovieRow(movie, store, false, screenshotPosters()));
    // The same films while the user has paused everything.
    layout->addWidget(new MovieRow(store.movies()[3], store, true, screenshotPosters()));
    layout->addWidget(new MovieRow(store.movies()[0], store, true, screenshotPosters()));
    return column;
}

Movie downloadingFilm(ScreenshotContext& context, DownloadRecord* stuckRecord = nullptr) {
    WatchlistStore& store = context.store();
    const QDateTime now = ScreenshotContext::fixedNow();
    Movie stuck = named(QStringLiteral("Anatomy of a Fall"), QStringLiteral("2023"), ShowStatus::State::downloading);
    stuck.status.progress = 0.18;
    Movie moving = named(QStringLiteral("Poor Things"), QStringLiteral("2023"), ShowStatus::State::downloading);
    moving.status.progress = 0.64;
    moving.posterPath = QStringLiteral("/dune.png");
    Movie waiting = named(QStringLiteral("Oppenheimer"), QStringLiteral("2023"), ShowStatus::State::downloading);
    waiting.status.progress = 0;
    store.setMovies({stuck, moving, waiting});
    DownloadRecord a = running(stuck, 24 * 5);
    a.peers = 0;
    a.trackerHint = label(StallReason::noSeeds);
    a.stuckSince = now.addSecs(-(3 * 86400 + 43200));
    DownloadRecord b = running(moving, 2);
    b.peers = 14;
    b.progress = 0.64;
    DownloadRecord c = running(waiting, 1);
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
    auto* view = new MoviesView(context.store(), MovieRow::accent(), nullptr, screenshotPosters());
    view->setFixedSize(kTabSize);
    return view;
}

QWidget* rowWithPopup(MovieRow* row, QWidget* popup, QWidget* anchor, int height) {
    return Screenshots::rowWithPopup(row, popup, anchor, kTabSize.width(), height);
}

QWidget* resolutionState(ScreenshotContext& context) {
    Movie movie = named(QStringLiteral("Past Lives"), QStringLiteral("2023"), ShowStatus::State::idle);
    movie.anyQuality = true;
    context.store().setMovies({movie});
    context.store().setHistory({});
    unpause(context.store());
    auto* row = new MovieRow(movie, context.store(), false, screenshotPosters());
    row->openQualityMenu();
    row->stageQuality(Quality::p1080);
    QCoreApplication::processEvents();
    return rowWithPopup(row, row->qualityPopover(), row->qualityPill(), 260);
}

QWidget* alternativesState(ScreenshotContext& context) {
    DownloadRecord record;
    const Movie movie = downloadingFilm(context, &record);
    QList<SearchResult> releases;
    const char* const sources[] = {"Knaben", "YTS", "The Pirate Bay", "Torrents-CSV"};
    for (int i = 0; i < 12; ++i) {
        SearchResult result;
        result.id = QString::number(i);
        result.quality = i % 3 == 0 ? QStringLiteral("1080p") : i % 3 == 1 ? QStringLiteral("4K") : QStringLiteral("720p");
        result.title = QStringLiteral("Anatomy.of.a.Fall.2023.%1.BluRay.x264-GROUP%2").arg(result.quality).arg(i);
        result.seeders = 210 - i * 17;
        result.sizeBytes = i == 2 ? 0 : 1'400'000'000LL + 350'000'000LL * i;
        result.source = QString::fromLatin1(sources[i % 4]);
        releases.append(result);
    }
    releases[1].title = QStringLiteral("Anatomie d'une chute (2023) 2160p UHD HDR REMUX multi-audio with subtitles");
    auto* row = new MovieRow(movie, context.store(), false, screenshotPosters());
    row->showAlternates(record, releases);
    return rowWithPopup(row, row->alternatesPopover(), row->alternatesButton(), 470);
}

QWidget* menuState(ScreenshotContext& context) {
    Movie movie = named(QStringLiteral("The Zone of Interest"), QStringLiteral("2023"), ShowStatus::State::error);
    movie.status.detail = QStringLiteral("no release found yet");
    context.store().setMovies({movie});
    context.store().setHistory({});
    unpause(context.store());
    auto* row = new MovieRow(movie, context.store(), false, screenshotPosters());
    QMenu* menu = row->buildContextMenu();
    return rowWithPopup(row, menu, row->poster(), 260);
}

const int registered = [] {
    Screenshots::add(QStringLiteral("films-empty"), [](ScreenshotContext& c) { return emptyState(c); });
    Screenshots::add(QStringLiteral("films-list"), [](ScreenshotContext& c) { return listState(c); });
    Screenshots::add(QStringLiteral("films-downloading"), [](ScreenshotContext& c) { return downloadingState(c); });
    Screenshots::add(QStringLiteral("film-resolution-popover"), [](ScreenshotContext& c) { return resolutionState(c); });
    Screenshots::add(QStringLiteral("film-alternatives"), [](ScreenshotContext& c) { return alternativesState(c); });
    Screenshots::add(QStringLiteral("film-context-menu"), [](ScreenshotContext& c) { return menuState(c); });
    return 0;
}();

} // namespace
