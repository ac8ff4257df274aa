#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One Notify call as the fake server received it, with the id it answered.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
    QString sender; // the caller's unique bus name
    uint id = 0;
};

class FakeNotificationsInterface;

// A desktop notification server (org.freedesktop.Notifications at /org/freedesktop/Notifications)
// on a test's own bus. It records every Notify call with all its arguments, answers ids counting from
// 1, answers GetCapabilities with what the test set, and sends ActionInvoked and NotificationClosed
// when the test says so.
//
//     PrivateBus bus;
//     FakeNotificationServer server(bus.connect(QStringLiteral("server")));
//     QVERIFY(server.claim());
class FakeNotificationServer : public QObject {
    Q_OBJECT
public:
    explicit FakeNotificationServer(QDBusConnection connection, QObject* parent = nullptr);
    ~FakeNotificationServer() override;

    // Takes the service name and serves the object; false when the name is taken or the bus is gone.
    bool claim();
    // Gives the name up and stops serving (a server that quits).
    void release();

    void setCapabilities(QStringList capabilities) { m_capabilities = std::move(capabilities); }
    const QList<NotifyCall>& calls() const { return m_calls; }
    QList<uint> closeRequests() const { return m_closeRequests; }
    int capabilityRequests() const { return m_capabilityRequests; }
    // This server's unique name on the bus.
    QString uniqueName() const { return m_connection.baseService(); }

    void emitActionInvoked(uint id, const QString& actionKey = QStringLiteral("default"));
    void emitNotificationClosed(uint id, uint reason = 2);
    // A click as real servers report it: ActionInvoked, then the notification closed (reason 2,
    // dismissed by the user) right after it (0) or that many milliseconds later.
    void emitClick(uint id, int closeAfterMs);

private:
    friend class FakeNotificationsInterface;

    QDBusConnection m_connection;
    FakeNotificationsInterface* m_interface;
    QStringList m_capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    QList<NotifyCall> m_calls;
    QList<uint> m_closeRequests;
    int m_capabilityRequests = 0;
    uint m_nextId = 1;
    bool m_claimed = false;
};

// The object served on the bus; its slots are the server's methods.
class FakeNotificationsInterface : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotificationsInterface(FakeNotificationServer* server) : QObject(server), m_server(server) {}

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout,
                const QDBusMessage& message);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    FakeNotificationServer* m_server;
};
