/*
 * Shows the followed films as a list whose rows are built only near the viewport, or an empty
 * state when the store holds none. Store signals are folded into one queued refresh, which reuses
 * rows by film id and keeps the places, their ids, the id-to-row map and the order of built rows
 * in step. Scrolling, resizing and showing the view then lead to buildRowsInView, which turns
 * places into rows and rows back into spacers. A navigation target is taken from the store, and
 * after a fresh refresh its row is built and jumped or glided to.
 */
#include "views/films/movies_view.h"

#include "views/films/add_movie_model.h"
#include "views/films/add_movie_panel_view.h"
#include "views/films/add_movie_presenter.h"
#include "views/films/movie_row.h"
#include "views/series/series_widgets.h"
#include "views/shared/empty_list_state.h"
#include "views/shared/header_add_button.h"
#include "views/shared/row_list.h"
#include "views/shared/widget_updates.h"
#include "views/shared/palette_colors.h"
#include "views/shared/poster_loader.h"
#include "views/shared/shown_refresh.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"
#include "watch/watchlist_store.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

using WidgetUpdates::plainLabel;
using WidgetUpdates::setTextColour;

// About the height of a film's row at rest.
constexpr int kMoviePlaceHeight = 58;
// Built at once whatever the view shows, so that a view not yet laid out has its first rows.
constexpr int kFirstMovieRows = 12;

} // namespace

// A null posters falls back to the shared loader, while a null presenter stays null and is checked
// at each click. The closing refreshNow touches the title, hairline, empty state, stack and list,
// so it has to come after all of them exist.
MoviesView::MoviesView(WatchlistStore& store, const QColor& brandPurple, AddMoviePresenter* presenter,
                       PosterLoader* posters, QWidget* parent)
    : QWidget(parent), m_store(store), m_brandPurple(brandPurple), m_presenter(presenter),
      m_posters(posters ? posters : PosterLoader::shared()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 13, 16, 13);
    m_title = plainLabel(QStringLiteral("Movies"), uiFont(13, QFont::Bold), this);
    header->addWidget(m_title);
    header->addStretch(1);
    m_addButton = new HeaderAddButton(QStringLiteral("Add Movie"), this);
    header->addWidget(m_addButton);
    layout->addLayout(header);

    m_hairline = new Hairline(this);
    layout->addWidget(m_hairline);

    m_stack = new QStackedWidget(this);
    m_empty = new EmptyListState(QStringLiteral("film"), QStringLiteral("No movies yet"),
                                 QStringLiteral("Add a movie to start hunting for a release"),
                                 QStringLiteral("Add Movie"), Palette::accentText(), m_stack);
    m_stack->addWidget(m_empty);
    const RowList::Parts list = RowList::make(m_stack);
    m_scroll = list.scroll;
    m_content = list.content;
    m_list = list.column;
    m_stack->addWidget(m_scroll);
    layout->addWidget(m_stack, 1);

    m_scrollAnimation.setDuration(250);
    m_scrollAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step moves the scroll bar, whose own valueChanged then schedules a build, so
    // rows appear along the way during a glide.
    connect(&m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_scroll->verticalScrollBar()->setValue(value.toInt()); });
    // Emitted when a glide reaches its end, not when stop() cuts it short, so an interrupted glide
    // places nothing.
    connect(&m_scrollAnimation, &QVariantAnimation::finished, this, &MoviesView::placeScrollTarget);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &MoviesView::scheduleBuild);
    // A taller viewport uncovers more places without moving the scroll bar, so its resizes have to
    // be watched separately.
    m_scroll->viewport()->installEventFilter(this);

    connect(m_addButton, &QAbstractButton::clicked, this, &MoviesView::addMovie);
    connect(m_empty->button(), &QAbstractButton::clicked, this, &MoviesView::addMovie);

    for (auto signal : {&WatchlistStore::moviesChanged, &WatchlistStore::historyChanged,
                        &WatchlistStore::settingsChanged})
        connect(&m_store, signal, this, &MoviesView::scheduleRefresh);
    // Queued, so that whoever selects the tab for the target sees it before it is cleared here.
    connect(&m_store, &WatchlistStore::pendingNavigationChanged, this, &MoviesView::handlePendingNavigation,
            Qt::QueuedConnection);
    // A refresh owed while the list was off screen runs as it comes back.
    m_shown = new ShownRefresh(this, [this] {
        if (m_refreshQueued)
            refreshNow();
    });

    refreshNow();
}

MoviesView::~MoviesView() = default;

