/*
 * Serves scripted HTTP answers to tests over a real local socket. Each request is copied into a
 * FakeRequest, recorded and announced, then matched against the routes, with the fallback and
 * finally a 404 behind them. The FakeResponse that comes back decides the delivery: never, on
 * release(), after a delay, or at once through respond(), which writes it whole, byte by byte or
 * in chunks. It all runs on the event loop, so a test has to keep that loop turning while it
 * waits.
 */
#include "support/fake_web_server.h"

#include <algorithm>
#include <chrono>

#include <QFile>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// Names match in any letter case and the first match wins; an absent header and an empty one both
// give an empty array.
QByteArray FakeRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QString FakeRequest::queryValue(const QString& name) const {
    for (const auto& [key, value] : queryItems)
        if (key == name)
            return value;
    return {};
}

FakeResponse FakeResponse::json(const QByteArray& body, int status) {
    FakeResponse r;
    r.status = status;
    r.body = body;
    return r;
}

FakeResponse FakeResponse::text(const QByteArray& body, int status) {
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.contentType = "text/plain; charset=utf-8";
    return r;
}

FakeResponse FakeResponse::fixture(const QString& relativePath, int status) {
    FakeResponse r;
    r.status = status;
    r.body = readFixture(relativePath);
    if (relativePath.endsWith(QLatin1String(".xml")) || relativePath.endsWith(QLatin1String(".rss")))
        r.contentType = "application/rss+xml; charset=utf-8";
    return r;
}

FakeResponse FakeResponse::withStatus(int status) {
    FakeResponse r;
    r.status = status;
    r.contentType = "text/plain";
    return r;
}

FakeResponse FakeResponse::trickle(const QByteArray& body, int intervalMs) {
    FakeResponse r = json(body);
    r.trickleMs = intervalMs;
    return r;
}

FakeResponse FakeResponse::chunked(const QByteArray& piece, qint64 times, int intervalMs) {
    FakeResponse r = json(piece);
    r.chunkedRepeats = times;
    r.chunkIntervalMs = intervalMs;
    return r;
}

QByteArray readFixture(const QString& relativePath) {
    QFile file(QStringLiteral(GF_FIXTURES_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // qFail() records the failure but does not leave the calling function, so an empty body is
        // returned and the test code runs on.
        QTest::qFail(qPrintable(QStringLiteral("missing fixture ") + relativePath), __FILE__, __LINE__);
        return {};
    }
    return file.readAll();
}

FakeWebServer::FakeWebServer(QObject* parent) : FakeWebServer(QHostAddress(QHostAddress::LocalHost), parent) {}

FakeWebServer::FakeWebServer(const QHostAddress& address, QObject* parent)
    : QAbstractHttpServer(parent), m_address(address) {
    // Port 0 lets the system pick a free port, so servers in parallel tests don't collide; a
    // result of 0 means listening failed.
    m_port = listen(address, 0);
    if (m_port == 0)
        qFatal("The fake web server could not listen on %s", qPrintable(address.toString()));
}

QUrl FakeWebServer::url(const QString& path) const {
    // The path is filled in last, so percent escapes in it are not taken for placeholders by a
    // later arg().
    return QUrl(QStringLiteral("http://%1:%2%3").arg(m_address.toString()).arg(m_port).arg(path));
}

void FakeWebServer::on(const QByteArray& method, const QString& path, FakeResponse response) {
    on(method, path, Handler([response](const FakeRequest&) { return response; }));
}

void FakeWebServer::on(const QByteArray& method, const QString& path, Handler handler) {
    // Prepended because the first match wins: registering the same method and path again overrides
    // the earlier route.
    m_routes.prepend(Route{method, path, std::move(handler)});
}

void FakeWebServer::setFallback(Handler handler) {
    m_fallback = std::move(handler);
}

QList<FakeRequest> FakeWebServer::requestsTo(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

bool FakeWebServer::waitForRequests(int n, int timeoutMs) {
    // qWaitFor() processes events while it waits, which lets this server accept the requests being
    // counted.
    return QTest::qWaitFor([&] { return m_requests.size() >= n; }, timeoutMs);
}

// Finds the most requests in any span shorter than windowMs by sliding a window over the sorted
// times. For times 0, 400 and 1000 with a window of 1000, the last request pushes out the one at
// 0, since exactly 1000 apart is already too far, and the peak is 2. The window must be positive:
// that is what stops first at last, where the difference is 0.
int FakeWebServer::peakRequests(qint64 windowMs, const QString& prefix) const {
    QList<qint64> times;
    for (const FakeRequest& request : m_requests)
        if (request.path.startsWith(prefix))
            times.append(request.receivedMs);
    std::sort(times.begin(), times.end());
    int peak = 0;
    qsizetype first = 0;
    for (qsizetype last = 0; last < times.size(); ++last) {
        while (times[last] - times[first] >= windowMs)
            ++first;
        peak = std::max(peak, int(last - first + 1));
    }
    return peak;
}

bool FakeWebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    FakeRequest r;
    r.method = methodName(request.method());
    // path() is decoded, so routes are written decoded too: a request for /a%20b matches "/a b".
    // rawQuery keeps the escapes for tests that check the encoding.
    r.path = request.url().path();
    r.rawQuery = request.url().query(QUrl::FullyEncoded);
    for (const auto& [key, value] : QUrlQuery(request.url()).queryItems(QUrl::FullyDecoded))
        r.queryItems.append({key, value});
    r.headers = request.headers();
    r.body = request.body();
    r.remoteAddress = socket->peerAddress();
    // A steady clock keeps the gaps that peakRequests() measures free of system time changes; the
    // values are not dates.
    r.receivedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    // Recorded before a response is chosen, so requests that are left hanging or held count as
    // well.
    m_requests.append(r);
    Q_EMIT requestReceived(r);

    Handler handler = m_fallback;
    for (const Route& route : m_routes) {
        if ((route.method == "*" || route.method == r.method) && route.path == r.path) {
            handler = route.handler;
            break;
        }
    }
    FakeResponse response = handler ? handler(r) : FakeResponse::withStatus(404);
    // Returning true claims the request, so the base class sends no reply of its own and the
    // client is left waiting on an open connection.
    if (response.hang)
        return true;
    if (response.held) {
        // The client may hang up before release(); the QPointer then turns null instead of
        // dangling. A held response is sent without its delayMs, which respond() does not look at.
        m_held.append(Held{QPointer<QTcpSocket>(socket), r.path, response});
        return true;
    }
    if (response.delayMs > 0) {
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(response.delayMs, this, [this, guarded, response] {
            if (guarded)
                respond(guarded, response);
        });
        return true;
    }
    respond(socket, response);
    return true;
}

// Answers the held requests for one path in arrival order and returns how many still had a socket;
// the others are dropped uncounted.
int FakeWebServer::release(const QString& path) {
    int count = 0;
    for (qsizetype i = 0; i < m_held.size();) {
        if (m_held[i].path != path) {
            ++i;
            continue;
        }
        // takeAt() moves the next entry to index i, so i stays put here.
        const Held held = m_held.takeAt(i);
        if (held.socket) {
            FakeResponse response = held.response;
            response.held = false;
            respond(held.socket, response);
            ++count;
        }
    }
    return count;
}

void FakeWebServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    respond(socket, FakeResponse::withStatus(404));
}

