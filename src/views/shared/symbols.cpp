#include "views/shared/symbols.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

QString pathOf(const QString& name) {
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

QImage render(const QString& name, QSize size, qreal ratio) {
    QSvgRenderer renderer(pathOf(name));
    if (!renderer.isValid() || size.isEmpty())
        return {};
    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

namespace Symbols {

bool exists(const QString& name) {
    return QFile::exists(pathOf(name));
}

QPixmap tinted(const QString& name, const QColor& colour, QSize size, qreal devicePixelRatio) {
    QImage image = render(name, size, devicePixelRatio);
    if (image.isNull())
        return {};
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), colour);
    painter.end();
    return QPixmap::fromImage(image);
}

QPixmap original(const QString& name, QSize size, qreal devicePixelRatio) {
    const QImage image = render(name, size, devicePixelRatio);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QIcon icon(const QString& name, const QColor& colour, QSize size) {
    QIcon out;
    out.addPixmap(tinted(name, colour, size, 1.0));
    out.addPixmap(tinted(name, colour, size, 2.0));
    return out;
}

} // namespace Symbols
