#include "platform/http_fetch.h"

#include "build_config.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <coroutine>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

bool HttpReply::transportOK() const {
    if (status == 0 || timedOut || tooLarge)
        return false;
    // HTTP error statuses read as errors too (as Qt names them); those are still complete replies.
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

QByteArray HttpReply::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray applicationUserAgent() {
    return QByteArrayLiteral("Glimmerfen/" GLIMMERFEN_VERSION);
}

std::optional<QJsonValue> parseJsonReply(const QByteArray& body) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Qt refuses the whole text for one byte that is not UTF-8; such a byte now and then in a
    // title should not cost every other record.
    if (error.error == QJsonParseError::IllegalUTF8String)
        document = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

namespace {

using FetchClock = std::chrono::steady_clock;


// A body as it arrives: blocks that are filled and never moved, so that a growing body is not
// copied (and held twice) each time its buffer is outgrown.
class BodyBlocks {
public:
    qint64 size() const { return m_size; }

    // `expected` sizes the first block when the reply declared its length.
    void append(const char* data, qsizetype bytes, qint64 expected, qint64 cap) {
        while (bytes > 0) {
            if (m_blocks.isEmpty() || m_blocks.last().size() == m_blocks.last().capacity()) {
                qint64 room = m_blocks.isEmpty() ? (expected > 0 ? expected : firstBlock)
                                                 : std::min<qint64>(2 * m_blocks.last().capacity(), largestBlock);
                room = std::clamp<qint64>(room, bytes, std::max<qint64>(cap - m_size, bytes));
                m_blocks.append(QByteArray());
                m_blocks.last().reserve(qsizetype(room));
            }
            QByteArray& block = m_blocks.last();
            const qsizetype taken = std::min(bytes, block.capacity() - block.size());
            block.append(data, taken);
            data += taken;
            bytes -= taken;
            m_size += taken;
        }
    }

    QByteArray take() {
        QByteArray out;
        if (m_blocks.size() == 1) {
            out = std::move(m_blocks.first());
        } else if (!m_blocks.isEmpty()) {
            out.reserve(qsizetype(m_size));
            for (const QByteArray& block : std::as_const(m_blocks))
                out.append(block);
        }
        clear();
        return out;
    }

    void clear() {
        m_blocks.clear();
        m_size = 0;
    }

private:
    static constexpr qint64 firstBlock = 16 * 1024;
    static constexpr qint64 largestBlock = 1024 * 1024;
    QList<QByteArray> m_blocks;
    qint64 m_size = 0;
};

// One exchange. The caller's thread fills the request and waits; the transfer thread owns the
// rest until it hands the exchange back by resuming the caller on its own thread.
struct Transfer {
    HttpRequest request;
    std::coroutine_handle<> caller;
    QObject* callerContext = nullptr; // lives on the caller's thread while it waits

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    QByteArray url;
    BodyBlocks body;
    QList<QPair<QByteArray, QByteArray>> headers;
    CURLcode result = CURLE_OK;
    long status = 0;
    bool tooLarge = false;
    bool timedOut = false;
    bool insecureRedirect = false;
    bool refusedConnection = false;
    bool wasSecure = false;
    // Both limits count from when the request goes out: a transfer may first wait its turn for
    // one of a host's connections for longer than either.
    bool sent = false;
    FetchClock::time_point lastActivity;
    FetchClock::time_point deadline = FetchClock::time_point::max();
    curl_off_t uploaded = 0;

    // Frees curl's part of the transfer; on the transfer thread, before the caller has it back.
    void release() {
        if (easy)
            curl_easy_cleanup(easy);
        easy = nullptr;
        curl_slist_free_all(headerList);
        headerList = nullptr;
    }
    ~Transfer() { release(); }
};

size_t receiveBody(char* data, size_t size, size_t count, void* userData) {
    auto* t = static_cast<Transfer*>(userData);
    const size_t bytes = size * count;
    t->lastActivity = FetchClock::now();
    if (t->body.size() + qint64(bytes) > t->request.maxBytes) {
        t->tooLarge = true;
        t->body.clear();
        return 0; // ends the transfer
    }
    curl_off_t declared = -1;
    if (t->body.size() == 0)
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    t->body.append(data, qsizetype(bytes), declared, t->request.maxBytes);
    return bytes;
}

size_t receiveHeader(char* data, size_t size, size_t count, void* userData) {
    auto* t = static_cast<Transfer*>(userData);
    const size_t bytes = size * count;
    t->lastActivity = FetchClock::now();
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    // Each reply of a redirect, and an interim one, starts over: the last one's headers count.
    if (line.startsWith("HTTP/")) {
        t->headers.clear();
        return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        t->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return bytes;
}

int progress(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(userData);
    if (uploaded != t->uploaded) {
        t->uploaded = uploaded;
        t->lastActivity = FetchClock::now();
    }
    return 0;
}

// Before each request goes out, the first and every redirected one, on the connection that will
// carry it: once on https, never back; and only where the request's check lets it.
int beforeRequest(void* userData, char* peerAddress, char* localAddress, int peerPort, int localPort) {
    auto* t = static_cast<Transfer*>(userData);
    if (t->request.connectionCheck &&
        !t->request.connectionCheck({peerAddress, quint16(peerPort), localAddress, quint16(localPort)})) {
        t->refusedConnection = true;
        return CURL_PREREQFUNC_ABORT;
    }
    const FetchClock::time_point now = FetchClock::now();
    if (now >= t->request.endBy) {
        t->timedOut = true;
        return CURL_PREREQFUNC_ABORT;
    }
    t->lastActivity = now;
    const bool first = !t->sent;
    if (first && t->request.deadline.count() > 0)
        t->deadline = now + t->request.deadline;
    t->sent = true;
    char* current = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &current);
    const bool secure = current && qstrnicmp(current, "https:", 6) == 0;
    if (t->wasSecure && !secure) {
        t->insecureRedirect = true;
        return CURL_PREREQFUNC_ABORT;
    }
    t->wasSecure = t->wasSecure || secure;
    // Posted ahead of the hand-back, so the caller hears of it first.
    if (first && t->request.onSent)
        QMetaObject::invokeMethod(
            t->callerContext, [told = t->request.onSent, now] { told(now); }, Qt::QueuedConnection);
    return CURL_PREREQFUNC_OK;
}

// Sockets that a process the program starts (the daemon, a file viewer) never holds: a kept
// connection would stay open for as long as that process runs.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

QByteArray headerLine(const QByteArray& name, const QByteArray& value) {
    // "Name;" is how curl sends a header with an empty value ("Name:" would remove it).
    return value.isEmpty() ? name + ';' : name + ": " + value;
}

// Sets up the easy handle of a transfer; false when curl refuses an option.
bool prepare(Transfer& t) {
    t.easy = curl_easy_init();
    if (!t.easy)
        return false;
    CURL* e = t.easy;
    const HttpRequest& r = t.request;
    t.url = r.url.toEncoded();
    bool ok = curl_easy_setopt(e, CURLOPT_URL, t.url.constData()) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, long(maxRedirectHops));
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &beforeRequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // The program has never gone through a proxy; the environment's proxy variables stay unread.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, applicationUserAgent().constData());

    // The cap: a declared length over it ends the exchange before the body, and the body
    // callback counts the rest as it comes, chunked or not.
    if (r.maxBytes > 0)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r.maxBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &receiveBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &receiveHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    // The transfer thread watches both limits to the millisecond once the request is out; until
    // then curl's connect time-out bounds the connection (counted from when the transfer leaves
    // the queue for a connection). Not curl's overall time-out: it counts the wait in that queue
    // too. Not curl's low-speed limit: it judges an average speed in whole seconds, and would end
    // a reply that trickles in a byte now and then, which only the deadline may end.
    if (r.timeout.count() > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(r.timeout.count()));

    const QByteArray method = r.method.toUpper();
    if (method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.constData());
    }

    // No wait for "100 Continue" before a body.
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    for (const auto& [name, value] : r.headers)
        t.headerList = curl_slist_append(t.headerList, headerLine(name, value).constData());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    return ok;
}

