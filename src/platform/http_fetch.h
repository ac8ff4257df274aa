#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// Redirects one exchange follows at most: real services chain one or two, and a loop ends here.
inline constexpr int maxRedirectHops = 5;
// Replies to one host share at most this many connections, as a browser's do.
inline constexpr int connectionsPerHost = 6;

// One HTTP exchange, as every web client of the program makes it: a per-request time-out and a
// cap on how much of a reply is read. Every request names the program in its User-Agent unless
// it sets one itself.
struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Inactivity limit: the exchange fails when nothing arrives for this long.
    std::chrono::milliseconds timeout{15000};
    // Limit on the whole exchange, so that a server sending a byte now and then cannot hold it
    // open for ever; zero for none. Passing it reads as a time-out.
    std::chrono::milliseconds deadline{0};
    // A reply body longer than this is refused as soon as it passes the cap, chunked or not.
    qint64 maxBytes = 16 * 1024 * 1024;
    // False: a redirect comes back as it is (status and "Location"), for a caller that spaces
    // every request it sends, each hop included.
    bool followRedirects = true;
    // The ends of the connection that is about to carry the request: addresses as text, ports.
    struct Connection {
        const char* peerAddress;
        quint16 peerPort;
        const char* localAddress;
        quint16 localPort;
    };
    // No later than this, whatever the limits above count from: a redirect hop that the caller
    // follows itself has only what is left of the exchange's deadline.
    std::chrono::steady_clock::time_point endBy = std::chrono::steady_clock::time_point::max();
    // Told on the caller's thread, before the reply, when the request went out (the moment its
    // first byte was about to go); never when it did not go out.
    std::function<void(std::chrono::steady_clock::time_point)> onSent;
    // Asked on the transfer thread for each request (a redirected one too) once its connection,
    // new or reused, is open and before the request's first byte goes over it. False ends the
    // exchange with nothing sent (`refusedConnection`). Unset: every connection carries it.
    std::function<bool(const Connection&)> connectionCheck;
};

struct HttpReply {
    int status = 0; // 0 when no HTTP reply arrived
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool timedOut = false;
    bool tooLarge = false;
    // The request's connectionCheck refused the connection; nothing was sent over it.
    bool refusedConnection = false;

    // A complete reply with status 200.
    bool isOK() const { return status == 200 && !timedOut && !tooLarge && transportOK(); }
    // The transport worked (any HTTP status arrived in full).
    bool transportOK() const;
    QByteArray header(const QByteArray& name) const;
};

// "Glimmerfen/<version>", the User-Agent of every request.
QByteArray applicationUserAgent();

// The top level of a JSON reply body (an object or an array), or none when the body is not JSON.
// Bytes that are not UTF-8 read as U+FFFD, so that one bad byte costs only the text it is in.
std::optional<QJsonValue> parseJsonReply(const QByteArray& body);

// Never throws; failures are described in the reply. Exchanges run on one transfer thread that
// the program shares, whichever thread asks; the calling thread needs a running event loop, and
// the transfer thread ends with the application object. A body is kept only up to its cap,
// however fast it comes. `manager` is not used: it stays for the callers that still name one.
QCoro::Task<HttpReply> httpFetch(HttpRequest request, QNetworkAccessManager* manager = nullptr);
