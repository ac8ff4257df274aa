/*
 * Looks a series up by the digits of its IMDb id, asking one mirror after another until one sends
 * a reply that can be read. ask() hands copies of the mirrors and the transport to the coroutine
 * askEztv, which first turns away queries that are not for a series or have no usable id. Each
 * body then passes through eztvTorrentsOf, readEztvReply and EztvIndex::hit on a background pool.
 * None from that chain means the next mirror is tried, while an empty list is a real answer and
 * ends the search.
 */
#include "search/eztv_index.h"

#include "model/magnet.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QString eztvSourceName = QStringLiteral("EZTV");

// The number comes from seriesNumber and so holds digits only. One page of 100 torrents is asked
// for; further pages are not fetched.
std::optional<QUrl> eztvRequestURL(const QString& mirror, const QString& number) {
    const std::optional<QUrl> address = IndexSupport::parseAddress(mirror + QStringLiteral("/api/get-torrents"));
    if (!address)
        return std::nullopt;
    return IndexSupport::withQuery(*address, {{QStringLiteral("imdb_id"), number},
                                              {QStringLiteral("limit"), QStringLiteral("100")},
                                              {QStringLiteral("page"), QStringLiteral("1")}});
}

// Empty or only zeros.
bool isZero(const QString& imdb) {
    // An empty string skips the loop and counts as zero, as "0" and "000" do; "0123" does not.
    for (QChar c : imdb)
        if (c != u'0')
            return false;
    return true;
}

bool isCount(const QJsonValue& value) {
    // A value of another type gives the default of -1. The bound of 1e15 lies below 2^53, up to
    // which a double holds each whole number exactly. So 0 and 3 pass, while 2.5, -1 and the text
    // "3" do not.
    const double n = value.toDouble(-1);
    return value.isDouble() && n >= 0 && n <= 1e15 && n == std::floor(n);
}

// The torrent objects of a reply, or none when the attempt failed.
std::optional<QJsonArray> eztvTorrentsOf(const QByteArray& body) {
    const std::optional<QJsonValue> json = parseJsonReply(body);
    if (!json || !json->isObject())
        return std::nullopt;
    const QJsonObject top = json->toObject();
    // The service answers "none" by leaving the list out and counting nothing.
    const QJsonValue count = top.value(QStringLiteral("torrents_count"));
    // The count is needed as well: an object with neither list nor count, such as an error
    // message, must not pass for "none found".
    if (!top.contains(QStringLiteral("torrents")) && isCount(count))
        return QJsonArray();
    return IndexSupport::arrayOfObjects(top.value(QStringLiteral("torrents")));
}

// The hits of a reply, or none when the reply is not an answer and the next mirror is asked.
std::optional<QList<RawHit>> readEztvReply(const QByteArray& body, qsizetype limit) {
    const std::optional<QJsonArray> torrents = eztvTorrentsOf(body);
    if (!torrents)
        return std::nullopt;
    return IndexSupport::hitsUpTo(*torrents, limit, EztvIndex::hit);
}

QFuture<std::optional<QList<RawHit>>> readEztvInBackground(QByteArray body, qsizetype limit) {
    return IndexSupport::readInBackground(
        [body = std::move(body), limit] { return readEztvReply(body, limit); });
}

QCoro::Task<IndexAnswer> askEztv(QStringList mirrors, IndexTransport transport, TorrentQuery query) {
    // Answering notAsked, not unreachable, keeps a film search from counting this index among the
    // failed ones in FeedChecker::answers.
    if (query.kind != TorrentQuery::Kind::tv)
        co_return IndexAnswer::notAsked();
    const std::optional<QString> number = EztvIndex::seriesNumber(query.imdbID);
    if (!number)
        co_return IndexAnswer::notAsked();
    // Both flags matter only after the loop, when no mirror gave a readable reply: asked means a
    // mirror's address was valid, replied that a body came back.
    bool asked = false;
    bool replied = false;
    for (const QString& mirror : mirrors) {
        const std::optional<QUrl> url = eztvRequestURL(mirror, *number);
        if (!url)
            continue;
        asked = true;
        std::optional<QByteArray> body = co_await IndexSupport::get(*url, transport, query.priority);
        if (!body)
            continue;
        // Set before the body is read, because even an unreadable reply shows that a mirror was
        // reached.
        replied = true;
        std::optional<QList<RawHit>> hits =
            co_await readEztvInBackground(std::move(*body), IndexSupport::hitLimit(query));
        if (!hits)
            continue;
        // An answer ends the search, also an empty one.
        co_return IndexAnswer::answered(std::move(*hits));
    }
    // When the first mirror fails and the second sends a page that is not JSON, the result is an
    // answer without hits, not an unreachable index.
    if (replied)
        co_return IndexAnswer::answered(QList<RawHit>());
    co_return asked ? IndexAnswer::unreachable() : IndexAnswer::notAsked();
}

} // namespace

QStringList EztvIndex::defaultMirrors() {
    return {QStringLiteral("https://eztvx.to"), QStringLiteral("https://eztv.wf")};
}

EztvIndex::EztvIndex(QStringList mirrors, IndexTransport transport)
    : m_mirrors(std::move(mirrors)), m_transport(transport) {}

QString EztvIndex::name() const {
    return eztvSourceName;
}

QCoro::Task<QList<RawHit>> EztvIndex::search(TorrentQuery query) {
    return hitsOf(ask(std::move(query)));
}

QCoro::Task<IndexAnswer> EztvIndex::ask(TorrentQuery query) {
    // The coroutine works on copies, so a change or the end of this object does not reach a
    // running request.
    return askEztv(m_mirrors, m_transport, std::move(query));
}

std::optional<QString> EztvIndex::seriesNumber(const std::optional<QString>& imdbID) {
    // Compiled once and kept. The captured digits keep their leading zeros: "tt0012345" and
    // "0012345" both give "0012345", while "tt" alone or "nm123" gives none.
    static const QRegularExpression form(QStringLiteral("^(?:tt)?([0-9]+)$"));
    if (!imdbID)
        return std::nullopt;
    const QRegularExpressionMatch match = form.match(*imdbID);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<RawHit> EztvIndex::hit(const QJsonObject& torrent) {
    std::optional<RawHit> found =
        IndexSupport::hitWithSafeLink(torrent, QStringLiteral("title"), QStringLiteral("magnet_url"));
    if (!found)
        return std::nullopt;
    // Only the hash, the name and public trackers of a link an index sent are kept.
    RawHit& h = *found;
    // The API sends the id without its "tt", and "0" for an entry without one.
    if (const auto imdb = IndexSupport::text(torrent, QStringLiteral("imdb_id")); imdb && !isZero(*imdb))
        h.imdbID = QStringLiteral("tt") + *imdb;
    h.date = IndexSupport::unixDate(torrent.value(QStringLiteral("date_released_unix")));
    // Seeds and peers are read as numbers but the size as decimal text, so the readers are not
    // interchangeable between these lines.
    h.seeders = IndexSupport::numberOrZero(torrent.value(QStringLiteral("seeds")));
    h.leechers = IndexSupport::numberOrZero(torrent.value(QStringLiteral("peers")));
    h.sizeBytes = IndexSupport::decimalTextOrZero(torrent.value(QStringLiteral("size_bytes")));
    h.source = eztvSourceName;
    h.sourceID = IndexSupport::numberAsText(torrent.value(QStringLiteral("id")));
    return found;
}
