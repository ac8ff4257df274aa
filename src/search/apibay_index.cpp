/*
 * Turns one query into a request per category, reads each JSON reply into hits on a background
 * pool and merges them into one answer no longer than the query's hit limit. ask() hands copies of
 * the base address and transport to the coroutine askApibay, which starts searchCategory for both
 * categories before it awaits either. Each body goes through readApibayReply, which runs
 * ApibayIndex::hit over the records and pairs each hit with its merge key, so the loop in
 * askApibay only compares strings. The base and the transport are the only state of an index, and
 * nothing here writes them after construction.
 */
#include "search/apibay_index.h"

#include "platform/completion_order.h"
#include "model/magnet.h"

#include <QSet>

namespace {

const QString apibaySourceName = QStringLiteral("The Pirate Bay");

// Gives none when the base does not parse as an address; searchCategory then reports the category
// as not asked, not as unreachable.
std::optional<QUrl> categoryURL(const QString& base, const QString& text, const QString& category) {
    const std::optional<QUrl> address = IndexSupport::parseAddress(base);
    if (!address)
        return std::nullopt;
    return IndexSupport::withQuery(*address, {{QStringLiteral("q"), text}, {QStringLiteral("cat"), category}});
}

// The info hash comes first, so a torrent listed in both categories gets one key even under two
// titles or ids. Without a hash, the id 123 gives "The Pirate Bay#123"; the title alone is the
// last resort.
QString apibayMergeKey(const RawHit& hit) {
    if (const std::optional<QString> hash = infoHash(hit.magnetURL))
        return *hash;
    if (hit.sourceID)
        return hit.source + u'#' + *hit.sourceID;
    return hit.title;
}

// A hit with the key the categories' hits are merged by, worked out where the reply is read.
struct KeyedHit {
    QString key;
    RawHit hit;
};

// A body that cannot be read gives an empty list and no error. searchCategory still counts the
// category as answered then, because a reply did arrive.
QList<KeyedHit> readApibayReply(const QByteArray& body, qsizetype limit) {
    const std::optional<QJsonValue> json = parseJsonReply(body);
    if (!json)
        return {};
    const std::optional<QJsonArray> records = IndexSupport::arrayOfObjects(*json);
    if (!records)
        return {};
    QList<KeyedHit> out;
    for (RawHit& h : IndexSupport::hitsUpTo(*records, limit, ApibayIndex::hit)) {
        // Worked out before the next line moves h away, since a moved-from hit may no longer have
        // the link and id the key is made of.
        QString key = apibayMergeKey(h);
        out.append(KeyedHit{std::move(key), std::move(h)});
    }
    return out;
}

// The closure owns the body, so the bytes last as long as the work on the other thread, whatever
// becomes of the caller.
QFuture<QList<KeyedHit>> readApibayInBackground(QByteArray body, qsizetype limit) {
    return IndexSupport::readInBackground(
        [body = std::move(body), limit] { return readApibayReply(body, limit); });
}

// One category's hits; none when it was not asked or did not answer.
struct CategoryAnswer {
    QList<KeyedHit> hits;
    // Starts as answered, so searchCategory sets it only for its two failures.
    IndexAnswer::Reach reach = IndexAnswer::Reach::answered;
};

// Takes its arguments by value: the coroutine outlives the loop turn in askApibay that started it,
// and a reference to that loop's category would dangle after the first suspension.
QCoro::Task<CategoryAnswer> searchCategory(QString base, IndexTransport transport, QString text,
                                           QString category, qsizetype limit, TorrentQuery::Priority priority) {
    CategoryAnswer answer;
    const std::optional<QUrl> url = categoryURL(base, text, category);
    if (!url) {
        answer.reach = IndexAnswer::Reach::notAsked;
        co_return answer;
    }
    std::optional<QByteArray> body = co_await IndexSupport::get(*url, transport, priority);
    if (!body) {
        answer.reach = IndexAnswer::Reach::unreachable;
        co_return answer;
    }
    answer.hits = co_await readApibayInBackground(std::move(*body), limit);
    co_return answer;
}

QCoro::Task<IndexAnswer> askApibay(QString base, IndexTransport transport, TorrentQuery query) {
    const qsizetype limit = IndexSupport::hitLimit(query);
    CompletionOrder<CategoryAnswer> order;
    for (const QString& category : ApibayIndex::categories(query.kind))
        order.add(searchCategory(base, transport, query.text, category, limit, query.priority));
    // The category that answers first leads; a release listed in both keeps its first form.
    QSet<QString> seen;
    QList<RawHit> out;
    bool asked = false;
    bool answered = false;
    while (order.hasNext()) {
        const CategoryAnswer category = co_await order.next();
        // One category that answers makes the whole answer count as answered: when 201 fails and
        // 207 replies, the hits of 207 are returned. Unreachable needs one category asked and none
        // answered.
        asked = asked || category.reach != IndexAnswer::Reach::notAsked;
        answered = answered || category.reach == IndexAnswer::Reach::answered;
        for (const KeyedHit& h : category.hits) {
            // The limit spans both categories: at a limit of 100, a first category with 100
            // distinct hits leaves no room for the second. Only the inner loop ends here, so the
            // other category's reach is still counted.
            if (out.size() >= limit)
                break;
            if (seen.contains(h.key))
                continue;
            seen.insert(h.key);
            out.append(h.hit);
        }
    }
    if (answered)
        co_return IndexAnswer::answered(std::move(out));
    co_return asked ? IndexAnswer::unreachable() : IndexAnswer::notAsked();
}

} // namespace