QAbstractButton* MoviesView::emptyAddMovieButton() const {
    return m_empty->button();
}

QWidget* MoviesView::emptyState() const {
    return m_empty;
}

bool MoviesView::showsList() const {
    return m_stack->currentWidget() == m_scroll;
}

// The presenter is held by a QPointer and reads as null once destroyed. The signal goes out either
// way.
void MoviesView::addMovie() {
    if (m_presenter)
        m_presenter->present(&m_store, window());
    Q_EMIT addMovieRequested();
}

// The target stays in the store until a film in the store matches it. With no films, a target of
// another kind or an unknown id, nothing is cleared and a later call can still handle it.
void MoviesView::handlePendingNavigation() {
    // Without films there is no list, and a target waits for it.
    if (m_store.movies().isEmpty())
        return;
    const auto& target = m_store.pendingNavigation();
    if (!target || target->kind != WatchlistStore::PendingNavigationTarget::Kind::movie)
        return;
    // Copied because the target is cleared below, while the id is still needed by the deferred
    // scroll.
    const QUuid id = target->id;
    const auto& movies = m_store.movies();
    if (std::none_of(movies.begin(), movies.end(), [&id](const Movie& movie) { return movie.id == id; }))
        return;
    // Cleared before the scroll is queued, so that a show or refresh in between does not handle
    // the same target twice.
    m_store.setPendingNavigation(std::nullopt);
    QPointer<MoviesView> self(this);
    // Deferred because refreshNow can be the caller: its work finishes first instead of being
    // entered again. The refresh inside comes before the scroll, as scrollToRow finds the film
    // through m_placeIDs, which may still lag behind the store.
    QTimer::singleShot(0, this, [self, id] {
        if (!self)
            return;
        self->refreshNow();
        self->scrollToRow(id);
    });
}

void MoviesView::scrollToRow(const QUuid& id) {
    const qsizetype index = m_placeIDs.indexOf(id);
    if (index < 0)
        return;
    // The row replaces its spacer before the position is asked for, so the scroll ends at a real
    // row.
    buildRow(index);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Clamped to what the bar can reach: with a place at 1000 and a maximum of 800, the target is
    // 800. Comparing against the unclamped 1000 could mistake a short glide for a long one.
    const int target =
        std::clamp(RowList::placeTop(m_scroll, m_content, m_list, index), bar->minimum(), bar->maximum());
    // The earlier glide is stopped before its target is replaced, so only the newest film can be
    // placed at the end.
    m_scrollAnimation.stop();
    m_scrollTarget = id;
    // A glide over more than a screen would build and fetch for every row it passes: a far film
    // is jumped to.
    if (!isVisible() || std::abs(target - bar->value()) > m_scroll->viewport()->height()) {
        // With a viewport 600 high and the bar at 100, a target of 900 is 800 away and is jumped
        // to, while 500 is 400 away and glides. A hidden view jumps as well. No animation finishes
        // here, so the final placing is called directly.
        bar->setValue(target);
        placeScrollTarget();
        return;
    }
    m_scrollAnimation.setStartValue(bar->value());
    m_scrollAnimation.setEndValue(target);
    m_scrollAnimation.start();
}

// Corrects the position at the end of a scroll. Rows built on the way replace spacers of 58: if
// ten of them came out 70 high, the film would lie 120 further down than computed. The index is
// looked up again because a refresh may have moved the film, and one that is gone is skipped. The
// exchange clears the target, so it is used once.
void MoviesView::placeScrollTarget() {
    const qsizetype index = m_placeIDs.indexOf(std::exchange(m_scrollTarget, QUuid()));
    if (index >= 0)
        RowList::scrollToPlace(m_scroll, m_content, m_list, index, [this] { buildRowsInView(); });
}

void MoviesView::scheduleRefresh() {
    if (m_refreshQueued)
        return;
    // Raised before hold() is asked: a refresh that is held back leaves the flag set, and the
    // callback given to m_shown runs it on seeing that.
    m_refreshQueued = true;
    if (m_shown->hold())
        return;
    QMetaObject::invokeMethod(this, &MoviesView::refreshNow, Qt::QueuedConnection);
}

