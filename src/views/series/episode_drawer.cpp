/*
 * Loads a series from TMDB for the drawer and builds the widgets its tabs share. Loading is a
 * chain of coroutines: a show without an id is searched by name, one with an id gets its season
 * numbers and then the episodes of the last season. Each step sets its fields first and then emits
 * stateChanged, which refreshes the content. The drawer can be deleted or given another show while
 * an answer is on its way, so after each TMDB answer a QPointer and a generation number or token
 * are checked before any member is touched.
 */
#include "views/series/episode_drawer.h"

#include "views/series/drawer_widgets.h"
#include "views/series/series_widgets.h"
#include "views/shared/palette_colors.h"
#include "views/shared/shown_refresh.h"
#include "views/shared/stock_style.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"
#include "views/shared/view_text.h"
#include "watch/watchlist_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A label inside a button would take the button's text role and ignore the colour.
void setDrawerTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
    widget->setForegroundRole(QPalette::WindowText);
}

// A release entry whose whole rectangle, empty space included, takes the click.
class ReleaseLabel : public QWidget {
public:
    explicit ReleaseLabel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }
};

// The rows of a release list. It asks its scroll area only for the height the rows need at the
// width they are given (the wrapped titles' narrowest form would ask for more), so the bar shows
// only when they overflow.
class ReleaseColumn : public QWidget {
public:
    using QWidget::QWidget;
    // A scroll area that resizes its widget does not make it smaller than this hint, so the height
    // of 0 leaves the decision to the layout's height for the given width.
    QSize minimumSizeHint() const override { return QSize(QWidget::minimumSizeHint().width(), 0); }
};

} // namespace

QColor EpisodeDrawer::accent() {
    return Palette::rgb(0.55, 0.35, 1.0);
}

QColor EpisodeDrawer::okColor() {
    return Palette::rgb(0.45, 0.85, 0.55);
}

QColor EpisodeDrawer::warningColour() {
    return Palette::rgb(0.85, 0.6, 0.3);
}

// The store is kept by reference and must outlive the drawer. The identity is taken from the first
// show, so a later setShow() with the same id and layout does not load again.
EpisodeDrawer::EpisodeDrawer(WatchlistStore& store, const Show& show, QWidget* parent)
    : QWidget(parent), m_store(store), m_show(show), m_identity(loadIdentity(show)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 12);
    layout->setSpacing(8);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    m_recentPill = new DrawerTabPill(QStringLiteral("Recent"), this);
    m_episodesPill = new DrawerTabPill(QStringLiteral("Episodes"), this);
    bar->addWidget(m_recentPill);
    bar->addWidget(m_episodesPill);
    bar->addStretch(1);
    layout->addLayout(bar);
    m_rule = new Hairline(this);
    layout->addWidget(m_rule);
    m_content = new QWidget(this);
    layout->addWidget(m_content);
    buildTabs();

    connect(m_recentPill, &DrawerTabPill::clicked, this, [this] { setTab(DrawerTab::recent); });
    connect(m_episodesPill, &DrawerTabPill::clicked, this, [this] { setTab(DrawerTab::episodes); });
    // Off screen (its tab kept behind another, or the window closed) the drawer follows the
    // downloads once, when it comes back.
    auto* shown = new ShownRefresh(this, [this] {
        refreshPills();
        refreshContent();
    });
    for (auto signal : {&WatchlistStore::historyChanged, &WatchlistStore::settingsChanged})
        connect(&m_store, signal, this, [this, shown] {
            if (shown->hold())
                return;
            refreshPills();
            refreshContent();
        });
    // Unlike the store's signals this one is not held back off screen, so a finished load
    // refreshes the content at once.
    connect(this, &EpisodeDrawer::stateChanged, this, &EpisodeDrawer::refreshContent);
    // A drawer is made when its row opens: that is when it is shown.
    selectInitialTab();
    // selectInitialTab() refreshes the pills only when it finds a running download; this call
    // gives them their first state in the other case.
    refreshPills();
    // Runs up to the first suspension before it returns, so the refresh below already sees the
    // loading or no-key phase.
    startMatch();
    refreshContent();
}

EpisodeDrawer::~EpisodeDrawer() = default;

// Names what a load depends on: the id and the season layout. A show with id 95396 and no layout
// gives "95396|", one with neither gives "-1|". Changes to other fields, such as the quality,
// leave it the same and cause no new load.
QString EpisodeDrawer::loadIdentity(const Show& show) {
    return (show.tmdbID ? QString::number(*show.tmdbID) : QStringLiteral("-1")) + QLatin1Char('|') +
        (show.seasonLayout ? show.seasonLayout->compactDescription() : QString());
}

