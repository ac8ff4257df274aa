/*
 * Shows the state of the store's checks in a strip with a pulsing dot, a line of text and a
 * button, and offers a separate pill that pauses and resumes. Clicks only call the store; the
 * widgets change when the store signals, by reading its state again in their refresh methods. The
 * strip's text and dot colour are each chosen by the same order of tests and have to agree.
 * Showing the strip connects the countdown and starts the pulse, and hiding it undoes both.
 */
#include "app/status_strip.h"

#include "app/content_parts.h"
#include "views/shared/palette_colors.h"
#include "views/shared/ui_font.h"
#include "views/shared/view_text.h"
#include "watch/watchlist_store.h"

#include <QDir>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <optional>

// --- PulseDot ----------------------------------------------------------------------------------

PulseDot::PulseDot(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    m_steps.setInterval(kStepMs);
    connect(&m_steps, &QTimer::timeout, this, &PulseDot::step);
}

void PulseDot::setColour(const QColor& colour) {
    // The strip sets the colour at every refresh, mostly the same one, which needs no repaint.
    if (m_colour == colour)
        return;
    m_colour = colour;
    update();
}

void PulseDot::setOpacity(qreal opacity) {
    m_opacity = opacity;
    update();
}

void PulseDot::startPulse() {
    // A second start would reset m_since and make a running pulse jump back to full opacity.
    if (m_steps.isActive())
        return;
    m_since.start();
    m_steps.start();
}

void PulseDot::stopPulse() {
    // The opacity stays where the last step left it; after a new start the first step counts from
    // full again.
    m_steps.stop();
}

// Down from full opacity and back up, each half eased in and out.
void PulseDot::step() {
    static const QEasingCurve ease(QEasingCurve::InOutQuad);
    // The phase comes from elapsed time and not from a count of steps, so late timer ticks make
    // the pulse coarser but not slower. At one and a half half-periods the remainder is half of
    // one, eased to 0.5, and the dot is rising: halfway between kLowOpacity and 1.
    const qint64 phase = m_since.elapsed() % (2 * kHalfPeriodMs);
    const qreal eased = ease.valueForProgress(qreal(phase % kHalfPeriodMs) / kHalfPeriodMs);
    const bool fading = phase < kHalfPeriodMs;
    // The halves meet without a jump: the fade ends near kLowOpacity, where the rise begins with
    // eased at 0.
    setOpacity(fading ? 1.0 + (kLowOpacity - 1.0) * eased : kLowOpacity + (1.0 - kLowOpacity) * eased);
}

void PulseDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawEllipse(QRectF(rect()));
}

// --- CheckNowButton ----------------------------------------------------------------------------

CheckNowButton::CheckNowButton(QWidget* parent) : QAbstractButton(parent) {
    setText(StatusStrip::checkNowLabel());
    setFont(uiFont(10, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CheckNowButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height());
}

QColor CheckNowButton::textColour() const {
    // Qt repaints a widget when it is enabled or disabled, so the new colour shows without a call
    // to update().
    return isEnabled() ? Palette::secondaryInk() : Palette::disabledInk();
}

void CheckNowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(textColour());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// --- StatusStrip -------------------------------------------------------------------------------

StatusStrip::StatusStrip(WatchlistStore& store, QColor dotColorActive, QColor dotColorIdle, QWidget* parent)
    : QWidget(parent), m_store(store), m_active(std::move(dotColorActive)), m_idle(std::move(dotColorIdle)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(8);
    m_dot = new PulseDot;
    m_text = new InkLabel(QString(), uiFont(10), 0.4);
    // Ignored keeps a long text, such as an engine failure, from widening the strip; the label
    // takes the room left over by the dot and the button.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_checkNow = new CheckNowButton;
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1);
    row->addWidget(m_checkNow, 0, Qt::AlignVCenter);
    connect(m_checkNow, &QAbstractButton::clicked, this, &StatusStrip::checkNow);
    // These stay connected while the strip is hidden. The countdown's signal is not among them;
    // showEvent connects it.
    connect(&m_store, &WatchlistStore::settingsChanged, this, &StatusStrip::refresh);
    connect(&m_store, &WatchlistStore::isCheckingChanged, this, &StatusStrip::refresh);
    connect(&m_store, &WatchlistStore::engineAvailabilityChanged, this, &StatusStrip::refresh);
    refresh();
}

void StatusStrip::startPulse() {
    // Records that the pulse is on, so that showEvent does not start it twice.
    m_pulse = true;
    m_dot->startPulse();
}

void StatusStrip::stopPulse() {
    m_pulse = false;
    m_dot->stopPulse();
}

void StatusStrip::checkNow() {
    // A running check comes before the pause test: while one runs, a press neither starts another
    // nor asks to resume.
    if (m_store.isChecking())
        return;
    if (m_store.settings().paused) {
        m_store.askToResumeForCheck();
        return;
    }
    // Sets isChecking before the sweep's task starts, so a second press finds it set.
    m_store.startCheckCycle(true);
}

