#include "app/agenda_panel.h"

#include "app/window_magnet.h"
#include "views/calendar/agenda_view.h"
#include "views/shared/palette_colors.h"
#include "views/shared/rounded_mask.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

AgendaPanel::AgendaPanel(QWidget* view, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_view(view) {
    setAttribute(Qt::WA_TranslucentBackground);
    RoundedMask::install(this, kCornerRadius);
    setWindowTitle(QStringLiteral("Week at a glance"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    view->resize(kWidth, 100);
    refit();
    // The agenda's own refresh at opening can replace the week while the panel is open.
    if (auto* agenda = qobject_cast<AgendaView*>(view))
        connect(agenda, &AgendaView::contentChanged, this, &AgendaPanel::refit);
}

void AgendaPanel::refit() {
    int height = m_view->sizeHint().height();
    if (auto* agenda = qobject_cast<AgendaView*>(m_view))
        height = agenda->fittingHeight(kWidth);
    // No taller than the screen leaves room for: the agenda's days scroll instead.
    if (m_screenBound)
        height = std::min(height, availableHeight());
    // A top-level widget keeps its top-left corner when resized: the top stays under the item.
    setFixedSize(kWidth, std::max(1, height));
    if (m_bottomAnchor)
        move(x(), *m_bottomAnchor - this->height());
}

int AgendaPanel::availableHeight() const {
    QScreen* shown = QGuiApplication::screenAt(geometry().center());
    if (!shown)
        shown = screen();
    if (!shown)
        return std::numeric_limits<int>::max();
    const QRect area = shown->availableGeometry();
    // Standing above the item the panel grows upwards, hanging under it downwards; either way
    // it ends at the edge of the area.
    if (m_bottomAnchor)
        return std::clamp(*m_bottomAnchor - area.top(), 1, area.height());
    if (y() > area.top() && y() <= area.bottom())
        return area.bottom() + 1 - y();
    return area.height();
}

void AgendaPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Placed under the item: what is left below it may be less than the whole area.
    if (!m_bottomAnchor)
        refit();
}

void AgendaPanel::setScreenBound(bool bound) {
    m_screenBound = bound;
    refit();
}

void AgendaPanel::setBottomAnchor(std::optional<int> bottom) {
    m_bottomAnchor = bottom;
}

QPointF AgendaPanel::origin(const QRectF& visible, double itemMidX) {
    double x = itemMidX - kWidth / 2.0;
    x = std::max(x, visible.left() + kMargin);
    x = std::min(x, visible.right() - kWidth - kMargin);
    return WindowMagnet::roundPoint(QPointF(x, visible.top()));
}

QPointF AgendaPanel::origin(const QRectF& screen, const QRectF& visible, const QRectF& item, double height) {
    const QPointF top = origin(visible, item.center().x());
    return QPointF(top.x(), WindowMagnet::trayTop(screen, visible, item, height));
}

void AgendaPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, Palette::paper());
}
