// The drawer's Episodes tab: the series match's phases, the season chips, "Complete this Season" and
// one row per episode of the selected season with its Grab control.
#include "views/series/episode_drawer.h"

#include "model/episode_code.h"
#include "model/quality.h"
#include "views/series/drawer_widgets.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/palette_colors.h"
#include "views/shared/stock_style.h"
#include "views/shared/ui_font.h"
#include "watch/orderings.h"
#include "watch/watchlist_store.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Changes WindowText in all colour groups of the widget's own palette, so the text keeps this
// colour when the widget is disabled. The other roles stay as they were.
void episodeListPaintText(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QLabel* episodeListTextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Show and episode texts come from outside; as plain text, a name holding "<" or "&" is shown
    // literally and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Inside a button a label would take the button text colour.
    label->setForegroundRole(QPalette::WindowText);
    episodeListPaintText(label, colour);
    return label;
}

QColor episodeListInk(double opacity) {
    return Palette::withOpacity(Palette::ink(), opacity);
}

// Holds the episode list and keeps the reload spinner over its centre.
class ListHolder : public QWidget {
public:
    explicit ListHolder(QWidget* parent) : QWidget(parent) {}
    // Both are set by buildEpisodesTab once the widgets exist, and are null until then, hence the
    // tests below. They are children of the holder, so Qt's parent ownership deletes them.
    QWidget* list = nullptr;
    QWidget* spinner = nullptr;

    // The holder has no layout, so it passes on the list's hints; without them the column around
    // it would not know how much height the rows need.
    QSize sizeHint() const override { return list ? list->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return list ? list->minimumSizeHint() : QSize(); }

protected:
    // Stands in for a layout: the list fills the holder and the spinner lies over it. In a holder
    // 300 wide, a spinner of 16 goes to x = (300 - 16) / 2 = 142.
    void resizeEvent(QResizeEvent*) override {
        if (list)
            list->setGeometry(rect());
        if (spinner)
            spinner->move((width() - spinner->width()) / 2, (height() - spinner->height()) / 2);
    }
};

// A plain button on a rounded rectangle of ink at 5 %: one series proposed by TMDB.
class CandidateButton : public ContentButton {
public:
    explicit CandidateButton(QWidget* parent) : ContentButton(parent) {}

protected:
    // Paints the background alone; the name and year are child labels, which Qt draws on top
    // afterwards.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(episodeListInk(0.05));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

} // namespace

