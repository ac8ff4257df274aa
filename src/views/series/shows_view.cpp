#include "views/series/shows_view.h"

#include "views/series/series_widgets.h"
#include "views/series/show_row.h"
#include "views/shared/empty_list_state.h"
#include "views/shared/header_add_button.h"
#include "views/shared/row_list.h"
#include "views/shared/shown_clock.h"
#include "views/shared/shown_refresh.h"
#include "views/shared/widget_updates.h"
#include "views/shared/palette_colors.h"
#include "views/shared/poster_loader.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"
#include "watch/watchlist_store.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

using WidgetUpdates::plainLabel;
using WidgetUpdates::setTextColour;

// About the height of a series row at rest, without a drawer or download bar.
constexpr int kShowPlaceHeight = 58;
// Built at once whatever the view shows, so that a view not yet laid out has its first rows.
constexpr int kFirstShowRows = 12;

// Invisible but takes clicks: while the sort menu is open it lies over the list and a click on it
// only closes the menu.
class MenuShield : public QWidget {
public:
    MenuShield(std::function<void()> onClick, QWidget* parent) : QWidget(parent), m_onClick(std::move(onClick)) {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (m_onClick)
            m_onClick();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 0));
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

// A titled section of the list: the title above a purple rule.
class SectionHeader : public QWidget {
public:
    explicit SectionHeader(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 8, 4, 2);
        layout->setSpacing(4);
        m_title = plainLabel(QString(), uiFont(11, QFont::Bold), this);
        setTextColour(m_title, Palette::accentText());
        layout->addWidget(m_title);
        auto* rule = new Hairline(this);
        rule->setColor(Palette::brandPurple());
        layout->addWidget(rule);
    }
    void setTitle(const QString& title) {
        if (m_title->text() != title)
            m_title->setText(title);
    }
    QString title() const { return m_title->text(); }

private:
    QLabel* m_title;
};

QPointF FoldOut::map(const QPointF& point, qreal width) const {
    const qreal middle = width / 2;
    return QPointF(middle + (point.x() - middle), point.y() * verticalScale());
}

ShowsView::ShowsView(WatchlistStore& store, PosterLoader* posters, QWidget* parent)
    : QWidget(parent), m_store(store), m_posters(posters ? posters : PosterLoader::shared()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 13, 16, 13);
    header->setSpacing(8);
    m_title = plainLabel(QStringLiteral("Series Watchlist"), uiFont(13, QFont::Bold), this);
    header->addWidget(m_title);
    header->addStretch(1);
    m_pill = new SortPill(this);
    header->addWidget(m_pill);
    m_addButton = new HeaderAddButton(QStringLiteral("Add Series"), this);
    header->addWidget(m_addButton);
    layout->addLayout(header);

    m_hairline = new Hairline(this);
    layout->addWidget(m_hairline);

    m_stack = new QStackedWidget(this);
    m_empty = new EmptyListState(QStringLiteral("tv"), QStringLiteral("No series yet"),
                                 QStringLiteral("Add a series to start monitoring for new episodes"),
                                 QStringLiteral("Add Series"), Palette::accentText(), m_stack);
    m_stack->addWidget(m_empty);
    const RowList::Parts list = RowList::make(m_stack);
    m_scroll = list.scroll;
    m_content = list.content;
    m_list = list.column;
    m_stack->addWidget(m_scroll);
    layout->addWidget(m_stack, 1);

    m_shield = new MenuShield([this] { setSortMenuOpen(false); }, this);
    m_shield->hide();
    m_menu = new SortMenu(this);
    m_menu->hide();

    m_menuAnimation.setDuration(150);
    m_menuAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_menuAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal fold = value.toReal();
        m_menu->setFold(fold);
        m_pill->setTurn(fold);
    });
    connect(&m_menuAnimation, &QVariantAnimation::finished, this, [this] {
        if (!m_menuOpen)
            m_menu->hide();
    });

    connect(m_pill, &SortPill::clicked, this, [this] { setSortMenuOpen(!m_menuOpen); });
    connect(m_menu, &SortMenu::chosen, this, &ShowsView::setSeriesSort);
    connect(m_addButton, &QAbstractButton::clicked, this, &ShowsView::addSeriesRequested);
    connect(m_empty->button(), &QAbstractButton::clicked, this, &ShowsView::addSeriesRequested);

    QScrollBar* bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ShowsView::scheduleBuild);
    // A series a tap brought to the top stays there while its drawer fills, until the user scrolls.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_placed = QUuid(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (!m_placed.isNull())
            RowList::runSoon(this, m_placeQueued, [this] { placeAgain(); });
    });
    m_scroll->viewport()->installEventFilter(this);

    // A change of one series touches its row only; the others change what every row shows.
    for (auto signal : {&WatchlistStore::showsChanged, &WatchlistStore::pendingNavigationChanged})
        connect(&m_store, signal, this, &ShowsView::scheduleRefresh);
    for (auto signal : {&WatchlistStore::historyChanged, &WatchlistStore::settingsChanged,
                        &WatchlistStore::pendingQualityPicksChanged})
        connect(&m_store, signal, this, &ShowsView::scheduleFullRefresh);
    // Ages and day sections follow the clock, while the list is on screen and when it comes back.
    connect(new ShownClock(this), &ShownClock::ticked, this, [this] {
        // A list built or refreshed in full a moment ago is up to date already; a clock set back
        // is not a moment ago.
        if (m_refreshedAt.isValid()) {
            const qint64 since = m_refreshedAt.secsTo(m_store.now());
            if (since >= 0 && since < 1)
                return;
        }
        m_rowsStale = true;
        refresh();
    });
    // Queued, so that whoever selects the tab for the target sees it before it is cleared here.
    connect(&m_store, &WatchlistStore::pendingNavigationChanged, this, &ShowsView::handlePendingNavigation,
            Qt::QueuedConnection);
    // A refresh owed while the list was off screen runs as it comes back, in full: the clock's
    // tick on the same show then finds the list up to date.
    m_shown = new ShownRefresh(this, [this] {
        if (m_refreshQueued)
            refreshNow();
    });

    refreshNow();
}

