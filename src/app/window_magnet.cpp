/*
 * Works out where the window goes, without touching a real one. The free functions turn screen,
 * area and item rectangles into positions. Drag keeps the state between mouse events and writes
 * the new origin and magnet state into the caller's Window, which must be passed to each handler
 * in turn. A hanging window gives way slowly to a pull until it breaks free; a free one follows
 * the mouse and catches again near the top.
 */
#include "app/window_magnet.h"

#include <algorithm>
#include <cmath>

namespace WindowMagnet {

double roundPoint(double value) {
    return std::round(value); // halves away from zero
}

QPointF roundPoint(QPointF point) {
    return QPointF(roundPoint(point.x()), roundPoint(point.y()));
}

// A pull of 100 sinks the window by about 21 points. The cap is met at a pull of about 450, just
// where the window breaks free.
double band(double pull) {
    return std::min(kMaxBand, pull * pull / kBandDivisor);
}

double top(const std::optional<QRectF>& visible) {
    return visible ? visible->top() : 0.0;
}

QPointF hangingOrigin(const QRectF& visible, QSizeF size, double itemMaxX) {
    // QRectF::right() is left + width, unlike QRect's.
    const double x = std::max(visible.left(), std::min(visible.right() - size.width(), itemMaxX - size.width()));
    return roundPoint(QPointF(x, visible.top()));
}

bool itemAtBottom(const QRectF& screen, const QRectF& item) {
    return item.center().y() > screen.center().y();
}

QRectF usableArea(const QRectF& screen, const QRectF& visible, const QRectF& item) {
    if (item.isEmpty() || itemAtBottom(screen, item) || item.top() - visible.top() >= item.height())
        return visible;
    QRectF area = visible;
    // An item from 0 to 24 in an area starting at 0 moves the top to 24. If the area already
    // starts at 24, nothing changes.
    area.setTop(std::max(visible.top(), item.bottom()));
    return area;
}

double trayTop(const QRectF& screen, const QRectF& visible, const QRectF& item, double height) {
    if (!itemAtBottom(screen, item))
        return roundPoint(usableArea(screen, visible, item).top());
    // A tray without a strut leaves the area whole: the item's own top is then the limit.
    const double bottom = std::min(visible.bottom(), item.top());
    // With the area ending at 1080 and the item's top at 1044, a window 600 tall opens at 444.
    return roundPoint(std::max(visible.top(), bottom - height));
}

QPointF trayOrigin(const QRectF& screen, const QRectF& visible, QSizeF size, const QRectF& item) {
    const QPointF hanging = hangingOrigin(visible, size, item.right());
    return QPointF(hanging.x(), trayTop(screen, visible, item, size.height()));
}

QPointF centredOrigin(const QRectF& visible, QSizeF size) {
    return roundPoint(QPointF(visible.center().x() - size.width() * 0.5, visible.center().y() - size.height() * 0.5));
}

double magnetX(const std::optional<QRectF>& visible, double width, double x) {
    if (!visible)
        return x;
    return std::max(visible->left(), std::min(visible->right() - width, x));
}

double clampedX(const std::optional<QRectF>& visible, double width, double x) {
    if (!visible)
        return x;
    // For an area from 0 to 1920 and a width of 400, x may run from -320 to 1840.
    return std::max(visible->left() - width + kKeepOnScreen, std::min(visible->right() - kKeepOnScreen, x));
}

QPointF clampedOrigin(const std::optional<QRectF>& visible, QSizeF size, QPointF origin) {
    if (!visible)
        return origin;
    const double y = std::max(visible->top(), std::min(visible->bottom() - kKeepOnScreen, origin.y()));
    return QPointF(clampedX(visible, size.width(), origin.x()), y);
}

double distanceFromTop(const Window& window) {
    return std::abs(window.origin.y() - top(window.visible));
}

void Drag::capture(const Window& window, QPointF mouse) {
    originMouse = mouse;
    originWindow = window.origin;
    dragging = true;
}

void Drag::press(Window& window, QPointF mouse) {
    if (!window.magnetEnabled)
        return;
    capture(window, mouse);
    // A window pressed farther away than this may not catch until a move takes it beyond the rearm
    // distance.
    canSnap = distanceFromTop(window) <= kSnapDistance;
}

void Drag::move(Window& window, QPointF mouse) {
    if (!window.magnetEnabled)
        return;
    // A move without a press, as when the magnet came on mid-drag, starts from here with no
    // offset.
    if (!dragging)
        capture(window, mouse);
    const double dx = mouse.x() - originMouse.x();
    const double dy = mouse.y() - originMouse.y();
    if (window.isMagnetized) {
        if (dy > kBreakFree) {
            // Broken free: this event leaves the window where it hangs; the next ones move it
            // one to one from here.
            window.isMagnetized = false;
            // One fast event can break the window free while it still hangs at the very top.
            // Without this the next event would catch it again.
            canSnap = false;
            capture(window, mouse);
            return;
        }
        const double pull = std::max(0.0, dy);
        window.origin = QPointF(clampedX(window.visible, window.size.width(), originWindow.x() + dx),
                                top(window.visible) + band(pull));
        return;
    }
    window.origin = clampedOrigin(window.visible, window.size, originWindow + QPointF(dx, dy));
    const double d = distanceFromTop(window);
    if (!canSnap) {
        // The gap between 120 and 150 keeps a window near the limit from catching straight after
        // it was let go.
        if (d > kRearmDistance)
            canSnap = true;
        return;
    }
    if (d <= kSnapDistance) {
        window.isMagnetized = true;
        window.origin.setY(top(window.visible));
    }
}

// A window still hanging springs back to the top and keeps its x; a free one stays where it is.
void Drag::release(Window& window) {
    dragging = false;
    if (window.magnetEnabled && window.isMagnetized)
        window.origin.setY(top(window.visible));
}

} // namespace WindowMagnet
