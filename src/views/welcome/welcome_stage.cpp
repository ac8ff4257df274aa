/*
 * Draws one frame of the guide's animated scene from two clock values, an icon point and a window
 * rectangle. The constructor fixes these, and the paint steps are const and ask the Welcome timing
 * functions what to show at that moment, so a frame depends on no earlier frame. paint() runs the
 * steps back to front, and several of them return early when their opacity is zero. The desktop,
 * the large icon, the blurred shapes and the card layouts are costly to make and stay in static or
 * keyed caches between frames. Whatever goes into such a cache must therefore not depend on the
 * time.
 */
#include "views/welcome/welcome_stage.h"

#include "views/shared/palette_colors.h"
#include "views/shared/symbols.h"
#include "views/welcome/mock_window.h"
#include "views/welcome/welcome_paint.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace WelcomePaint;

namespace {

const QString kIconName = QStringLiteral("MenuBarIcon");
const QString kBrandName = QStringLiteral("app");
// The popped-up icon's largest box.
constexpr QSizeF kBigIcon(190, 120);

// A painter that has not begun has no device; a ratio of 1 then stands in.
qreal deviceRatio(const QPainter& painter) {
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// The dark desktop with its two glows, drawn once per pixel ratio.
const QImage& desktopBackground(qreal ratio) {
    static QHash<int, QImage> cache;
    // The ratio is keyed in whole hundredths, so 1.25 becomes 125 and tiny floating-point
    // differences between calls still find the same image.
    const int key = int(std::lround(ratio * 100));
    auto it = cache.find(key);
    if (it != cache.end())
        return it.value();
    // Rounded up, so a fractional ratio still covers the last partial pixel of the scene. At 1.25
    // a length of 27 needs 33.75 pixels and gets 34.
    QImage image(QSize(int(std::ceil(Welcome::kSceneWidth * ratio)), int(std::ceil(Welcome::kSceneHeight * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter begins, so that everything below is given in scene coordinates and
    // not in pixels.
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(QPointF(Welcome::kSceneWidth, 0), QPointF(0, Welcome::kSceneHeight));
    gradient.setColorAt(0, Palette::rgb(0.035, 0.05, 0.095));
    gradient.setColorAt(1, Palette::rgb(0.012, 0.015, 0.03));
    p.fillRect(QRectF(0, 0, Welcome::kSceneWidth, Welcome::kSceneHeight), gradient);
    // The glows are soft enough to blur at a quarter of their size.
    auto glow = [&p](const QString& key, double diameter, const QColor& colour, QPointF centre) {
        const QSizeF size(diameter, diameter);
        // The blur is made once under its key, in a box starting at (0, 0), and placed afterwards
        // by drawBlurred. The key does not carry the diameter or colour, so a different glow needs
        // a key of its own.
        const Blurred& b = blurred(key, size, 90, [size, colour](QPainter& g) {
            g.setPen(Qt::NoPen);
            g.setBrush(colour);
            g.drawEllipse(QRectF(QPointF(0, 0), size));
        }, 0.25);
        drawBlurred(p, b, QRectF(centre - QPointF(diameter / 2, diameter / 2), size));
    };
    // The centre and diameter give a box from 400 to 840 across and from -135 to 305 down; what
    // lies outside the image is cut off by its edges.
    glow(QStringLiteral("glow-1"), 440, Palette::withOpacity(Palette::rgb(0.16, 0.34, 0.85), 0.2), QPointF(620, 85));
    glow(QStringLiteral("glow-2"), 380, Palette::withOpacity(Palette::rgb(0.12, 0.25, 0.7), 0.1), QPointF(90, 515));
    // Painting ends before the image goes into the cache, so the stored copy shares finished
    // pixels.
    p.end();
    // The reference points into the hash. Use it before asking for another ratio, since an
    // insertion may move the entries.
    return cache.insert(key, image).value();
}

// The icon at its largest, stretched later to each frame's box.
const QPixmap& bigIcon(qreal ratio) {
    static QHash<int, QPixmap> cache;
    const int key = int(std::lround(ratio * 100));
    auto it = cache.find(key);
    if (it == cache.end()) {
        QPixmap pixmap = Symbols::original(kIconName, kBigIcon.toSize(), ratio);
        if (pixmap.isNull()) {
            // A missing image draws as an empty one of the same frame.
            pixmap = QPixmap(QSize(1, 1));
            pixmap.fill(Qt::transparent);
        }
        it = cache.insert(key, pixmap);
    }
    return it.value();
}

// The panel's launcher: a three-by-three grid of dots, as desktops draw their application menu.
void drawLauncherMark(QPainter& painter, const QRectF& box, const QColor& colour) {
    // Three dots and two gaps, each a dot wide, fill the box: in a width of 11 a dot is 2.2 and
    // the columns start at 0, 4.4 and 8.8. Rows use the same step, so the box should be square.
    const double dot = box.width() / 5;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            painter.drawEllipse(QRectF(box.left() + column * 2 * dot, box.top() + row * 2 * dot, dot, dot));
    painter.restore();
}

// A polyline of the quadratic, cut at a fraction of its length.
QPainterPath partialQuadratic(QPointF from, QPointF control, QPointF to, double fraction) {
    // Equal steps of the curve's parameter are not equal distances along it. The curve is
    // therefore sampled as 48 chords with their running length, and the cut is made by length,
    // which lets the arrow grow at the pace of its fraction.
    constexpr int kSamples = 48;
    QPointF points[kSamples + 1];
    double lengths[kSamples + 1];
    lengths[0] = 0;
    for (int i = 0; i <= kSamples; ++i) {
        points[i] = Welcome::quadraticPoint(from, control, to, double(i) / kSamples);
        if (i > 0) {
            const QPointF d = points[i] - points[i - 1];
            lengths[i] = lengths[i - 1] + std::hypot(d.x(), d.y());
        }
    }
    return [&] {
        QPainterPath path(points[0]);
        const double target = lengths[kSamples] * Welcome::clamp01(fraction);
        for (int i = 1; i <= kSamples; ++i) {
            // The first chord that reaches the target is cut within itself. With running lengths
            // 10 and 14 and a target of 11, u is 0.25 and the path ends a quarter of the way along
            // that chord.
            if (lengths[i] >= target) {
                const double span = lengths[i] - lengths[i - 1];
                // A chord of no length, as when the three points coincide, would divide by zero.
                const double u = span > 0 ? (target - lengths[i - 1]) / span : 0;
                path.lineTo(points[i - 1] + u * (points[i] - points[i - 1]));
                break;
            }
            path.lineTo(points[i]);
        }
        return path;
    }();
}

// A polyline through the points, cut at a fraction of its length.
QPainterPath partialPolyline(const std::vector<QPointF>& points, double fraction) {
    // Needs at least one point, because the path starts at points.front().
    double total = 0;
    for (size_t i = 1; i < points.size(); ++i)
        total += std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
    double left = total * Welcome::clamp01(fraction);
    QPainterPath path(points.front());
    // With a fraction of 0 the loop does not run and the path holds just its starting point.
    // QPainterPath counts that as empty, which paintArrow relies on to skip the head.
    for (size_t i = 1; i < points.size() && left > 0; ++i) {
        const QPointF d = points[i] - points[i - 1];
        const double length = std::hypot(d.x(), d.y());
        if (length <= left) {
            path.lineTo(points[i]);
            left -= length;
        } else {
            // Reached only when length exceeds left and left is above 0, so the division is sound
            // and the ratio stays below 1.
            path.lineTo(points[i - 1] + d * (left / length));
            left = 0;
        }
    }
    return path;
}

// The desktop's top panel without the program's item: a launcher and workspaces on the left, the
// tray with its icons and the clock on the right. The same in every frame.
void paintMenuBar(QPainter& p) {
    p.fillRect(QRectF(0, 0, Welcome::kSceneWidth, 26), white(0.14));
    p.fillRect(QRectF(0, 26, Welcome::kSceneWidth, 1), white(0.12));
    const QColor ink = white(0.85);
    const QFont plain = font(11);
    const double rowHeight = lineHeight(plain);
    // The text row starts at 6. The launcher, the workspaces and the network icon are all centred
    // on this line, so they follow the font's height.
    const double middle = 6 + rowHeight / 2;
    drawLauncherMark(p, QRectF(14, middle - 5.5, 11, 11), ink);
    // Workspaces: the current one a wider pill.
    p.save();
    p.setPen(Qt::NoPen);
    // Launcher's left edge, its width and a gap, 41 in all. The wide pill starts there and the
    // small ones follow at 65, 77 and 89.
    double x = 14 + 11 + 16;
    for (int i = 0; i < 4; ++i) {
        const double width = i == 0 ? 18 : 6;
        p.setBrush(i == 0 ? ink : white(0.45));
        p.drawRoundedRect(QRectF(x, middle - 3, width, 6), 3, 3);
        x += width + 6;
    }
    p.restore();
    // The clock keeps the width of its text, right-aligned to the panel's edge.
    const QString clock = QStringLiteral("Tue 9:41");
    const double clockWidth = textWidth(plain, clock) + 1;
    const double clockLeft = Welcome::kSceneWidth - 12 - clockWidth;
    // Full strength: the veil that later dims the desktop dims the clock with it.
    drawLine(p, QRectF(clockLeft, 6, clockWidth, rowHeight), clock, plain, Palette::desktopText());
    // The tray: the program's item (drawn by the stage) and the network icon on a faint plate.
    const double wifiLeft = clockLeft - 14 - 11;
    // Half the 28-wide icon box that paintDesktop draws, plus 7 of padding. The fixed kIconPoint
    // is used, not a stage's own icon point, because this picture is kept under one key for every
    // stage.
    const double trayLeft = Welcome::kIconPoint.x() - 14 - 7;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.08));
    // The plate reaches 7 past the network icon, matching the padding on its left, and runs from 3
    // to 23 within the 26-high panel.
    p.drawRoundedRect(QRectF(trayLeft, 3, wifiLeft + 11 + 7 - trayLeft, 20), 6, 6);
    p.restore();
    drawSymbol(p, QStringLiteral("wifi"), QRectF(wifiLeft, middle - 5.5, 11, 11), ink);
}

// Only the width limits the text; the height of 10000 is simply more than a card's wrapped text
// will need.
double stageWrappedHeight(const QFont& font, double width, const QString& text) {
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, text).height();
}

} // namespace

// The outline is given on a 13 by 21 grid and stretched to the rectangle. In a 15 by 22 box the
// grid point (8, 21) lands at about (9.23, 22). The tip is the rectangle's top-left corner, so
// placing that corner places the point of the cursor.
QPainterPath CursorShape::path(const QRectF& rect) {
    static constexpr QPointF grid[] = {{0, 0}, {0, 17}, {4.5, 13}, {8, 21}, {11, 19.5}, {7.5, 12}, {13, 12}};
    QPainterPath path;
    for (size_t i = 0; i < std::size(grid); ++i) {
        const QPointF p(rect.left() + grid[i].x() * rect.width() / 13, rect.top() + grid[i].y() * rect.height() / 21);
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// m_t drives the timeline, while m_live goes just to the arrow and the mock window, whose motion
// may run on while the timeline is held. A missing or NaN live time falls back to the timeline's
// value.
WelcomeStage::WelcomeStage(double t, std::optional<double> live, QPointF iconPoint, QRectF window)
    : m_t(Welcome::sane(t)),
      m_live(live && !std::isnan(*live) ? *live : Welcome::sane(t)),
      m_icon(iconPoint),
      m_window(window) {}

std::optional<int> WelcomeStage::activeHighlight() const {
    return Welcome::activeHighlight(m_t);
}

// The images drawn in their own colours: the icon in the tray and in flight, the brand mark beside
// the name and in the badge. The tinted wifi symbol is not among them.
QStringList WelcomeStage::imageNames() {
    return {kIconName, kBrandName};
}

const std::vector<QPointF>& WelcomeStage::pinSpots() {
    // Each pin sits beside what it marks, never over it: the "+" of "Add Series", the first row's
    // chevron and its "Subscribed" badge stay readable under their pins.
    static const std::vector<QPointF> spots{{362, 44}, {124, 88}, {400, 148}, {344, 98}, {386, 15}};
    return spots;
}

void WelcomeStage::paint(QPainter& painter) const {
    painter.save();
    // IntersectClip narrows a clip the caller has already set, where a plain setClipRect would
    // replace it.
    painter.setClipRect(QRectF(0, 0, Welcome::kSceneWidth, Welcome::kSceneHeight), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintDesktop(painter);
    paintFlyingIcon(painter);
    paintCaptions(painter);
    paintArrow(painter);
    paintCursor(painter);
    // The veil's place in the order decides what it dims: the desktop, icon, captions, arrow and
    // cursor lie under it, while the window, card and badge are painted afterwards at full
    // strength.
    if (const double veil = Welcome::veilOpacity(m_t); veil > 0)
        painter.fillRect(QRectF(0, 0, Welcome::kSceneWidth, Welcome::kSceneHeight), black(veil));
    paintWindow(painter);
    paintCard(painter);
    paintBadge(painter);
    painter.restore();
}

void WelcomeStage::paintDesktop(QPainter& painter) const {
    painter.save();
    const double zoom = Welcome::desktopZoom(m_t);
    // Moving to the icon, scaling and moving back keeps the icon point still while the desktop
    // grows around it. At a zoom of 2, a point 10 left of the icon is drawn 20 left of it.
    painter.translate(m_icon);
    painter.scale(zoom, zoom);
    painter.translate(-m_icon);
    painter.drawImage(QRectF(0, 0, Welcome::kSceneWidth, Welcome::kSceneHeight),
                      desktopBackground(deviceRatio(painter)));

    const double bar = Welcome::menuBarOpacity(m_t);
    if (bar > 0) {
        painter.setOpacity(bar);
        // The height of 27 is the 26-high panel and the one-point line beneath it.
        drawCached(painter, QStringLiteral("menu-bar"), QPointF(0, 0), QSizeF(Welcome::kSceneWidth, 27),
                   [](QPainter& p) { paintMenuBar(p); });

        const double iconOpacity = Welcome::menuIconOpacity(m_t);
        if (iconOpacity > 0) {
            painter.save();
            // setOpacity replaces the current value and does not multiply it, so the panel's fade
            // is included here. With both at 0.5 the icon is drawn at 0.25.
            painter.setOpacity(bar * iconOpacity);
            const double squash = Welcome::menuIconScale(m_t);
            painter.translate(m_icon);
            painter.scale(squash, squash);
            drawImage(painter, kIconName, QRectF(-14, -9, 28, 18));
            painter.restore();
        }
    }
    painter.restore();
}

void WelcomeStage::paintFlyingIcon(QPainter& painter) const {
    const Welcome::FlyingIcon icon = Welcome::flyingIcon(m_t, m_icon);
    if (icon.opacity > 0 && icon.size.width() > 0) {
        painter.save();
        painter.setOpacity(icon.opacity);
        painter.translate(icon.centre);
        painter.rotate(icon.rotation);
        // The box is centred on the origin, which now lies at the icon's centre, so the rotation
        // turns the icon about its own middle.
        const QRectF box(-icon.size.width() / 2, -icon.size.height() / 2, icon.size.width(), icon.size.height());
        if (icon.shadowOpacity > 0) {
            // Blurred once at the icon's largest size and stretched to this frame's box, so flight
            // and growth need no new blur. A ratio of 1 is enough for a silhouette that is blurred
            // anyway.
            const Blurred& shadow = blurred(QStringLiteral("icon-shadow"), kBigIcon, 18, [](QPainter& p) {
                const QPixmap silhouette = Symbols::tinted(kIconName, Qt::black, kBigIcon.toSize(), 1);
                if (!silhouette.isNull())
                    p.drawPixmap(QRectF(QPointF(0, 0), kBigIcon), silhouette, QRectF(silhouette.rect()));
            });
            // Drawn before the icon so that it lies beneath. The shift of 8 is made in the rotated
            // coordinates and turns with the icon.
            drawBlurred(painter, shadow, box.translated(0, 8), icon.shadowOpacity);
        }
        const QPixmap& pixmap = bigIcon(deviceRatio(painter));
        painter.drawPixmap(box, pixmap, QRectF(pixmap.rect()));
        painter.restore();
    }

    const double name = Welcome::nameOpacity(m_t);
    if (name > 0) {
        painter.save();
        painter.setOpacity(name);
        const QFont title = font(30, QFont::Bold);
        const QFont maker = font(12, QFont::Medium);
        const QString makerText = QStringLiteral("a PlovikAPPS app");
        const double titleHeight = lineHeight(title);
        const double rowHeight = std::max(20.0, lineHeight(maker));
        // Centres the title and the row under it on y = 330. With a title 36 high and a row of 20,
        // the block is 62 high, so the title starts at 299 and the row at 341.
        const double top = 330 - (titleHeight + 6 + rowHeight) / 2;
        drawLine(painter, QRectF(0, top, Welcome::kSceneWidth, titleHeight), QStringLiteral("Glimmerfen"),
                 title, Palette::desktopText(), Qt::AlignHCenter);
        const double makerWidth = textWidth(maker, makerText) + 1;
        // Mark, gap and text are centred as one unit: with text 93 wide the row is 120, starts at
        // 300 and puts its text at 327, which is the left + 27 below.
        const double rowWidth = 20 + 7 + makerWidth;
        const double left = 360 - rowWidth / 2;
        const double rowTop = top + titleHeight + 6;
        drawRoundedImage(painter, kBrandName, QRectF(left, rowTop + (rowHeight - 20) / 2, 20, 20), 5);
        drawLine(painter, QRectF(left + 27, rowTop, makerWidth, rowHeight), makerText, maker,
                 Palette::desktopSecondaryText());
        painter.restore();
    }
}

void WelcomeStage::paintCaptions(QPainter& painter) const {
    const double fade = Welcome::captionsOpacity(m_t);
    // Nothing is measured before the first row's start. This relies on no later row starting
    // earlier than row 0.
    if (fade <= 0 || m_t < Welcome::kCaptionStarts[0])
        return;
    const QFont first = font(34, QFont::Bold);
    const QFont second = font(20, QFont::Medium);
    const QFont lead = font(22, QFont::Bold);
    const QFont small = font(12);
    const QString texts[] = {QStringLiteral("First time here?"), QStringLiteral("Well, check this out\u2026"),
                             QStringLiteral("Glimmerfen lives in your panel\u2019s tray."),
                             QStringLiteral("It has no taskbar entry \u2014 that row of icons at the top of your "
                                            "screen is home.")};
    const double h1 = lineHeight(first);
    const double h2 = lineHeight(second);
    const double h3 = lineHeight(lead) + 4 + lineHeight(small);
    // The block is laid out for all three rows even while some are hidden, so visible rows stay
    // put when the next one pops in. With heights 40, 24 and 45 the total is 135, and the rows
    // start at 167.5, 217.5 and 257.5, centred on 235.
    const double total = h1 + 10 + h2 + 10 + 6 + h3;
    const double top = 235 - total / 2;
    const QPointF centre(300, 0);
    const double rowTops[] = {top, top + h1 + 10, top + h1 + 10 + h2 + 10 + 6};
    const double rowHeights[] = {h1, h2, h3};
    for (int row = 0; row < 3; ++row) {
        const Welcome::PopIn pop = Welcome::popIn(m_t, Welcome::kCaptionStarts[row]);
        if (pop.opacity <= 0)
            continue;
        painter.save();
        // The shared fade and the row's own pop are multiplied, so rows that have arrived at
        // different times still fade out together.
        painter.setOpacity(fade * pop.opacity);
        const QPointF rowCentre(centre.x(), rowTops[row] + rowHeights[row] / 2);
        // Scaling happens about the row's centre; without the two moves the row would slide
        // towards the scene's corner as it shrinks.
        painter.translate(rowCentre);
        painter.scale(pop.scale, pop.scale);
        painter.translate(-rowCentre);
        const QRectF band(0, rowTops[row], 600, rowHeights[row]);
        if (row == 0) {
            drawLine(painter, band, texts[0], first, Palette::desktopText(), Qt::AlignHCenter);
        } else if (row == 1) {
            drawLine(painter, band, texts[1], second, Palette::desktopQuietText(), Qt::AlignHCenter);
        } else {
            drawLine(painter, QRectF(0, rowTops[2], 600, lineHeight(lead)), texts[2], lead,
                     Palette::desktopHighlightText(), Qt::AlignHCenter);
            drawLine(painter, QRectF(0, rowTops[2] + lineHeight(lead) + 4, 600, lineHeight(small)), texts[3],
                     small, Palette::desktopSecondaryText(), Qt::AlignHCenter);
        }
        painter.restore();
    }
}

void WelcomeStage::paintArrow(QPainter& painter) const {
    const Welcome::Arrow a = Welcome::arrow(m_t, m_live, m_icon);
    if (a.opacity <= 0 || a.bodyFraction <= 0)
        return;
    painter.save();
    painter.setOpacity(a.opacity);
    // The bob moves the painter, so body, head and glow shift together and their points need no
    // change.
    painter.translate(a.bob);
    const QPainterPath body = partialQuadratic(a.start, a.control, a.tip, a.bodyFraction);
    QPainterPath head;
    if (a.headFraction > 0) {
        const QPointF h = a.direction;
        // The head's base lies 15 behind the tip and its wings 9 to either side. For a direction
        // of (0, -1) the wings are at the tip plus (9, 15) and (-9, 15). Drawn from wing to tip to
        // wing, a head fraction of 0.75 shows the first wing whole and half of the second.
        const QPointF base = a.tip - 15 * h;
        const QPointF side = 9 * QPointF(-h.y(), h.x());
        head = partialPolyline({base + side, a.tip, base - side}, a.headFraction);
    }
    // A soft amber glow: widening translucent strokes stand in for a blur, which would cost a
    // pass per frame while the arrow draws in.
    static constexpr double glowWidths[] = {16, 12, 8};
    // The strokes overlap, so the glow builds up inwards. With the 0.6 factor they have alphas of
    // 0.048, 0.084 and 0.132: the outermost rim shows just the first, while the middle, under all
    // three, reaches about 0.24.
    static constexpr double glowOpacities[] = {0.08, 0.14, 0.22};
    for (int i = 0; i < 3; ++i) {
        QPen pen(Palette::withOpacity(amber(), 0.6 * glowOpacities[i]), glowWidths[i], Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
        painter.strokePath(body, pen);
        if (!head.isEmpty())
            painter.strokePath(head, pen);
    }
    painter.strokePath(body, QPen(amber(), 4, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    if (!head.isEmpty())
        painter.strokePath(head, QPen(amber(), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.restore();
}

void WelcomeStage::paintCursor(QPainter& painter) const {
    // The ring is centred on the icon, not on the cursor, and is painted first so that the cursor
    // stays on top. It has its own visibility and may show without the cursor.
    const Welcome::ClickRing ring = Welcome::clickRing(m_t);
    if (ring.visible) {
        painter.save();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(white(ring.opacity), 2.5));
        const double r = ring.diameter / 2;
        painter.drawEllipse(QRectF(m_icon.x() - r, m_icon.y() - r, 2 * r, 2 * r));
        painter.restore();
    }
    const double opacity = Welcome::cursorOpacity(m_t);
    if (opacity <= 0)
        return;
    painter.save();
    painter.setOpacity(opacity);
    const QRectF box(Welcome::cursorTopLeft(m_t, m_icon), QSizeF(15, 22));
    // The shape is drawn at the origin because the cached image serves every cursor position. It
    // is kept at two pixels per point, since the cursor is small and its blur narrow.
    const Blurred& shadow = blurred(QStringLiteral("cursor-shadow"), QSizeF(15, 22), 3, [](QPainter& p) {
        p.fillPath(CursorShape::path(QRectF(0, 0, 15, 22)), Qt::black);
    }, 2.0);
    drawBlurred(painter, shadow, box.translated(0, 2), 0.35);
    const QPainterPath cursor = CursorShape::path(box);
    painter.fillPath(cursor, Qt::white);
    painter.strokePath(cursor, QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.restore();
}

void WelcomeStage::paintWindow(QPainter& painter) const {
    const double opacity = Welcome::windowOpacity(m_t);
    if (opacity <= 0)
        return;
    painter.save();
    painter.setOpacity(opacity);
    // Starting from the painter's present transform keeps whatever scale and offset the caller has
    // set; placeWindow adds to it.
    QTransform m = painter.worldTransform();
    placeWindow(m, m_t, m_icon, m_window);
    painter.setWorldTransform(m);
    MockWindow(m_t, m_live, activeHighlight(), pinSpots()).paint(painter);
    painter.restore();
}

void WelcomeStage::placeWindow(QTransform& m, double t, QPointF iconPoint, QRectF window) {
    // The window grows out of the icon: its anchor, (P - win.min) / win.size of its frame, is the
    // icon point itself.
    const double scale = Welcome::windowScale(t);
    // QTransform applies the last call to a point first: a mock point is scaled to the window's
    // size, moved to its corner, then scaled about the icon. With a window twice the mock's size
    // at (100, 60), the icon at (600, 13) and a scale of 0.5, the mock point (10, 10) becomes (20,
    // 20), then (120, 80) and finally (360, 46.5).
    m.translate(iconPoint.x(), iconPoint.y());
    m.scale(scale, scale);
    m.translate(-iconPoint.x(), -iconPoint.y());
    m.translate(window.x(), window.y());
    m.scale(window.width() / MockWindow::kWidth, window.height() / MockWindow::kHeight);
}

void WelcomeStage::paintCard(QPainter& painter) const {
    const std::optional<Welcome::Card> card = Welcome::card(m_t);
    if (!card)
        return;
    const Welcome::CardPlacement place = Welcome::cardPlacement(card->progress);
    if (place.opacity <= 0)
        return;
    constexpr double kCardWidth = 196;
    constexpr double kInset = 14;
    constexpr double inner = kCardWidth - 2 * kInset;
    const QFont titleFont = font(15, QFont::Bold);
    const QFont bodyFont = font(12);
    // Room for the number's circle and a gap. A numbered title wraps at 140 instead of the full
    // inner width of 168, while the body keeps the full width.
    const double numberRoom = card->number ? 20 + 8 : 0;
    struct Layout {
        double titleHeight;
        double headingHeight;
        double bodyHeight;
        double height;
    };
    // Each card's text is laid out once.
    static QHash<QString, Layout> layouts;
    // The title alone is the key, here and for the cached picture below. Two cards must not share
    // a title with different bodies or numbers, or the second would get the first one's layout and
    // picture.
    auto it = layouts.find(card->title);
    if (it == layouts.end()) {
        Layout l;
        l.titleHeight = stageWrappedHeight(titleFont, inner - numberRoom, card->title);
        // A numbered heading is never lower than its circle. With a title 18 high and a body of
        // 45, the heading is 20 and the card 14 + 20 + 8 + 45 + 14 = 101 high.
        l.headingHeight = std::max(card->number ? 20.0 : 0.0, l.titleHeight);
        l.bodyHeight = stageWrappedHeight(bodyFont, inner, card->body);
        l.height = kInset + l.headingHeight + 8 + l.bodyHeight + kInset;
        it = layouts.insert(card->title, l);
    }
    const Layout layout = it.value();
    const QSizeF size(kCardWidth, layout.height);
    // The placement gives the card's centre, so cards of different heights share the same path.
    const QPointF topLeft(place.centre.x() - kCardWidth / 2, place.centre.y() - layout.height / 2);

    painter.save();
    painter.setOpacity(place.opacity);
    drawCached(painter, QStringLiteral("card:") + card->title, topLeft, size, [&](QPainter& p) {
        const QRectF rect(QPointF(0, 0), size);
        // Half a point inside the box, so the one-point outline, which straddles its path, stays
        // within the cached image.
        const QPainterPath shape = roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 14);
        p.fillPath(shape, Palette::cream());
        p.strokePath(shape, QPen(Qt::black, 1));
        // The card is always cream, so its text is the light theme's ink in either theme.
        const QColor text = Palette::ink(AppTheme::light);
        if (card->number) {
            // The circle and the title are both centred on the heading. Beside a two-line title 38
            // high the circle sits 9 lower; beside a title lower than 20 it is the title that
            // moves down.
            const QRectF circle(kInset, kInset + (layout.headingHeight - 20) / 2, 20, 20);
            p.setPen(Qt::NoPen);
            // As the pins: white needs the deeper purple.
            p.setBrush(Palette::purpleFill());
            p.drawEllipse(circle);
            drawLine(p, circle, QString::number(*card->number), font(11, QFont::Bold), Qt::white, Qt::AlignHCenter);
        }
        p.setFont(titleFont);
        p.setPen(text);
        p.drawText(QRectF(kInset + numberRoom, kInset + (layout.headingHeight - layout.titleHeight) / 2,
                          inner - numberRoom, layout.titleHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, card->title);
        p.setFont(bodyFont);
        p.setPen(Palette::withOpacity(text, 0.8));
        p.drawText(QRectF(kInset, kInset + layout.headingHeight + 8, inner, layout.bodyHeight + 1),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, card->body);
    });
    painter.restore();
}

void WelcomeStage::paintBadge(QPainter& painter) const {
    const double opacity = Welcome::badgeOpacity(m_t);
    if (opacity <= 0)
        return;
    painter.save();
    painter.setOpacity(opacity);
    const QFont f = font(12, QFont::DemiBold);
    const QString name = QStringLiteral("PlovikAPPS");
    const double nameWidth = textWidth(f, name) + 1;
    const double width = 22 + 7 + nameWidth;
    const double height = std::max(22.0, lineHeight(f));
    // The row is centred on (76, 436), so a change in the name's width spreads to both sides. With
    // a name 71 wide the row is 100, starts at 26 and has its text at 55, past the 22 of the mark
    // and the gap of 7.
    const QRectF row(76 - width / 2, 436 - height / 2, width, height);
    drawRoundedImage(painter, kBrandName, QRectF(row.left(), row.center().y() - 11, 22, 22), 6);
    drawLine(painter, QRectF(row.left() + 29, row.top(), nameWidth, height), name, f,
             Palette::desktopQuietText());
    painter.restore();
}