ShowsView::~ShowsView() = default;

QString ShowsView::sortTitle(SeriesSort sort) {
    switch (sort) {
    case SeriesSort::alphabetical:
        return QStringLiteral("A–Z");
    case SeriesSort::latestDownload:
        return QStringLiteral("Latest download");
    case SeriesSort::byDay:
        return QStringLiteral("By day");
    }
    return QStringLiteral("A–Z");
}

QAbstractButton* ShowsView::addSeriesButton() const {
    return m_addButton;
}

QAbstractButton* ShowsView::emptyAddSeriesButton() const {
    return m_empty->button();
}

QWidget* ShowsView::emptyState() const {
    return m_empty;
}

bool ShowsView::showsList() const {
    return m_stack->currentWidget() == m_scroll;
}

QList<ShowRow*> ShowsView::rowsInOrder() const {
    QList<ShowRow*> rows;
    for (qsizetype i = 0; i < m_places.size(); ++i)
        if (m_places[i] && !m_placeIDs[i].isNull())
            rows.append(static_cast<ShowRow*>(m_places[i]));
    return rows;
}

QStringList ShowsView::sectionTitles() const {
    QStringList titles;
    for (qsizetype i = 0; i < m_places.size(); ++i)
        if (m_placeIDs[i].isNull())
            titles.append(static_cast<SectionHeader*>(m_places[i])->title());
    return titles;
}

void ShowsView::setSeriesSort(SeriesSort sort) {
    AppSettings settings = m_store.settings();
    settings.seriesSort = sort;
    m_store.setSettings(settings);
    // Through the store's writer (atomic, private), even when the order did not change.
    m_store.saveSettings();
    setSortMenuOpen(false);
}

void ShowsView::setSortMenuOpen(bool open) {
    m_menuOpen = open;
    m_shield->setVisible(open && showsList());
    placeOverlays();
    animateMenu(open);
}

void ShowsView::animateMenu(bool open) {
    m_menuAnimation.stop();
    if (open) {
        m_menu->show();
        m_shield->raise();
        m_menu->raise();
    }
    m_menuAnimation.setStartValue(m_menu->fold());
    m_menuAnimation.setEndValue(open ? 1.0 : 0.0);
    if (!m_menu->isVisible() && !open)
        return;
    if (!isVisible()) {
        // Nothing on screen to animate.
        m_menu->setFold(open ? 1.0 : 0.0);
        m_pill->setTurn(open ? 1.0 : 0.0);
        m_menu->setVisible(open);
        return;
    }
    m_menuAnimation.start();
}

