#include "platform/http_fetch.h"

#include "build_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadStorage>

#include <QCoroNetworkReply>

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
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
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

QCoro::Task<HttpReply> httpFetch(HttpRequest request, QNetworkAccessManager* manager) {
    if (!manager)
        manager = threadNetworkManager();

    QNetworkRequest req(request.url);
    req.setTransferTimeout(int(request.timeout.count()));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply> reply(manager->sendCustomRequest(req, request.method, request.body));
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply* raw = reply.get();
    const qint64 cap = request.maxBytes;
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, cap, tooLarge](qint64 received, qint64) {
        if (received > cap && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });

    co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));

    HttpReply out;
    out.error = raw->error();
    out.tooLarge = *tooLarge;
    out.timedOut = raw->error() == QNetworkReply::OperationCanceledError && !out.tooLarge;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.status = status.isValid() ? status.toInt() : 0;
    if (!out.tooLarge && raw->isOpen()) {
        out.body = raw->readAll();
        if (out.body.size() > cap) {
            out.tooLarge = true;
            out.body.clear();
        }
    }
    out.headers = raw->rawHeaderPairs();
    co_return out;
}
