/*
 * Searches a film site's JSON API and gives one hit per torrent of each film. ask() turns down
 * anything but a film query, fetches the reply and has it parsed through
 * IndexSupport::readInBackground(); readYtsReply() unwraps the document down to its films, hits()
 * settles each film's title and IMDb id, and hit() builds a hit from one torrent. search() is
 * ask() with the reach dropped. A reply that does not read as expected counts as answered, with no
 * hits.
 */
#include "search/yts_index.h"

#include <algorithm>

namespace {

const QString ytsSourceName = QStringLiteral("YTS");

std::optional<QUrl> ytsRequestURL(const QString& host, const TorrentQuery& query) {
    const std::optional<QUrl> address = IndexSupport::parseAddress(host + QStringLiteral("/api/v2/list_movies.json"));
    if (!address)
        return std::nullopt;
    // An IMDb id, when the caller has one, finds the film better than its title.
    const QString term = query.imdbID ? *query.imdbID : query.text;
    // The limit sent here counts films and stops at 50, so the default size of 100 goes out as 50.
    // A film can carry several torrents, so the number of hits is bounded separately in
    // readYtsReply().
    return IndexSupport::withQuery(
        *address, {{QStringLiteral("query_term"), term},
                   {QStringLiteral("limit"), QString::number(std::min(query.size, 50))},
                   {QStringLiteral("sort_by"), query.order == TorrentQuery::Order::date ? QStringLiteral("date_added")
                                                                                       : QStringLiteral("seeds")}});
}

QList<RawHit> readYtsReply(const QByteArray& body, const TorrentQuery& query) {
    // The service now and then prints a PHP notice before its document.
    const qsizetype start = body.startsWith('{') ? 0 : body.indexOf('{');
    // A notice of 40 bytes gives a start of 40, and parsing begins at the brace. With no brace at
    // all start is -1; the body is then parsed unchanged and the object test below turns it down.
    const std::optional<QJsonValue> json = parseJsonReply(start > 0 ? body.mid(start) : body);
    if (!json || !json->isObject())
        return {};
    const QJsonObject top = json->toObject();
    // An optional without a value is unequal to any string, so a reply whose status does not read
    // is refused along with one that reports an error.
    if (IndexSupport::text(top, QStringLiteral("status")) != QStringLiteral("ok"))
        return {};
    const QJsonValue data = top.value(QStringLiteral("data"));
    if (!data.isObject())
        return {};
    const std::optional<QJsonArray> movies = IndexSupport::arrayOfObjects(data.toObject().value(QStringLiteral("movies")));
    if (!movies)
        return {};
    const qsizetype limit = IndexSupport::hitLimit(query);
    QList<RawHit> out;
    for (const QJsonValue& movie : *movies) {
        // The limit is tested between films, so the last film may carry the list past it. With a
        // limit of 100, 98 hits so far and a film of 4 torrents, the list grows to 102 and the
        // mid() below cuts it to 100.
        if (out.size() >= limit)
            break;
        out.append(YtsIndex::hits(movie.toObject(), query));
    }
    return out.mid(0, limit);
}

QFuture<QList<RawHit>> readYtsInBackground(QByteArray body, TorrentQuery query) {
    return IndexSupport::readInBackground(
        [body = std::move(body), query = std::move(query)] { return readYtsReply(body, query); });
}

QCoro::Task<IndexAnswer> askYts(QString host, IndexTransport transport, TorrentQuery query) {
    // Tested before the URL is built, so a series query costs no request and is not mistaken for a
    // site that failed to answer.
    if (query.kind != TorrentQuery::Kind::movie)
        co_return IndexAnswer::notAsked();
    const std::optional<QUrl> url = ytsRequestURL(host, query);
    if (!url)
        co_return IndexAnswer::notAsked();
    std::optional<QByteArray> body = co_await IndexSupport::get(*url, transport, query.priority);
    if (!body)
        co_return IndexAnswer::unreachable();
    QList<RawHit> hits = co_await readYtsInBackground(std::move(*body), query);
    co_return IndexAnswer::answered(std::move(hits));
}

} // namespace