void ShowsView::toggleExpand(const QUuid& id) {
    m_placed = QUuid();
    if (m_expanded == id)
        m_expanded.reset();
    else
        m_expanded = id;
    // A pending navigation opens its row at once; a click unfolds it.
    ShowRow* row = m_rows.value(id);
    if (row)
        row->setAnimatesExpansion(true);
    refreshNow();
    if (row && m_rows.value(id) == row)
        row->setAnimatesExpansion(false);
}

void ShowsView::handlePendingNavigation() {
    const auto& target = m_store.pendingNavigation();
    if (!target || target->kind != WatchlistStore::PendingNavigationTarget::Kind::show)
        return;
    const QUuid id = target->id;
    const auto& shows = m_store.shows();
    if (std::none_of(shows.begin(), shows.end(), [&id](const Show& show) { return show.id == id; }))
        return;
    m_expanded = id;
    // Clearing the target refreshes the list; only the opened row changes.
    m_store.setPendingNavigation(std::nullopt);
    QPointer<ShowsView> self(this);
    QTimer::singleShot(0, this, [self, id] {
        if (!self)
            return;
        if (self->m_refreshQueued)
            self->refresh();
        self->scrollToRow(id);
    });
}

void ShowsView::scrollToRow(const QUuid& id) {
    const qsizetype index = m_placeIDs.indexOf(id);
    if (index < 0)
        return;
    buildRow(index);
    RowList::scrollToPlace(m_scroll, m_content, m_list, index, [this] { buildRowsInView(); });
    // Its drawer fills later (the episodes come from TMDB), and the list may then scroll further.
    m_placed = id;
}

void ShowsView::placeAgain() {
    const qsizetype index = m_placed.isNull() ? -1 : m_placeIDs.indexOf(m_placed);
    if (index < 0 || m_expanded != m_placed || !m_places.at(index)) {
        m_placed = QUuid();
        return;
    }
    RowList::scrollToPlace(m_scroll, m_content, m_list, index, [this] { buildRowsInView(); });
}

void ShowsView::scheduleRefresh() {
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    if (m_shown->hold())
        return;
    QMetaObject::invokeMethod(this, &ShowsView::refresh, Qt::QueuedConnection);
}

void ShowsView::scheduleFullRefresh() {
    m_rowsStale = true;
    scheduleRefresh();
}

void ShowsView::refreshNow() {
    m_rowsStale = true;
    refresh();
}

