/*
 * Shows one film as a row with its status, controls and download strip, and turns clicks into
 * calls on the watchlist store. setMovie replaces the row's copy of the film, then apply rewrites
 * the widgets from that copy and from the store, with applyStrip handling a running download. The
 * resolution popover holds a staged choice until it is confirmed, and the alternatives popover is
 * tied to the id of one download record. Store calls, menus and searches can outlive the row, so
 * code that continues after them checks a guarded pointer first.
 */
#include "views/films/movie_row.h"

#include "model/stall_reason.h"
#include "views/series/series_widgets.h"
#include "views/shared/widget_updates.h"
#include "views/shared/action_tiles.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/clickable_line.h"
#include "views/shared/control_colours.h"
#include "views/shared/palette_colors.h"
#include "views/shared/pill_button.h"
#include "views/shared/poster_loader.h"
#include "views/shared/prepared_label.h"
#include "views/shared/row_menu.h"
#include "views/shared/row_quality_popover.h"
#include "views/shared/stock_style.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"
#include "views/shared/view_text.h"
#include "watch/watchlist_store.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using WidgetUpdates::plainLabel;
using WidgetUpdates::setTextColour;
using WidgetUpdates::setShown;
using WidgetUpdates::setToolTipIfChanged;

constexpr int kMovieSidePad = 16;
// The text column carries this margin itself and apply takes it off the row's own margin. The text
// therefore keeps its distance of 11 from the edge (3 + 8), while a taller poster may reach up to
// 3.
constexpr int kMoviePosterOverhang = 8;

// One release of the alternatives list: title over details; the whole line clicks.
class AlternateRelease : public ClickableLine {
public:
    AlternateRelease(const SearchResult& release, std::function<void()> onClick, QWidget* parent)
        : ClickableLine(std::move(onClick), parent) {
        const QColor ink = Palette::ink();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(2);
        auto* title = plainLabel(ViewText::breakableName(release.title), uiFont(10, QFont::Medium), ink, this);
        title->setWordWrap(true);
        // Caps the title at two lines of its font; the rest of a longer title is cut off, so one
        // release cannot fill the list.
        title->setMaximumHeight(2 * QFontMetrics(title->font()).lineSpacing());
        column->addWidget(title);
        column->addWidget(
            plainLabel(MovieRow::alternateDetails(release), uiFont(9), Palette::secondaryInk(), this));
        // Comes last, when both labels exist, so that clicks on the text reach the line as a
        // whole.
        passClicksThrough();
    }
};

// A small turning arc while the alternatives are searched.
class Spinner : public QWidget {
public:
    // One full turn takes 900 ms and repeats without end. The animation is a member, so it stops
    // when the widget is destroyed with the popover content it sits in.
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(12, 12);
        m_turn.setStartValue(0);
        m_turn.setEndValue(360);
        m_turn.setDuration(900);
        m_turn.setLoopCount(-1);
        connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
        m_turn.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::withOpacity(Palette::ink(), 0.6), 1.6, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree, anticlockwise when positive. The negated start
        // makes the arc turn clockwise: a quarter turn gives -90 * 16 = -1440. The span of 270
        // degrees leaves a gap that makes the turning visible.
        painter.drawArc(QRectF(1, 1, 10, 10), -m_turn.currentValue().toInt() * 16, 270 * 16);
    }

private:
    QVariantAnimation m_turn;
};

} // namespace

// The film's poster, or the film symbol on the state's fill while there is none.
class MoviePoster : public PosterView {
public:
    using PosterView::PosterView;

protected:
    // The base class paints first; the symbol is added on top only while it has no image to show.
    void paintEvent(QPaintEvent* event) override {
        PosterView::paintEvent(event);
        if (showsImage())
            return;
        QPainter painter(this);
        // The tinted symbol is kept between paints and made again only when the colour differs, as
        // it does when the film's state changes.
        if (!m_symbol || m_symbolColour != initialsColor()) {
            m_symbolColour = initialsColor();
            m_symbol = Symbols::tinted(QStringLiteral("film"), m_symbolColour, QSize(13, 13));
        }
        painter.drawPixmap(QPointF((width() - 13) / 2.0, (height() - 13) / 2.0), *m_symbol);
    }

private:
    std::optional<QPixmap> m_symbol;
    QColor m_symbolColour;
};

