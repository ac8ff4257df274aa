/*
 * Plays a desktop notification server on a test's bus. Calls from the bus arrive at
 * FakeNotificationsInterface, a child object that writes them into the owning
 * FakeNotificationServer, where the test reads them. In the other direction the test calls the
 * emit methods, which send hand-built signals over the same connection. Calls are served only
 * between a successful claim() and release().
 */
#include "support/fake_notification_server.h"
#include "support/private_bus.h"

#include <QDBusMessage>
#include <QTimer>

namespace {
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationServer::FakeNotificationServer(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)),
      m_interface(new FakeNotificationsInterface(this)) {}

FakeNotificationServer::~FakeNotificationServer() {
    release();
}

bool FakeNotificationServer::claim() {
    if (!claimBusService(m_connection, notificationsService, notificationsPath, m_interface,
                         QDBusConnection::ExportAllSlots))
        return false;
    m_claimed = true;
    return true;
}

// Does nothing unless a claim is in force, so the destructor can call it after a test has already
// released the name.
void FakeNotificationServer::release() {
    if (!m_claimed)
        return;
    releaseBusService(m_connection, notificationsService, notificationsPath);
    m_claimed = false;
}

// createSignal() takes path, interface and member; the interface has the same name as the service,
// so one constant serves both.
void FakeNotificationServer::emitActionInvoked(uint id, const QString& actionKey) {
    QDBusMessage signal =
        QDBusMessage::createSignal(notificationsPath, notificationsService, QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    m_connection.send(signal);
}

void FakeNotificationServer::emitNotificationClosed(uint id, uint reason) {
    QDBusMessage signal = QDBusMessage::createSignal(notificationsPath, notificationsService,
                                                     QStringLiteral("NotificationClosed"));
    signal << id << reason;
    m_connection.send(signal);
}

void FakeNotificationServer::emitClick(uint id, int closeAfterMs) {
    emitActionInvoked(id);
    if (closeAfterMs <= 0) {
        emitNotificationClosed(id, 2);
        return;
    }
    // With this as the context object, a pending close is dropped if the server is destroyed
    // first.
    QTimer::singleShot(closeAfterMs, this, [this, id] { emitNotificationClosed(id, 2); });
}

QStringList FakeNotificationsInterface::GetCapabilities() {
    ++m_server->m_capabilityRequests;
    return m_server->m_capabilities;
}

// Qt fills in the trailing QDBusMessage itself and leaves it out of the D-Bus signature; it is
// there to give the caller's bus name.
uint FakeNotificationsInterface::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                        const QString& summary, const QString& body,
                                        const QStringList& actions, const QVariantMap& hints,
                                        int expireTimeout, const QDBusMessage& message) {
    NotifyCall call{appName, replacesId, appIcon,       summary,           body,
                    actions, hints,      expireTimeout, message.service(), 0};
    // A replacement keeps its id and uses up no new one: calls with replacesId 0, 1, 0 on a fresh
    // server answer 1, 1, 2.
    call.id = replacesId != 0 ? replacesId : m_server->m_nextId++;
    m_server->m_calls.append(call);
    return call.id;
}

// Only recorded: no NotificationClosed follows unless the test emits it.
void FakeNotificationsInterface::CloseNotification(uint id) {
    m_server->m_closeRequests.append(id);
}

// Qt sends the return value as the first output and the reference parameters after it, in order.
QString FakeNotificationsInterface::GetServerInformation(QString& vendor, QString& version,
                                                         QString& specVersion) {
    vendor = QStringLiteral("Glimmerfen tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}