// The new show is stored before the match starts, because the load reads its id and name from
// m_show. The refreshes run in either case, as other fields may have changed.
void EpisodeDrawer::setShow(const Show& show) {
    m_show = show;
    const QString identity = loadIdentity(show);
    if (identity != m_identity) {
        m_identity = identity;
        startMatch();
    }
    refreshPills();
    refreshContent();
}

int EpisodeDrawer::activeDownloadCount() const {
    int count = 0;
    for (const DownloadRecord& record : m_store.historyRecords(m_show.id))
        if (record.state == DownloadRecord::State::downloading)
            ++count;
    return count;
}

void EpisodeDrawer::selectInitialTab() {
    if (activeDownloadCount() >= 1)
        setTab(DrawerTab::recent);
}

// Choosing the tab already open is not skipped: it emits stateChanged and refreshes the content
// again.
void EpisodeDrawer::setTab(DrawerTab tab) {
    m_tab = tab;
    refreshPills();
    Q_EMIT stateChanged();
}

void EpisodeDrawer::refreshPills() {
    m_recentPill->setSelected(m_tab == DrawerTab::recent);
    m_recentPill->setCount(activeDownloadCount());
    m_episodesPill->setSelected(m_tab == DrawerTab::episodes);
    m_rule->setColor(Palette::withOpacity(Palette::ink(), 0.06));
    // setSelected() and setCount() do nothing when their value is unchanged; this repaint makes
    // the pills read the palette colours again all the same.
    m_recentPill->update();
    m_episodesPill->update();
}

// The dropped task does not stop the coroutine: QCoro starts it at once and lets it run to its
// end, so it can still be waiting when the drawer is gone.
void EpisodeDrawer::startMatch() {
    loadShowMatch();
}

QCoro::Task<> EpisodeDrawer::loadShowMatch() {
    // Each run takes the next number, which makes earlier runs stale. If setShow() starts run 2
    // while run 1 waits for its search, the answer to run 1 finds 2 in m_generation and is
    // dropped. The number rises before the key is checked, so an old answer cannot replace the
    // no-key phase either.
    const quint64 generation = ++m_generation;
    QPointer<EpisodeDrawer> self(this);
    const QString key = m_store.tmdbKey();
    if (key.isEmpty()) {
        m_phase = Phase::noKey;
        Q_EMIT stateChanged();
        co_return;
    }
    if (m_show.tmdbID) {
        co_await loadSeasons(generation);
        co_return;
    }
    m_phase = Phase::loading;
    Q_EMIT stateChanged();
    // Copies, because setShow() may replace m_show during the wait; the name is compared with the
    // results afterwards.
    const QUuid showID = m_show.id;
    const QString name = m_show.name;
    WatchlistStore* store = &m_store;
    const TMDBClient::Reported<QList<TMDBClient::SeriesResult>> answer =
        co_await store->tmdb().searchTVReported(name, key, TMDBClient::Urgency::interactive);
    // Gone, or a newer identity took over: this answer changes nothing.
    if (!self || generation != self->m_generation)
        co_return;
    // Checked before the value, since an empty list that comes with a failure would otherwise pass
    // for a series not found.
    if (answer.failure) {
        showFailure(*answer.failure);
        co_return;
    }
    const QList<TMDBClient::SeriesResult>& results = answer.value;
    if (results.isEmpty()) {
        m_phase = Phase::notFound;
        Q_EMIT stateChanged();
        co_return;
    }
    // Only the first result is compared, ignoring case. "the office" takes a first result named
    // "The Office", but several results led by "The Office (US)" go to the user. A single result
    // is taken whatever its name.
    if (results.size() > 1 && results.first().name.toLower() != name.toLower()) {
        m_candidates = results;
        m_phase = Phase::needsPick;
        Q_EMIT stateChanged();
        co_return;
    }
    // The saved id comes back through setShow as a new identity, which starts the next run.
    store->setTMDBID(results.first().id, showID);
}

void EpisodeDrawer::showFailure(const TMDBClient::Failure& failure) {
    // A failure for lack of a key ends in the same phase as an empty key in loadShowMatch(), so
    // the tab needs one view for both.
    m_phase = failure.kind == TMDBClient::Failure::Kind::noKey ? Phase::noKey : Phase::failed;
    m_failure = ViewText::tmdbFailureText(failure);
    Q_EMIT stateChanged();
}

