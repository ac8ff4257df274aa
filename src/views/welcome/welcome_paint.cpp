/*
 * Draws tinted symbols, images, blurred shapes and single text lines with a QPainter, keeping the
 * costly results in memory. Symbols and images are keyed by name, size and the painter's scale in
 * one shared pixmap cache; callers' own drawings go into a second cache bounded in bytes. Blurred
 * shapes are made once per key, whatever the painter's scale, and stretched to fit where they are
 * drawn. The caches are static objects without locks, so these calls belong on one thread, and a
 * key has to cover whatever changes its picture.
 */
#include "views/welcome/welcome_paint.h"

#include "views/shared/palette_colors.h"
#include "views/shared/symbols.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QCache>
#include <QHash>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace WelcomePaint {

namespace {

qreal ratioOf(const QPainter& painter) {
    // The scale the painter draws at: the device's ratio times the painter's own scaling, so a
    // zoomed layer still gets crisp symbols.
    const qreal device = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform& m = painter.worldTransform();
    // The root of the determinant is the mean scale of both axes and ignores rotation. Device
    // ratio 2 with a zoom of 1.3 gives 2.6, times 4 is 10.4, rounded up to 11, so the result is
    // 2.75. Shrinking counts as 1.
    const qreal scale = std::sqrt(std::abs(m.m11() * m.m22() - m.m12() * m.m21()));
    // Steps of a quarter keep the cache small while an element grows.
    return std::max(1.0, std::ceil(device * std::max(scale, 1.0) * 4) / 4);
}

QString sizeKey(QSizeF size, qreal ratio) {
    return QStringLiteral("%1x%2@%3").arg(size.width()).arg(size.height()).arg(ratio);
}

QHash<QString, QPixmap>& pixmapCache() {
    static QHash<QString, QPixmap> cache;
    return cache;
}

// The reference points into the hash, so it holds only until the next insert or clear; callers
// draw from it at once and don't keep it.
const QPixmap& cachedPixmap(const QString& key, const std::function<QPixmap()>& make) {
    QHash<QString, QPixmap>& cache = pixmapCache();
    auto it = cache.find(key);
    if (it == cache.end()) {
        // Sizes that are only passed through while something grows are not worth keeping long.
        if (cache.size() > 400)
            cache.clear();
        // A null pixmap is stored as well, so a failed load is not tried again until the cache is
        // cleared. Clearing comes before this insert, which keeps the new entry alive.
        it = cache.insert(key, make());
    }
    return it.value();
}

// One box pass of half-width r along rows (horizontal) or columns.
void boxPass(std::vector<float>& data, int width, int height, int r, bool horizontal) {
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    // Results are gathered here first, because the running sum still has to subtract the old
    // values of pixels already passed.
    std::vector<float> line(size_t(length) * 4);
    // The divisor stays the full box width at the borders too, so colour fades out there instead
    // of piling up.
    const float norm = 1.0f / float(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float* {
            const int x = horizontal ? i : l;
            const int y = horizontal ? l : i;
            return &data[(size_t(y) * size_t(width) + size_t(x)) * 4];
        };
        // Holds the channel sums of pixels i - r to i + r, so the cost per pixel does not grow
        // with r.
        float sum[4] = {0, 0, 0, 0};
        // Outside the image counts as clear.
        for (int i = 0; i <= std::min(r, length - 1); ++i)
            for (int c = 0; c < 4; ++c)
                sum[c] += at(i)[c];
        for (int i = 0; i < length; ++i) {
            for (int c = 0; c < 4; ++c)
                line[size_t(i) * 4 + size_t(c)] = sum[c] * norm;
            // Slides the window on by one. With r = 2 at i = 3 it covers 1 to 5; adding 6 and
            // dropping 1 makes it 2 to 6 for the next pixel.
            const int add = i + r + 1;
            const int drop = i - r;
            if (add < length)
                for (int c = 0; c < 4; ++c)
                    sum[c] += at(add)[c];
            if (drop >= 0)
                for (int c = 0; c < 4; ++c)
                    sum[c] -= at(drop)[c];
        }
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 4; ++c)
                at(i)[c] = line[size_t(i) * 4 + size_t(c)];
    }
}

// Missing images draw as nothing; asked once per name.
bool imageExists(const QString& name) {
    // Kept for the whole run and never cleared, so an answer for a name does not change later.
    static QHash<QString, bool> known;
    auto it = known.find(name);
    if (it == known.end())
        it = known.insert(name, Symbols::exists(name));
    return it.value();
}

} // namespace