// What Qt reported for an HTTP status, so that readers of `error` see the same as before.
QNetworkReply::NetworkError statusError(long status) {
    if (status < 400)
        return QNetworkReply::NoError;
    switch (status) {
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: return status < 500 ? QNetworkReply::UnknownContentError : QNetworkReply::UnknownServerError;
    }
}

QNetworkReply::NetworkError fetchTransportError(const Transfer& t) {
    if (t.tooLarge || t.timedOut)
        return QNetworkReply::OperationCanceledError;
    if (t.insecureRedirect)
        return QNetworkReply::InsecureRedirectError;
    if (t.refusedConnection)
        return QNetworkReply::OperationCanceledError;
    switch (t.result) {
    case CURLE_OK: return statusError(t.status);
    case CURLE_COULDNT_CONNECT: return QNetworkReply::ConnectionRefusedError;
    case CURLE_COULDNT_RESOLVE_HOST: return QNetworkReply::HostNotFoundError;
    case CURLE_COULDNT_RESOLVE_PROXY: return QNetworkReply::ProxyNotFoundError;
    case CURLE_OPERATION_TIMEDOUT: return QNetworkReply::TimeoutError;
    case CURLE_UNSUPPORTED_PROTOCOL: return QNetworkReply::ProtocolUnknownError;
    case CURLE_URL_MALFORMAT: return QNetworkReply::ProtocolUnknownError;
    case CURLE_TOO_MANY_REDIRECTS: return QNetworkReply::TooManyRedirectsError;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return QNetworkReply::SslHandshakeFailedError;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return QNetworkReply::RemoteHostClosedError;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return QNetworkReply::ProtocolFailure;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

// The one thread on which every exchange runs, on one curl multi handle. Callers hand it
// transfers and are resumed on their own threads when a transfer ends.
class TransferThread {
public:
    TransferThread() {
        static std::once_flag initialised;
        std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(connectionsPerHost));
        m_thread = std::thread([this] { run(); });
    }

    // Ends the thread; transfers under way are dropped, their callers never resumed (their
    // threads' event loops are gone by now).
    ~TransferThread() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi);
        m_thread.join();
        for (auto& [easy, transfer] : m_running)
            curl_multi_remove_handle(m_multi, easy);
        m_running.clear();
        m_incoming.clear();
        curl_multi_cleanup(m_multi);
    }

    void submit(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(m_mutex);
            m_incoming.push_back(std::move(transfer));
        }
        curl_multi_wakeup(m_multi);
    }