// Works under the caller's generation and does not raise it, so a newer loadShowMatch() makes this
// run stale as well.
QCoro::Task<> EpisodeDrawer::loadSeasons(quint64 generation) {
    QPointer<EpisodeDrawer> self(this);
    m_phase = Phase::loading;
    Q_EMIT stateChanged();
    WatchlistStore* store = &m_store;
    const TMDBClient::Reported<std::optional<QList<int>>> answer =
        co_await store->fetchSeasonNumbers(m_show, TMDBClient::Urgency::interactive);
    if (!self || generation != self->m_generation)
        co_return;
    if (answer.failure) {
        showFailure(*answer.failure);
        co_return;
    }
    const std::optional<QList<int>>& seasons = answer.value;
    if (!seasons || seasons->isEmpty()) {
        m_phase = Phase::notFound;
        Q_EMIT stateChanged();
        co_return;
    }
    m_seasons = *seasons;
    // The last entry of the list, not the highest number: {1, 2, 3, 4} opens 4. The check above
    // guarantees that there is one.
    m_selectedSeason = seasons->last();
    // Announced before the episodes are requested, so the season choice can appear while the list
    // is still loading.
    m_phase = Phase::ready;
    Q_EMIT stateChanged();
    co_await loadEpisodes();
}

QCoro::Task<> EpisodeDrawer::loadEpisodes() {
    if (!m_show.tmdbID)
        co_return;
    QPointer<EpisodeDrawer> self(this);
    // The generation does not change when another season is chosen, so each episode load has a
    // token of its own. If season 3 is opened while season 4 is loading, only the answer for
    // season 3 is taken; the older load returns without clearing m_loadingEpisodes, which by then
    // belongs to the newer one. The previous list stays in m_episodes until an answer is accepted.
    const QUuid token = QUuid::createUuid();
    m_episodeLoadToken = token;
    m_loadingEpisodes = true;
    Q_EMIT stateChanged();
    const qint64 tmdbID = *m_show.tmdbID;
    const int season = m_selectedSeason;
    const std::optional<SeasonLayout> layout = m_show.seasonLayout;
    const QMap<int, QList<TMDBClient::Episode>> noneKnown;
    WatchlistStore* store = &m_store;
    // The user opened the season and waits for it: it goes ahead of the refreshes.
    TMDBClient::Reported<QList<TMDBClient::Episode>> answer =
        co_await store->fetchSeasonEpisodesReported(tmdbID, season, layout, noneKnown, TMDBClient::Urgency::interactive);
    if (!self || self->m_episodeLoadToken != token)
        co_return;
    // A season TMDB did not give is told as such, not as a season without episodes; half a season
    // (one of a layout's TMDB seasons failed) is not shown either.
    m_episodesFailure =
        answer.failure ? std::optional<QString>(ViewText::tmdbFailureText(*answer.failure)) : std::nullopt;
    // A failure empties the list, so the episodes of the season shown before do not stand beside
    // the failure text.
    m_episodes = answer.failure ? QList<TMDBClient::Episode>() : std::move(answer.value);
    m_loadingEpisodes = false;
    Q_EMIT stateChanged();
}

QString EpisodeDrawer::releaseDetails(const SearchResult& release) {
    return ViewText::releaseDetails(release);
}

QWidget* EpisodeDrawer::releaseLabel(const SearchResult& release, QWidget* parent) {
    auto* label = new ReleaseLabel(parent);
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new QLabel(ViewText::breakableName(release.title), label);
    // The title comes from an index; as plain text, a "<" in it is shown and not read as markup.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(uiFont(10, QFont::Medium));
    // Room for two lines: a line spacing of 13 gives 27, and a third line is cut off.
    title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 1);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    setDrawerTextColour(title, Palette::ink());
    auto* details = new QLabel(releaseDetails(release), label);
    details->setTextFormat(Qt::PlainText);
    details->setFont(uiFont(9));
    details->setAttribute(Qt::WA_TransparentForMouseEvents);
    setDrawerTextColour(details, Palette::secondaryInk());
    column->addWidget(title);
    column->addWidget(details);
    row->addLayout(column, 1);
    row->addStretch(0);
    row->setAlignment(column, Qt::AlignTop);
    return label;
}