StripButton::StripButton(const QString& symbol, const QString& tip, QWidget* parent)
    : QWidget(parent), m_symbol(symbol) {
    setFixedSize(29, 30);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tip);
}

// Fill, outline and symbol are painted in that order. The layers and the tinted symbol are kept as
// members, and the colours are passed along with them, so a press or a palette change leads to a
// new picture.
void StripButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor purple = Palette::controlAccent();
    const auto outline = [this] {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        return path;
    };
    // Fill and outline are blended one after the other, so each keeps a picture of its own.
    const QColor fill = Palette::withOpacity(MovieRow::accent(), m_pressed ? 0.18 : 0.08);
    m_fillLayer.draw(painter, size(), fill, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(outline(), fill);
    });
    // An outline one device pixel wide goes through a line stroker that a kept picture cannot repeat.
    const QColor edge = purple;
    // m11 is the horizontal scale of the painter: 1 on a standard screen, 2 on a doubled one. Only
    // above 1 is the outline allowed to come from the kept picture.
    const bool thin = painter.deviceTransform().m11() <= 1;
    m_edgeLayer.draw(
        painter, size(), edge,
        [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.strokePath(outline(), QPen(edge, 1));
        },
        !thin);
    if (!m_tinted || m_tintColour != purple) {
        m_tintColour = purple;
        m_tinted = Symbols::tinted(m_symbol, purple, QSize(13, 13));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(QPointF((width() - 13) / 2.0, (height() - 13) / 2.0), *m_tinted);
}

// Accepting the event makes this widget receive the release as well, and keeps the press from
// travelling on to the row.
void StripButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    m_pressed = true;
    update();
}

// A click counts only when the left button is released inside the button, so dragging away cancels
// it. The signal goes out last, after the pressed look is undone, because what it triggers may
// remove the row.
void StripButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    m_pressed = false;
    update();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

QWidget* MovieRow::poster() const {
    return m_poster;
}

QColor MovieRow::accent() {
    return RowColours::accent();
}
QColor MovieRow::toggleOn() {
    return RowColours::toggleOn();
}
QColor MovieRow::okColor() {
    return RowColours::okGreen();
}

