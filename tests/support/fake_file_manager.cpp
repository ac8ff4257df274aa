/*
 * Plays a desktop file manager on D-Bus: after claim(), incoming calls append their URI lists to
 * one shared record, and the destructor undoes a claim that succeeded.
 */
#include "support/fake_file_manager.h"

namespace {
const QString kName = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
} // namespace

FakeFileManager::FakeFileManager(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {}

FakeFileManager::~FakeFileManager() {
    if (m_claimed) {
        m_connection.unregisterObject(kPath);
        m_connection.unregisterService(kName);
    }
}

bool FakeFileManager::claim() {
    if (!m_connection.isConnected())
        return false;
    if (!m_connection.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    // Registered after the object, so whoever sees the name finds it served; a refused name takes
    // the object down again.
    if (!m_connection.registerService(kName)) {
        m_connection.unregisterObject(kPath);
        return false;
    }
    m_claimed = true;
    return true;
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString&) {
    m_shown.append(uris);
}

void FakeFileManager::ShowFolders(const QStringList& uris, const QString&) {
    m_shown.append(uris);
}
