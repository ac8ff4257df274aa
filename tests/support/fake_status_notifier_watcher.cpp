#include "support/fake_status_notifier_watcher.h"

namespace {
const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString path = QStringLiteral("/StatusNotifierWatcher");
} // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
    release();
}

bool FakeStatusNotifierWatcher::claim() {
    if (!m_connection.isConnected())
        return false;
    if (!m_connection.registerObject(path, this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                         QDBusConnection::ExportAllProperties))
        return false;
    if (!m_connection.registerService(service)) {
        m_connection.unregisterObject(path);
        return false;
    }
    m_claimed = true;
    return true;
}

void FakeStatusNotifierWatcher::release() {
    if (!m_claimed)
        return;
    m_connection.unregisterService(service);
    m_connection.unregisterObject(path);
    m_claimed = false;
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& item, const QDBusMessage& message) {
    m_items << item;
    m_senders << message.service();
    Q_EMIT StatusNotifierItemRegistered(item);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {}
