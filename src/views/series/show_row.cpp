/*
 * Shows one series of the watchlist as a row with poster, name, status lines, controls and a
 * drawer that unfolds below. The constructor builds the widgets once; after that setShow and
 * refill replace the row's copy of the series, and apply brings every child into line with that
 * copy and with what the store holds. Clicks and menu choices go the other way: they call the
 * store with the series' id and leave the row's copy as it is, so the result becomes visible when
 * the owner calls setShow again. A store call or a menu's own loop may end with the row removed,
 * which is why code that goes on afterwards checks a guarded pointer first.
 */
#include "views/series/show_row.h"

#include "model/byte_count.h"
#include "views/series/episode_drawer.h"
#include "views/series/series_widgets.h"
#include "views/shared/widget_updates.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/clickable_line.h"
#include "views/shared/palette_colors.h"
#include "views/shared/pill_button.h"
#include "views/shared/poster_loader.h"
#include "views/shared/prepared_label.h"
#include "views/shared/row_bubble.h"
#include "views/shared/row_list.h"
#include "views/shared/row_menu.h"
#include "views/shared/row_quality_popover.h"
#include "views/shared/ui_font.h"
#include "views/shared/view_text.h"
#include "watch/watchlist_store.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

using WidgetUpdates::plainLabel;
using WidgetUpdates::setTextColour;
using WidgetUpdates::setShown;
using WidgetUpdates::setToolTipIfChanged;

constexpr int kShowSidePad = 16;
// Taken off the header's margins in apply and given back inside the text column: the text stays 11
// from the top while the poster may rise to 3. Both places must use the same amount.
constexpr int kShowPosterOverhang = 8;

// The series' name: as wide as it is on one line when the row has the room, wrapped to the
// room there is when it has not. A word-wrapped label alone asks for a width of its own choosing,
// about a third of that, and wraps short names beside free space.
class NameLabel : public PreparedLabel {
public:
    using PreparedLabel::PreparedLabel;
    // Measures the name on one line and keeps the answer in mutable members, since the method is
    // const. The kept hint is tied to text and font alone, so a change of contents margins by
    // itself does not renew it.
    QSize sizeHint() const override {
        // Layouts ask often; the text and font change seldom.
        if (m_hintText != text() || m_hintFont != font()) {
            m_hintText = text();
            m_hintFont = font();
            const QMargins margins = contentsMargins();
            const int oneLine =
                fontMetrics().horizontalAdvance(m_hintText) + margins.left() + margins.right() + 1;
            // The height is asked for that same width, so both halves of the hint describe the
            // one-line form; the layout asks heightForWidth again when it gives less room.
            m_hint = QSize(oneLine, heightForWidth(oneLine));
        }
        return m_hint;
    }

private:
    mutable QString m_hintText;
    mutable QFont m_hintFont;
    mutable QSize m_hint;
};

// One alternate of the pick popover: resolution, title and seeders; the whole line clicks.
class AlternateButton : public ClickableLine {
public:
    // The release is read only while the line is built; what a click does with it lies in the
    // handler the caller passes.
    AlternateButton(const SearchResult& release, std::function<void()> onClick, QWidget* parent)
        : ClickableLine(std::move(onClick), parent) {
        const QColor ink = Palette::ink();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* quality = plainLabel(release.quality, uiFont(9, QFont::Bold), Palette::accentText(), this);
        // One width for this column lets the titles of all lines start at the same place.
        quality->setFixedWidth(38);
        row->addWidget(quality);
        auto* title = new ElidedLabel(uiFont(10), this);
        // Release names differ at their end (the group): cut in the middle, whole name on hover.
        title->setElideMode(Qt::ElideMiddle);
        title->setTextAsToolTip(true);
        title->setText(release.title);
        title->setColor(ink);
        // The title takes the spare width and is the part that gets cut, so the seeders note keeps
        // its full length at the right.
        row->addWidget(title, 1);
        row->addSpacing(6);
        row->addWidget(plainLabel(ShowRow::seedersNote(release), uiFont(9), Palette::secondaryInk(), this));
        passClicksThrough();
    }
};

