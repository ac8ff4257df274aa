#pragma once

#include "watch/user_notifications.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

class QDBusServiceWatcher;
class QEventLoop;

// Shows the application's notifications through the desktop's notification server
// (org.freedesktop.Notifications on the given bus) and turns a click on one into an action: open
// its web link, or bring the main window forward on its series or film.
//
// Calls to the server never block: a notification the server cannot take is simply not shown.
// Which notification a click is about is kept in memory from the server's answer until the server
// says the notification closed; a click takes it at once, since servers close a clicked
// notification right after it. Clicks are taken only from the server that showed the notification
// while it still owns the service name, so no other program on the bus can fake one.
class Notifier : public QObject, public UserNotifications {
    Q_OBJECT
public:
    using TapHandler = std::function<void(std::optional<QUuid> showID, std::optional<QUuid> movieID)>;
    using UrlOpener = std::function<void(const QUrl&)>;

    static QString serviceName() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString objectPath() { return QStringLiteral("/org/freedesktop/Notifications"); }

    explicit Notifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~Notifier() override;

    void post(const QString& title, const QString& body, const NotificationUserInfo& userInfo,
              bool withSound) override;

    // Called on the main thread for a click that is not about a link, with the ids it names (both
    // may be none). None set: such a click does nothing.
    TapHandler onTap;

    // Opens a clicked link; the desktop's default handler unless replaced.
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    // A click on a notification carrying this user info: an http or https "openURL" is opened and
    // nothing else happens; otherwise onTap runs soon after with the ids that parse.
    void handleResponse(const NotificationUserInfo& userInfo);

    // Runs the event loop until every notification posted so far has had the server's answer (or
    // its refusal), for at most `limit`: a quit right after a post would otherwise end before the
    // server is even asked.
    void finishSending(std::chrono::milliseconds limit);
    // Notifications posted whose server has not answered yet.
    bool isSending() const { return m_sending > 0; }

    QDBusConnection bus() const { return m_bus; }
    // Notifications shown and not yet closed, by the server's id.
    QList<uint> openNotifications() const { return m_posted.keys(); }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);
    void onServiceOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

private:
    struct Shown {
        QString server; // the unique bus name of the server that showed it
        NotificationUserInfo userInfo;
    };

    QCoro::Task<> send(QString title, QString body, NotificationUserInfo userInfo, bool withSound);
    QCoro::Task<> deliver(QString title, QString body, NotificationUserInfo userInfo, bool withSound);
    QCoro::Task<> acceptClick(NotificationUserInfo userInfo, QString sender);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_ownerWatcher = nullptr;
    QHash<uint, Shown> m_posted;
    UrlOpener m_openUrl;
    int m_sending = 0;
    QEventLoop* m_finishing = nullptr;
};
