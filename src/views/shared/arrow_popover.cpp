/*
 * One path from outline() serves both as the window's mask and as the shape that gets filled and
 * stroked, so the cut and the picture agree. The anchor decides the window's position and,
 * separately, the arrow's tip within it. Setting the content or the width ends in reposition(),
 * which returns at once while there is no anchor, so both can be prepared before popUpBelow().
 */
#include "views/shared/arrow_popover.h"

#include "views/shared/palette_colors.h"
#include "views/shared/rounded_mask.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

ArrowPopover::ArrowPopover(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, kArrowHeight, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    RoundedMask::install(this, [this](QSize) { return outline(); });
}

void ArrowPopover::setContent(QWidget* content) {
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        // Deletion waits for the event loop, so the content can be replaced from one of its own
        // signal handlers.
        m_content->deleteLater();
    }
    m_content = content;
    if (content)
        m_layout->addWidget(content);
    reposition();
}

void ArrowPopover::setPopoverWidth(int width) {
    if (m_content)
        m_content->setFixedWidth(width);
    reposition();
}

void ArrowPopover::popUpBelow(QWidget* anchor) {
    m_anchor = anchor;
    // The first call places the window before it appears; the second repeats this once showing has
    // settled the final size.
    reposition();
    show();
    reposition();
}

void ArrowPopover::setAnchor(QWidget* anchor) {
    m_anchor = anchor;
    update();
}

void ArrowPopover::setKeepClearOf(QWidget* widget) {
    m_keepClearOf = widget;
}

int ArrowPopover::dropBelowAnchor() const {
    if (!m_anchor || !m_keepClearOf || !m_keepClearOf->isVisible())
        return 0;
    const int anchorBottom = m_anchor->mapToGlobal(QPoint(0, m_anchor->height())).y();
    const int clearBottom = m_keepClearOf->mapToGlobal(QPoint(0, m_keepClearOf->height())).y();
    // An anchor bottom at 100 and a clear bottom at 120 give 20; a clear bottom at 90 gives 0.
    return std::max(0, clearBottom - anchorBottom);
}

void ArrowPopover::reposition() {
    if (!m_anchor)
        return;
    m_layout->activate();
    adjustSize();
    const QPoint below = m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, m_anchor->height()));
    QPoint topLeft(below.x() - width() / 2, below.y() + dropBelowAnchor());
    if (const QScreen* screen = m_anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // For an area from 0 to 1919 and a width of 300, x stays within 4 to 1615. The inner max
        // keeps the bounds in order, as std::clamp requires, when the popover is wider than the
        // area.
        topLeft.setX(std::clamp(topLeft.x(), area.left() + 4, std::max(area.left() + 4, area.right() - width() - 4)));
    }
    move(topLeft);
    update();
}

QPainterPath ArrowPopover::outline() const {
    const QRectF body = QRectF(rect()).adjusted(0.5, kArrowHeight + 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    // The arrow points at the anchor's middle.
    qreal tip = width() / 2.0;
    if (m_anchor)
        tip = mapFromGlobal(m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, 0))).x();
    // Keeps the arrow's base off the rounded corners: at a width of 200 the tip stays within 17 to
    // 183.
    tip = std::clamp<qreal>(tip, kRadius + kArrowHeight, width() - kRadius - kArrowHeight);
    QPainterPath arrow;
    // The base reaches one pixel into the body, so the union has a single outline without a line
    // between the two.
    arrow.moveTo(tip - kArrowHeight, body.top() + 1);
    arrow.lineTo(tip, 0.5);
    arrow.lineTo(tip + kArrowHeight, body.top() + 1);
    arrow.closeSubpath();
    return path.united(arrow);
}

void ArrowPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    painter.fillPath(path, Palette::paper());
    painter.strokePath(path, QPen(Palette::outline(), 1));
}

void ArrowPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Q_EMIT closed();
}
