#pragma once

#include <QPainterPath>
#include <QRegion>
#include <QSize>

#include <functional>
#include <optional>

class QWidget;

// Rounded windows draw their corners clear. Without a compositing manager the X server shows
// those pixels black, so there the window is cut to its shape with a mask instead.
namespace RoundedMask {

// Whether the display blends clear pixels with what lies behind: on X11, whether the window
// manager's compositing selection (_NET_WM_CM_S<screen>) has an owner; elsewhere always.
bool compositing();
// Tests fix the answer; none: ask the display.
void setCompositingForTesting(std::optional<bool> compositing);

// The pixels inside `shape`, an outline in widget coordinates.
QRegion region(const QPainterPath& shape);
// A rounded rectangle of `size` with `radius` corners.
QPainterPath roundedRect(QSize size, qreal radius);

using Shape = std::function<QPainterPath(QSize size)>;
// Keeps `window` cut to its shape where there is no compositor: at every show and resize. With a
// compositor it clears any mask it set.
void install(QWidget* window, Shape shape);
// The common case: the whole window a rounded rectangle, or the card inside a shadow's margin
// (the shadow goes: without a compositor it would be drawn black).
void install(QWidget* window, qreal radius, int margin = 0);

} // namespace RoundedMask
