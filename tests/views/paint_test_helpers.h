#pragma once

#include "views/shared/palette_colors.h"

#include <QImage>
#include <QWidget>

// A widget as it paints on the paper, at a device pixel ratio.
inline QImage paintedOnPaper(QWidget& widget, qreal ratio) {
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Palette::paper());
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