// A quiet text that clicks, under the alternates.
class TextButton : public ClickableLine {
public:
    TextButton(const QString& text, std::function<void()> onClick, QWidget* parent)
        : ClickableLine(std::move(onClick), parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(plainLabel(text, uiFont(9), Palette::quietInk(), this));
        // The stretch takes the rest of the line, which keeps the text at the left.
        layout->addStretch(1);
        passClicksThrough();
    }
};

} // namespace

QColor ShowRow::accent() {
    return RowColours::accent();
}
QColor ShowRow::toggleOn() {
    return RowColours::toggleOn();
}
// The tint for a waiting pick; statusTint puts it in place of the colour of the state.
QColor ShowRow::amber() {
    return Palette::rgb(0.95, 0.68, 0.3);
}

// Builds the fixed part of the row and leaves all that depends on the series to apply. The stack
// holds the header, then the progress box; the drawer is added under them when the row is first
// expanded. Without a loader of its own the row uses the shared one.
ShowRow::ShowRow(const Show& show, WatchlistStore& store, bool paused, bool isExpanded,
                 std::function<void()> onToggleExpand, PosterLoader* posters, QWidget* parent)
    : QWidget(parent), m_store(store), m_posters(posters ? posters : PosterLoader::shared()), m_show(show),
      m_paused(paused), m_expanded(isExpanded), m_onToggleExpand(std::move(onToggleExpand)) {
    m_hover = new RowHover(this);
    m_quality = new RowQualityPopover(
        this, QStringLiteral("Change resolution default for this series"), accent(),
        RowQualityPopover::WidthFrom::laidOutRow,
        [this](const RowQualityPopover::Choice& choice) { chooseQuality(choice); },
        [](QVBoxLayout* column, QWidget* content) {
            auto* footnote = plainLabel(QStringLiteral("Stalled episodes of this series are searched again. "
                                                       "Anything in progress or complete is unaffected."),
                                        uiFont(9), Palette::ink(), content);
            footnote->setAlignment(Qt::AlignCenter);
            footnote->setWordWrap(true);
            footnote->setContentsMargins(20, 0, 20, 0);
            column->addWidget(footnote);
        });
    // The unfolding is done by raising the drawer's maximum height from frame to frame, so the
    // layout gives it a little more room each time. The drawer may be gone by then, hence the
    // check.
    connect(&m_expansion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_drawer)
            m_drawer->setMaximumHeight(value.toInt());
    });
    // Lifts the limit at the end, or the drawer could not grow past the height it was measured at.
    // A stopped animation does not send this signal.
    connect(&m_expansion, &QVariantAnimation::finished, this, [this] {
        if (m_drawer)
            m_drawer->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    // The handler uses the trash button, which is made further down, so the hover value must not
    // change before the constructor gets there.
    connect(m_hover, &RowHover::valueChanged, this,
            [this](qreal hover) { m_remove->setColor(RowBubble::removeTint(hover)); });

    m_stack = new RowList::HeightKeepingColumn(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);

    m_header = new QHBoxLayout;
    m_header->setSpacing(12);
    m_stack->addLayout(m_header);

    m_chevron = new SymbolButton(QStringLiteral("chevron.right"), QSize(26, 36), 10, this);
    m_chevron->setToolTip(QStringLiteral("View episodes"));
    // The row does not expand itself: it tells the owner, and the chevron turns when the new state
    // comes back through setShow.
    connect(m_chevron, &SymbolButton::clicked, this, [this] {
        if (m_onToggleExpand)
            m_onToggleExpand();
    });
    m_header->addWidget(m_chevron, 0, Qt::AlignVCenter);

    m_poster = new PosterView(m_posters, this);
    m_header->addWidget(m_poster, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    // Gives the text column back the 8 that apply takes off the header's margins.
    column->setContentsMargins(0, kShowPosterOverhang, 0, kShowPosterOverhang);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_name = new NameLabel(this);
    // A name is shown letter for letter; the label would otherwise guess, and could read a name
    // holding angle brackets as markup.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    m_name->setFont(uiFont(12, QFont::Medium));
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titleLine->addWidget(m_name, 0);
    m_badge = new CapsuleLabel(uiFont(8, QFont::DemiBold), QMargins(6, 2, 6, 2), this);
    titleLine->addWidget(m_badge, 0, Qt::AlignVCenter);
    // With the spare width behind the badge, the badge stays right beside the name.
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    m_status = new ElidedLabel(uiFont(10), this);
    m_sharing = new ElidedLabel(uiFont(10), this);
    m_stall = new ElidedLabel(uiFont(10), this);
    // This text is fixed; apply only shows or hides the line.
    m_stall->setText(QStringLiteral("Possible stalled item in recents"));
    column->addWidget(m_status);
    column->addWidget(m_sharing);
    column->addWidget(m_stall);
    // The text column takes the free width, which pushes the controls to the right edge.
    m_header->addLayout(column, 1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    m_pickPill = new CapsuleButton(uiFont(9, QFont::Bold), QMargins(9, 4, 9, 4), this);
    m_pickPill->setText(QStringLiteral("Choose"));
    m_pickPill->setColors(Palette::cream(), Palette::pickFill());
    m_pickPill->setCursor(Qt::PointingHandCursor);
    m_pickPill->setToolTip(QStringLiteral("Pick a different resolution for this episode"));
    connect(m_pickPill, &CapsuleButton::clicked, this, &ShowRow::openPicker);
    controls->addWidget(m_pickPill);
    m_qualityPill = new CapsuleButton(uiFont(9, QFont::DemiBold), QMargins(7, 3, 7, 3), this);
    m_qualityPill->setCursor(Qt::PointingHandCursor);
    m_qualityPill->setToolTip(QStringLiteral("Change the resolution for this series"));
    connect(m_qualityPill, &CapsuleButton::clicked, this, &ShowRow::openQualityMenu);
    controls->addWidget(m_qualityPill);
    m_switch = new SubscriptionSwitch(this);
    connect(m_switch, &SubscriptionSwitch::clicked, this, qOverload<>(&ShowRow::toggleSubscription));
    controls->addWidget(m_switch);
    m_remove = new SymbolButton(QStringLiteral("trash"), QSize(16, 18), 11, this);
    // The trash button takes the same path as the menu's remove entry, so the two cannot drift
    // apart.
    connect(m_remove, &SymbolButton::clicked, this, [this] { runMenuAction(MenuAction::remove); });
    controls->addWidget(m_remove);
    m_header->addLayout(controls);

    // The strip sits in a box of its own so that its side padding and the 9 below it vanish with
    // it when no download runs.
    m_progressBox = new QWidget(this);
    auto* progressLayout = new QHBoxLayout(m_progressBox);
    progressLayout->setContentsMargins(kShowSidePad, 0, kShowSidePad, 9);
    m_progress = new ProgressStrip(m_progressBox);
    progressLayout->addWidget(m_progress);
    m_stack->addWidget(m_progressBox);

    // Comes last because it touches every child made above.
    apply();
}

ShowRow::~ShowRow() = default;

void ShowRow::setShow(const Show& show, bool paused, bool isExpanded) {
    m_show = show;
    m_paused = paused;
    m_expanded = isExpanded;
    apply();
}

// Lets a built row serve another series. The poster starts over before setShow: it would otherwise
// still count as painted, and apply would ask the loader at once for a row that may not be on
// screen.
void ShowRow::refill(const Show& show, bool paused, bool isExpanded, std::function<void()> onToggleExpand) {
    m_onToggleExpand = std::move(onToggleExpand);
    m_poster->startOver();
    setShow(show, paused, isExpanded);
}

// Runs on each refresh, also when nothing has changed, so it relies on setters that compare before
// they repaint. The time is read once, so all the lines of the row are judged against the same
// moment.
void ShowRow::apply() {
    const QDateTime now = m_store.now();
    const auto pickIt = m_store.pendingQualityPicks().constFind(m_show.id);
    // Copied out of the store, so the rest of the method holds no iterator into it.
    const std::optional<EpisodePick> pick =
        pickIt == m_store.pendingQualityPicks().cend() ? std::nullopt : std::optional<EpisodePick>(*pickIt);
    // Kept for use between refreshes: the bubble's tint, the context menu and openPicker go by it.
    m_hasPick = pick.has_value();
    const bool downloading = m_show.status.state == ShowStatus::State::downloading;
    const QColor ink = Palette::ink();

    // At rest 11 - 8 leaves 3, and the column's own 8 makes 11 under the text. While downloading 7
    // - 8 would be -1, so it is held at 0 and the progress strip follows 8 below the text.
    const int bottom = (downloading ? 7 : 11) - kShowPosterOverhang;
    const QMargins margins(kShowSidePad, 11 - kShowPosterOverhang, kShowSidePad, std::max(0, bottom));
    if (m_header->contentsMargins() != margins)
        m_header->setContentsMargins(margins);

    m_poster->setPoster(m_posters ? m_posters->posterUrl(m_show.posterPath) : std::nullopt, m_show.initials(),
                        posterFill(m_show.status.state), initialsColor(m_show.status.state));

    if (m_name->text() != m_show.name)
        m_name->setText(m_show.name);
    setTextColour(m_name, ink);

    const bool subscribed = isSubscribed(m_show);
    m_badge->setText(subscribed ? QStringLiteral("Subscribed") : QStringLiteral("Not subscribed"));
    m_badge->setColors(subscribed ? Palette::toggleOnText() : Palette::quietInk(),
                       subscribed ? Palette::withOpacity(toggleOn(), 0.15) : Palette::withOpacity(ink, 0.07));
    const QString badgeTip = subscribed
        ? QStringLiteral("Following this series — new episodes are grabbed as they air")
        : QStringLiteral("Not following this series — nothing new will be grabbed. Use the switch to subscribe.");
    if (m_badge->toolTip() != badgeTip)
        m_badge->setToolTip(badgeTip);

    const std::optional<QString> status = statusText(m_show, pick, m_paused, now);
    // An absent status empties the label as well as hiding it, so no old line can show up later.
    m_status->setText(status.value_or(QString()));
    // A fresh failure in the error colour, as the stall note: grey would pass it off as news.
    m_status->setColor(statusIsFailure(m_show, pick, now) ? Palette::errorText() : Palette::secondaryInk());
    setShown(m_status, status.has_value());

    const std::optional<QString> sharing = m_store.sharingSummary(m_show.id);
    m_sharing->setText(sharing.value_or(QString()));
    m_sharing->setColor(ink);
    setShown(m_sharing, sharing.has_value());

    // The history is looked up only for a series that is downloading; for the others the first
    // test ends the expression.
    const bool stalled = downloading &&
        hasStalledDownload(m_show, m_store.historyRecords(m_show.id), m_store.settings().staleNudgeDays, now);
    m_stall->setColor(Palette::errorText());
    setShown(m_stall, stalled);

    m_progress->setProgress(m_show.status.progress);
    // The strip gets its value even while the box is hidden, so it has the right width when it
    // appears.
    setShown(m_progressBox, downloading);
    applyControls(pick);
    // The children repaint what they change; the row itself only its bubble.
    if (const QColor fill = bubbleFill(); fill != m_appliedFill) {
        // Remembers the fill last asked for, so a refresh that leaves the tint as it was does not
        // repaint the row.
        m_appliedFill = fill;
        update();
    }
}

// Second half of apply, which hands over the pick it has already looked up. Besides the buttons it
// creates, updates or deletes the drawer, so the drawer's existence follows m_expanded.
void ShowRow::applyControls(const std::optional<EpisodePick>& pick) {
    const QColor ink = Palette::ink();
    const bool subscribed = isSubscribed(m_show);

    // A thin symbol, and thinner still at 10 points on a screen of scale 1: strong enough to
    // stand 3:1 from the row there.
    m_chevron->setColor(Palette::withOpacity(ink, m_expanded ? 0.85 : 0.55));
    // The symbol points right; a quarter turn makes it point down at the open drawer.
    m_chevron->setRotation(m_expanded ? 90 : 0);

    setShown(m_pickPill, pick.has_value());
    m_pickPill->setColors(Palette::cream(), Palette::pickFill());
    // Comparing with the pick last shown leaves the content alone on an ordinary refresh, so the
    // lines are not replaced under the pointer.
    if (m_pickPopover && pick != m_shownPick) {
        // The pick changed or left the store: the popover lists what is pending now, or nothing.
        m_shownPick = pick;
        m_pickPopover->setContent(pick ? buildPickContent(*pick) : new QWidget);
    }

    m_qualityPill->setColors(Palette::accentText(), Palette::withOpacity(accent(), 0.13));
    m_qualityPill->setText(RowQualityPopover::choiceText(showChoice()));
    m_quality->select(showChoice());

    // After a click on the switch this is the call that makes the knob slide, once the changed
    // series has come back from the store.
    m_switch->setOn(subscribed);
    // Tool tips may be read as rich text, so the series' name is escaped; an ampersand or an angle
    // bracket in it then shows as typed.
    setToolTipIfChanged(m_switch, subscribed
                            ? QStringLiteral("Subscribed — turn off to stop grabbing new episodes")
                            : Qt::convertFromPlainText(QStringLiteral("Subscribe — grab new episodes of ") +
                                                       m_show.name + QStringLiteral(" as they air")));
    // Uses the hover value of this moment, so a refresh in the middle of a fade does not make the
    // tint jump.
    m_remove->setColor(RowBubble::removeTint(m_hover->value()));
    setToolTipIfChanged(m_remove, Qt::convertFromPlainText(QStringLiteral("Remove ") + m_show.name +
                                                           QStringLiteral(" from your series")));

    // Three cases follow: open without a drawer builds one, closed with a drawer deletes it, and
    // open with a drawer passes the new data on. Closed without a drawer needs nothing.
    if (m_expanded && !m_drawer) {
        m_drawerRule = new Hairline(this);
        m_drawer = new EpisodeDrawer(m_store, m_show, this);
        m_stack->addWidget(m_drawerRule);
        m_stack->addWidget(m_drawer);
        // A row not on screen, such as one still being constructed, gets its drawer at full height
        // without unfolding.
        if (m_animatesExpansion && isVisible()) {
            m_expansion.stop();
            m_expansion.setDuration(180);
            m_expansion.setEasingCurve(QEasingCurve::InOutQuad);
            m_expansion.setStartValue(0);
            // The height is measured now, so content that comes in during the 180 milliseconds is
            // held to it until the finished handler lifts the limit.
            m_expansion.setEndValue(m_drawer->sizeHint().height());
            // Set before the start, so the drawer does not flash up at full height.
            m_drawer->setMaximumHeight(0);
            m_expansion.start();
        }
    } else if (!m_expanded && m_drawer) {
        // A collapsed drawer starts afresh when opened again; its pending loads stop on return.
        m_expansion.stop();
        m_stack->removeWidget(m_drawerRule);
        m_stack->removeWidget(m_drawer);
        delete m_drawerRule;
        delete m_drawer;
        // Cleared together with the deletion: the animation's handlers and the next refresh read
        // null as "no drawer".
        m_drawerRule = nullptr;
        m_drawer = nullptr;
    } else if (m_drawer) {
        // The same drawer is kept and given the new data. This also holds after refill, where the
        // data may belong to another series.
        m_drawer->setShow(m_show);
    }
    if (m_drawerRule)
        m_drawerRule->setColor(Palette::withOpacity(ink, 0.07));
}

// Worked out afresh on each call from the state, the pick, the pause and the hover, so painting
// and apply agree on the colour.
QColor ShowRow::bubbleFill() const {
    return RowBubble::fill(statusTint(m_show, m_hasPick), m_paused, m_hover->value());
}

bool ShowRow::isHovered() const {
    return m_hover->isHovered();
}

void ShowRow::paintEvent(QPaintEvent*) {
    // While the hover fades or the drawer unfolds, each frame has its own colour or height.
    RowBubble::paint(this, bubbleFill(), !m_hover->isFading() && m_expansion.state() != QAbstractAnimation::Running);
}

// A waiting pick outranks an error. An error without a date counts as fresh, and so does one
// exactly 3600 seconds old; at 3601 it no longer does. statusText uses the same limit, so the
// colour and the wording change together.
bool ShowRow::statusIsFailure(const Show& show, const std::optional<EpisodePick>& pick, const QDateTime& now) {
    const ShowStatus& s = show.status;
    return !pick && s.state == ShowStatus::State::error && !(s.lastEventDate && s.lastEventDate->secsTo(now) > 3600);
}

// The order of the tests decides: a waiting pick comes before everything, then old events fall
// back to the general summary, and only then does the state choose the text.
std::optional<QString> ShowRow::statusText(const Show& show, const std::optional<EpisodePick>& pick, bool paused,
                                           const QDateTime& now) {
    using State = ShowStatus::State;
    const ShowStatus& s = show.status;
    const std::optional<QDateTime>& t = s.lastEventDate;
    if (pick)
        return QStringLiteral("No ") + toString(show.quality) + QStringLiteral(" release for ") + pick->episodeCode +
            QStringLiteral(" — choose a copy");
    // Good news lasts a day: at 86401 seconds the summary takes over. Without a date the age is
    // unknown, and the state's own text stays.
    if (t && s.state == State::sorted && t->secsTo(now) > 86400)
        return show.statusSummary(now);
    // An error gives way to the summary after one hour, much sooner than a sorted episode does.
    if (t && s.state == State::error && t->secsTo(now) > 3600)
        return show.statusSummary(now);
    switch (s.state) {
    case State::idle:
        return show.statusSummary(now);
    case State::found:
        return s.detail ? *s.detail : QStringLiteral("Download in progress");
    case State::downloading:
        // Of all the states, this is the one whose text depends on the pause.
        return paused ? QStringLiteral("Paused — press Resume") : QStringLiteral("Download in progress");
    case State::sorted: {
        // Takes the detail if it has text, then the episode, then the bare word. Without a detail,
        // episode S01E02 sorted two hours ago reads "Sorted S01E02 · 2h ago"; without a date the
        // age is left off.
        QString base;
        if (s.detail && !s.detail->isEmpty())
            base = *s.detail;
        else if (s.episode)
            base = QStringLiteral("Sorted ") + *s.episode;
        else
            base = QStringLiteral("Sorted");
        if (t)
            base += QStringLiteral(" · ") + relativeAge(*t, now);
        return base;
    }
    case State::error:
        return s.detail ? QStringLiteral("Error: ") + *s.detail : QStringLiteral("Error");
    }
    // Reached only by a state that has no case above; the caller then hides the line.
    return std::nullopt;
}

// The largest unit that fits, with the rest dropped: 59 seconds give "just now", 60 give "1m ago",
// 7199 give "1h ago" and 90000 give "1d ago". A date ahead of now yields a negative count and also
// reads "just now".
QString ShowRow::relativeAge(const QDateTime& date, const QDateTime& now) {
    // Whole seconds, truncated toward zero.
    const qint64 n = date.msecsTo(now) / 1000;
    if (n < 60)
        return QStringLiteral("just now");
    if (n < 3600)
        return QString::number(n / 60) + QStringLiteral("m ago");
    if (n < 86400)
        return QString::number(n / 3600) + QStringLiteral("h ago");
    return QString::number(n / 86400) + QStringLiteral("d ago");
}

QColor ShowRow::statusTint(const Show& show, bool hasPick) {
    return hasPick ? amber() : RowColours::statusTint(show.status.state);
}

QColor ShowRow::posterFill(ShowStatus::State state) {
    return RowColours::posterFill(state);
}

QColor ShowRow::initialsColor(ShowStatus::State state) {
    return RowColours::posterInk(state);
}

// Tests the state itself although apply has done so, because it can be called on its own. Records
// of other series are passed over, and the first one that needs attention settles the answer.
bool ShowRow::hasStalledDownload(const Show& show, const QList<DownloadRecord>& records, qint64 staleNudgeDays,
                                 const QDateTime& now) {
    if (show.status.state != ShowStatus::State::downloading)
        return false;
    for (const DownloadRecord& record : records)
        if (record.showID == show.id && record.needsAttention(staleNudgeDays, now))
            return true;
    return false;
}

QString ShowRow::seedersNote(const SearchResult& release) {
    QString note = QString::number(release.seeders) + QStringLiteral(" seeders");
    // A size of zero or less counts as unknown and is left out, so the note is then just "12
    // seeders".
    if (release.sizeBytes > 0) {
        const QString size = fileSizeText(release.sizeBytes);
        if (!size.isEmpty())
            note += QStringLiteral(" · ") + size;
    }
    return note;
}

QList<std::optional<Quality>> ShowRow::qualityOptions() {
    return RowQualityPopover::options();
}

// An empty value stands for any resolution, the same meaning chooseQuality passes on to the store.
std::optional<Quality> ShowRow::showChoice() const {
    return m_show.anyQuality ? std::nullopt : std::optional<Quality>(m_show.quality);
}

// Offers what applies at the moment: an idle, subscribed series without a pick gets "Unsubscribe",
// "Search now" and, set apart, "Remove from Watchlist". A waiting pick adds two entries, and a
// state other than idle adds "Clear status".
QList<ShowRow::MenuEntry> ShowRow::contextMenuEntries(const Show& show, bool hasPick) {
    QList<MenuEntry> entries;
    const bool subscribed = isSubscribed(show);
    entries.append({subscribed ? QStringLiteral("Unsubscribe") : QStringLiteral("Subscribe"),
                    MenuAction::toggleSubscription});
    if (hasPick) {
        entries.append({QStringLiteral("Choose a release…"), MenuAction::chooseRelease});
        entries.append({QStringLiteral("Dismiss resolution prompt"), MenuAction::dismissPick});
    }
    if (subscribed)
        entries.append({QStringLiteral("Search now"), MenuAction::searchNow});
    if (show.status.state != ShowStatus::State::idle)
        entries.append({QStringLiteral("Clear status"), MenuAction::clearStatus});
    // An entry without text or action, which sets the removal apart from the rest.
    entries.append({QString(), std::nullopt});
    entries.append({QStringLiteral("Remove from Watchlist"), MenuAction::remove});
    return entries;
}

QMenu* ShowRow::buildContextMenu(QWidget* parent) {
    return rowMenuFromEntries(contextMenuEntries(m_show, m_hasPick), parent, std::optional(MenuAction::remove));
}

// Takes what it needs from the row before the menu opens, since members may not be read afterwards
// until the guarded pointer has been checked. The menu lives to the end of the method, because the
// chosen action belongs to it and its data is read after the loop.
void ShowRow::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    std::unique_ptr<QMenu> menu(buildContextMenu());
    QPointer<ShowRow> self(this);
    WatchlistStore* store = &m_store;
    // A copy, so that the id and the subscription as the menu showed it remain at hand if the row
    // goes.
    const Show show = m_show;
    // The menu runs its own loop; refreshes go on meanwhile and may remove this row.
    QAction* chosen = RowMenu::exec(*menu, this, event->globalPos());
    // Null when the menu was closed without a choice; an entry without an action carries no valid
    // data.
    if (!chosen || !chosen->data().isValid())
        return;
    const auto action = MenuAction(chosen->data().toInt());
    if (self) {
        self->runMenuAction(action);
        return;
    }
    // The row went while the menu was open: what needs no row still acts on the series by id.
    switch (action) {
    case MenuAction::toggleSubscription:
        // Goes by the copied series, so the effect matches the entry the user read, even if the
        // subscription has changed since.
        store->setSubscribed(!isSubscribed(show), show.id);
        break;
    case MenuAction::dismissPick:
        store->dismissQualityPick(show.id);
        break;
    case MenuAction::searchNow:
        runSearchNow(QPointer<WatchlistStore>(store), show.id);
        break;
    case MenuAction::clearStatus:
        store->resetShowStatus(show.id);
        break;
    case MenuAction::remove:
        store->removeShow(show.id);
        break;
    // Choosing a release needs the row's popover, so without a row there is nothing to open.
    case MenuAction::chooseRelease:
        break;
    }
}

// Shared by the context menu and the trash button. Nothing here uses the row after a store call,
// as that call may lead to its removal.
void ShowRow::runMenuAction(MenuAction action) {
    switch (action) {
    case MenuAction::toggleSubscription:
        toggleSubscription();
        break;
    case MenuAction::chooseRelease:
        openPicker();
        break;
    case MenuAction::dismissPick:
        m_store.dismissQualityPick(m_show.id);
        break;
    case MenuAction::searchNow:
        searchNow();
        break;
    case MenuAction::clearStatus:
        m_store.resetShowStatus(m_show.id);
        break;
    case MenuAction::remove:
        m_store.removeShow(m_show.id);
        break;
    }
}

// Asks for the opposite of the row's own copy and leaves that copy unchanged; the badge and the
// switch follow with the next setShow.
void ShowRow::toggleSubscription() {
    m_store.setSubscribed(!isSubscribed(m_show), m_show.id);
}

void ShowRow::searchNow() {
    runSearchNow(QPointer<WatchlistStore>(&m_store), m_show.id);
}

// Static and with its arguments held by value, so a search still running does not depend on the
// row that began it. A QCoro task starts at once and runs on when its handle is dropped, which
// lets callers ignore the result.
QCoro::Task<> ShowRow::runSearchNow(QPointer<WatchlistStore> store, QUuid id) {
    if (!store)
        co_return;
    co_await store->searchNow(id);
}

void ShowRow::openPicker() {
    // The flag dates from the last apply, so the pick may have left the store since; that is why
    // it is looked up again below.
    if (!m_hasPick)
        return;
    if (!m_pickPopover) {
        // Made on first use and kept; later openings replace its content.
        m_pickPopover = new ArrowPopover(this);
        connect(m_pickPopover, &ArrowPopover::closed, this, [this] { m_showingPicker = false; });
    }
    const auto it = m_store.pendingQualityPicks().constFind(m_show.id);
    // Records what the popover lists, which applyControls compares with the store's pick to see
    // whether the content is out of date.
    m_shownPick = it == m_store.pendingQualityPicks().cend() ? std::nullopt : std::optional<EpisodePick>(*it);
    // A pick that has gone in the meantime leaves an empty widget in place of the list.
    m_pickPopover->setContent(m_shownPick ? buildPickContent(*m_shownPick) : new QWidget);
    m_showingPicker = true;
    // Below the "— choose a copy" line, which reaches past the pill's bottom edge.
    m_pickPopover->setKeepClearOf(m_status);
    m_pickPopover->popUpBelow(m_pickPill);
}

// Returns the content without a parent; both callers pass it straight to the popover. The
// resolution in the heading comes from the row's series, the rest from the pick.
QWidget* ShowRow::buildPickContent(const EpisodePick& pick) {
    const QColor ink = Palette::ink();
    auto* content = new QWidget;
    content->setFixedWidth(320);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(pick.episodeCode + QStringLiteral(" — no ") + toString(m_show.quality) +
                                     QStringLiteral(" release"),
                                 uiFont(11, QFont::Bold), ink, content));
    layout->addWidget(plainLabel(QStringLiteral("Pick a copy at another resolution:"), uiFont(9),
                                 Palette::quietInk(), content));
    // Lists eight alternates at most, in the order of the pick: of eleven, the last three are left
    // out.
    for (qsizetype i = 0; i < pick.alternates.size() && i < 8; ++i) {
        // The handler keeps its own copy of the release, so a later click does not depend on the
        // pick still being in the store.
        const SearchResult release = pick.alternates[i];
        layout->addWidget(new AlternateButton(release, [this, release] { choosePickRelease(release); }, content));
    }
    auto* divider = new Hairline(content);
    divider->setColor(Palette::withOpacity(ink, 0.12));
    layout->addWidget(divider);
    layout->addWidget(new TextButton(QStringLiteral("Dismiss"), [this] { dismissPick(); }, content));
    return content;
}

// Accepts the release first and closes the popover after. The store call may remove the row, so
// the row's members are touched again only if the guarded pointer still holds.
void ShowRow::choosePickRelease(const SearchResult& release) {
    const QUuid id = m_show.id;
    QPointer<ShowRow> self(this);
    m_store.acceptQualityPick(release, id);
    if (self && m_pickPopover)
        m_pickPopover->hide();
}

// The same order as in choosePickRelease: the store hears of it first, then the popover closes if
// the row is still there.
void ShowRow::dismissPick() {
    QPointer<ShowRow> self(this);
    m_store.dismissQualityPick(m_show.id);
    if (self && m_pickPopover)
        m_pickPopover->hide();
}

int ShowRow::qualityPopoverWidth() const {
    return m_quality->popoverWidth();
}

int ShowRow::pillRowWidth() const {
    return m_quality->pillRowWidth();
}

bool ShowRow::showingQualityMenu() const {
    return m_quality->isShowing();
}

ArrowPopover* ShowRow::qualityPopover() const {
    return m_quality->popover();
}

QList<PillButton*> ShowRow::qualityPills() const {
    return m_quality->pills();
}

// The current choice is marked before the popover comes up, so it opens on what the series uses
// now and not on an earlier click.
void ShowRow::openQualityMenu() {
    m_quality->build();
    m_quality->select(showChoice());
    m_quality->popUpBelow(m_qualityPill);
}

// An empty choice means any resolution. The row may be gone once the store has acted, so the
// popover is hidden only after the check.
void ShowRow::chooseQuality(std::optional<Quality> choice) {
    QPointer<ShowRow> self(this);
    // Called even when the choice is the current one: the store searches stalled episodes again.
    m_store.setShowQuality(m_show.id, choice);
    if (self)
        m_quality->hide();
}