QString StatusStrip::statusText() const {
    // The first state that holds wins: a failure hides the pause, and a pause hides a check still
    // running. The countdown is left for when none of them holds.
    if (const QString unavailable = m_store.engineUnavailableText(); !unavailable.isEmpty())
        return ViewText::homeShortenedPaths(unavailable, QDir::homePath());
    if (m_store.settings().paused)
        return QString::fromUtf8(kPausedText);
    if (m_store.isChecking())
        return QString::fromUtf8(kCheckingText);
    return QString::fromUtf8(kListeningText) + m_store.countdownText();
}

QColor StatusStrip::dotColour() const {
    // In the order of the text: the failure in the activity log's error red, paused in the purple
    // of the paused "Resume" pill.
    if (!m_store.engineUnavailableText().isEmpty())
        return Palette::rgb(0.85, 0.42, 0.42);
    if (m_store.settings().paused)
        return Palette::brandPurple();
    // Only these two colours come from the strip's creator; the failure and pause colours above
    // are fixed.
    return m_store.isChecking() ? m_active : m_idle;
}

QString StatusStrip::shownText() const {
    return m_text->text();
}

void StatusStrip::refresh() {
    m_text->setTextIfChanged(statusText());
    m_dot->setColour(dotColour());
    // Stays enabled while paused, since checkNow then asks whether to resume.
    m_checkNow->setEnabled(!m_store.isChecking());
}

// The countdown is followed only while it shows: the store's count then runs quietly, without a
// tick every second.
void StatusStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A second show without a hide between would otherwise add another connection: refresh would
    // run twice a tick, and hideEvent could end only the newer one.
    if (!m_countdown)
        m_countdown = connect(&m_store, &WatchlistStore::secondsUntilNextCheckChanged, this, &StatusStrip::refresh);
    // Catches up with the countdown, which was not followed while hidden.
    refresh();
    if (!m_pulse)
        startPulse();
}

// An animation that runs unseen wakes the program many times a second for nothing.
void StatusStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    disconnect(m_countdown);
    // Leaves the handle empty for the test in showEvent.
    m_countdown = {};
    stopPulse();
}

void StatusStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::withOpacity(Palette::ink(), 0.03));
    // A one-pixel line along the top edge, laid over the tint.
    painter.fillRect(QRect(0, 0, width(), 1), Palette::withOpacity(Palette::ink(), 0.07));
}

// --- PauseAllButton ----------------------------------------------------------------------------

PauseAllButton::PauseAllButton(WatchlistStore& store, QWidget* parent) : QAbstractButton(parent), m_store(store) {
    setFont(uiFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Flips the store's own setting and not m_paused, which is only what the pill last showed.
    connect(this, &QAbstractButton::clicked, this, [this] { m_store.setPaused(!m_store.settings().paused); });
    connect(&m_store, &WatchlistStore::settingsChanged, this, &PauseAllButton::refresh);
    m_paused = !m_store.settings().paused; // so that refresh sets everything
    refresh();
}

PauseAllButton::Label PauseAllButton::label(bool paused) {
    // A missing fill leaves the pill's inside unpainted, so only its outline and text show.
    if (paused)
        return {QStringLiteral("Resume"), QColor(Qt::white), Palette::purpleFill()};
    return {QStringLiteral("Pause All"), Palette::accentText(), std::nullopt};
}

void PauseAllButton::refresh() {
    const bool paused = m_store.settings().paused;
    // settingsChanged can tell of other settings too; only a change of the pause goes further.
    if (paused == m_paused)
        return;
    m_paused = paused;
    setText(label(paused).text);
    setToolTip(QString::fromUtf8(paused ? kResumeToolTip : kPauseToolTip));
    update();
}

QSize PauseAllButton::sizeHint() const {
    // Both texts lie over each other: the pill keeps the wider one's width.
    const QFontMetrics metrics(font());
    const int text = std::max(metrics.horizontalAdvance(label(false).text), metrics.horizontalAdvance(label(true).text));
    // Adds 10 on each side and 3 above and below: texts of 50 and 44 pixels at a height of 14 give
    // 70 by 20 in both states.
    return QSize(text + 2 * 10, metrics.height() + 2 * 3);
}

// Only the capsule takes clicks, not the corners of its rectangle. On a pill 20 high the radius is
// 10, and the point (1, 1) lies about 12.7 from the end's centre at (10, 10), so it misses.
bool PauseAllButton::hitButton(const QPoint& pos) const {
    const qreal radius = height() / 2.0;
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), radius, radius);
    return capsule.contains(QPointF(pos));
}

void PauseAllButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the stroke so that the outline is not clipped; the radius is then taken from
    // the reduced height, which keeps the ends half circles.
    const QRectF shape = QRectF(rect()).adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2);
    const qreal radius = shape.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(shape, radius, radius);
    // Uses the state refresh stored, so the painted text and the tooltip change together.
    const Label look = label(m_paused);
    if (look.fill)
        painter.fillPath(capsule, *look.fill);
    painter.strokePath(capsule, QPen(Palette::brandPurple(), kStroke));
    painter.setFont(font());
    painter.setPen(look.textColour);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, look.text);
}
