#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The arithmetic of the main window's magnet, in Qt's screen coordinates (y grows downward).
// `visible` is the available area of the window's screen; none when no screen is known, where
// the top is 0 and the clamps hand back their input.
namespace WindowMagnet {
constexpr double kBreakFree = 450;
constexpr double kMaxBand = 420;
constexpr double kBandDivisor = 482;
constexpr double kSnapDistance = 120;
constexpr double kRearmDistance = 150;
constexpr double kKeepOnScreen = 80;

// Halves away from zero, as window origins are rounded.
double roundPoint(double value);
QPointF roundPoint(QPointF point);

// How far a hanging window sinks for a pull of `pull` points: min(420, pull² / 482).
double band(double pull);
double top(const std::optional<QRectF>& visible);
// The window's right edge under the item's right edge, its top at the top of the area, wholly
// inside it. Rounded.
QPointF hangingOrigin(const QRectF& visible, QSizeF size, double itemMaxX);
// Whether the tray item is in the lower half of its screen (a panel at the bottom): windows then
// open above it instead of hanging from the top.
bool itemAtBottom(const QRectF& screen, const QRectF& item);
// The area a window may use: the visible area, less a bar at the top that the area still holds
// (a tray without a strut), so that nothing opens or snaps over the item. A bar is taken to be
// there when the item sits less than its own height below the area's top.
QRectF usableArea(const QRectF& screen, const QRectF& visible, const QRectF& item);
// The top of a window `height` tall opened from the tray item: the usable area's top, or with the item at
// the bottom, its bottom edge on the area's bottom or the item's top, whichever is higher, never
// above the area's top. Rounded.
double trayTop(const QRectF& screen, const QRectF& visible, const QRectF& item, double height);
// hangingOrigin, with the top from trayTop.
QPointF trayOrigin(const QRectF& screen, const QRectF& visible, QSizeF size, const QRectF& item);
// The window centred in the area. Rounded.
QPointF centredOrigin(const QRectF& visible, QSizeF size);
// x with the whole window inside the area horizontally.
double magnetX(const std::optional<QRectF>& visible, double width, double x);
// The looser clamps while dragging: 80 points of the window stay inside the area, and its top
// never rises above the area's top.
double clampedX(const std::optional<QRectF>& visible, double width, double x);
QPointF clampedOrigin(const std::optional<QRectF>& visible, QSizeF size, QPointF origin);

// The window as the drag sees it.
struct Window {
    QPointF origin;
    QSizeF size;
    std::optional<QRectF> visible;
    bool magnetEnabled = true;
    bool isMagnetized = true;
};

// One drag on the window's drag strip. The handlers act only while the magnet is on.
struct Drag {
    QPointF originMouse;
    QPointF originWindow;
    bool dragging = false;
    bool canSnap = true;

    void press(Window& window, QPointF mouse);
    void move(Window& window, QPointF mouse);
    void release(Window& window);

private:
    void capture(const Window& window, QPointF mouse);
};

double distanceFromTop(const Window& window);
} // namespace WindowMagnet
