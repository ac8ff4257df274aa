#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

// Drawing helpers shared by the guide's stage, its miniature window and its control bar. Every
// raster the guide reuses (symbols, icons, blurred glows and shadows) is made once per size and
// pixel ratio and kept, so a frame never renders an SVG or blurs anything.
namespace WelcomePaint {

QColor accent(); // sRGB (0.55, 0.35, 1.0)
QColor amber();  // sRGB (0.95, 0.68, 0.3)
QColor white(double opacity = 1.0);
QColor black(double opacity = 1.0);

// The system font at a size in logical pixels (halves round up: pixel sizes are whole).
QFont font(double pixels, QFont::Weight weight = QFont::Normal);
QFont monoFont(double pixels, QFont::Weight weight = QFont::Normal);

// A symbol of resources/symbols tinted in a colour, cached per name, colour, size and ratio.
void drawSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour);
// An image with its own colours (the icons), cached the same way; missing: nothing is drawn.
void drawImage(QPainter& painter, const QString& name, const QRectF& box);
// The same, clipped to a rounded rectangle.
void drawRoundedImage(QPainter& painter, const QString& name, const QRectF& box, double radius);

// A blurred copy of a shape, kept under `key`: `shape` draws into a `size` box (in its own
// colours; black for a shadow) and the blur spreads it by `radius`.
struct Blurred {
    QImage image; // the box with `margin` around it, at `scale` pixels per point
    QSizeF size;
    double margin = 0;
};
const Blurred& blurred(const QString& key, QSizeF size, double radius, const std::function<void(QPainter&)>& shape,
                       double scale = 1.0);
// Draws a blurred shape whose box lies at `box` this frame (scaled as the box is), at an opacity.
void drawBlurred(QPainter& painter, const Blurred& blurred, const QRectF& box, double opacity = 1.0);

// Draws what `draw` paints into a `size` box at `topLeft` through an image kept under `key` (per
// pixel ratio), for parts of a frame that stay the same from frame to frame.
void drawCached(QPainter& painter, const QString& key, QPointF topLeft, QSizeF size,
                const std::function<void(QPainter&)>& draw);

// Blurs an ARGB32 premultiplied image in place (three box passes, close to a Gaussian).
void blur(QImage& image, double radius);

// The capsule around a rectangle.
QPainterPath capsule(const QRectF& rect);
QPainterPath roundedRect(const QRectF& rect, double radius);

// Draws text in one line at its natural width, vertically centred in `box` and aligned as asked.
void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& colour,
              Qt::Alignment alignment = Qt::AlignLeft);
double textWidth(const QFont& font, const QString& text);
double lineHeight(const QFont& font);

} // namespace WelcomePaint