private:
    void run() {
        for (;;) {
            std::vector<std::shared_ptr<Transfer>> incoming;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                incoming.swap(m_incoming);
            }
            for (auto& t : incoming)
                start(std::move(t));

            int running = 0;
            curl_multi_perform(m_multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
                if (message->msg == CURLMSG_DONE)
                    finish(message->easy_handle, message->data.result);
            }
            const FetchClock::time_point next = enforceLimits();

            // Idle, the thread sleeps until a submit or the end wakes it.
            long wait = std::numeric_limits<int>::max();
            if (!m_running.empty()) {
                curl_multi_timeout(m_multi, &wait);
                if (wait < 0 || wait > 1000)
                    wait = 1000;
            }
            if (next != FetchClock::time_point::max()) {
                const auto untilNext =
                    std::chrono::ceil<std::chrono::milliseconds>(next - FetchClock::now()).count();
                wait = std::clamp<long>(long(untilNext), 0, wait);
            }
            curl_multi_poll(m_multi, nullptr, 0, int(wait), nullptr);
        }
    }

    void start(std::shared_ptr<Transfer> t) {
        if (t->request.endBy <= FetchClock::now()) {
            t->timedOut = true;
            t->result = CURLE_OPERATION_TIMEDOUT;
            hand(*t);
            return;
        }
        if (!prepare(*t)) {
            t->result = CURLE_URL_MALFORMAT;
            hand(*t);
            return;
        }
        CURL* easy = t->easy;
        m_running.emplace(easy, std::move(t));
        curl_multi_add_handle(m_multi, easy);
    }

    // Ends the transfers that went quiet for their time-out or ran past their deadline; gives
    // the next moment at which one of the others would.
    FetchClock::time_point enforceLimits() {
        const FetchClock::time_point now = FetchClock::now();
        FetchClock::time_point next = FetchClock::time_point::max();
        std::vector<CURL*> expired;
        for (const auto& [easy, t] : m_running) {
            // Still waiting for a connection, only the end set by the caller counts.
            FetchClock::time_point limit = t->request.endBy;
            if (t->sent) {
                limit = std::min(limit, t->deadline);
                if (t->request.timeout.count() > 0)
                    limit = std::min(limit, t->lastActivity + t->request.timeout);
            }
            if (limit <= now)
                expired.push_back(easy);
            else
                next = std::min(next, limit);
        }
        for (CURL* easy : expired) {
            m_running.at(easy)->timedOut = true;
            finish(easy, CURLE_OPERATION_TIMEDOUT);
        }
        return next;
    }

    void finish(CURL* easy, CURLcode result) {
        const auto found = m_running.find(easy);
        if (found == m_running.end())
            return;
        std::shared_ptr<Transfer> t = std::move(found->second);
        m_running.erase(found);
        curl_multi_remove_handle(m_multi, easy);
        t->result = result;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t->status);
        if (result == CURLE_FILESIZE_EXCEEDED)
            t->tooLarge = true;
        if (result == CURLE_OPERATION_TIMEDOUT && !t->tooLarge)
            t->timedOut = true;
        if (t->tooLarge || t->timedOut)
            t->body.clear();
        t->release();
        hand(*t);
    }

    // Resumes the caller on its own thread; the transfer is the caller's again from here.
    static void hand(Transfer& t) {
        const std::coroutine_handle<> caller = t.caller;
        QMetaObject::invokeMethod(t.callerContext, [caller] { caller.resume(); }, Qt::QueuedConnection);
    }

    CURLM* m_multi = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    bool m_stopping = false;
    std::vector<std::shared_ptr<Transfer>> m_incoming;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> m_running;
};

