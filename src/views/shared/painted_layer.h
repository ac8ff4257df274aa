#pragma once

#include <QPainter>
#include <QPixmap>
#include <QSize>

#include <optional>
#include <utility>

namespace PaintedLayers {
// The device pixels per logical pixel when the painter only scales evenly and sits on whole device
// pixels; otherwise none, and a kept picture would not land exactly.
std::optional<qreal> pixelScale(const QPainter& painter);
// While set, every layer draws straight on the painter and keeps nothing, to compare the two ways.
void setDrawingStraight(bool straight);
// A clear premultiplied picture of `size` at `scale`, with `paint` drawn on it.
template <typename Paint>
QPixmap render(QSize size, qreal scale, Paint&& paint);
QImage clearImage(QSize size, qreal scale);
} // namespace PaintedLayers

// One drawing of a widget kept as a premultiplied picture and laid on the painter with one blit while
// its inputs stay the same. One shape in a solid colour, or text, blended onto the clear picture and
// then onto the background gives the same pixels as drawn straight on it; two shapes merged in one
// picture do not, nor do opaque images and gradients (Qt blends their soft edges another way), nor
// one-pixel outlines (drawn by a line stroker). Holds one picture only, so an animated input
// replaces it instead of piling up.
template <typename Key>
class PaintedLayer {
public:
    // Draws `paint(QPainter&)` (logical coordinates from the widget's corner) through the kept picture,
    // made anew when `key`, `size` or the painter's scale differ from the last one. Drawn straight when
    // `keep` is false: the caller knows the picture would not blend exactly in this case.
    template <typename Paint>
    void draw(QPainter& painter, QSize size, const Key& key, Paint&& paint, bool keep = true) {
        const std::optional<qreal> scale = keep ? PaintedLayers::pixelScale(painter) : std::nullopt;
        if (!scale) {
            painter.save();
            paint(painter);
            painter.restore();
            return;
        }
        if (!m_key || !(*m_key == key) || m_size != size || m_scale != *scale) {
            m_pixmap = PaintedLayers::render(size, *scale, std::forward<Paint>(paint));
            m_key = key;
            m_size = size;
            m_scale = *scale;
        }
        painter.drawPixmap(QPointF(0, 0), m_pixmap);
    }
    void clear() {
        m_key.reset();
        m_pixmap = QPixmap();
    }
    bool isKept() const { return m_key.has_value(); }

private:
    std::optional<Key> m_key;
    QSize m_size;
    qreal m_scale = 0;
    QPixmap m_pixmap;
};

template <typename Paint>
QPixmap PaintedLayers::render(QSize size, qreal scale, Paint&& paint) {
    QImage image = clearImage(size, scale);
    {
        QPainter painter(&image);
        paint(painter);
    }
    return QPixmap::fromImage(std::move(image));
}