void MoviesView::refreshNow() {
    // Lowered first, so that a store change arriving during the refresh can queue another one.
    m_refreshQueued = false;
    const QColor ink = Palette::ink();
    setTextColour(m_title, ink);
    m_hairline->setColor(Palette::withOpacity(ink, 0.07));
    m_empty->applyColours();

    const QList<Movie>& movies = m_store.movies();
    const bool paused = m_store.settings().paused;
    QList<MovieRow*> places;
    places.reserve(movies.size());
    QList<QUuid> placeIDs;
    placeIDs.reserve(movies.size());
    QHash<QUuid, MovieRow*> rows;
    rows.reserve(m_rows.size());
    QSet<QUuid> placed;
    placed.reserve(movies.size());
    for (const Movie& movie : movies) {
        if (placed.contains(movie.id))
            continue; // a second record with the same id is shown once
        placed.insert(movie.id);
        // Taking the row out of m_rows leaves behind just the rows whose films are gone, which are
        // retired after the loop. A film without a built row gives null and keeps a spacer.
        MovieRow* row = m_rows.take(movie.id);
        if (row) {
            row->setMovie(movie, paused);
            rows.insert(movie.id, row);
        }
        places.append(row);
        placeIDs.append(movie.id);
    }
    // What is left belongs to films that went away.
    for (MovieRow* row : std::as_const(m_rows))
        RowList::retire(m_list, row);
    m_rows = std::move(rows);
    // Spacers hold places, not films: only a change of the built rows or of the number of
    // places lays the column out again.
    if (places != m_places) {
        // With films A, B, C, D and only A built, the places are {a, null, null, null}. Swapping C
        // and D leaves that list equal and the layout alone; swapping A and B changes it.
        RowList::relayPlaces(m_list, QList<QWidget*>(places.begin(), places.end()), kMoviePlaceHeight);
        m_places = std::move(places);
        noteOrder();
    }
    // Replaced even when the places are equal, since unbuilt films may have changed order, and
    // before building, since buildRow finds its film by this index.
    m_placeIDs = std::move(placeIDs);
    buildRowsInView();
    // Anything else that moves the layout this turn is settled by then.
    scheduleBuild();
    QWidget* current = movies.isEmpty() ? static_cast<QWidget*>(m_empty) : m_scroll;
    if (m_stack->currentWidget() != current) {
        m_stack->setCurrentWidget(current);
        // The list is shown now: a target set while it was absent is handled here.
        if (current == m_scroll && isVisible())
            handlePendingNavigation();
    }
}

// A target left in the store because its film was not there yet gets another try at each show.
void MoviesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    buildRowsInView();
    handlePendingNavigation();
}

bool MoviesView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        scheduleBuild();
    return QWidget::eventFilter(watched, event);
}

// Has to run after every change to m_places: {a, null, c} gives the order [a, c].
void MoviesView::noteOrder() {
    m_order.clear();
    for (MovieRow* row : std::as_const(m_places))
        if (row)
            m_order.append(row);
}

// Returns true only when a row was made. The layout, m_rows, m_places and m_order change together
// here, as the other methods rely on them agreeing.
bool MoviesView::buildRow(qsizetype index) {
    if (m_places.at(index))
        return false;
    const QUuid id = m_placeIDs.at(index);
    const QList<Movie>& movies = m_store.movies();
    const auto movie = std::find_if(movies.begin(), movies.end(), [&id](const Movie& m) { return m.id == id; });
    if (movie == movies.end())
        return false; // gone from the store; the next refresh takes the place away
    auto* row = new MovieRow(*movie, m_store, m_store.settings().paused, m_posters, m_content);
    RowList::fillPlace(m_list, index, row);
    m_rows.insert(id, row);
    m_places[index] = row;
    noteOrder();
    return true;
}

// The reverse of buildRow: a spacer takes the place again, and the null in m_places lets the row
// be rebuilt when it comes near the view. The place itself and its id stay.
bool MoviesView::releaseRow(qsizetype index) {
    MovieRow* row = m_places.at(index);
    // A row with something of the user's open in it stays.
    if (!row || RowList::holdsUserState(row))
        return false;
    RowList::releasePlace(m_list, index, row, kMoviePlaceHeight);
    m_places[index] = nullptr;
    m_rows.remove(m_placeIDs.at(index));
    noteOrder();
    return true;
}

void MoviesView::scheduleBuild() {
    RowList::runSoon(this, m_buildQueued, [this] { buildRowsInView(); });
}

// The index-based callbacks read m_places and m_placeIDs, so both lists must be up to date before
// this is called.
void MoviesView::buildRowsInView() {
    RowList::buildInView(
        m_scroll, m_content, m_list, m_places.size(), kFirstMovieRows,
        [this](qsizetype i) { return m_places[i] != nullptr; }, [this](qsizetype i) { return buildRow(i); },
        [this](qsizetype i) { return releaseRow(i); });
}

void MoviesView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Palette::paper());
}
