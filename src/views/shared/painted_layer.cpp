/*
 * Decides whether a painter's state lets a kept picture land pixel for pixel, and makes the clear
 * image such a picture is drawn on.
 */
#include "views/shared/painted_layer.h"

#include <QImage>

#include <cmath>

namespace PaintedLayers {

namespace {
bool drawingStraight = false;
} // namespace

void setDrawingStraight(bool straight) {
    drawingStraight = straight;
}

std::optional<qreal> pixelScale(const QPainter& painter) {
    if (drawingStraight || painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    const QTransform transform = painter.deviceTransform();
    // Rotation, shear, uneven scaling and mirroring are turned away, since one positive factor
    // cannot describe them.
    if (transform.type() > QTransform::TxScale || transform.m11() != transform.m22() || transform.m11() <= 0)
        return std::nullopt;
    if (transform.dx() != std::round(transform.dx()) || transform.dy() != std::round(transform.dy()))
        return std::nullopt;
    return transform.m11();
}

QImage clearImage(QSize size, qreal scale) {
    // Rounded up so no edge is lost: 33 at scale 1.25 is 41.25, which takes 42 device pixels.
    QImage image(QSize(qCeil(size.width() * scale), qCeil(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

} // namespace PaintedLayers
