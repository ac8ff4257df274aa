/*
 * Sends one GET to a search service and turns its JSON records into hits. ask() is the working
 * path: it builds the URL, fetches the body and has it parsed through
 * IndexSupport::readInBackground(), while search() is the same ask() with the reach dropped. An
 * address that does not parse gives notAsked and a missing body gives unreachable. A body that
 * does not read as expected still counts as answered, with no hits.
 */
#include "search/torrents_csv_index.h"

#include <algorithm>

namespace {

const QString torrentsCsvSourceName = QStringLiteral("Torrents-CSV");

std::optional<QUrl> torrentsCsvRequestURL(const QString& base, const TorrentQuery& query) {
    const std::optional<QUrl> address = IndexSupport::parseAddress(base);
    if (!address)
        return std::nullopt;
    // The service is asked for 100 records at most: a size of 250 is sent as 100, a size of 30 as
    // 30.
    return IndexSupport::withQuery(*address, {{QStringLiteral("q"), query.text},
                                              {QStringLiteral("size"), QString::number(std::min(query.size, 100))}});
}

QList<RawHit> readTorrentsCsvReply(const QByteArray& body, qsizetype limit) {
    const std::optional<QJsonValue> json = parseJsonReply(body);
    if (!json || !json->isObject())
        return {};
    const std::optional<QJsonArray> records = IndexSupport::arrayOfObjects(json->toObject().value(QStringLiteral("torrents")));
    if (!records)
        return {};
    return IndexSupport::hitsUpTo(*records, limit, TorrentsCsvIndex::hit);
}

// The body moves into the lambda, so the reading owns its bytes and does not depend on the
// caller's buffer.
QFuture<QList<RawHit>> readTorrentsCsvInBackground(QByteArray body, qsizetype limit) {
    return IndexSupport::readInBackground(
        [body = std::move(body), limit] { return readTorrentsCsvReply(body, limit); });
}

// Everything is taken by value because the coroutine can outlive the call that started it; nothing
// here refers back to the index object while it is suspended.
QCoro::Task<IndexAnswer> askTorrentsCsv(QString base, IndexTransport transport, TorrentQuery query) {
    const std::optional<QUrl> url = torrentsCsvRequestURL(base, query);
    if (!url)
        co_return IndexAnswer::notAsked();
    std::optional<QByteArray> body = co_await IndexSupport::get(*url, transport, query.priority);
    if (!body)
        co_return IndexAnswer::unreachable();
    QList<RawHit> hits =
        co_await readTorrentsCsvInBackground(std::move(*body), IndexSupport::hitLimit(query));
    co_return IndexAnswer::answered(std::move(hits));
}

} // namespace

QString TorrentsCsvIndex::defaultBase() {
    return QStringLiteral("https://torrents-csv.com/service/search");
}

TorrentsCsvIndex::TorrentsCsvIndex(QString base, IndexTransport transport)
    : m_base(std::move(base)), m_transport(transport) {}

QString TorrentsCsvIndex::name() const {
    return torrentsCsvSourceName;
}

QCoro::Task<QList<RawHit>> TorrentsCsvIndex::search(TorrentQuery query) {
    return hitsOf(ask(std::move(query)));
}

QCoro::Task<IndexAnswer> TorrentsCsvIndex::ask(TorrentQuery query) {
    return askTorrentsCsv(m_base, m_transport, std::move(query));
}

std::optional<RawHit> TorrentsCsvIndex::hit(const QJsonObject& record) {
    std::optional<RawHit> found =
        IndexSupport::hitWithHash(record, QStringLiteral("name"), QStringLiteral("infohash"));
    if (!found)
        return std::nullopt;
    // h refers into found, so the fields set through it are part of the value returned below.
    RawHit& h = *found;
    h.date = IndexSupport::unixDate(record.value(QStringLiteral("created_unix")));
    h.seeders = IndexSupport::numberOrZero(record.value(QStringLiteral("seeders")));
    h.leechers = IndexSupport::numberOrZero(record.value(QStringLiteral("leechers")));
    h.sizeBytes = IndexSupport::numberOrZero(record.value(QStringLiteral("size_bytes")));
    h.source = torrentsCsvSourceName;
    h.sourceID = IndexSupport::numberAsText(record.value(QStringLiteral("id")));
    return found;
}