QString YtsIndex::defaultHost() {
    return QStringLiteral("https://yts.mx");
}

YtsIndex::YtsIndex(QString host, IndexTransport transport) : m_host(std::move(host)), m_transport(transport) {}

QString YtsIndex::name() const {
    return ytsSourceName;
}

QCoro::Task<QList<RawHit>> YtsIndex::search(TorrentQuery query) {
    return hitsOf(ask(std::move(query)));
}

QCoro::Task<IndexAnswer> YtsIndex::ask(TorrentQuery query) {
    return askYts(m_host, m_transport, std::move(query));
}

QList<RawHit> YtsIndex::hits(const QJsonObject& movie, const TorrentQuery& query) {
    const std::optional<QJsonArray> torrents = IndexSupport::arrayOfObjects(movie.value(QStringLiteral("torrents")));
    if (!torrents)
        return {};
    // The searched text is the last resort: title_long is preferred, then title.
    QString title = query.text;
    if (const auto longTitle = IndexSupport::text(movie, QStringLiteral("title_long")))
        title = *longTitle;
    else if (const auto shortTitle = IndexSupport::text(movie, QStringLiteral("title")))
        title = *shortTitle;
    std::optional<QString> imdbID;
    // A bare number gets the prefix, so 1234567 becomes tt1234567, while a code that has it is
    // kept. An empty code counts as none, or it would turn into a lone "tt".
    if (const auto code = IndexSupport::text(movie, QStringLiteral("imdb_code")); code && !code->isEmpty())
        imdbID = code->startsWith(QLatin1String("tt")) ? *code : QStringLiteral("tt") + *code;

    QList<RawHit> out;
    for (const QJsonValue& torrent : *torrents)
        if (std::optional<RawHit> h = hit(torrent.toObject(), title, imdbID))
            out.append(std::move(*h));
    return out;
}

// Gives nothing for a torrent that has no hash or whose hash yields no magnet link; hits() then
// skips that torrent and keeps the film's others.
std::optional<RawHit> YtsIndex::hit(const QJsonObject& torrent, const QString& title,
                                    const std::optional<QString>& imdbID) {
    const std::optional<QString> hash = IndexSupport::text(torrent, QStringLiteral("hash"));
    if (!hash)
        return std::nullopt;
    const QString quality = IndexSupport::text(torrent, QStringLiteral("quality")).value_or(QString());
    const QString type = IndexSupport::text(torrent, QStringLiteral("type")).value_or(QString());
    // The torrent entry has no release name of its own here, so one is put together: the title
    // "Heat (1995)" with quality 1080p and type web becomes "Heat (1995) [1080p] [WEB] [YTS]". An
    // empty quality or type leaves out its brackets.
    QString releaseName = title;
    if (!quality.isEmpty())
        releaseName += QStringLiteral(" [") + quality + u']';
    if (!type.isEmpty())
        releaseName += QStringLiteral(" [") + type.toUpper() + u']';
    releaseName += QStringLiteral(" [YTS]");
    const std::optional<QUrl> magnet = IndexSupport::builtMagnet(*hash, releaseName);
    if (!magnet)
        return std::nullopt;

    RawHit h;
    h.title = releaseName;
    h.magnetURL = *magnet;
    h.date = IndexSupport::unixDate(torrent.value(QStringLiteral("date_uploaded_unix")));
    h.seeders = IndexSupport::numberOrZero(torrent.value(QStringLiteral("seeds")));
    h.leechers = IndexSupport::numberOrZero(torrent.value(QStringLiteral("peers")));
    h.sizeBytes = IndexSupport::numberOrZero(torrent.value(QStringLiteral("size_bytes")));
    h.source = ytsSourceName;
    h.sourceID = *hash;
    h.imdbID = imdbID;
    return h;
}
