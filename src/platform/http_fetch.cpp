#include "platform/http_fetch.h"

#include "build_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadStorage>
#include <QTimer>

#include <QCoroNetworkReply>

#include <algorithm>
#include <memory>

bool HttpReply::transportOK() const {
    if (status == 0 || timedOut || tooLarge)
        return false;
    // Qt reports HTTP error statuses as errors too; those are still complete replies.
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

QNetworkAccessManager* threadNetworkManager() {
    static QThreadStorage<QNetworkAccessManager*> managers;
    if (!managers.hasLocalData()) {
        auto* manager = new QNetworkAccessManager;
        manager->setAutoDeleteReplies(false);
        managers.setLocalData(manager);
    }
    return managers.localData();
}

namespace {

// How much of a reply Qt's network thread may hold before the body is taken from it, so that the
// cap is checked as the body arrives. Qt 6.4 still decodes a chunked body for as long as its
// socket has data before handing any over: a server faster than that thread is not bounded.
constexpr qint64 readBufferBytes = 256 * 1024;

// What the signal handlers of one exchange gather while the coroutine waits.
struct Exchange {
    QByteArray body;
    bool tooLarge = false;

    // Takes what the reply holds; refuses the reply once the body passes the cap.
    void gather(QNetworkReply* reply, qint64 cap) {
        if (tooLarge)
            return;
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        if (body.size() + available > cap) {
            refuse(reply);
            return;
        }
        // Read straight into the body, whose room the declared length may have made already.
        const qsizetype at = body.size();
        body.resize(at + available);
        const qint64 got = reply->read(body.data() + at, available);
        body.resize(at + std::max<qint64>(got, 0));
    }

    void refuse(QNetworkReply* reply) {
        tooLarge = true;
        body = QByteArray();
        reply->abort();
    }
};

} // namespace

QCoro::Task<HttpReply> httpFetch(HttpRequest request, QNetworkAccessManager* manager) {
    if (!manager)
        manager = threadNetworkManager();

    QNetworkRequest req(request.url);
    req.setTransferTimeout(int(request.timeout.count()));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply> reply(manager->sendCustomRequest(req, request.method, request.body));
    QNetworkReply* raw = reply.get();
    raw->setReadBufferSize(readBufferBytes);
    auto exchange = std::make_shared<Exchange>();
    const qint64 cap = request.maxBytes;
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, cap, exchange] {
        // A declared length over the cap is refused before any of the body is read.
        bool known = false;
        const qint64 declared = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > cap && !exchange->tooLarge)
            exchange->refuse(raw);
        // A large body would otherwise grow its buffer many times over.
        if (known && declared <= cap && declared > exchange->body.size() && !exchange->tooLarge)
            exchange->body.reserve(declared);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, cap, exchange] { exchange->gather(raw, cap); });

    auto pastDeadline = std::make_shared<bool>(false);
    QTimer deadline;
    if (request.deadline.count() > 0) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, raw, [raw, pastDeadline] {
            if (raw->isFinished())
                return;
            *pastDeadline = true;
            raw->abort();
        });
        deadline.start(request.deadline);
    }

    co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));
    deadline.stop();

    HttpReply out;
    out.error = raw->error();
    out.tooLarge = exchange->tooLarge;
    out.timedOut = (raw->error() == QNetworkReply::OperationCanceledError || *pastDeadline) && !out.tooLarge;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.status = status.isValid() ? status.toInt() : 0;
    if (!out.tooLarge && !out.timedOut) {
        exchange->gather(raw, cap);
        out.tooLarge = exchange->tooLarge;
        if (!out.tooLarge)
            out.body = std::move(exchange->body);
    }
    out.headers = raw->rawHeaderPairs();
    co_return out;
}