// Builds one page per Phase value, keyed by its int in m_phasePages, and the popover for other
// releases. m_episodesBody must exist before this runs, and this must run before any refresh of
// the tab, since the refresh methods use these widgets without testing for null. Texts that depend
// on state are left empty here and filled by refreshEpisodes and the methods it calls.
void EpisodeDrawer::buildEpisodesTab() {
    auto* layout = new QVBoxLayout(m_episodesBody);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* loading = new QWidget(m_episodesBody);
    auto* loadingRow = new QHBoxLayout(loading);
    loadingRow->setContentsMargins(0, 6, 0, 6);
    loadingRow->setSpacing(8);
    auto [spin, loadingText] = statusLine(true, QStringLiteral("Loading episodes…"), loading);
    loadingRow->addWidget(spin);
    loadingRow->addWidget(loadingText);
    loadingRow->addStretch(1);
    m_phasePages.insert(int(Phase::loading), loading);

    auto* noKey = new QWidget(m_episodesBody);
    auto* noKeyColumn = new QVBoxLayout(noKey);
    noKeyColumn->setContentsMargins(0, 6, 0, 6);
    noKeyColumn->setSpacing(4);
    noKeyColumn->addWidget(episodeListTextLabel(QStringLiteral("Episode list needs a TMDB key"),
                                                uiFont(11, QFont::DemiBold), episodeListInk(0.8), noKey));
    noKeyColumn->addWidget(
        episodeListTextLabel(QStringLiteral("Add a free API key in Settings to browse and pick episodes."),
                             uiFont(10), Palette::secondaryInk(), noKey));
    m_phasePages.insert(int(Phase::noKey), noKey);

    auto* pick = new QWidget(m_episodesBody);
    m_pickLayout = new QVBoxLayout(pick);
    m_pickLayout->setContentsMargins(0, 4, 0, 4);
    m_pickLayout->setSpacing(6);
    // The heading stays the first item of this column; refreshPickList removes just its own
    // buttons and appends the new ones below.
    m_pickLayout->addWidget(episodeListTextLabel(QStringLiteral("WHICH SHOW?"), uiFont(9, QFont::DemiBold),
                                                 Palette::secondaryInk(), pick));
    m_phasePages.insert(int(Phase::needsPick), pick);

    auto* notFound = new QWidget(m_episodesBody);
    auto* notFoundRow = new QHBoxLayout(notFound);
    notFoundRow->setContentsMargins(0, 6, 0, 6);
    notFoundRow->setSpacing(8);
    // No spinner is wanted, so the first half of the pair is not placed. The text is set in
    // refreshEpisodes, because it names the series.
    auto [noSpin, notFoundText] = statusLine(false, QString(), notFound);
    Q_UNUSED(noSpin);
    m_notFoundText = notFoundText;
    m_notFoundText->setWordWrap(true);
    notFoundRow->addWidget(m_notFoundText, 1);
    m_phasePages.insert(int(Phase::notFound), notFound);

    auto* failed = new QWidget(m_episodesBody);
    auto* failedRow = new QHBoxLayout(failed);
    failedRow->setContentsMargins(0, 6, 0, 6);
    failedRow->setSpacing(8);
    auto [failedSpin, failedText] = statusLine(false, QString(), failed);
    Q_UNUSED(failedSpin);
    m_failedText = failedText;
    m_failedText->setWordWrap(true);
    failedRow->addWidget(m_failedText, 1);
    m_phasePages.insert(int(Phase::failed), failed);

    auto* ready = new QWidget(m_episodesBody);
    auto* readyColumn = new QVBoxLayout(ready);
    readyColumn->setContentsMargins(0, 0, 0, 0);
    readyColumn->setSpacing(8);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    auto* chipScroll = new QScrollArea(ready);
    chipScroll->setFrameShape(QFrame::NoFrame);
    // Without scroll bars the chips keep the full height of the bar; a long row of seasons can
    // still be scrolled, as the policy hides the bars and does not disable scrolling.
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StockStyle::scrollBars(chipScroll);
    chipScroll->setWidgetResizable(true);
    // Created without a parent because setWidget below hands it to the scroll area, which owns it
    // from then on.
    m_chipRow = new QWidget;
    auto* chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 2, 0, 2);
    chips->setSpacing(6);
    // Keeps the chips to the left. It must stay the last item, so refreshSeasonBar inserts chips
    // by index before it and does not append them.
    chips->addStretch(1);
    chipScroll->setWidget(m_chipRow);
    chipScroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns this property on for the widget it is given; set earlier,
    // it would be undone and the row would paint its own background over the drawer's.
    m_chipRow->setAutoFillBackground(false);
    bar->addWidget(chipScroll, 1);
    bar->addSpacing(8);
    m_completeButton = new DrawerCapsule(ready);
    m_completeButton->setPadding(10, 5);
    connect(m_completeButton, &QAbstractButton::clicked, this, &EpisodeDrawer::completeSelectedSeason);
    bar->addWidget(m_completeButton);
    readyColumn->addLayout(bar);

    auto* holder = new ListHolder(ready);
    m_listHolder = holder;
    m_episodeList = new QWidget(holder);
    m_episodeLayout = new QVBoxLayout(m_episodeList);
    m_episodeLayout->setContentsMargins(0, 0, 0, 0);
    m_episodeLayout->setSpacing(0);
    // refreshEpisodeList casts the list's graphicsEffect() back to this type without a check, so
    // another kind of effect must not be put here. The widget owns the effect.
    m_episodeList->setGraphicsEffect(new QGraphicsOpacityEffect(m_episodeList));
    // A sibling of the list and not its child: otherwise the opacity effect would fade the spinner
    // along with the rows while a season loads.
    m_listSpinner = new DrawerSpinner(accent(), holder);
    holder->list = m_episodeList;
    holder->spinner = m_listSpinner;
    readyColumn->addWidget(holder);

    m_episodesStatus = new QWidget(ready);
    auto* statusRow = new QHBoxLayout(m_episodesStatus);
    statusRow->setContentsMargins(0, 6, 0, 6);
    statusRow->setSpacing(8);
    auto [statusSpin, statusText] = statusLine(true, QString(), m_episodesStatus);
    // The cast holds as long as statusLine, asked for a spinner, returns a DrawerSpinner as the
    // first of the pair.
    m_episodesStatusSpinner = static_cast<DrawerSpinner*>(statusSpin);
    m_episodesStatusText = statusText;
    statusRow->addWidget(statusSpin);
    statusRow->addWidget(statusText);
    statusRow->addStretch(1);
    readyColumn->addWidget(m_episodesStatus);
    m_phasePages.insert(int(Phase::ready), ready);

    // A QHash has no fixed order, so the pages may stand in any order in the column. This does not
    // show, because refreshEpisodes leaves one page visible at a time.
    for (QWidget* page : std::as_const(m_phasePages))
        layout->addWidget(page);

    m_altPopover = new ArrowPopover(this);
    // When the popover closes by itself, as on a click outside, the offer ends, or the next
    // refresh would open it again. The releases stay in m_epAlternates, so the Grab control can
    // reopen the choice. Closings that come while refreshAltPopover hides or places the popover
    // are ignored, since it keeps this state itself.
    connect(m_altPopover, &ArrowPopover::closed, this, [this] {
        if (m_placingPopover)
            return;
        m_altOfferEp.reset();
        m_altShownFor.reset();
    });
}

