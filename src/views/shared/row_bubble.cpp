#include "views/shared/row_bubble.h"

#include "views/shared/painted_layer.h"
#include "views/shared/palette_colors.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <vector>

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

namespace {

QPainterPath cardPath(QSize size) {
    const QRectF bubble = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2);
    QPainterPath path;
    path.addRoundedRect(bubble, kRadius, kRadius);
    return path;
}

void drawLayer(QPainter& painter, QSize size, const QColor& colour, bool outline) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = cardPath(size);
    if (outline)
        painter.strokePath(path, QPen(colour, kStroke));
    else
        painter.fillPath(path, colour);
}

// One layer of the card, its fill or its outline, drawn over a clear picture and kept in slices:
// the two ends with the rounded corners, the straight top and bottom edges, and the inside, which
// is one colour (the fill's, or nothing). Laid over a background one after the other, the slices
// give the pixels that drawing the shape there gives, without rasterising the curves again; the
// fill and the outline are kept apart because one picture of both would round differently.
// Kept per size, colour and scale, and shared by the rows: only a few differ at a time.
struct Layer {
    QSize size;
    QColor colour;
    bool outline = false;
    int scale = 1;
    QPixmap left, right, top, bottom;
    bool solidInside = false; // the fill's inside, laid as a rectangle of its colour
    quint64 used = 0;
};

// The ends reach past the corners and the edges past the stroke, in logical pixels.
constexpr int kEndWidth = int(kRadius + kStroke) + 3;
constexpr int kEdgeHeight = int(kStroke) + 1;
constexpr int kKeptLayers = 24;

// What a rectangle of the colour gives over a clear pixel; the shape's inside must match it.
QRgb filledPixel(const QColor& colour) {
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    QPainter painter(&pixel);
    painter.fillRect(QRect(0, 0, 1, 1), colour);
    painter.end();
    return pixel.pixel(0, 0);
}

std::optional<Layer> buildLayer(QSize size, const QColor& colour, bool outline, int scale) {
    if (size.width() <= 2 * kEndWidth || size.height() <= 2 * kEdgeHeight)
        return std::nullopt;
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawLayer(painter, size, colour, outline);
    painter.end();

    const int end = kEndWidth * scale;
    const int edge = kEdgeHeight * scale;
    const QRect inside(end, edge, image.width() - 2 * end, image.height() - 2 * edge);
    const QRgb insidePixel = outline ? QRgb(0) : filledPixel(colour);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (line[x] != insidePixel)
                return std::nullopt;
    }
    const auto slice = [&](const QRect& part) {
        QPixmap pixmap = QPixmap::fromImage(image.copy(part));
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    };
    Layer layer;
    layer.size = size;
    layer.colour = colour;
    layer.outline = outline;
    layer.scale = scale;
    layer.left = slice(QRect(0, 0, end, image.height()));
    layer.right = slice(QRect(image.width() - end, 0, end, image.height()));
    layer.top = slice(QRect(end, 0, inside.width(), edge));
    layer.bottom = slice(QRect(end, image.height() - edge, inside.width(), edge));
    layer.solidInside = !outline && insidePixel != 0;
    return layer;
}

// Null when the shape does not split into slices (too small for its corners).
const Layer* keptLayer(QSize size, const QColor& colour, bool outline, int scale) {
    // Reserved, so that a layer handed out stays where it is while another is added.
    static std::vector<Layer> kept = [] {
        std::vector<Layer> layers;
        layers.reserve(kKeptLayers);
        return layers;
    }();
    static quint64 uses = 0;
    ++uses;
    for (Layer& layer : kept) {
        if (layer.size == size && layer.outline == outline && layer.scale == scale && layer.colour == colour) {
            layer.used = uses;
            return &layer;
        }
    }
    std::optional<Layer> built = buildLayer(size, colour, outline, scale);
    if (!built)
        return nullptr;
    built->used = uses;
    if (int(kept.size()) < kKeptLayers) {
        kept.push_back(std::move(*built));
        return &kept.back();
    }
    auto oldest = std::min_element(kept.begin(), kept.end(),
                                   [](const Layer& a, const Layer& b) { return a.used < b.used; });
    *oldest = std::move(*built);
    return &*oldest;
}

void layLayer(QPainter& painter, const Layer& layer) {
    const int width = layer.size.width();
    const int height = layer.size.height();
    painter.drawPixmap(0, 0, layer.left);
    painter.drawPixmap(width - kEndWidth, 0, layer.right);
    painter.drawPixmap(kEndWidth, 0, layer.top);
    painter.drawPixmap(kEndWidth, height - kEdgeHeight, layer.bottom);
    if (layer.solidInside)
        painter.fillRect(QRect(kEndWidth, kEdgeHeight, width - 2 * kEndWidth, height - 2 * kEdgeHeight), layer.colour);
}

} // namespace

void paint(QWidget* row, const QColor& fill, bool settled) {
    QPainter painter(row);
    const QSize size = row->size();
    const QColor outline = Palette::outline();
    // Slices are laid only where they meet whole device pixels unstretched.
    const std::optional<qreal> ratio = PaintedLayers::pixelScale(painter);
    const int scale = ratio ? qRound(*ratio) : 0;
    const bool whole = ratio && qFuzzyCompare(*ratio, qreal(scale));
    const Layer* fillLayer = whole && settled ? keptLayer(size, fill, false, scale) : nullptr;
    // The fill was used last, so making room for the outline does not push it out.
    const Layer* outlineLayer = fillLayer ? keptLayer(size, outline, true, scale) : nullptr;
    if (!fillLayer || !outlineLayer) {
        drawLayer(painter, size, fill, false);
        drawLayer(painter, size, outline, true);
        return;
    }
    layLayer(painter, *fillLayer);
    layLayer(painter, *outlineLayer);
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
