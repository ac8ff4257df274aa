/*
 * Renders SVG symbols from the resources into pixmaps. tinted() asks QPixmapCache first and on a
 * miss renders, recolours and stores the result; original() renders at each call, and icon()
 * combines two tinted() pixmaps.
 */
#include "views/shared/symbols.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <bit>
#include <cmath>

namespace {

QString pathOf(const QString& name) {
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

QImage render(const QString& name, QSize size, qreal ratio) {
    QSvgRenderer renderer(pathOf(name));
    // A missing symbol and an empty size both give a null image, which the callers turn into a
    // null pixmap.
    if (!renderer.isValid() || size.isEmpty())
        return {};
    // Rounded up so that no part pixel is lost: 15 at a ratio of 1.25 is 18.75 and becomes 19.
    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    // Set only after drawing, because the renderer was given a rectangle in real pixels, which a
    // painter on an image with a ratio would scale again.
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

namespace Symbols {

bool exists(const QString& name) {
    return QFile::exists(pathOf(name));
}

QPixmap tinted(const QString& name, const QColor& colour, QSize size, qreal devicePixelRatio) {
    // Buttons draw their symbol at every paint; the drawing reads and renders the SVG.
    // Built by plain appends: formatting the ratio as a decimal cost as much as the look-up.
    QString key;
    key.reserve(name.size() + 48);
    key.append(QLatin1String("symbol:")).append(name).append(QLatin1Char(':'));
    key.append(QString::number(size.width())).append(QLatin1Char('x')).append(QString::number(size.height()));
    // The ratio's bit pattern keeps unequal ratios apart without rounding.
    key.append(QLatin1Char('@')).append(QString::number(std::bit_cast<quint64>(devicePixelRatio), 16));
    // Alpha is part of the key, so two opacities of one colour are cached separately.
    key.append(QLatin1Char(':')).append(QString::number(colour.rgba64().toArgb32(), 16));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QImage image = render(name, size, devicePixelRatio);
    if (image.isNull())
        return {};
    QPainter painter(&image);
    // SourceIn replaces the colour and multiplies the opacities: a half-covered edge pixel tinted
    // at opacity 0.5 ends up at 0.25.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), colour);
    painter.end();
    cached = QPixmap::fromImage(image);
    QPixmapCache::insert(key, cached);
    return cached;
}

QPixmap original(const QString& name, QSize size, qreal devicePixelRatio) {
    const QImage image = render(name, size, devicePixelRatio);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QIcon icon(const QString& name, const QColor& colour, QSize size) {
    QIcon out;
    // At the default size these are 16 and 32 pixels wide, from which QIcon picks for the screen's
    // ratio.
    out.addPixmap(tinted(name, colour, size, 1.0));
    out.addPixmap(tinted(name, colour, size, 2.0));
    return out;
}

} // namespace Symbols
