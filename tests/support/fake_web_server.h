#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QPointer>
#include <QTcpSocket>
#include <QString>
#include <QUrl>

#include <QCoreApplication>

#include <functional>

// A request as the fake server received it.
struct FakeRequest {
    QByteArray method;
    QString path;
    QString rawQuery; // as sent, still percent-encoded, items in their order
    QList<QPair<QString, QString>> queryItems; // decoded, in order
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress remoteAddress; // the client's address
    qint64 receivedMs = 0; // when it arrived, in milliseconds of a steady clock


    QByteArray header(const QByteArray& name) const;
    QString queryValue(const QString& name) const;
};

// What the fake server sends back.
struct FakeResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0; // wait before answering
    bool hang = false; // never answer (for time-outs)
    bool truncate = false; // announce the full length, send half the body, close
    bool held = false; // wait until the test calls release() for the path
    int trickleMs = 0; // send the head at once, then the body one byte at a time this far apart
    // Send the body this many times over as one chunked reply, written only as fast as the
    // client reads it, so that a huge reply costs the server no more than one piece.
    qint64 chunkedRepeats = 0;
    // With chunkedRepeats: at most one piece this often, as a server across a real network
    // delivers it. Without it the pieces come as fast as the loopback takes them.
    int chunkIntervalMs = 0;

    static FakeResponse json(const QByteArray& body, int status = 200);
    static FakeResponse text(const QByteArray& body, int status = 200);
    static FakeResponse fixture(const QString& relativePath, int status = 200);
    static FakeResponse withStatus(int status);
    // A reply that sends `body` one byte every `intervalMs`.
    static FakeResponse trickle(const QByteArray& body, int intervalMs);
    // A chunked reply of `piece` repeated `times` times, one piece every `intervalMs` (0: as
    // fast as the socket drains).
    static FakeResponse chunked(const QByteArray& piece, qint64 times, int intervalMs = 0);
};

Q_DECLARE_METATYPE(FakeResponse)

// Reads tests/fixtures/<relativePath>; fails the running test when it is missing.
QByteArray readFixture(const QString& relativePath);

// An HTTP server on 127.0.0.1 (or a given address) and a free port, answering from routes set by the test and
// logging every request in order. Unrouted requests get 404.
class FakeWebServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    explicit FakeWebServer(QObject* parent = nullptr);
    // Listens on the given address (a test network's own end) in place of 127.0.0.1.
    explicit FakeWebServer(const QHostAddress& address, QObject* parent = nullptr);

    quint16 port() const { return m_port; }
    // http://<address>:<port> followed by the path.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // Routes match the method ("*" for any) and the exact path; the latest route for a pair wins.
    void on(const QByteArray& method, const QString& path, FakeResponse response);
    void on(const QByteArray& method, const QString& path, Handler handler);
    void setFallback(Handler handler);

    QList<FakeRequest> requests() const { return m_requests; }
    QList<FakeRequest> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }
    // The most requests (all of them, or those whose path begins with `prefix`) that arrived
    // within any span of `windowMs`.
    int peakRequests(qint64 windowMs, const QString& prefix = QString()) const;
    // Runs the event loop until at least n requests arrived or the time is up.
    bool waitForRequests(int n, int timeoutMs = 5000);
    // Answers the held requests to the path, in the order they came; gives how many.
    int release(const QString& path);
    int heldCount() const { return int(m_held.size()); }

Q_SIGNALS:
    void requestReceived(const FakeRequest& request);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Route {
        QByteArray method;
        QString path;
        Handler handler;
    };
    void respond(QTcpSocket* socket, const FakeResponse& response);
    void trickle(QTcpSocket* socket, const FakeResponse& response);
    void stream(QTcpSocket* socket, const FakeResponse& response);

    quint16 m_port = 0;
    QHostAddress m_address;
    QList<Route> m_routes;
    Handler m_fallback;
    QList<FakeRequest> m_requests;
    struct Held {
        QPointer<QTcpSocket> socket;
        QString path;
        FakeResponse response;
    };
    QList<Held> m_held;
};

// The daemon process of a store whose engine never starts its daemon, when a fake server of
// this test stands in for it: the listener on the port is this process's own.
inline std::function<qint64()> fakeDaemonInThisProcess() {
    return [] { return QCoreApplication::applicationPid(); };
}