QWidget* EpisodeDrawer::phasePage(Phase phase) const {
    return m_phasePages.value(int(phase));
}

// Brings all pages up to date, not just the visible one. The order matters at the end:
// refreshAltPopover looks up a row and asks whether its Grab control is visible, so the page
// visibility and the rows must be settled first.
void EpisodeDrawer::refreshEpisodes() {
    for (auto it = m_phasePages.cbegin(); it != m_phasePages.cend(); ++it)
        it.value()->setVisible(it.key() == int(m_phase));
    m_notFoundText->setText(QStringLiteral("Couldn’t find “") + m_show.name + QStringLiteral("” on TMDB."));
    m_failedText->setText(m_failure);
    refreshPickList();
    refreshSeasonBar();
    refreshEpisodeList();
    refreshAltPopover();
}

void EpisodeDrawer::refreshPickList() {
    // The buttons are rebuilt just when the candidates differ from those shown, so other refreshes
    // leave them and their focus alone. Both lists start empty, so nothing happens until there are
    // candidates.
    if (m_candidates == m_shownCandidates)
        return;
    m_shownCandidates = m_candidates;
    for (QAbstractButton* button : std::as_const(m_candidateButtons)) {
        m_pickLayout->removeWidget(button);
        button->hide();
        // Deferred, because a refresh can be the result of a click on one of these buttons, and it
        // must not be destroyed while its signal is being delivered. Hiding it takes it off the
        // screen meanwhile.
        button->deleteLater();
    }
    m_candidateButtons.clear();
    QWidget* page = phasePage(Phase::needsPick);
    // Lists the first five at most; with three candidates mid returns all three.
    for (const TMDBClient::SeriesResult& candidate : m_candidates.mid(0, 5)) {
        auto* button = new CandidateButton(page);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(6);
        QLabel* name =
            episodeListTextLabel(candidate.name, uiFont(11, QFont::Medium), episodeListInk(0.85), button);
        // A press on the label then goes to the button beneath, so the whole entry clicks.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(name);
        if (candidate.firstAirYear) {
            QLabel* year =
                episodeListTextLabel(*candidate.firstAirYear, uiFont(10), Palette::secondaryInk(), button);
            year->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(year);
        }
        row->addStretch(1);
        // Copied for the lambda, which outlives the loop's reference. The click writes the id to
        // the store and changes nothing in the drawer directly; setShow starts a new match when a
        // copy of the series with another identity arrives.
        const qint64 id = candidate.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { m_store.setTMDBID(id, m_show.id); });
        m_pickLayout->addWidget(button);
        m_candidateButtons.append(button);
    }
}

