#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The program's own symbols: SVG images in resources/symbols, drawn in black on a clear
// background and tinted here, so they look the same on every desktop.
namespace Symbols {
// Whether ":/symbols/<name>.svg" exists.
bool exists(const QString& name);
// The symbol at the given size (device-independent pixels) and device pixel ratio, every
// painted pixel in `colour` with the image's own opacity kept. Null when the symbol is missing.
QPixmap tinted(const QString& name, const QColor& colour, QSize size, qreal devicePixelRatio = 2.0);
// The symbol with its own colours (the application's icon).
QPixmap original(const QString& name, QSize size, qreal devicePixelRatio = 2.0);
// An icon of the tinted symbol, for buttons and menus.
QIcon icon(const QString& name, const QColor& colour, QSize size = QSize(16, 16));
} // namespace Symbols