QString ApibayIndex::defaultBase() {
    return QStringLiteral("https://apibay.org/q.php");
}

ApibayIndex::ApibayIndex(QString base, IndexTransport transport) : m_base(std::move(base)), m_transport(transport) {}

QString ApibayIndex::name() const {
    return apibaySourceName;
}

// Gives up the reach that ask() reports, so an empty list may mean no hits or no reply.
QCoro::Task<QList<RawHit>> ApibayIndex::search(TorrentQuery query) {
    return hitsOf(ask(std::move(query)));
}

QCoro::Task<IndexAnswer> ApibayIndex::ask(TorrentQuery query) {
    // The coroutine gets copies of the members, so a running request does not depend on this
    // object.
    return askApibay(m_base, m_transport, std::move(query));
}

QStringList ApibayIndex::categories(TorrentQuery::Kind kind) {
    // Any kind other than movie gets the series pair below.
    if (kind == TorrentQuery::Kind::movie)
        return {QStringLiteral("201"), QStringLiteral("207")};
    return {QStringLiteral("205"), QStringLiteral("208")};
}

std::optional<RawHit> ApibayIndex::hit(const QJsonObject& record) {
    // The endpoint answers "nothing found" with one placeholder record.
    if (IndexSupport::text(record, QStringLiteral("info_hash")) == QString(40, u'0') ||
        IndexSupport::text(record, QStringLiteral("name")) == QStringLiteral("No results returned"))
        return std::nullopt;
    std::optional<RawHit> found =
        IndexSupport::hitWithHash(record, QStringLiteral("name"), QStringLiteral("info_hash"));
    if (!found)
        return std::nullopt;
    RawHit& h = *found;
    // An empty id leaves imdbID unset, so the hit counts as one without an id.
    if (const auto imdb = IndexSupport::text(record, QStringLiteral("imdb")); imdb && !imdb->isEmpty())
        h.imdbID = *imdb;
    if (const auto added = IndexSupport::text(record, QStringLiteral("added")))
        h.date = IndexSupport::unixDateText(*added);
    // Every value arrives as text; a JSON number here counts as missing.
    h.seeders = IndexSupport::decimalTextOrZero(record.value(QStringLiteral("seeders")));
    h.leechers = IndexSupport::decimalTextOrZero(record.value(QStringLiteral("leechers")));
    h.sizeBytes = IndexSupport::decimalTextOrZero(record.value(QStringLiteral("size")));
    // Source and sourceID together form the merge key of a hit without a hash.
    h.source = apibaySourceName;
    h.sourceID = IndexSupport::text(record, QStringLiteral("id"));
    return found;
}