// The film is copied but the store is kept by reference, so the store has to outlive the row.
// Without a poster loader the shared one is used. The widgets are created here with fixed fonts
// and spacing; whatever depends on the film is left to apply.
MovieRow::MovieRow(const Movie& movie, WatchlistStore& store, bool paused, PosterLoader* posters, QWidget* parent)
    : QWidget(parent), m_store(store), m_posters(posters ? posters : PosterLoader::shared()), m_movie(movie),
      m_paused(paused) {
    // Created before the widgets it colours. The handler touches m_remove, which is assigned
    // further down, and that works because it runs only when the hover value changes later on.
    m_hover = new RowHover(this);
    connect(m_hover, &RowHover::valueChanged, this,
            [this](qreal hover) { m_remove->setColor(RowBubble::removeTint(hover)); });
    // The popover reports a pick through the first callback, which only stages it. The second lets
    // this row add its own footer with the Update button.
    m_quality = new RowQualityPopover(
        this, QStringLiteral("Change resolution for this movie"), accent(), RowQualityPopover::WidthFrom::idealRow,
        [this](const Choice& choice) { stageQuality(choice); },
        [this](QVBoxLayout* column, QWidget* content) { addQualityFooter(column, content); });

    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);

    m_main = new QHBoxLayout;
    m_main->setSpacing(12);
    m_stack->addLayout(m_main);

    m_poster = new MoviePoster(m_posters, this);
    m_main->addWidget(m_poster, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->setContentsMargins(0, kMoviePosterOverhang, 0, kMoviePosterOverhang);
    m_name = new PreparedLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    m_name->setFont(uiFont(12, QFont::Medium));
    column->addWidget(m_name);
    m_status = new ElidedLabel(uiFont(10), this);
    m_sharing = new ElidedLabel(uiFont(10), this);
    column->addWidget(m_status);
    column->addWidget(m_sharing);
    m_main->addLayout(column, 1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    m_qualityPill = new CapsuleButton(uiFont(9, QFont::DemiBold), QMargins(7, 3, 7, 3), this);
    m_qualityPill->setCursor(Qt::PointingHandCursor);
    m_qualityPill->setToolTip(QStringLiteral("Change the resolution for this movie"));
    connect(m_qualityPill, &CapsuleButton::clicked, this, &MovieRow::openQualityMenu);
    controls->addWidget(m_qualityPill);
    m_switch = new SubscriptionSwitch(this);
    // The switch and the trash button use the same dispatcher as the context menu, so each action
    // has a single path to the store.
    connect(m_switch, &SubscriptionSwitch::clicked, this, [this] { runMenuAction(MenuAction::toggleEnabled); });
    controls->addWidget(m_switch);
    m_remove = new SymbolButton(QStringLiteral("trash"), QSize(16, 18), 11, this);
    connect(m_remove, &SymbolButton::clicked, this, [this] { runMenuAction(MenuAction::remove); });
    controls->addWidget(m_remove);
    m_main->addLayout(controls);

    m_strip = new QWidget(this);
    auto* stripLayout = new QHBoxLayout(m_strip);
    stripLayout->setContentsMargins(kMovieSidePad, 0, kMovieSidePad, 9);
    stripLayout->setSpacing(5);
    auto* progressColumn = new QVBoxLayout;
    progressColumn->setSpacing(5);
    m_progress = new ProgressStrip(m_strip);
    progressColumn->addWidget(m_progress);
    m_info = new QWidget(m_strip);
    auto* infoLayout = new QHBoxLayout(m_info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    // One space of the text between the peer count and the "· …" note.
    infoLayout->setSpacing(QFontMetrics(uiFont(9)).horizontalAdvance(QLatin1Char(' ')));
    m_peers = plainLabel(QString(), uiFont(9), Palette::ink(), m_info);
    infoLayout->addWidget(m_peers);
    m_note = new ElidedLabel(uiFont(9), m_info);
    infoLayout->addWidget(m_note, 1);
    progressColumn->addWidget(m_info);
    auto* progressBox = new QWidget(m_strip);
    // As tall as a strip button, which is fixed at 30. The stretches above and below keep the bar
    // and its text centred beside the buttons.
    progressBox->setMinimumHeight(30);
    auto* boxLayout = new QVBoxLayout(progressBox);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addStretch(1);
    boxLayout->addLayout(progressColumn);
    boxLayout->addStretch(1);
    stripLayout->addWidget(progressBox, 1);
    m_alternatesButton = new StripButton(QStringLiteral("arrow.triangle.2.circlepath"),
                                         QStringLiteral("Find an alternate request"), m_strip);
    m_removeRequestButton = new StripButton(QStringLiteral("xmark.circle"), QStringLiteral("Remove request"), m_strip);
    m_snoozeButton = new StripButton(QStringLiteral("moon.zzz"), QStringLiteral("Snooze a week"), m_strip);
    stripLayout->addWidget(actionTileColumn({m_alternatesButton, m_removeRequestButton, m_snoozeButton},
                                            m_alternatesButton->width(), stripLayout->spacing(), m_strip));
    // The strip can be visible without a record, and then there is no download to act on; the
    // three handlers check for that.
    connect(m_alternatesButton, &StripButton::clicked, this, [this] {
        if (m_record)
            findAlternates(*m_record);
    });
    connect(m_removeRequestButton, &StripButton::clicked, this, [this] {
        if (m_record)
            removeRequest(*m_record);
    });
    connect(m_snoozeButton, &StripButton::clicked, this, [this] {
        if (m_record)
            snooze(*m_record);
    });
    m_stack->addWidget(m_strip);

    // Fills in texts, colours and visibility, so it has to follow the creation of every widget
    // above.
    apply();
}

MovieRow::~MovieRow() = default;

// Refreshes the row in place. A new film value never rebuilds the widgets, so open popovers and
// the hover state survive it.
void MovieRow::setMovie(const Movie& movie, bool paused) {
    m_movie = movie;
    m_paused = paused;
    apply();
}

void MovieRow::apply() {
    const QColor ink = Palette::ink();
    const bool downloading = m_movie.status.state == ShowStatus::State::downloading;

    // A downloading film has its strip below and needs less room under the text: max(0, 7 - 8) = 0
    // at the bottom, against 11 - 8 = 3 without a strip. The max is what keeps that margin from
    // becoming negative.
    const QMargins margins(kMovieSidePad, 11 - kMoviePosterOverhang, kMovieSidePad,
                           std::max(0, (downloading ? 7 : 11) - kMoviePosterOverhang));
    // Setting margins triggers a new layout, so equal ones are skipped; apply also runs for
    // changes that leave the geometry alone.
    if (m_main->contentsMargins() != margins)
        m_main->setContentsMargins(margins);

    m_poster->setPoster(m_posters ? m_posters->posterUrl(m_movie.posterPath) : std::nullopt, QString(),
                        posterBackground(m_movie), posterIconColor(m_movie));

    if (m_name->text() != m_movie.name)
        m_name->setText(m_movie.name);
    setTextColour(m_name, ink);

    m_status->setText(statusText(m_movie, m_paused));
    m_status->setColor(Palette::secondaryInk());

    const std::optional<QString> sharing = m_store.sharingSummary(m_movie.id);
    m_sharing->setText(sharing.value_or(QString()));
    m_sharing->setColor(ink);
    setShown(m_sharing, sharing.has_value());

    m_qualityPill->setText(choiceText(filmChoice()));
    m_qualityPill->setColors(m_movie.isEnabled ? Palette::accentText() : Palette::secondaryInk(),
                             Palette::withOpacity(m_movie.isEnabled ? accent() : ink, m_movie.isEnabled ? 0.13 : 0.05));
    // Brings an open resolution popover up to date as well, since the film's own quality may have
    // changed under it.
    applyQualityPills();

    m_switch->setOn(m_movie.isEnabled);
    m_remove->setColor(RowBubble::removeTint(m_hover->value()));
    // A tooltip is read as rich text when it looks like markup. Converting the film's name first
    // makes a title with "<" or "&" appear as written.
    setToolTipIfChanged(m_remove, Qt::convertFromPlainText(QStringLiteral("Remove ") + m_movie.name +
                                                           QStringLiteral(" from Movies")));

    setShown(m_strip, downloading);
    if (downloading) {
        applyStrip();
    } else {
        // With no download running the record is dropped, so the strip's handlers find nothing to
        // act on, and a list of alternatives for it is closed.
        m_record.reset();
        closeAlternates();
    }
    update();
}

// Clearing the target first means that a release picked from a leftover list switches nothing.
// Hiding can lead to the closed handler clearing it again, which does no harm.
void MovieRow::closeAlternates() {
    m_switchTargetID.reset();
    if (m_alternatesPopover)
        m_alternatesPopover->hide();
}

void MovieRow::applyStrip() {
    m_progress->setProgress(m_movie.status.progress);
    // Read from the store on each pass, so a download that ended or was replaced is noticed here
    // before its texts and buttons are set.
    m_record = activeRecord();
    setShown(m_info, m_record.has_value());
    setShown(m_alternatesButton, m_record.has_value());
    setShown(m_removeRequestButton, m_record.has_value());
    // The popover belongs to the record it was opened for, and goes with it.
    if (m_switchTargetID && (!m_record || *m_switchTargetID != m_record->id))
        closeAlternates();
    // The film says it is downloading but has no active record: only the progress bar stays, as
    // the other parts need a record.
    if (!m_record) {
        setShown(m_snoozeButton, false);
        return;
    }
    const QDateTime now = m_store.now();
    const qint64 days = m_store.settings().staleNudgeDays;
    const QString peers = peersText(*m_record);
    if (m_peers->text() != peers)
        m_peers->setText(peers);
    setTextColour(m_peers, Palette::secondaryInk());
    const QString note = stripNote(*m_record, days, now);
    // The dot separates the note from the peer count, so it is left out when there is no note.
    m_note->setText(note.isEmpty() ? QString() : QStringLiteral("· ") + note);
    m_note->setColor(noteColor(*m_record, days, now));
    setShown(m_note, !note.isEmpty());
    // Snoozing is offered only once the download counts as needing attention, by the same test
    // that adds the "stuck" part to the note.
    setShown(m_snoozeButton, m_record->needsAttention(days, now));
}

QColor MovieRow::bubbleFill() const {
    return RowBubble::fill(statusTint(m_movie), m_paused, m_hover->value());
}

bool MovieRow::isHovered() const {
    return m_hover->isHovered();
}

void MovieRow::paintEvent(QPaintEvent*) {
    RowBubble::paint(this, bubbleFill(), !m_hover->isFading());
}

// The order of the checks decides: disabled wins over downloaded, and both win over the status. A
// disabled film that is also downloaded reads "Disabled".
QString MovieRow::statusText(const Movie& movie, bool paused) {
    using State = ShowStatus::State;
    if (!movie.isEnabled)
        return QStringLiteral("Disabled");
    if (movie.downloaded)
        return QStringLiteral("Downloaded ✓");
    const ShowStatus& s = movie.status;
    switch (s.state) {
    case State::idle:
        return movie.monitor ? QStringLiteral("Watching for a release")
                             : QStringLiteral("Not monitored — right-click to search");
    case State::found:
        return QStringLiteral("Searching for a release…");
    case State::downloading: {
        // Rounded rather than cut off, because fractions are not exact: 0.29 * 100 comes out
        // slightly below 29 and would otherwise show as 28. It also means that 0.996 already reads
        // 100%.
        const QString p = QString::number(qint64(std::round(s.progress * 100)));
        return (paused ? QStringLiteral("Paused at ") : QStringLiteral("Downloading ")) + p + QStringLiteral("%");
    }
    case State::sorted:
        return QStringLiteral("Downloaded ✓");
    case State::error:
        if (!s.detail)
            return QStringLiteral("Error");
        // This detail is recognised by its exact text and gets a friendlier sentence. The promise
        // to keep trying is made only for a monitored film.
        if (*s.detail == QStringLiteral("no release found yet"))
            return movie.monitor ? QStringLiteral("No release found yet — will keep trying")
                                 : QStringLiteral("No release found yet");
        return QStringLiteral("Error: ") + *s.detail;
    }
    // Reached only if the state holds a value outside the cases above.
    return QStringLiteral("Error");
}

// Uses the same precedence as statusText, and so do the two poster colours below, so that text,
// bubble and poster agree on the film's state.
QColor MovieRow::statusTint(const Movie& movie) {
    if (!movie.isEnabled)
        return RowColours::softRed();
    if (movie.downloaded)
        return okColor();
    return RowColours::statusTint(movie.status.state);
}

QColor MovieRow::posterBackground(const Movie& movie) {
    if (!movie.isEnabled)
        return Palette::withOpacity(Palette::ink(), 0.07);
    if (movie.downloaded)
        return Palette::withOpacity(okColor(), 0.18);
    return RowColours::posterFill(movie.status.state);
}

QColor MovieRow::posterIconColor(const Movie& movie) {
    if (!movie.isEnabled)
        return Palette::withOpacity(Palette::ink(), 0.22);
    if (movie.downloaded)
        return okColor();
    return RowColours::posterInk(movie.status.state);
}

// --- resolution popover ---

QList<MovieRow::Choice> MovieRow::qualityOptions() {
    return RowQualityPopover::options();
}

QString MovieRow::choiceText(const Choice& choice) {
    return RowQualityPopover::choiceText(choice);
}

// An empty choice means any quality, and one with a value means that resolution.
MovieRow::Choice MovieRow::filmChoice() const {
    return m_movie.anyQuality ? Choice() : Choice(m_movie.quality);
}

// Staging what the film already has is no change: for a 1080p film a staged 1080p gives false,
// while a staged "any quality" gives true.
bool MovieRow::hasStagedChange() const {
    return m_staged && *m_staged != filmChoice();
}

int MovieRow::qualityPopoverWidth() const {
    return m_quality->popoverWidth();
}

int MovieRow::pillRowWidth() const {
    return m_quality->pillRowWidth();
}

bool MovieRow::showingQualityMenu() const {
    return m_quality->isShowing();
}

ArrowPopover* MovieRow::qualityPopover() const {
    return m_quality->popover();
}

QList<PillButton*> MovieRow::qualityPills() const {
    return m_quality->pills();
}

// The old staged choice goes first, so the popover opens on the film's real setting. The pills and
// the footer have to be built before applyQualityPills can select or enable them.
void MovieRow::openQualityMenu() {
    m_staged.reset();
    m_quality->build();
    applyQualityPills();
    m_quality->popUpBelow(m_qualityPill);
}

void MovieRow::stageQuality(const Choice& choice) {
    // A choice can itself be empty. emplace makes the outer optional hold it all the same, so "any
    // quality staged" stays distinct from "nothing staged".
    m_staged.emplace(choice);
    applyQualityPills();
}

void MovieRow::applyQualityPills() {
    m_quality->select(m_staged ? *m_staged : filmChoice());
    // The button exists only once the popover has been built, while apply calls this from the
    // constructor on.
    if (m_updateButton) {
        m_updateButton->setSelected(hasStagedChange());
        m_updateButton->setEnabled(hasStagedChange());
    }
}

// The store call may lead to a refresh that deletes this row, so the popover is reached only
// through the guard. With nothing staged the popover simply closes.
void MovieRow::confirmQuality() {
    QPointer<MovieRow> self(this);
    if (m_staged)
        m_store.setMovieQuality(m_movie.id, *m_staged);
    if (self)
        m_quality->hide();
}

void MovieRow::addQualityFooter(QVBoxLayout* column, QWidget* content) {
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(5, 0, 5, 0);
    footer->setSpacing(8);
    auto* note = plainLabel(
        QStringLiteral("Adjusting this will restart the search, and discontinue any stalled download of this movie"),
        uiFont(9), Palette::ink(), content);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    footer->addWidget(note, 1);
    // The button belongs to the popover's content, and its action goes through confirmQuality;
    // until then a staged pick has no effect on the store.
    m_updateButton = new PillButton(QStringLiteral("Update"), false, [this] { confirmQuality(); }, content, accent());
    footer->addWidget(m_updateButton, 0, Qt::AlignVCenter);
    column->addLayout(footer);
}

// --- context menu ---

QList<MovieRow::MenuEntry> MovieRow::contextMenuEntries(const Movie& movie) {
    // The entries depend on the film alone. Searching is offered only when it is enabled, not
    // downloaded and not downloading; clearing is offered for every state but idle. The entry with
    // no text and no action is the separator.
    QList<MenuEntry> entries;
    if (movie.isEnabled && !movie.downloaded && movie.status.state != ShowStatus::State::downloading)
        entries.append({QStringLiteral("Search now"), MenuAction::searchNow});
    entries.append({movie.isEnabled ? QStringLiteral("Disable") : QStringLiteral("Enable"), MenuAction::toggleEnabled});
    if (movie.status.state != ShowStatus::State::idle)
        entries.append({QStringLiteral("Clear status"), MenuAction::clearStatus});
    entries.append({QString(), std::nullopt});
    entries.append({QStringLiteral("Remove from Movies"), MenuAction::remove});
    return entries;
}

// Without a parent the menu belongs to the caller, who has to delete it, as contextMenuEvent does
// through its unique_ptr.
QMenu* MovieRow::buildContextMenu(QWidget* parent) {
    return rowMenuFromEntries(contextMenuEntries(m_movie), parent, std::optional(MenuAction::remove));
}

void MovieRow::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    std::unique_ptr<QMenu> menu(buildContextMenu());
    // Everything needed after the menu closes is taken as a local now, because reading a member
    // later could touch a deleted row.
    QPointer<MovieRow> self(this);
    WatchlistStore* store = &m_store;
    const Movie movie = m_movie;
    // The menu runs its own loop; refreshes go on meanwhile and may remove this row.
    QAction* chosen = RowMenu::exec(*menu, this, event->globalPos());
    // Nothing chosen means the menu was dismissed; an entry without valid data carries no action.
    if (!chosen || !chosen->data().isValid())
        return;
    const auto action = MenuAction(chosen->data().toInt());
    if (self) {
        self->runMenuAction(action);
        return;
    }
    // The row went while the menu was open: the store still acts on the film by id.
    switch (action) {
    case MenuAction::searchNow:
        store->huntMovie(movie);
        break;
    case MenuAction::toggleEnabled:
        store->toggleMovieEnabled(movie.id);
        break;
    case MenuAction::clearStatus:
        store->resetMovieStatus(movie.id);
        break;
    case MenuAction::remove:
        store->removeMovie(movie.id);
        break;
    }
}

// Each case ends with its store call and touches nothing in the row afterwards, since that call
// may be what removes the row.
void MovieRow::runMenuAction(MenuAction action) {
    switch (action) {
    case MenuAction::searchNow:
        m_store.huntMovie(m_movie);
        break;
    case MenuAction::toggleEnabled:
        m_store.toggleMovieEnabled(m_movie.id);
        break;
    case MenuAction::clearStatus:
        m_store.resetMovieStatus(m_movie.id);
        break;
    case MenuAction::remove:
        m_store.removeMovie(m_movie.id);
        break;
    }
}

// --- download strip ---

std::optional<DownloadRecord> MovieRow::activeRecord(const QList<DownloadRecord>& records) {
    // The first downloading record in the given order wins, and records in other states, such as a
    // finished one still seeding, are passed over.
    for (const DownloadRecord& record : records)
        if (record.state == DownloadRecord::State::downloading)
            return record;
    return std::nullopt;
}

std::optional<DownloadRecord> MovieRow::activeRecord() const {
    return activeRecord(m_store.historyRecords(m_movie.id));
}

QString MovieRow::stuckDaysText(const DownloadRecord& record, const QDateTime& now) {
    if (!record.stuckSince)
        return QString();
    // Integer division keeps whole days only: 302400 seconds, three and a half days, gives 3, and
    // anything under 86400 gives "0 days". The singular is used for exactly 1.
    const qint64 n = record.stuckSince->secsTo(now) / 86400;
    return QString::number(n) + (n == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
}

QString MovieRow::peersText(const DownloadRecord& record) {
    return QString::number(record.peers) + (record.peers == 1 ? QStringLiteral(" peer") : QStringLiteral(" peers"));
}

// Up to two parts, the stall reason first and then how long the download has been stuck, joined by
// a dot. When neither applies the result is empty, and the strip hides the note.
QString MovieRow::stripNote(const DownloadRecord& record, qint64 staleNudgeDays, const QDateTime& now) {
    QStringList parts;
    if (const std::optional<QString> stall = record.stallText(); stall && !stall->isEmpty())
        parts.append(*stall);
    if (record.needsAttention(staleNudgeDays, now))
        parts.append(QStringLiteral("stuck ") + stuckDaysText(record, now));
    return parts.join(QStringLiteral(" · "));
}

// Needing attention comes first, so a download that is merely waiting still turns to the warning
// colour once it has waited too long. Other stall reasons, or none, also give the warning colour.
QColor MovieRow::noteColor(const DownloadRecord& record, qint64 staleNudgeDays, const QDateTime& now) {
    if (record.needsAttention(staleNudgeDays, now))
        return Palette::warningText();
    const std::optional<StallReason> reason = record.stallReason();
    if (reason && isWaiting(*reason))
        return Palette::withOpacity(Palette::okText(), 0.9);
    return Palette::warningText();
}

QString MovieRow::alternateDetails(const SearchResult& release) {
    return ViewText::releaseDetails(release);
}

// Show id and episode come from the record itself, so the request cancelled is the one the record
// describes, whatever film the row holds by then.
void MovieRow::removeRequest(const DownloadRecord& record) {
    m_store.log(QStringLiteral("Cancelled ") + record.showName + QStringLiteral(" ") + record.episode,
                ActivityEntry::Kind::check);
    m_store.cancelDownload(record.id, record.showID, record.episode, QStringLiteral("Cancelled"));
}

void MovieRow::snooze(const DownloadRecord& record) {
    m_store.snoozeStaleDownload(record.id);
}

// Old results are cleared and the loading flag is set before the popover is filled, so it opens
// with the spinner and never with the releases of an earlier search. The search starts last; its
// answer fills the same popover again.
void MovieRow::findAlternates(const DownloadRecord& record) {
    m_switchTargetID = record.id;
    m_loadingAlternates = true;
    m_alternates.clear();
    if (!m_alternatesPopover) {
        m_alternatesPopover = new ArrowPopover(this);
        // Connected once, together with the popover's creation. When the user dismisses it the
        // target is forgotten, so the row no longer counts as switching a release.
        connect(m_alternatesPopover, &ArrowPopover::closed, this, [this] { m_switchTargetID.reset(); });
    }
    m_alternatesPopover->setPopoverWidth(320);
    fillAlternatesPopover();
    m_alternatesPopover->popUpBelow(m_alternatesButton);
    // The row and the store go in as guarded pointers and the film as a copy, because the search
    // can finish after either of them is gone.
    fetchAlternates(QPointer<MovieRow>(this), QPointer<WatchlistStore>(&m_store), m_movie, 0);
}

QCoro::Task<> MovieRow::fetchAlternates(QPointer<MovieRow> self, QPointer<WatchlistStore> store, Movie movie,
                                        quint64) {
    // Only the parameters are used, not this: they live in the coroutine's frame for as long as
    // the search takes, and the row may not.
    if (!store)
        co_return;
    const QList<SearchResult> results = co_await store->fetchMovieAlternatives(std::move(movie));
    // The tab is rebuilt at every selection and the film may be gone.
    if (!self)
        co_return;
    self->m_alternates = results;
    self->m_loadingAlternates = false;
    self->fillAlternatesPopover();
}

// Builds the content anew each time, in one of three forms: searching, a list of releases, or a
// sentence saying there are none. The loading flag is tested first, since the list is empty during
// a search too.
void MovieRow::fillAlternatesPopover() {
    if (!m_alternatesPopover)
        return;
    const QColor ink = Palette::ink();
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(QStringLiteral("Switch Release — ") + m_movie.displayTitle(),
                                 uiFont(11, QFont::DemiBold), ink, content));
    if (m_loadingAlternates) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addStretch(1);
        row->addWidget(new Spinner(content));
        row->addWidget(plainLabel(QStringLiteral("Searching…"), uiFont(10), Palette::quietInk(), content));
        row->addStretch(1);
        layout->addLayout(row);
    } else if (!m_alternates.isEmpty()) {
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("alternatesList"));
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Releases beyond the limit are left out, in the order the store returned them.
        const qsizetype shown = std::min<qsizetype>(m_alternates.size(), kShownAlternates);
        for (qsizetype i = 0; i < shown; ++i) {
            // Copied into the click handler, because m_alternates can be replaced while the line
            // is still on show.
            const SearchResult release = m_alternates[i];
            column->addWidget(new AlternateRelease(release, [this, release] { chooseAlternate(release); }, list));
            // Lines go between releases only, so three releases get two dividers and none follows
            // the last.
            if (i + 1 < shown) {
                auto* divider = new Hairline(list);
                divider->setColor(Palette::withOpacity(ink, 0.12));
                column->addWidget(divider);
            }
        }
        // The popover's width less the content's margin of 12 on each side, which is 296. Fixing
        // it first gives the titles a definite width to wrap to.
        list->setFixedWidth(320 - 24);
        auto* scroll = new QScrollArea(content);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        StockStyle::scrollBars(scroll);
        scroll->setWidget(list);
        // Wrapped titles take their height from the list's width, not from their widest form.
        const int height = list->hasHeightForWidth() ? list->heightForWidth(list->width()) : list->sizeHint().height();
        // The scroll area does not resize its widget by itself, so the list has to be given its
        // full height here.
        list->resize(list->width(), height);
        // A short list gets exactly its own height; a longer one stops at 220 and scrolls.
        scroll->setFixedHeight(std::min(height, 220));
        layout->addWidget(scroll);
    } else {
        layout->addWidget(plainLabel(QStringLiteral("No other releases found for this movie."), uiFont(10),
                                     Palette::quietInk(), content));
    }
    m_alternatesPopover->setContent(content);
    // New content can change the popover's size, so one already on screen has to be placed again;
    // one not yet shown is placed when it opens.
    if (m_alternatesPopover->isVisible())
        m_alternatesPopover->reposition();
}