QColor accent() {
    static const QColor colour = Palette::rgb(0.55, 0.35, 1.0);
    return colour;
}

QColor amber() {
    // One amber for the arrow and the lead line it points from.
    return Palette::desktopHighlightText();
}

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

QFont font(double pixels, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    // Qt wants a pixel size above zero, hence the floor of 1; 12.5 rounds to 13.
    f.setPixelSize(std::max(1, int(std::lround(pixels))));
    f.setWeight(weight);
    return f;
}

QFont monoFont(double pixels, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(std::max(1, int(std::lround(pixels))));
    f.setWeight(weight);
    return f;
}

// The symbol is drawn at the rounded-up size from the box's top left, not squeezed into the box: a
// box 15.2 wide gets a symbol 16 wide.
void drawSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour) {
    const qreal ratio = ratioOf(painter);
    const QSize size(int(std::ceil(box.width())), int(std::ceil(box.height())));
    // The colour is part of the key with its alpha, so each tint has its own pixmap. The leading
    // letter keeps symbols, images and rounded images apart in the shared cache.
    const QString key = QStringLiteral("s:%1:%2:%3").arg(name, colour.name(QColor::HexArgb), sizeKey(size, ratio));
    const QPixmap& pixmap = cachedPixmap(key, [&] { return Symbols::tinted(name, colour, size, ratio); });
    if (!pixmap.isNull())
        painter.drawPixmap(QRectF(box.topLeft(), QSizeF(size)), pixmap, QRectF(pixmap.rect()));
}

void drawImage(QPainter& painter, const QString& name, const QRectF& box) {
    if (!imageExists(name))
        return;
    const qreal ratio = ratioOf(painter);
    const QSize size(int(std::ceil(box.width())), int(std::ceil(box.height())));
    if (size.isEmpty())
        return;
    const QString key = QStringLiteral("i:%1:%2").arg(name, sizeKey(size, ratio));
    const QPixmap& pixmap = cachedPixmap(key, [&] { return Symbols::original(name, size, ratio); });
    // The source rectangle is in the pixmap's real pixels, while the box is in the painter's
    // units.
    if (!pixmap.isNull())
        painter.drawPixmap(box, pixmap, QRectF(pixmap.rect()));
}

void drawRoundedImage(QPainter& painter, const QString& name, const QRectF& box, double radius) {
    if (!imageExists(name))
        return;
    const qreal ratio = ratioOf(painter);
    const QSize size(int(std::ceil(box.width())), int(std::ceil(box.height())));
    if (size.isEmpty())
        return;
    const QString key = QStringLiteral("r:%1:%2:%3").arg(name).arg(radius).arg(sizeKey(size, ratio));
    const QPixmap& pixmap = cachedPixmap(key, [&]() -> QPixmap {
        const QPixmap source = Symbols::original(name, size, ratio);
        if (source.isNull())
            return {};
        QImage image(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Set before the painter starts, so the clip and its radius below are in the same units as
        // the size, not in pixels.
        image.setDevicePixelRatio(ratio);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipPath(roundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius));
        p.drawPixmap(QRectF(QPointF(0, 0), QSizeF(size)), source, QRectF(source.rect()));
        // The painter has to let go of the image before it is turned into a pixmap.
        p.end();
        return QPixmap::fromImage(image);
    });
    if (!pixmap.isNull())
        painter.drawPixmap(box, pixmap, QRectF(pixmap.rect()));
}

// The drawing works from its own origin at 0, 0 and runs only when no kept image fits. The key
// gets just the ratio added, so the caller has to put the size, colours, texts and other inputs
// into it.
void drawCached(QPainter& painter, const QString& key, QPointF topLeft, QSizeF size,
                const std::function<void(QPainter&)>& draw) {
    // A device that is not a raster (a printer, a recording) gets the drawing itself.
    if (painter.paintEngine() && painter.paintEngine()->type() != QPaintEngine::Raster) {
        painter.save();
        painter.translate(topLeft);
        draw(painter);
        painter.restore();
        return;
    }
    // Bounded by bytes: a zoom or a growing window passes through a few ratios.
    static QCache<QString, QImage> cache(96 * 1024 * 1024);
    const qreal ratio = ratioOf(painter);
    const QString fullKey = key + u'@' + QString::number(ratio);
    QImage* image = cache.object(fullKey);
    if (!image) {
        // Four bytes per pixel count against the limit: 1000 x 800 at ratio 2 is 2000 x 1600
        // pixels or 12.8 million bytes, so seven such images fit.
        auto* made = new QImage(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                                QImage::Format_ARGB32_Premultiplied);
        made->fill(Qt::transparent);
        made->setDevicePixelRatio(ratio);
        {
            QPainter p(made);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            draw(p);
        }
        // Drawn before the insert, since the cache may delete the image during that call.
        painter.drawImage(QRectF(topLeft, size), *made);
        // The cache owns it from here (and drops it at once when it is too large to keep).
        cache.insert(fullKey, made, made->sizeInBytes());
        return;
    }
    painter.drawImage(QRectF(topLeft, size), *image);
}