namespace {

QByteArray head(const FakeResponse& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    // A chunked body marks its own end, so it carries no Content-Length. Otherwise the full body
    // size is declared even for a truncated response: a 100-byte body announces 100 while
    // respond() sends 50.
    if (response.chunkedRepeats > 0)
        out += "Transfer-Encoding: chunked\r\n";
    else
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto& [key, value] : response.headers)
        out += key + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

} // namespace

void FakeWebServer::trickle(QTcpSocket* socket, const FakeResponse& response) {
    socket->write(head(response));
    // The timer is the socket's child: a client that gives up ends the trickle with its socket.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    // Each tick sends one byte, and one further tick closes the connection: 5 bytes at 100 ms take
    // about 600 ms. The counter is shared because the lambda can't change what it captures by
    // value.
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = response.body] {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        if (*sent < body.size()) {
            socket->write(body.mid(*sent, 1));
            ++*sent;
            return;
        }
        timer->stop();
        socket->disconnectFromHost();
    });
    timer->start(response.trickleMs);
}

void FakeWebServer::stream(QTcpSocket* socket, const FakeResponse& response) {
    socket->write(head(response));
    // The chunk size is written in hexadecimal as HTTP requires, so a 26-byte piece starts with
    // 1a.
    const QByteArray chunk = QByteArray::number(response.body.size(), 16) + "\r\n" + response.body + "\r\n";
    auto left = std::make_shared<qint64>(response.chunkedRepeats);
    // With an interval, at most one piece goes out per tick; without one, about four are kept
    // queued, so a very long stream never sits in memory as a whole.
    const qsizetype ahead = response.chunkIntervalMs > 0 ? 1 : 4;
    // Tops the socket's buffer up as it drains, never holding more than a few pieces.
    auto pump = [socket, chunk, left, ahead] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        while (*left > 0 && socket->bytesToWrite() < ahead * chunk.size()) {
            socket->write(chunk);
            --*left;
            if (ahead == 1)
                break;
        }
        // The zero-length chunk ends the body. Setting the count to -1 keeps later ticks or
        // bytesWritten signals from sending it twice.
        if (*left == 0) {
            *left = -1;
            socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
        }
    };
    if (response.chunkIntervalMs > 0) {
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, pump);
        timer->start(response.chunkIntervalMs);
    } else {
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    }
    // Sends the first piece now instead of after the first tick or once the head has drained.
    pump();
}

// Trickling takes precedence over chunking, and truncate applies only to a body written whole.
void FakeWebServer::respond(QTcpSocket* socket, const FakeResponse& response) {
    if (response.trickleMs > 0) {
        trickle(socket, response);
        return;
    }
    if (response.chunkedRepeats > 0) {
        stream(socket, response);
        return;
    }
    QByteArray out = head(response);
    if (response.truncate)
        out += response.body.left(response.body.size() / 2);
    else
        out += response.body;
    socket->write(out);
    // Closes only after the queued bytes have been written, so the client still gets all of them.
    socket->disconnectFromHost();
}