void EpisodeDrawer::refreshSeasonBar() {
    auto* chips = static_cast<QHBoxLayout*>(m_chipRow->layout());
    // With both ends given, std::equal compares the lengths too, so an added or dropped season
    // counts as a change.
    if (!std::equal(m_seasons.cbegin(), m_seasons.cend(), m_shownSeasons.cbegin(), m_shownSeasons.cend())) {
        m_shownSeasons = m_seasons;
        for (DrawerCapsule* chip : std::as_const(m_chips)) {
            chips->removeWidget(chip);
            chip->hide();
            chip->deleteLater();
        }
        m_chips.clear();
        // Counts up from 0 so that the chips go before the trailing stretch: seasons 1, 2, 3 take
        // indexes 0, 1, 2 and the stretch moves to 3.
        int at = 0;
        for (int season : m_seasons) {
            auto* chip = new DrawerCapsule(m_chipRow);
            chip->setPadding(10, 5);
            // Read back in the loop below, which restyles the chips at each refresh, also when
            // they were not rebuilt.
            chip->setProperty("season", season);
            connect(chip, &QAbstractButton::clicked, this, [this, season] { selectSeason(season); });
            chips->insertWidget(at++, chip);
            m_chips.append(chip);
        }
    }
    for (DrawerCapsule* chip : std::as_const(m_chips)) {
        const int season = chip->property("season").toInt();
        const bool selected = season == m_selectedSeason;
        chip->setLook(QStringLiteral("S") + QString::number(season), uiFont(10, QFont::DemiBold),
                      selected ? Palette::cream() : Palette::quietInk(),
                      selected ? Palette::purpleFill() : episodeListInk(0.08));
    }
    // The first parent is the scroll area's viewport, the second the scroll area. Its height is
    // fixed to that of the chips because a scroll area does not shrink to its content by itself. A
    // widget put in between would break this chain.
    m_chipRow->parentWidget()->parentWidget()->setFixedHeight(m_chipRow->sizeHint().height());

    const int missing = missingAiredCount();
    // Off while a season loads: drawn as off too.
    const bool available = missing >= 1 && !m_loadingEpisodes;
    m_completeButton->setLook(QStringLiteral("Complete this Season"), uiFont(10, QFont::DemiBold),
                              available ? Palette::cream() : Palette::secondaryInk(),
                              available ? Palette::purpleFill() : episodeListInk(0.08));
    // A disabled button emits no click, so completeSelectedSeason cannot be reached from here with
    // nothing missing or while the episodes on show may belong to the former season.
    m_completeButton->setEnabled(available);
    const QString season = QString::number(m_selectedSeason);
    // With 1 missing in season 2 this reads "Download the 1 episode of Season 2 you don’t have",
    // with 3 it reads "the 3 episodes".
    m_completeButton->setToolTip(
        missing == 0 ? QStringLiteral("You have every aired episode of Season ") + season
                     : QStringLiteral("Download the ") + QString::number(missing) +
                           (missing == 1 ? QStringLiteral(" episode") : QStringLiteral(" episodes")) +
                           QStringLiteral(" of Season ") + season + QStringLiteral(" you don’t have"));
}

