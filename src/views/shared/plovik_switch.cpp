#include "views/shared/plovik_switch.h"

#include "views/shared/palette_colors.h"
#include "views/shared/ui_font.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kSpacing = 10;
constexpr int kLineSpacing = 2;

QFont titleFont() {
    return uiFont(11, QFont::Medium);
}
QFont subtitleFont() {
    return uiFont(9, QFont::Normal);
}
} // namespace

PlovikSwitch::PlovikSwitch(const QString& title, bool isOn, std::optional<QString> subtitle,
                           std::optional<QColor> brandPurple, QWidget* parent)
    : QAbstractButton(parent), m_subtitle(std::move(subtitle)), m_purple(brandPurple.value_or(Palette::accentPurple())),
      m_knob(isOn ? kKnobOffset : -kKnobOffset) {
    setText(title);
    setCheckable(true);
    setChecked(isOn);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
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
    m_animation.setStartValue(m_knob);
    m_animation.setEndValue(on ? kKnobOffset : -kKnobOffset);
    m_animation.start();
}

QSize PlovikSwitch::sizeHint() const {
    const QFontMetrics title(titleFont());
    int textWidth = title.horizontalAdvance(text());
    int textHeight = title.height();
    if (m_subtitle) {
        const QFontMetrics sub(subtitleFont());
        textWidth = qMax(textWidth, sub.horizontalAdvance(*m_subtitle));
        textHeight += kLineSpacing + sub.height();
    }
    return QSize(textWidth + kSpacing + kTrackSize.width(), qMax(textHeight, kTrackSize.height()));
}

QSize PlovikSwitch::minimumSizeHint() const {
    return QSize(kTrackSize.width() + kSpacing, sizeHint().height());
}

QRectF PlovikSwitch::trackRect() const {
    const qreal top = (height() - kTrackSize.height()) / 2.0;
    return QRectF(width() - kTrackSize.width(), top, kTrackSize.width(), kTrackSize.height());
}

void PlovikSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Title and subtitle, centred as a block.
    const QFontMetrics title(titleFont());
    const QFontMetrics sub(subtitleFont());
    const int blockHeight = title.height() + (m_subtitle ? kLineSpacing + sub.height() : 0);
    const int textWidth = qMax(0, width() - kTrackSize.width() - kSpacing);
    int y = (height() - blockHeight) / 2;
    painter.setFont(titleFont());
    painter.setPen(Palette::ink());
    painter.drawText(QRect(0, y, textWidth, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title.elidedText(text(), Qt::ElideRight, textWidth));
    if (m_subtitle) {
        y += title.height() + kLineSpacing;
        painter.setFont(subtitleFont());
        painter.setPen(Palette::withOpacity(Palette::ink(), 0.4));
        painter.drawText(QRect(0, y, textWidth, sub.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         sub.elidedText(*m_subtitle, Qt::ElideRight, textWidth));
    }

    // The switch.
    const QRectF track = trackRect();
    QPainterPath capsule;
    capsule.addRoundedRect(track, track.height() / 2, track.height() / 2);
    painter.fillPath(capsule, isOn() ? m_purple : Palette::withOpacity(Palette::ink(), 0.22));
    const QPointF centre = track.center() + QPointF(m_knob, 0);
    const qreal r = kKnobDiameter / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::cream());
    painter.drawEllipse(centre, r, r);
}
