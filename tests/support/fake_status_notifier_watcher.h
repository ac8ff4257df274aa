#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

// The StatusNotifierWatcher of a tray host (org.kde.StatusNotifierWatcher at /StatusNotifierWatcher)
// on a test's own bus, with its host registered. It records the items that register with it.
//
//     PrivateBus bus;
//     FakeStatusNotifierWatcher watcher(bus.connect(QStringLiteral("host")));
//     QVERIFY(watcher.claim());
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit FakeStatusNotifierWatcher(QDBusConnection connection, QObject* parent = nullptr);
    ~FakeStatusNotifierWatcher() override;

    // Serves the object and takes the name; false when the name is taken or the bus is gone.
    bool claim();
    void release();

    // Each item as it registered: its service name (or path) and the sender's unique name.
    QStringList registeredItems() const { return m_items; }
    QStringList senders() const { return m_senders; }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
    void RegisterStatusNotifierHost(const QString& service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_connection;
    QStringList m_items;
    QStringList m_senders;
    bool m_claimed = false;
};