// The transfer thread is made on first use and ends with the application object, before Qt
// takes down what the callers' threads need; a later application object gets a new one.
std::mutex transferThreadMutex;
std::unique_ptr<TransferThread> transferThreadInstance;

void endTransferThread() {
    std::unique_ptr<TransferThread> ending;
    {
        std::lock_guard lock(transferThreadMutex);
        ending = std::move(transferThreadInstance);
    }
}

TransferThread& transferThread() {
    std::lock_guard lock(transferThreadMutex);
    if (!transferThreadInstance) {
        transferThreadInstance = std::make_unique<TransferThread>();
        if (QCoreApplication::instance())
            qAddPostRoutine(&endTransferThread);
    }
    return *transferThreadInstance;
}

struct TransferAwaiter {
    std::shared_ptr<Transfer> transfer;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) {
        transfer->caller = caller;
        transferThread().submit(transfer);
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<HttpReply> httpFetch(HttpRequest request, QNetworkAccessManager*) {
    // The caller is resumed through this object's thread, the caller's own.
    QObject context;
    auto transfer = std::make_shared<Transfer>();
    transfer->request = std::move(request);
    transfer->callerContext = &context;
    // A named awaiter: GCC 12 destroys a braced temporary in a co_await once too often.
    TransferAwaiter handOver{transfer};
    co_await handOver;

    HttpReply out;
    out.status = int(transfer->status);
    out.tooLarge = transfer->tooLarge;
    out.refusedConnection = transfer->refusedConnection;
    out.timedOut = transfer->timedOut && !transfer->tooLarge;
    out.error = fetchTransportError(*transfer);
    out.headers = std::move(transfer->headers);
    if (!out.tooLarge && !out.timedOut)
        out.body = transfer->body.take();
    co_return out;
}