// Three cases: with episodes, the list; with episodes and a load running, the same list dimmed
// under the spinner; without episodes, the status line, which tells of the load, the failure or an
// empty season in that order of preference.
void EpisodeDrawer::refreshEpisodeList() {
    const bool hasList = !m_episodes.isEmpty();
    m_listHolder->setVisible(hasList);
    m_episodesStatus->setVisible(!hasList);
    m_episodesStatusSpinner->setVisible(m_loadingEpisodes);
    m_episodesStatusText->setText(
        m_loadingEpisodes
            ? QStringLiteral("Loading season ") + QString::number(m_selectedSeason) + QStringLiteral("…")
            : m_episodesFailure.value_or(QStringLiteral("No episodes listed for this season.")));
    static_cast<QGraphicsOpacityEffect*>(m_episodeList->graphicsEffect())->setOpacity(m_loadingEpisodes ? 0.25 : 1);
    // While a season loads the old list takes no clicks.
    m_episodeList->setEnabled(!m_loadingEpisodes);
    m_listSpinner->setVisible(hasList && m_loadingEpisodes);
    m_listSpinner->raise();

    // Rows are kept by episode id across refreshes. Those whose id is gone are dropped first, so
    // that the loop below places the remaining and new rows against the right indexes.
    QSet<QString> codes;
    for (const TMDBClient::Episode& episode : std::as_const(m_episodes))
        codes.insert(episode.id());
    for (auto it = m_episodeRows.begin(); it != m_episodeRows.end();) {
        if (!codes.contains(it.key())) {
            m_episodeLayout->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            // erase returns the next entry; advancing the old iterator would be invalid.
            it = m_episodeRows.erase(it);
        } else {
            ++it;
        }
    }
    // The history and the clock are read once for the whole pass, so all rows are judged by the
    // same state and moment.
    const QSet<QString> downloading = downloadingCodes();
    const QDateTime now = m_store.now();
    for (qsizetype i = 0; i < m_episodes.size(); ++i) {
        const TMDBClient::Episode& episode = m_episodes[i];
        EpisodeRow* row = m_episodeRows.value(episode.id());
        if (!row) {
            row = new EpisodeRow(*this, m_episodeList);
            m_episodeRows.insert(episode.id(), row);
        }
        // After step i the first i + 1 items of the layout match the episodes. When E1 is added
        // before E2 and E3, its row gives indexOf -1 and goes in at 0; E2 and E3 slide to 1 and 2
        // and are not touched.
        if (m_episodeLayout->indexOf(row) != i) {
            m_episodeLayout->removeWidget(row);
            m_episodeLayout->insertWidget(int(i), row);
        }
        row->setEpisode(episode, episodeFacts(episode, downloading, now), separatorAfter(int(i)));
        // A widget added to a shown parent starts hidden. Showing it here lets refreshAltPopover,
        // later in the same refresh, find its Grab control visible.
        row->show();
    }
    // Tells the outer column to ask for the size hint again; the holder has no layout that would
    // pass on the list's new height.
    m_listHolder->updateGeometry();
}

EpisodeRow* EpisodeDrawer::episodeRow(const QString& code) const {
    return m_episodeRows.value(code);
}

// Goes through m_episodes, because the hash of rows has no order; episodes without a row yet are
// left out.
QList<EpisodeRow*> EpisodeDrawer::episodeRows() const {
    QList<EpisodeRow*> rows;
    for (const TMDBClient::Episode& episode : m_episodes)
        if (EpisodeRow* row = m_episodeRows.value(episode.id()))
            rows.append(row);
    return rows;
}

void EpisodeDrawer::selectSeason(int season) {
    // Set before the load, since loadEpisodes takes no season as an argument. The returned task is
    // dropped; a QCoro task starts at once and runs on without its handle.
    m_selectedSeason = season;
    loadEpisodes();
}

// The store gets the request and no answer is awaited; the drawer turns to Recent straight away.
void EpisodeDrawer::completeSelectedSeason() {
    m_store.requestSeasonCompletion(m_selectedSeason, m_show);
    setTab(DrawerTab::recent);
}

QSet<QString> EpisodeDrawer::downloadingCodes() const {
    QSet<QString> codes;
    for (const DownloadRecord& record : m_store.historyRecords(m_show.id))
        if (record.state == DownloadRecord::State::downloading)
            codes.insert(record.episode);
    return codes;
}

// An episode may be recorded under its id or, with a known air date, under the code made from that
// date; either counts as had. Without an air date the id alone decides.
bool EpisodeDrawer::hasEpisode(const TMDBClient::Episode& episode) const {
    if (m_show.downloadedEpisodes.contains(episode.id()))
        return true;
    return episode.airDate && m_show.downloadedEpisodes.contains(dateEpisodeCode(*episode.airDate));
}

// Reads the history anew at each call. For many episodes, take downloadingCodes() once and pass it
// to episodeFacts, as refreshEpisodeList does.
bool EpisodeDrawer::isDownloading(const TMDBClient::Episode& episode) const {
    return downloadingCodes().contains(episode.id());
}