QScrollArea* EpisodeDrawer::releaseList(const QList<SearchResult>& releases, QWidget* parent,
                                        const std::function<void(const SearchResult&)>& onPick) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    StockStyle::scrollBars(scroll);
    auto* list = new ReleaseColumn;
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (qsizetype i = 0; i < releases.size(); ++i) {
        const SearchResult& release = releases[i];
        auto* button = new ContentButton(list);
        button->setObjectName(QStringLiteral("alternate"));
        auto* box = new QVBoxLayout(button);
        box->setContentsMargins(0, 6, 0, 6);
        QWidget* label = releaseLabel(release, button);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->addWidget(label);
        rows->addWidget(button);
        // Each button keeps its own copies of the callback and its release, so a click works after
        // the caller's list is gone.
        connect(button, &QAbstractButton::clicked, this, [onPick, release] { onPick(release); });
        // Dividers stand only between releases: five releases get four.
        if (i + 1 < releases.size()) {
            auto* divider = new DrawerSeparator(list);
            divider->setObjectName(QStringLiteral("divider"));
            divider->setColour(Palette::withOpacity(Palette::ink(), 0.1));
            rows->addWidget(divider);
        }
    }
    // Room left over goes below the last release, not between them.
    rows->addStretch(1);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // Wrapped titles take their height from the width the popover gives them.
    const int width = kReleaseListWidth;
    // Measured at the width the list will have, since a longer title wraps to a second line there.
    // The cap then applies: 150 stays 150, 400 becomes 220 and the rest is scrolled to.
    const int height = list->hasHeightForWidth() ? list->heightForWidth(width) : list->sizeHint().height();
    scroll->setFixedHeight(std::min(220, height));
    return scroll;
}

std::pair<QLabel*, QLabel*> EpisodeDrawer::statusBadge(const QString& label, QFont::Weight weight, int iconSize,
                                                       const QColor& colour, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setPixmap(Symbols::tinted(QStringLiteral("checkmark.circle.fill"), colour, QSize(iconSize, iconSize)));
    auto* text = new QLabel(label, parent);
    text->setTextFormat(Qt::PlainText);
    text->setFont(uiFont(9, weight));
    setDrawerTextColour(text, colour);
    return {icon, text};
}

std::pair<QWidget*, QLabel*> EpisodeDrawer::statusLine(bool spinner, const QString& text, QWidget* parent) {
    // Null when no spinner is asked for, so callers have to check the first of the pair before
    // placing it.
    QWidget* spin = spinner ? new DrawerSpinner(Palette::withOpacity(Palette::ink(), 0.6), parent) : nullptr;
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(uiFont(10));
    setDrawerTextColour(label, Palette::secondaryInk());
    return {spin, label};
}

DrawerTabPill::DrawerTabPill(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {
    setFont(uiFont(10, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DrawerTabPill::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void DrawerTabPill::setCount(int count) {
    if (count == m_count)
        return;
    m_count = count;
    // The badge is part of the width, so the layout has to ask sizeHint() again; a changed
    // selection alters only colours and needs just the repaint.
    updateGeometry();
    update();
}

QSize DrawerTabPill::sizeHint() const {
    const QFontMetrics metrics(font());
    // Must add up to what paintEvent() draws. A title 38 wide with a count 5 wide gives 10 + 38 +
    // 10 + 4 + 5 + 8 = 75; the badge is drawn from 52 to 65, which leaves 10 at the right. Without
    // a running download the pill is 58 wide.
    int width = 10 + metrics.horizontalAdvance(m_title) + 10;
    if (m_count >= 1)
        width += 4 + QFontMetrics(uiFont(8, QFont::Bold)).horizontalAdvance(QString::number(m_count)) + 8;
    return QSize(width, metrics.height() + 8);
}

void DrawerTabPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = Palette::ink();
    const QRectF r = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_selected ? Palette::purpleFill() : Palette::withOpacity(ink, 0.08));
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.setFont(font());
    painter.setPen(m_selected ? Palette::cream() : Palette::quietInk());
    const int titleWidth = fontMetrics().horizontalAdvance(m_title);
    painter.drawText(QRect(10, 0, titleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    if (m_count < 1)
        return;
    const QFont countFont = uiFont(8, QFont::Bold);
    const QString count = QString::number(m_count);
    const QFontMetrics metrics(countFont);
    // The badge is 2 higher than its text and centred: with a text height of 10 in a pill 20 high
    // it starts at 4 and ends at 16.
    const QRectF badge(10 + titleWidth + 4, (height() - metrics.height() - 2) / 2.0,
                       metrics.horizontalAdvance(count) + 8, metrics.height() + 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::rgb(0.55, 0.75, 1.0));
    painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    painter.setFont(countFont);
    // Black on the light blue in either theme: cream would vanish on it.
    painter.setPen(Palette::black());
    painter.drawText(badge, Qt::AlignCenter, count);
}

// Accepting the press makes the pill the receiver of the release as well; an ignored press would
// pass on to the parent.
void DrawerTabPill::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void DrawerTabPill::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The click counts on release, so pressing the pill, moving off it and letting go there does
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}