// The same setup as findAlternates, with releases already at hand: no search runs, and the popover
// gets its anchor without being opened.
void MovieRow::showAlternates(const DownloadRecord& record, const QList<SearchResult>& releases) {
    m_switchTargetID = record.id;
    m_alternates = releases;
    m_loadingAlternates = false;
    if (!m_alternatesPopover) {
        m_alternatesPopover = new ArrowPopover(this);
        connect(m_alternatesPopover, &ArrowPopover::closed, this, [this] { m_switchTargetID.reset(); });
    }
    m_alternatesPopover->setPopoverWidth(320);
    fillAlternatesPopover();
    m_alternatesPopover->setAnchor(m_alternatesButton);
}

void MovieRow::chooseAlternate(const SearchResult& release) {
    // Only the download still running is switched; a list left over from an ended one picks nothing.
    std::optional<DownloadRecord> record = activeRecord();
    // The current download is looked up again and kept only if its id is the one the list was
    // opened for. If it ended, or another took its place, nothing is switched.
    if (!m_switchTargetID || (record && record->id != *m_switchTargetID))
        record.reset();
    // Switching changes the store and may remove this row, so the members below are touched only
    // if it still exists.
    QPointer<MovieRow> self(this);
    if (record)
        m_store.switchMovieRelease(*record, release, m_movie.id);
    if (!self)
        return;
    // The popover closes even when nothing was switched, because its list no longer fits the
    // download.
    m_switchTargetID.reset();
    if (m_alternatesPopover)
        m_alternatesPopover->hide();
}

