#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <optional>

class QMenu;

// The tray item as the delegate uses it. The real one sits on QSystemTrayIcon; tests put in one
// that records what it was given.
class StatusItem : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A null icon shows no image.
    virtual void setImage(const QIcon& image) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Given once; the tray opens it on a right click by itself.
    virtual void setMenu(QMenu* menu) = 0;
    // Where the item is on the screen; empty when the desktop does not say.
    virtual QRect geometry() const = 0;
    virtual void show() = 0;

Q_SIGNALS:
    void activated(QSystemTrayIcon::ActivationReason reason);
    // The item's place became known (a tray embeds the item a moment after it is shown).
    void geometryChanged();
};

class SystemTrayStatusItem : public StatusItem {
    Q_OBJECT

public:
    // `trayGeometry` stands in for the tray's report of the item's rectangle (tests).
    explicit SystemTrayStatusItem(QObject* parent = nullptr, std::function<QRect()> trayGeometry = {});

    void setImage(const QIcon& image) override;
    void setToolTip(const QString& text) override;
    void setMenu(QMenu* menu) override;
    // The tray's own rectangle, else the pointer's place at the last click on the item or the
    // last opening of its menu (a notifier host reports none), else empty.
    QRect geometry() const override;
    void show() override;

private:
    void checkPlace();
    // The tray's rectangle when it is a place: an XEmbed tray reports the screen origin until it
    // has embedded the item, so the origin counts only once the checks have ended.
    QRect trayPlace() const;

    QSystemTrayIcon* m_icon;
    std::function<QRect()> m_trayGeometry;
    bool m_originIsPlace = false;
    std::optional<QPoint> m_lastClick;
    // Asks the tray for the item's place a few times a second after it is shown, until it has one.
    QTimer m_placeCheck;
    int m_placeChecksLeft = 0;
};

// The tray image: "MenuBarIconAlarm" while a download needs attention, else "MenuBarIcon". Tray
// slots are square and come in many sizes: the drawing is cut to what it draws and fills a square
// of each size a tray asks for, centred. None when the image is missing.
std::optional<QIcon> statusIconImage(bool alarm);
// Its accessibility text, carried by the tooltip.
QString statusIconText(bool alarm);
