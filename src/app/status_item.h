#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <optional>

class QMenu;

// The tray item as the delegate uses it. The real one sits on QSystemTrayIcon; tests put in one
// that records what it was given.
class StatusItem : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A null pixmap shows no image.
    virtual void setImage(const QPixmap& image) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Given once; the tray opens it on a right click by itself.
    virtual void setMenu(QMenu* menu) = 0;
    // Where the item is on the screen; empty when the desktop does not say.
    virtual QRect geometry() const = 0;
    virtual void show() = 0;

Q_SIGNALS:
    void activated(QSystemTrayIcon::ActivationReason reason);
};

class SystemTrayStatusItem : public StatusItem {
    Q_OBJECT

public:
    explicit SystemTrayStatusItem(QObject* parent = nullptr);

    void setImage(const QPixmap& image) override;
    void setToolTip(const QString& text) override;
    void setMenu(QMenu* menu) override;
    // The tray's own rectangle, else the pointer's place at the last click on the item or the
    // last opening of its menu (a notifier host reports none), else empty.
    QRect geometry() const override;
    void show() override;

private:
    QSystemTrayIcon* m_icon;
    std::optional<QPoint> m_lastClick;
};

// The tray image: "MenuBarIconAlarm" while a download needs attention, else "MenuBarIcon", at
// 28 × 18 points as drawn. None when the image is missing.
std::optional<QPixmap> statusIconImage(bool alarm);
// Its accessibility text, carried by the tooltip.
QString statusIconText(bool alarm);