// Works in place, with the radius in image pixels. The image may come back in another format, and
// its size stays the same, so the caller leaves clear space around the shape for the blur to
// spread into.
void blur(QImage& image, double radius) {
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    std::vector<float> data(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            float* px = &data[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // The channels are premultiplied, so clear pixels add no colour of their own to the
            // average.
            px[0] = float(qAlpha(row[x]));
            px[1] = float(qRed(row[x]));
            px[2] = float(qGreen(row[x]));
            px[3] = float(qBlue(row[x]));
        }
    }
    // Three passes of a box as wide as the radius come close to a Gaussian of half the radius.
    const int r = std::max(1, int(std::lround(radius / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(data, width, height, r, true);
        boxPass(data, width, height, r, false);
    }
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float* px = &data[(size_t(y) * size_t(width) + size_t(x)) * 4];
            auto byte = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const int a = byte(px[0]);
            // Premultiplied colour may not exceed its alpha, which rounding in the float sums
            // could otherwise cause.
            row[x] = qRgba(std::min(byte(px[1]), a), std::min(byte(px[2]), a), std::min(byte(px[3]), a), a);
        }
    }
}

// The first call for a key decides the picture; later calls ignore the other arguments. Nothing is
// ever removed and map entries don't move, so the reference stays valid, but keys should come from
// a small set.
const Blurred& blurred(const QString& key, QSizeF size, double radius, const std::function<void(QPainter&)>& shape,
                       double scale) {
    static std::map<QString, Blurred> cache;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    Blurred out;
    out.size = size;
    // Three passes reach about half the radius each, so the blur spreads about 1.5 times the
    // radius: 15 for a radius of 10.
    out.margin = std::ceil(radius * 1.5);
    const QSize pixels(int(std::ceil((size.width() + 2 * out.margin) * scale)),
                       int(std::ceil((size.height() + 2 * out.margin) * scale)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        p.translate(out.margin, out.margin);
        shape(p);
    }
    // The image is drawn at `scale`, so the radius shrinks or grows with it. A 100 x 40 shape with
    // radius 10 at scale 0.5 becomes 65 x 35 pixels, blurred by 5.
    blur(image, radius * scale);
    out.image = image;
    return cache.emplace(key, std::move(out)).first->second;
}

void drawBlurred(QPainter& painter, const Blurred& b, const QRectF& box, double opacity) {
    if (b.image.isNull() || opacity <= 0 || b.size.isEmpty())
        return;
    const double sx = box.width() / b.size.width();
    const double sy = box.height() / b.size.height();
    // The box is where the unblurred shape goes; the margin is stretched along and lies outside
    // it. A 100 x 40 shape with margin 15 drawn into 200 x 40 reaches 30 beyond the left and
    // right, 15 above and below.
    const QRectF target(box.left() - b.margin * sx, box.top() - b.margin * sy,
                        box.width() + 2 * b.margin * sx, box.height() + 2 * b.margin * sy);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, b.image, QRectF(b.image.rect()));
    painter.restore();
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    // Half the shorter side makes the ends full half circles: 60 x 20 gets a radius of 10.
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

double textWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

double lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& colour,
              Qt::Alignment alignment) {
    // The font and pen stay set on the painter afterwards.
    painter.setFont(font);
    painter.setPen(colour);
    const QFontMetricsF metrics(font);
    // Half a unit of slack keeps a text whole when its box was measured for it and rounded: in a
    // box 80 wide, 80.4 is drawn in full and 80.6 is shortened with an ellipsis.
    const QString shown = metrics.horizontalAdvance(text) > box.width() + 0.5
                              ? metrics.elidedText(text, Qt::ElideRight, box.width())
                              : text;
    painter.drawText(box, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

} // namespace WelcomePaint
