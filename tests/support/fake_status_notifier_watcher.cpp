/*
 * Plays the tray's StatusNotifierWatcher on a test's bus. Once claim() has exported the slots,
 * signals and properties, each item that registers is recorded with its sender and announced by a
 * signal. release() withdraws the service but keeps the records.
 */
#include "support/fake_status_notifier_watcher.h"
#include "support/private_bus.h"

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
    release();
}

bool FakeStatusNotifierWatcher::claim() {
    if (!claimBusService(m_connection, watcherService, watcherPath, this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                         QDBusConnection::ExportAllProperties))
        return false;
    m_claimed = true;
    return true;
}

void FakeStatusNotifierWatcher::release() {
    if (!m_claimed)
        return;
    releaseBusService(m_connection, watcherService, watcherPath);
    m_claimed = false;
}

// Both lists grow together, so senders()[i] belongs to registeredItems()[i].
void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& item, const QDBusMessage& message) {
    m_items << item;
    m_senders << message.service();
    Q_EMIT StatusNotifierItemRegistered(item);
}

// Needs no bookkeeping, as isHostRegistered() is true from the start.
void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {}
