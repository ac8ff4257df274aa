/*
 * Draws a switch with a wrapped title and optional subtitle on the left and a sliding knob on the
 * right. Qt's checked state is the truth; its toggled signal starts animateTo(), which moves
 * m_knob, and paintEvent() draws the knob from that value alone. Size hints and painting share
 * textHeights(), so the room asked for matches the text drawn.
 */
#include "views/shared/plovik_switch.h"

#include "views/shared/palette_colors.h"
#include "views/shared/ui_font.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
constexpr int kSpacing = 10;
constexpr int kLineSpacing = 2;

QFont titleFont() {
    return uiFont(11, QFont::Medium);
}
QFont subtitleFont() {
    return uiFont(9, QFont::Normal);
}

// Used for both measuring and drawing; with different flags the text could wrap differently and be
// cut off.
constexpr int kWrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

int switchWrappedHeight(const QFont& font, const QString& text, int width) {
    const QFontMetrics metrics(font);
    // The huge height, 1 << 20, lets the text wrap without a lower limit. The result is at least
    // one line, even for an empty text, and the width is kept at 1 or more.
    return std::max(metrics.height(), metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), kWrap, text).height());
}
} // namespace

PlovikSwitch::PlovikSwitch(const QString& title, bool isOn, std::optional<QString> subtitle,
                           std::optional<QColor> brandPurple, QWidget* parent)
    : QAbstractButton(parent), m_subtitle(std::move(subtitle)), m_purple(brandPurple.value_or(Palette::accentPurple())),
      m_knob(isOn ? kKnobOffset : -kKnobOffset) {
    setText(title);
    setCheckable(true);
    // Set before toggled is connected below, so the first state starts no animation; m_knob
    // already begins at the matching end.
    setChecked(isOn);
    setCursor(Qt::PointingHandCursor);
    // Like a wrapped label: as tall as its text needs at the width it is given.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_animation.setDuration(150);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_knob = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, &PlovikSwitch::animateTo);
}

void PlovikSwitch::animateTo(bool on) {
    m_animation.stop();
    // Nobody sees a hidden switch move: it shows its new state the moment it appears.
    if (!isVisible()) {
        m_knob = on ? kKnobOffset : -kKnobOffset;
        update();
        return;
    }
    // Starts from where the knob is now, not from the far end, so a switch flipped back halfway
    // reverses without a jump.
    m_animation.setStartValue(m_knob);
    m_animation.setEndValue(on ? kKnobOffset : -kKnobOffset);
    m_animation.start();
}

QSize PlovikSwitch::sizeHint() const {
    int textWidth = QFontMetrics(titleFont()).horizontalAdvance(text());
    if (m_subtitle)
        textWidth = qMax(textWidth, QFontMetrics(subtitleFont()).horizontalAdvance(*m_subtitle));
    // One line each: the width that needs no wrapping.
    const auto [title, subtitle] = textHeights(1 << 20);
    const int height = title + (m_subtitle ? kLineSpacing + subtitle : 0);
    // The text's full width, the gap and the track side by side; the taller of text and track sets
    // the height.
    return QSize(textWidth + kSpacing + kTrackSize.width(), std::max(height, kTrackSize.height()));
}

QSize PlovikSwitch::minimumSizeHint() const {
    // The width leaves no room for text beyond the gap; the height is the one for unwrapped lines,
    // and heightForWidth() asks for more when the text wraps.
    return QSize(kTrackSize.width() + kSpacing, sizeHint().height());
}

std::pair<int, int> PlovikSwitch::textHeights(int textWidth) const {
    const int title = switchWrappedHeight(titleFont(), text(), textWidth);
    return {title, m_subtitle ? switchWrappedHeight(subtitleFont(), *m_subtitle, textWidth) : 0};
}

int PlovikSwitch::heightForWidth(int width) const {
    // The same text width as in paintEvent(); change both together. A title 16 high and a subtitle
    // 14 high need 16 + 2 + 14 = 32, or the track's height if that is greater.
    const auto [title, subtitle] = textHeights(std::max(1, width - kTrackSize.width() - kSpacing));
    return std::max(title + (m_subtitle ? kLineSpacing + subtitle : 0), kTrackSize.height());
}

QRectF PlovikSwitch::trackRect() const {
    const qreal top = (height() - kTrackSize.height()) / 2.0;
    return QRectF(width() - kTrackSize.width(), top, kTrackSize.width(), kTrackSize.height());
}

void PlovikSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Title and subtitle, wrapped, centred as a block.
    const int textWidth = qMax(1, width() - kTrackSize.width() - kSpacing);
    const auto [titleHeight, subtitleHeight] = textHeights(textWidth);
    const int blockHeight = titleHeight + (m_subtitle ? kLineSpacing + subtitleHeight : 0);
    // A block taller than the widget starts at the top, so its first line stays visible instead of
    // being cut at both ends.
    int y = std::max(0, (height() - blockHeight) / 2);
    // Off is a choice and keeps its ink; only a switch that cannot be used now is drawn faint.
    const bool enabled = isEnabled();
    painter.setFont(titleFont());
    painter.setPen(enabled ? Palette::ink() : Palette::disabledInk());
    painter.drawText(QRect(0, y, textWidth, titleHeight), kWrap, text());
    if (m_subtitle) {
        y += titleHeight + kLineSpacing;
        painter.setFont(subtitleFont());
        // The note says why, and is read whether or not the switch can be used.
        painter.setPen(Palette::secondaryInk());
        painter.drawText(QRect(0, y, textWidth, subtitleHeight), kWrap, *m_subtitle);
    }

    // The switch.
    const QRectF track = trackRect();
    QPainterPath capsule;
    capsule.addRoundedRect(track, track.height() / 2, track.height() / 2);
    // When disabled, the on state keeps its hue at 0.35 and the off state fades to ink at 0.1, so
    // the two can still be told apart.
    if (enabled)
        painter.fillPath(capsule, isOn() ? m_purple : Palette::offTrack());
    else
        painter.fillPath(capsule, Palette::withOpacity(isOn() ? m_purple : Palette::ink(), isOn() ? 0.35 : 0.1));
    // m_knob is a signed distance from the track's centre: negative is left and off, positive
    // right and on, and values between occur while it slides.
    const QPointF centre = track.center() + QPointF(m_knob, 0);
    const qreal r = kKnobDiameter / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(enabled ? Palette::cream() : Palette::withOpacity(Palette::cream(), 0.6));
    painter.drawEllipse(centre, r, r);
}
