/*
 * Runs a dbus-daemon of its own for a test and hands out connections to it. start() writes a
 * configuration into the temporary folder, launches the daemon and reads from its output the
 * address that connect() then uses, so start() must have succeeded first. stop() drops the
 * connections handed out and ends the daemon; the destructor calls it too. The two free functions
 * put an object and a service name on such a connection and take them off again.
 */
#include "support/private_bus.h"

#include "support/child_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QUuid>
#include <csignal>
#include <sys/prctl.h>

namespace {

// With "unix:dir=" the daemon picks the socket's name inside the folder itself, so the address is
// known only once it prints it. The path is escaped because a "&" or "<" in it would break the
// XML.
QByteArray configuration(const QString& socketFolder) {
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=") +
           socketFolder.toHtmlEscaped().toUtf8() +
           QByteArrayLiteral("</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n");
}

} // namespace

PrivateBus::PrivateBus() = default;

PrivateBus::~PrivateBus() {
    stop();
}

// The timeout counts twice, once for the launch and once for the address, so a failing call can
// take about double.
bool PrivateBus::start(std::chrono::milliseconds timeout) {
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("cannot make a temporary folder");
        return false;
    }
    const QString configPath = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(m_folder.path())) < 0) {
        m_error = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    // Flushes the buffered text to disk before the daemon reads it.
    config.close();

    m_process = std::make_unique<QProcess>();
    // Has the kernel kill the daemon when the thread that started it ends, even if no destructor
    // runs.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    if (!m_process->waitForStarted(int(timeout.count()))) {
        m_error = QStringLiteral("cannot start dbus-daemon: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    QDeadlineTimer deadline(timeout);
    QByteArray printed;
    // The line may arrive in pieces, so output is gathered until a newline, the deadline or the
    // daemon's exit.
    while (!printed.contains('\n') && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        printed += m_process->readAllStandardOutput();
    }
    if (!printed.contains('\n')) {
        // Read before stop(), which discards the process and its error output.
        m_error = QStringLiteral("dbus-daemon printed no address: ") +
                  QString::fromLocal8Bit(m_process->readAllStandardError());
        stop();
        return false;
    }
    m_address = QString::fromUtf8(printed.left(printed.indexOf('\n'))).trimmed();
    return true;
}

void PrivateBus::stop() {
    for (const QString& name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_connections.clear();
    if (!m_process)
        return;
    stopChild(*m_process);
    m_process.reset();
}

qint64 PrivateBus::processId() const {
    return m_process && m_process->state() == QProcess::Running ? m_process->processId() : 0;
}

QDBusConnection PrivateBus::connect(const QString& label) {
    // The random suffix gives two calls with one label separate connections; Qt would return the
    // existing one for a repeated name.
    const QString name = label + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

// The object goes up before the name, so a client that sees the service finds the object there. If
// the name is refused, the object is taken down again.
bool claimBusService(QDBusConnection& connection, const QString& service, const QString& path, QObject* object,
                     QDBusConnection::RegisterOptions options) {
    if (!connection.isConnected())
        return false;
    if (!connection.registerObject(path, object, options))
        return false;
    if (!connection.registerService(service)) {
        connection.unregisterObject(path);
        return false;
    }
    return true;
}

void releaseBusService(QDBusConnection& connection, const QString& service, const QString& path) {
    connection.unregisterService(service);
    connection.unregisterObject(path);
}