void ShowsView::refresh() {
    m_refreshQueued = false;
    const bool allStale = std::exchange(m_rowsStale, false);
    if (allStale)
        m_refreshedAt = m_store.now();
    const AppSettings& settings = m_store.settings();
    m_pill->setTitle(sortTitle(settings.seriesSort));
    m_menu->setCurrent(settings.seriesSort);
    applyColours();

    if (m_store.shows().isEmpty()) {
        for (ShowRow* row : std::as_const(m_rows)) {
            RowList::retire(m_list, row);
        }
        for (SectionHeader* header : std::as_const(m_headers)) {
            RowList::retire(m_list, header);
        }
        m_rows.clear();
        m_headers.clear();
        m_places.clear();
        m_placeIDs.clear();
        RowList::relayPlaces(m_list, m_places, kShowPlaceHeight);
        if (m_stack->currentWidget() != m_empty)
            m_stack->setCurrentWidget(m_empty);
        m_shield->hide();
        return;
    }
    if (m_stack->currentWidget() != m_scroll)
        m_stack->setCurrentWidget(m_scroll);

    const bool paused = settings.paused;
    const QList<Show>& shows = m_store.shows();
    const QList<WatchlistStore::SectionPlaces> sections = m_store.seriesSectionPlaces();
    QList<QWidget*> places;
    QList<QUuid> placeIDs;
    places.reserve(m_places.size());
    placeIDs.reserve(m_places.size());
    QHash<QUuid, ShowRow*> rows;
    rows.reserve(m_rows.size());
    QSet<QUuid> placed;
    placed.reserve(m_places.size());
    QHash<QString, SectionHeader*> headers;
    for (const WatchlistStore::SectionPlaces& section : sections) {
        if (section.title) {
            SectionHeader* header = m_headers.take(section.id);
            if (!header)
                header = new SectionHeader(m_content);
            header->setTitle(*section.title);
            headers.insert(section.id, header);
            places.append(header);
            placeIDs.append(QUuid());
        }
        for (const qsizetype place : section.places) {
            const Show& show = shows[place];
            if (placed.contains(show.id))
                continue; // a second record with the same id is shown once
            placed.insert(show.id);
            ShowRow* row = m_rows.take(show.id);
            if (row) {
                const bool expanded = m_expanded == show.id;
                if (allStale || row->show() != show || row->isPaused() != paused || row->isExpanded() != expanded)
                    row->setShow(show, paused, expanded);
                rows.insert(show.id, row);
            }
            places.append(row);
            placeIDs.append(show.id);
        }
    }
    // What is left belongs to series and sections that went away. Later, not now: a nested
    // event loop (a row's context menu) may still be running inside one of them.
    for (ShowRow* row : std::as_const(m_rows)) {
        RowList::retire(m_list, row);
    }
    for (SectionHeader* header : std::as_const(m_headers)) {
        RowList::retire(m_list, header);
    }
    m_rows = std::move(rows);
    m_headers = std::move(headers);

    // Spacers hold places, not series: only a change of the built widgets or of the number of
    // places lays the column out again.
    if (places != m_places)
        RowList::relayPlaces(m_list, places, kShowPlaceHeight);
    m_places = std::move(places);
    m_placeIDs = std::move(placeIDs);
    buildRowsInView();
    // Anything else that moves the layout this turn (a drawer, a row's new height) is settled by then.
    scheduleBuild();
    m_shield->setVisible(m_menuOpen);
    if (m_menuOpen) {
        m_shield->raise();
        m_menu->raise();
    }
}

void ShowsView::applyColours() {
    const QColor ink = Palette::ink();
    setTextColour(m_title, ink);
    m_hairline->setColor(Palette::withOpacity(ink, 0.07));
    m_empty->applyColours();
}

void ShowsView::placeOverlays() {
    m_shield->setGeometry(m_stack->geometry());
    const QPoint pillTopLeft = m_pill->mapTo(this, QPoint(0, 0));
    m_menu->setGeometry(QRect(pillTopLeft + QPoint(0, kMenuDrop), m_menu->sizeHint()));
}

void ShowsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layout()->activate();
    placeOverlays();
}

void ShowsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layout()->activate();
    placeOverlays();
    buildRowsInView();
    handlePendingNavigation();
}

void ShowsView::hideEvent(QHideEvent* event) {
    // Kept while another tab is shown: the sort menu that floats over it goes with it, as any
    // menu does when the user turns elsewhere.
    if (isSortMenuOpen())
        setSortMenuOpen(false);
    QWidget::hideEvent(event);
}

bool ShowsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        scheduleBuild();
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel)
        m_placed = QUuid();
    return QWidget::eventFilter(watched, event);
}

bool ShowsView::buildRow(qsizetype index) {
    if (m_places.at(index))
        return false;
    const QUuid id = m_placeIDs.at(index);
    const QList<Show>& shows = m_store.shows();
    const auto show = std::find_if(shows.begin(), shows.end(), [&id](const Show& s) { return s.id == id; });
    if (show == shows.end())
        return false; // gone from the store; the next refresh takes the place away
    const bool paused = m_store.settings().paused;
    auto toggle = [this, id] { toggleExpand(id); };
    ShowRow* row = nullptr;
    if (!m_spareRows.isEmpty()) {
        row = m_spareRows.takeLast();
        row->refill(*show, paused, m_expanded == id, toggle);
    } else {
        row = new ShowRow(*show, m_store, paused, m_expanded == id, toggle, m_posters, m_content);
    }
    RowList::fillPlace(m_list, index, row);
    m_places[index] = row;
    m_rows.insert(id, row);
    return true;
}

