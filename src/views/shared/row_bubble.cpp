#include "views/shared/row_bubble.h"

#include "views/shared/palette_colors.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace RowColours {

QColor accent() {
    return Palette::rgb(0.55, 0.35, 1.0);
}
QColor toggleOn() {
    return Palette::rgb(0.55, 0.75, 1.0);
}
QColor okGreen() {
    return Palette::rgb(0.45, 0.85, 0.55);
}
QColor softRed() {
    return Palette::rgb(0.85, 0.45, 0.45);
}

QColor statusTint(ShowStatus::State state) {
    switch (state) {
    case ShowStatus::State::idle:
    case ShowStatus::State::error:
        return softRed();
    case ShowStatus::State::found:
    case ShowStatus::State::downloading:
        return toggleOn();
    case ShowStatus::State::sorted:
        return okGreen();
    }
    return softRed();
}

QColor posterFill(ShowStatus::State state) {
    switch (state) {
    case ShowStatus::State::idle:
        return Palette::withOpacity(accent(), 0.18);
    case ShowStatus::State::found:
        return Palette::withOpacity(toggleOn(), 0.22);
    case ShowStatus::State::downloading:
        return Palette::withOpacity(accent(), 0.28);
    case ShowStatus::State::sorted:
        return Palette::withOpacity(okGreen(), 0.18);
    case ShowStatus::State::error:
        break;
    }
    return Palette::withOpacity(Palette::rgb(0.85, 0.35, 0.35), 0.18);
}

QColor posterInk(ShowStatus::State state) {
    switch (state) {
    case ShowStatus::State::idle:
    case ShowStatus::State::downloading:
        return Palette::accentText();
    case ShowStatus::State::found:
        return Palette::toggleOnText();
    case ShowStatus::State::sorted:
        return Palette::okText();
    case ShowStatus::State::error:
        break;
    }
    return Palette::errorText();
}

} // namespace RowColours

namespace RowBubble {

QColor fill(const QColor& statusTint, bool paused, qreal hover) {
    if (paused)
        return Palette::withOpacity(Palette::ink(), 0.12 + (0.16 - 0.12) * hover);
    return Palette::withOpacity(statusTint, 0.07 + (0.12 - 0.07) * hover);
}

QColor removeTint(qreal hover) {
    return Palette::withOpacity(Palette::errorText(), 0.7 + 0.3 * hover);
}

void paint(QWidget* row, const QColor& fill) {
    QPainter painter(row);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bubble = QRectF(row->rect()).adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2);
    QPainterPath path;
    path.addRoundedRect(bubble, kRadius, kRadius);
    painter.fillPath(path, fill);
    painter.strokePath(path, QPen(Palette::outline(), kStroke));
}

} // namespace RowBubble

RowHover::RowHover(QWidget* row) : QObject(row), m_row(row) {
    row->setAttribute(Qt::WA_Hover);
    row->installEventFilter(this);
    m_animation.setDuration(120);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_value = value.toReal();
        Q_EMIT valueChanged(m_value);
        m_row->update();
    });
}

void RowHover::setHovered(bool hovered) {
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_animation.stop();
    m_animation.setStartValue(m_value);
    m_animation.setEndValue(hovered ? 1.0 : 0.0);
    m_animation.start();
}

bool RowHover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_row) {
        if (event->type() == QEvent::Enter)
            setHovered(true);
        else if (event->type() == QEvent::Leave)
            setHovered(false);
    }
    return QObject::eventFilter(watched, event);
}
