#include "app/show_window_request.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace ShowWindowRequest {

QString defaultFolder(const QString& stateFolder) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return stateFolder;
}

QString socketPath(const QString& folder) {
    return QDir(folder).filePath(QLatin1String(kName));
}

bool send(const QString& socketPath, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The connection is the request: the copy that listens takes it as soon as it accepts, and may
    // close it before these bytes are written. A write that fails then is no reason to ask again,
    // which would show the window twice.
    socket.write("show-window\n");
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

} // namespace ShowWindowRequest

ShowWindowServer::ShowWindowServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = m_server->nextPendingConnection()) {
            // The connection itself is the request; whatever the peer sends is not read.
            connection->abort();
            connection->deleteLater();
            Q_EMIT requested();
        }
    });
}

bool ShowWindowServer::listen(const QString& socketPath) {
    QDir().mkpath(QFileInfo(socketPath).absolutePath());
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

QString ShowWindowServer::errorString() const {
    return m_server->errorString();
}