EpisodeFacts EpisodeDrawer::episodeFacts(const TMDBClient::Episode& episode, const QSet<QString>& downloadingCodes,
                                         const QDateTime& now) const {
    const QString code = episode.id();
    EpisodeFacts facts;
    facts.had = hasEpisode(episode);
    // An episode without an air date counts as not aired; one whose date equals now counts as
    // aired.
    facts.aired = episode.airDate && *episode.airDate <= now;
    facts.downloading = downloadingCodes.contains(code);
    // Covers both stretches of a grab: the search, marked in m_grabbingEps, and the download,
    // known from the history. It also suppresses offered below, so a stored choice cannot be
    // opened meanwhile.
    facts.busy = m_grabbingEps.contains(code) || facts.downloading;
    facts.noneFound = m_noReleaseEps.contains(code);
    facts.offered = !facts.busy && m_epAlternates.contains(code);
    return facts;
}

int EpisodeDrawer::missingAiredCount() const {
    const QSet<QString> downloading = downloadingCodes();
    const QDateTime now = m_store.now();
    int count = 0;
    for (const TMDBClient::Episode& episode : m_episodes) {
        const EpisodeFacts facts = episodeFacts(episode, downloading, now);
        // Tests downloading and not busy, so an episode still being searched for counts as
        // missing. With 8 aired, 5 of them had and 1 other downloading, the count is 2.
        if (facts.aired && !facts.had && !facts.downloading)
            ++count;
    }
    return count;
}

// Of four episodes where the first is had and the others are not, the rule follows indexes 1 and
// 2: index 0 is had and 3 is the last. An index out of range gives false.
bool EpisodeDrawer::separatorAfter(int index) const {
    if (m_episodes.isEmpty() || index < 0 || index + 1 >= m_episodes.size())
        return false;
    if (m_episodes[index].id() == m_episodes.last().id())
        return false;
    return !hasEpisode(m_episodes[index]) && !hasEpisode(m_episodes[index + 1]);
}

// The first match wins: a running grab hides an offer, and an offer hides an earlier search
// without result.
QString EpisodeDrawer::grabLabel(const EpisodeFacts& facts) const {
    if (facts.busy)
        return QStringLiteral("Grabbing");
    if (facts.offered)
        return QStringLiteral("Choose a copy");
    if (facts.noneFound)
        return QStringLiteral("None found");
    return QStringLiteral("Grab");
}

QString EpisodeDrawer::grabToolTip(const QString& code, const EpisodeFacts& facts) const {
    if (facts.noneFound)
        return QStringLiteral("No seeded release found at any quality — tap to try again");
    if (m_epAlternates.contains(code) && !facts.busy)
        return QStringLiteral("No ") + toString(m_show.quality) +
            QStringLiteral(" release — tap to pick another resolution");
    return QString();
}

void EpisodeDrawer::grabControlClicked(const TMDBClient::Episode& episode) {
    // Worked out afresh at the click, as the facts the row was drawn with may be out of date; a
    // grab begun since then makes the click do nothing.
    const EpisodeFacts facts = episodeFacts(episode, downloadingCodes(), m_store.now());
    if (facts.busy)
        return;
    if (facts.offered) {
        m_altOfferEp = episode.id();
        refreshContent();
        return;
    }
    // Also the way to try again after "None found", since grab clears that mark before it
    // searches.
    grab(episode);
}

