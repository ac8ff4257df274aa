/*
 * Draws a capsule whose look follows a selected flag kept here, apart from Qt's own checked state.
 * A click only runs the stored action; the pill changes when setSelected() is called, which
 * repaints it without running the action.
 */
#include "views/shared/pill_button.h"

#include "views/shared/palette_colors.h"
#include "views/shared/ui_font.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kPillPadX = 11;
constexpr int kPillPadY = 6;
constexpr qreal kPillStroke = 1.5;
} // namespace

PillButton::PillButton(const QString& label, bool isSelected, std::function<void()> action, QWidget* parent,
                       std::optional<QColor> accent)
    : QAbstractButton(parent), m_selected(isSelected), m_action(std::move(action)), m_accent(std::move(accent)) {
    setText(label);
    setFont(uiFont(10, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The action is empty by default, and calling an empty std::function throws.
        if (m_action)
            m_action();
    });
}

QColor PillButton::accent() const {
    return m_accent ? *m_accent : Palette::brandPurple();
}

void PillButton::setSelected(bool selected) {
    // An unchanged state costs no repaint, so callers may set every pill in a group freely.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize PillButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2 * kPillPadX, metrics.height() + 2 * kPillPadY);
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke straddles its path, so the capsule is inset by half of it, 0.75, to keep the
    // outline inside the widget.
    const QRectF capsule =
        QRectF(rect()).adjusted(kPillStroke / 2, kPillStroke / 2, -kPillStroke / 2, -kPillStroke / 2);
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, Palette::withOpacity(Palette::ink(), 0.08));
    if (m_selected)
        painter.strokePath(path, QPen(accent(), kPillStroke));
    painter.setFont(font());
    painter.setPen(m_selected ? Palette::accentText() : Palette::quietInk());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
