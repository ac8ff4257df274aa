#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

// A D-Bus session bus of its own for one test: a dbus-daemon child process with a minimal
// configuration (no service files, so nothing is started on demand), listening on a socket in a
// temporary folder.
//
//     PrivateBus bus;
//     QVERIFY2(bus.start(), qPrintable(bus.errorString()));
//     QDBusConnection c = bus.connect(QStringLiteral("app"));
//
// The destructor closes the connections it made and stops the daemon by its process id (SIGTERM,
// then SIGKILL); should the test process die first, the kernel kills the daemon too.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool start(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    void stop();
    QString errorString() const { return m_error; }
    // The address the daemon printed (empty before start()).
    QString address() const { return m_address; }
    qint64 processId() const;

    // A new connection to this bus under a name unique to this object; closed with it.
    QDBusConnection connect(const QString& label);

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_process;
    QString m_address;
    QString m_error;
    QStringList m_connections;
};

// Puts the object on the connection at the path and takes the service name: a fake desktop
// service. False, with nothing left registered, when either fails.
bool claimBusService(QDBusConnection& connection, const QString& service, const QString& path, QObject* object,
                     QDBusConnection::RegisterOptions options);
void releaseBusService(QDBusConnection& connection, const QString& service, const QString& path);