// Takes the episode by value: m_episodes, where the caller's reference may point, can be replaced
// while the search is suspended.
QCoro::Task<> EpisodeDrawer::grab(TMDBClient::Episode episode) {
    QPointer<EpisodeDrawer> self(this);
    const QString code = episode.id();
    m_noReleaseEps.remove(code);
    // Marked and drawn before the search suspends, so the control says "Grabbing" and
    // grabControlClicked refuses a second search for the same code.
    m_grabbingEps.insert(code);
    refreshContent();
    WatchlistStore* store = &m_store;
    const WatchlistStore::EpisodeSearchOutcome outcome =
        co_await store->findEpisodeRelease(code, episode.airDate, m_show, WatchlistStore::GrabOrigin::userChoice);
    // The drawer may have been deleted during the wait; from co_await up to this test no member
    // may be touched.
    if (!self)
        co_return;
    // Cleared for each outcome, or the row would stay busy. After a successful grab, busy then
    // depends on the store's history alone.
    m_grabbingEps.remove(code);
    switch (outcome.kind) {
    case WatchlistStore::EpisodeSearchOutcome::Kind::grabbed:
        break;
    case WatchlistStore::EpisodeSearchOutcome::Kind::nothingFound:
        m_noReleaseEps.insert(code);
        break;
    case WatchlistStore::EpisodeSearchOutcome::Kind::alternatives: {
        QList<SearchResult> releases = outcome.releases;
        sortResultsBySeeders(releases);
        m_epAlternates.insert(code, releases);
        // Naming the code here makes the refresh below open the popover at its row. Forgetting
        // what was shown forces new content, even if the popover already stands open for this code
        // with older releases.
        m_altOfferEp = code;
        m_altShownFor.reset();
        break;
    }
    }
    refreshContent();
}

QList<SearchResult> EpisodeDrawer::alternates(const TMDBClient::Episode& episode) const {
    return m_epAlternates.value(episode.id());
}

void EpisodeDrawer::pickAlternate(const SearchResult& release, const TMDBClient::Episode& episode) {
    const QString code = episode.id();
    // A copy another item holds is not taken: the offer stays, closed, for another choice.
    if (m_store.grabPickedRelease(release, code, m_show.id)) {
        m_epAlternates.remove(code);
        m_store.clearQualityPick(m_show.id, code);
    }
    // Done for both results and before the refresh, which closes the popover on finding no offer.
    m_altOfferEp.reset();
    refreshContent();
}

void EpisodeDrawer::refreshAltPopover() {
    EpisodeRow* row = m_altOfferEp ? m_episodeRows.value(*m_altOfferEp) : nullptr;
    const bool open = row && m_tab == DrawerTab::episodes && m_phase == Phase::ready &&
        row->grabButton->isVisibleTo(this);
    // The offer itself is kept: if the tab or season merely changed, a later refresh opens the
    // popover again once the row is back. The flag around hide() stops the closed handler from
    // dropping it.
    if (!open) {
        if (m_altPopover->isVisible()) {
            m_placingPopover = true;
            m_altPopover->hide();
            m_placingPopover = false;
        }
        m_altShownFor.reset();
        return;
    }
    // Content is built again just for another code, so an ordinary refresh does not reset the
    // scroll position of an open list.
    if (m_altShownFor != m_altOfferEp) {
        m_altShownFor = m_altOfferEp;
        m_altPopover->setContent(altPopoverContent(row->episode()));
        m_altPopover->setPopoverWidth(kReleasePopoverWidth);
    }
    if (!m_altPopover->isVisible()) {
        m_placingPopover = true;
        m_altPopover->popUpBelow(row->grabButton);
        m_placingPopover = false;
    }
}

QWidget* EpisodeDrawer::altPopoverContent(const TMDBClient::Episode& episode) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The side margins of 12 leave 320 - 24 = 296 of the popover's width, which is
    // kReleaseListWidth.
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    const QString code = episode.id();
    column->addWidget(episodeListTextLabel(QStringLiteral("No ") + toString(m_show.quality) +
                                               QStringLiteral(" release for ") + code,
                                           uiFont(11, QFont::DemiBold), Palette::ink(), content));
    column->addWidget(
        episodeListTextLabel(QStringLiteral("Other qualities are available — pick one to grab:"), uiFont(10),
                             Palette::quietInk(), content));
    // The releases were sorted by grab before being stored, so of 12 the first 8 in that order are
    // listed. The lambda copies the episode, as the row it came from may change or go while the
    // popover is open.
    QScrollArea* scroll = releaseList(alternates(episode).mid(0, kMaxListedReleases), content,
                                      [this, episode](const SearchResult& release) { pickAlternate(release, episode); });
    column->addWidget(scroll);
    return content;
}