bool ShowsView::releaseRow(qsizetype index) {
    // Headers (no series) stay; so does a row with something of the user's open in it.
    const QUuid id = m_placeIDs.at(index);
    QWidget* row = m_places.at(index);
    if (!row || id.isNull() || m_expanded == id || RowList::holdsUserState(row))
        return false;
    // A page of rows is let go as another is built: those are filled again rather than made anew.
    RowList::vacatePlace(m_list, index, row, kShowPlaceHeight);
    if (m_spareRows.size() < kFirstShowRows) {
        row->hide();
        m_spareRows.append(static_cast<ShowRow*>(row));
    } else {
        delete row;
    }
    m_places[index] = nullptr;
    m_rows.remove(id);
    return true;
}

void ShowsView::scheduleBuild() {
    RowList::runSoon(this, m_buildQueued, [this] { buildRowsInView(); });
}

void ShowsView::buildRowsInView() {
    RowList::buildInView(
        m_scroll, m_content, m_list, m_places.size(), kFirstShowRows,
        [this](qsizetype i) { return m_places[i] != nullptr; }, [this](qsizetype i) { return buildRow(i); },
        [this](qsizetype i) { return releaseRow(i); });
}

void ShowsView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Palette::paper());
}

SortPill::SortPill(QWidget* parent) : QWidget(parent) {
    setFont(uiFont(11, QFont::Medium));
    setFixedWidth(ShowsView::kSortPillWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SortPill::setTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    update();
}

void SortPill::setTurn(qreal turn) {
    if (turn == m_turn)
        return;
    m_turn = turn;
    update();
}

QSize SortPill::sizeHint() const {
    return QSize(ShowsView::kSortPillWidth, QFontMetrics(font()).height() + 10);
}

void SortPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor purple = Palette::brandPurple();
    const QRectF capsule = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(QPen(purple, 1.5));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setFont(font());
    painter.setPen(Palette::accentText());
    painter.drawText(QRect(10, 0, width() - 10 - 10 - 8 - 5, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_title);
    painter.translate(width() - 10 - 4, height() / 2.0);
    painter.rotate(180 * m_turn);
    painter.drawPixmap(QPointF(-4, -4), Symbols::tinted(QStringLiteral("chevron.down"), purple, QSize(8, 8)));
}

void SortPill::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void SortPill::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

SortMenu::SortMenu(QWidget* parent) : QWidget(parent) {
    setFont(uiFont(11, QFont::Medium));
    setFixedWidth(ShowsView::kSortPillWidth);
    setCursor(Qt::PointingHandCursor);
    setFold(0);
}

int SortMenu::itemHeight() const {
    return QFontMetrics(uiFont(11, QFont::DemiBold)).height() + 12;
}

QSize SortMenu::sizeHint() const {
    return QSize(ShowsView::kSortPillWidth, 3 + int(allSeriesSorts.size()) * itemHeight() + 3);
}

QRect SortMenu::itemRect(SeriesSort sort) const {
    const auto index = std::find(allSeriesSorts.begin(), allSeriesSorts.end(), sort) - allSeriesSorts.begin();
    return QRect(0, 3 + int(index) * itemHeight(), ShowsView::kSortPillWidth, itemHeight());
}

void SortMenu::setCurrent(SeriesSort sort) {
    if (sort == m_current)
        return;
    m_current = sort;
    update();
}

void SortMenu::setFold(qreal progress) {
    m_fold.progress = progress;
    update();
}

void SortMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_fold.opacity());
    painter.translate(width() / 2.0, 0);
    painter.scale(1, m_fold.verticalScale());
    painter.translate(-width() / 2.0, 0);
    const QColor purple = Palette::brandPurple();
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(QPen(purple, 1.5));
    painter.setBrush(Palette::paper());
    painter.drawRoundedRect(box, 10, 10);
    for (SeriesSort sort : allSeriesSorts) {
        const bool current = sort == m_current;
        painter.setFont(uiFont(11, current ? QFont::DemiBold : QFont::Medium));
        painter.setPen(current ? Palette::accentText() : Palette::withOpacity(Palette::ink(), 0.7));
        painter.drawText(itemRect(sort).adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         ShowsView::sortTitle(sort));
    }
}

void SortMenu::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void SortMenu::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || m_fold.progress <= 0)
        return;
    // Back from the folded drawing to the item layout.
    const QPointF unfolded(event->position().x(), event->position().y() / m_fold.verticalScale());
    for (SeriesSort sort : allSeriesSorts)
        if (itemRect(sort).contains(unfolded.toPoint())) {
            Q_EMIT chosen(sort);
            return;
        }
}
