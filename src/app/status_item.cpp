#include "app/status_item.h"

#include "views/shared/symbols.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>

SystemTrayStatusItem::SystemTrayStatusItem(QObject* parent) : StatusItem(parent), m_icon(new QSystemTrayIcon(this)) {
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        m_lastClick = QCursor::pos();
        Q_EMIT activated(reason);
    });
}

void SystemTrayStatusItem::setImage(const QPixmap& image) {
    m_icon->setIcon(image.isNull() ? QIcon() : QIcon(image));
}

void SystemTrayStatusItem::setToolTip(const QString& text) {
    m_icon->setToolTip(text);
}

void SystemTrayStatusItem::setMenu(QMenu* menu) {
    m_icon->setContextMenu(menu);
    // A notifier host draws the menu itself and tells no place: the pointer is on the item.
    connect(menu, &QMenu::aboutToShow, this, [this] { m_lastClick = QCursor::pos(); });
}

QRect SystemTrayStatusItem::geometry() const {
    const QRect rect = m_icon->geometry();
    if (!rect.isEmpty())
        return rect;
    if (m_lastClick)
        return QRect(*m_lastClick, QSize(1, 1));
    return {};
}

void SystemTrayStatusItem::show() {
    m_icon->show();
}

std::optional<QPixmap> statusIconImage(bool alarm) {
    const QString name = alarm ? QStringLiteral("MenuBarIconAlarm") : QStringLiteral("MenuBarIcon");
    if (!Symbols::exists(name))
        return std::nullopt;
    const QPixmap image = Symbols::original(name, QSize(28, 18));
    if (image.isNull())
        return std::nullopt;
    return image;
}

QString statusIconText(bool alarm) {
    return alarm ? QStringLiteral("Glimmerfen \u2014 a download needs attention") : QStringLiteral("Glimmerfen");
}
