#include "app/status_item.h"

#include "views/shared/symbols.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace {
// Checks of the item's place after it is shown: for ten seconds, five a second.
constexpr int kPlaceCheckMs = 200;
constexpr int kPlaceChecks = 50;
} // namespace

SystemTrayStatusItem::SystemTrayStatusItem(QObject* parent, std::function<QRect()> trayGeometry)
    : StatusItem(parent), m_icon(new QSystemTrayIcon(this)), m_trayGeometry(std::move(trayGeometry)) {
    if (!m_trayGeometry)
        m_trayGeometry = [icon = m_icon] { return icon->geometry(); };
    m_placeCheck.setInterval(kPlaceCheckMs);
    connect(&m_placeCheck, &QTimer::timeout, this, &SystemTrayStatusItem::checkPlace);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        m_lastClick = QCursor::pos();
        Q_EMIT activated(reason);
    });
}

void SystemTrayStatusItem::setImage(const QIcon& image) {
    m_icon->setIcon(image);
}

void SystemTrayStatusItem::setToolTip(const QString& text) {
    m_icon->setToolTip(text);
}

void SystemTrayStatusItem::setMenu(QMenu* menu) {
    m_icon->setContextMenu(menu);
    // A notifier host draws the menu itself and tells no place: the pointer is on the item.
    connect(menu, &QMenu::aboutToShow, this, [this] { m_lastClick = QCursor::pos(); });
}

QRect SystemTrayStatusItem::trayPlace() const {
    const QRect rect = m_trayGeometry();
    if (rect.isEmpty() || (rect.topLeft() == QPoint(0, 0) && !m_originIsPlace))
        return {};
    return rect;
}

QRect SystemTrayStatusItem::geometry() const {
    const QRect rect = trayPlace();
    if (!rect.isEmpty())
        return rect;
    if (m_lastClick)
        return QRect(*m_lastClick, QSize(1, 1));
    return {};
}

void SystemTrayStatusItem::show() {
    m_icon->show();
    // A notifier host never tells the place; an XEmbed tray does once it has embedded the item.
    if (trayPlace().isEmpty()) {
        m_placeChecksLeft = kPlaceChecks;
        m_placeCheck.start();
    }
}

void SystemTrayStatusItem::checkPlace() {
    if (!trayPlace().isEmpty()) {
        m_placeCheck.stop();
        Q_EMIT geometryChanged();
    } else if (--m_placeChecksLeft <= 0) {
        m_placeCheck.stop();
        // Still at the origin after all this time: the tray is there.
        m_originIsPlace = true;
        if (!trayPlace().isEmpty())
            Q_EMIT geometryChanged();
    }
}

namespace {

// The artwork's size as drawn, and the square sides trays ask for (a notifier host takes them
// all; an XEmbed tray scales the nearest to its slot).
constexpr QSize kArtSize(28, 18);
constexpr int kSlotSides[] = {16, 22, 24, 32, 48, 64};
// How finely the artwork's edges are found.
constexpr qreal kDetail = 8;

// The smallest rectangle that holds every pixel that is not wholly clear.
QRect drawnBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) > 0)
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

QImage artAt(const QString& name, qreal scale) {
    QImage image = Symbols::original(name, kArtSize, scale)
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    return image;
}

// The drawn part of the artwork, scaled to fill the square less a pixel or so of margin, centred.
QPixmap filledSlot(const QString& name, const QRectF& drawn, int side) {
    const qreal usable = side - 2 * std::max(1, side / 16);
    const QImage art = artAt(name, usable / std::max(drawn.width(), drawn.height()));
    const QRect part = drawnBounds(art);
    QImage slot(side, side, QImage::Format_ARGB32_Premultiplied);
    slot.fill(Qt::transparent);
    QPainter painter(&slot);
    painter.drawImage(QPoint((side - part.width()) / 2, (side - part.height()) / 2), art, part);
    painter.end();
    return QPixmap::fromImage(slot);
}

} // namespace

std::optional<QIcon> statusIconImage(bool alarm) {
    const QString name = alarm ? QStringLiteral("MenuBarIconAlarm") : QStringLiteral("MenuBarIcon");
    if (!Symbols::exists(name))
        return std::nullopt;
    const QRect detailed = drawnBounds(artAt(name, kDetail));
    if (detailed.isEmpty())
        return std::nullopt;
    const QRectF drawn(QPointF(detailed.topLeft()) / kDetail, QSizeF(detailed.size()) / kDetail);
    QIcon icon;
    for (int side : kSlotSides)
        icon.addPixmap(filledSlot(name, drawn, side));
    return icon;
}

QString statusIconText(bool alarm) {
    return alarm ? QStringLiteral("Glimmerfen \u2014 a download needs attention") : QStringLiteral("Glimmerfen");
}
