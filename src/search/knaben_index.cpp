#include "search/knaben_index.h"

#include "model/magnet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

namespace {

// The hit objects of one reply, or none when the reply is no hit list.
std::optional<QJsonArray> hitObjects(const QByteArray& reply) {
    const std::optional<QJsonValue> json = parseJsonReply(reply);
    if (!json || !json->isObject())
        return std::nullopt;
    return IndexSupport::arrayOfObjects(json->toObject().value(QStringLiteral("hits")));
}

// Some hits carry a date-time without an offset; the same release on other indexes shows
// that it is UTC.
std::optional<QDateTime> knabenDate(const QString& text) {
    if (std::optional<QDateTime> date = IndexSupport::internetDate(text))
        return date;
    if (text.isEmpty() || !text.back().isDigit())
        return std::nullopt;
    return IndexSupport::internetDate(text + u'Z');
}

QString knabenMergeKey(const QJsonObject& object) {
    for (const QString& key : {QStringLiteral("id"), QStringLiteral("hash"), QStringLiteral("title")})
        if (const auto value = IndexSupport::text(object, key))
            return *value;
    return QString();
}

// The hits of the replies, one per variant in order: the spaced spelling's hits come first.
QList<RawHit> readReplies(const QList<QByteArray>& replies, qsizetype limit) {
    QSet<QString> seen;
    QList<QJsonObject> kept;
    for (const QByteArray& reply : replies) {
        const std::optional<QJsonArray> hits = hitObjects(reply);
        if (!hits)
            continue;
        for (const QJsonValue& value : *hits) {
            const QJsonObject object = value.toObject();
            const QString key = knabenMergeKey(object);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            kept.append(object);
        }
    }
    QList<RawHit> out;
    for (const QJsonObject& object : kept) {
        if (out.size() >= limit)
            break;
        if (std::optional<RawHit> h = KnabenIndex::hit(object))
            out.append(std::move(*h));
    }
    return out;
}

QFuture<QList<RawHit>> readKnabenInBackground(QList<QByteArray> replies, qsizetype limit) {
    return IndexSupport::readInBackground([replies = std::move(replies), limit] { return readReplies(replies, limit); });
}

QCoro::Task<IndexAnswer> askKnaben(QUrl apiURL, IndexTransport transport, TorrentQuery query) {
    const QStringList variants = KnabenIndex::queryVariants(query.text);
    if (variants.isEmpty())
        co_return IndexAnswer::notAsked();
    QList<QByteArray> replies;
    // One variant after another; the replies are read together, off the main thread.
    for (const QString& variant : variants) {
        std::optional<QByteArray> reply = co_await IndexSupport::postJson(
            apiURL, QJsonDocument(KnabenIndex::requestBody(query, variant)).toJson(QJsonDocument::Compact), transport,
            query.priority);
        if (reply)
            replies.append(std::move(*reply));
    }
    if (replies.isEmpty())
        co_return IndexAnswer::unreachable();
    QList<RawHit> hits = co_await readKnabenInBackground(std::move(replies), IndexSupport::hitLimit(query));
    co_return IndexAnswer::answered(std::move(hits));
}

} // namespace

QUrl KnabenIndex::defaultApiURL() {
    return QUrl(QStringLiteral("https://api.knaben.org/v1"));
}

KnabenIndex::KnabenIndex(QUrl apiURL, IndexTransport transport) : m_apiURL(std::move(apiURL)), m_transport(transport) {}

QString KnabenIndex::name() const {
    return QStringLiteral("Knaben");
}

QCoro::Task<QList<RawHit>> KnabenIndex::search(TorrentQuery query) {
    return hitsOf(ask(std::move(query)));
}

QCoro::Task<IndexAnswer> KnabenIndex::ask(TorrentQuery query) {
    // The coroutine keeps its own copies, so the client may go away while a search runs.
    return askKnaben(m_apiURL, m_transport, std::move(query));
}

QString KnabenIndex::normalized(const QString& text) {
    // Unicode white space too: titles arrive with no-break spaces now and then.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    return out.replace(whiteSpace, QStringLiteral(" ")).trimmed();
}

QStringList KnabenIndex::queryVariants(const QString& text) {
    static const QRegularExpression apostrophes(QStringLiteral("['\\x{2019}\\x{2018}`]"));
    const QStringList pieces = text.split(apostrophes);
    const QString spaced = normalized(pieces.join(u' '));
    const QString joined = normalized(pieces.join(QString()));
    QStringList variants;
    if (!spaced.isEmpty())
        variants.append(spaced);
    if (joined != spaced && !joined.isEmpty())
        variants.append(joined);
    return variants;
}

QJsonObject KnabenIndex::requestBody(const TorrentQuery& query, const QString& variant) {
    QJsonObject body;
    body.insert(QStringLiteral("search_type"), QStringLiteral("100%"));
    body.insert(QStringLiteral("search_field"), QStringLiteral("title"));
    body.insert(QStringLiteral("query"), variant);
    body.insert(QStringLiteral("order_by"),
                query.order == TorrentQuery::Order::date ? QStringLiteral("date") : QStringLiteral("seeders"));
    body.insert(QStringLiteral("order_direction"), QStringLiteral("desc"));
    body.insert(QStringLiteral("size"), query.size);
    body.insert(QStringLiteral("hide_unsafe"), true);
    body.insert(QStringLiteral("hide_xxx"), true);
    return body;
}

std::optional<RawHit> KnabenIndex::hit(const QJsonObject& object) {
    std::optional<RawHit> found =
        IndexSupport::hitWithSafeLink(object, QStringLiteral("title"), QStringLiteral("magnetUrl"));
    if (!found)
        return std::nullopt;
    // Only the hash, the name and public trackers of a link an index sent are kept.
    RawHit& h = *found;
    h.seeders = IndexSupport::wholeNumberOrZero(object.value(QStringLiteral("seeders")));
    h.leechers = IndexSupport::wholeNumberOrZero(object.value(QStringLiteral("peers")));
    h.sizeBytes = IndexSupport::numberOrZero(object.value(QStringLiteral("bytes")));
    if (const auto date = IndexSupport::text(object, QStringLiteral("date")))
        h.date = knabenDate(*date);
    // Knaben names the site it found the torrent on; the credit goes to the index we asked.
    h.source = QStringLiteral("Knaben");
    h.sourceID = IndexSupport::text(object, QStringLiteral("id"));
    return found;
}
