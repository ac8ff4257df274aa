#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// The request a second copy sends to the running one: a local socket named after
// "com.velmorra.Glimmerfen.showWindow" in the user's runtime folder (XDG_RUNTIME_DIR, else the
// state folder). The first copy listens; the second connects, writes one line and quits.
namespace ShowWindowRequest {
inline constexpr char kName[] = "com.velmorra.Glimmerfen.showWindow";
// XDG_RUNTIME_DIR when it names a folder, else the state folder.
QString defaultFolder(const QString& stateFolder);
QString socketPath(const QString& folder);
// Connects, writes the line and disconnects; false when nobody listens.
bool send(const QString& socketPath, int timeoutMs = 2000);
} // namespace ShowWindowRequest

// The first copy's end: every connection is one request. Nothing is read from the peer.
class ShowWindowServer : public QObject {
    Q_OBJECT

public:
    explicit ShowWindowServer(QObject* parent = nullptr);
    // Removes a stale socket at the path (call it only while holding the instance lock) and
    // listens there, for this user only.
    bool listen(const QString& socketPath);
    QString errorString() const;

Q_SIGNALS:
    void requested();

private:
    QLocalServer* m_server;
};
