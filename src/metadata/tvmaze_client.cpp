/*
 * Asks TVmaze where its seasons start and turns that into a season layout over TMDB's numbering.
 * seasonLayout drives the two requests: the IMDb ID is looked up for TVmaze's show id, then that
 * id fetches the episode list, so they cannot run side by side. tvmazeEpisodes reduces the list to
 * sorted number pairs, and layoutFromWalk lines these up with the episode counts the caller passes
 * in. Both are static and need no network. A step that fails ends the call with no layout.
 */
#include "metadata/tvmaze_client.h"

#include "metadata/json_reading.h"
#include "platform/http_fetch.h"

#include <QJsonObject>
#include <QUrl>

#include <algorithm>

using namespace JsonReading;

namespace {

// A base without a scheme parses as relative and is refused here, so a mistyped base sends no
// request.
std::optional<QUrl> usableURL(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> lookupURL(const QString& base, const QString& imdbID) {
    auto url = usableURL(base + QStringLiteral("/lookup/shows"));
    if (!url)
        return std::nullopt;
    // The ID is percent-encoded so that a character such as "&" or "#" stays part of the value
    // instead of ending it.
    url->setQuery(QStringLiteral("imdb=") + QString::fromLatin1(QUrl::toPercentEncoding(imdbID)), QUrl::StrictMode);
    if (!url->isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> episodesURL(const QString& base, int showID) {
    return usableURL(base + QStringLiteral("/shows/%1/episodes").arg(showID));
}

// The answer's top-level JSON (object or array), asked in its turn and again while TVmaze
// answers 429 and the tries last; none for any failure.
QCoro::Task<std::optional<QJsonValue>> fetchJSON(std::shared_ptr<RequestPace> pace, QUrl url,
                                                 std::chrono::milliseconds timeout, QNetworkAccessManager* manager) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    request.deadline = 2 * timeout;
    request.maxBytes = TVmazeClient::maxAnswerBytes;
    request.headers.append(qMakePair(QByteArray("User-Agent"), applicationUserAgent()));
    // The coroutine owns its share of the pace, so the pace outlives the client if need be. The
    // manager is a bare pointer: one passed in by the caller must stay alive until the request
    // ends.
    const HttpReply reply = co_await pacedFetch(std::move(pace), std::move(request), manager);
    if (!reply.isOK())
        co_return std::nullopt;
    co_return parseJsonReply(reply.body);
}

std::optional<int> showIDOf(const QJsonValue& lookup) {
    if (!lookup.isObject())
        return std::nullopt;
    return intValue(lookup.toObject().value(QLatin1String("id")));
}

SeasonLayout tvmazeLayout(QList<SeasonLayout::Split> splits) {
    return SeasonLayout{std::move(splits), QStringLiteral("TVmaze"), std::nullopt};
}

} // namespace

QString TVmazeClient::defaultBase() {
    return QStringLiteral("https://api.tvmaze.com");
}

TVmazeClient::TVmazeClient(QString base, std::chrono::milliseconds timeout, QNetworkAccessManager* manager)
    : m_base(std::move(base)), m_timeout(timeout), m_manager(manager),
      m_pace(RequestPace::create(RequestPace::tvmazeLimits)) {}

// Entries whose season or number is missing, zero or negative are dropped. Duplicates are kept,
// and the walk then refuses the list, as the second copy does not follow the first by one.
QList<EpisodeNumber> TVmazeClient::tvmazeEpisodes(const QJsonArray& episodes) {
    QList<EpisodeNumber> pairs;
    for (const QJsonValue& value : episodes) {
        if (!value.isObject())
            continue;
        const QJsonObject episode = value.toObject();
        const auto season = intValue(episode.value(QLatin1String("season")));
        const auto number = intValue(episode.value(QLatin1String("number")));
        if (season && *season > 0 && number && *number > 0)
            pairs.append(EpisodeNumber{*season, *number});
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Example: TVmaze has 1x1, 1x2, 2x1, 2x2 and TMDB counts {1: 4}. The third step pairs 2x1 with
// TMDB's 1x3 and opens a split at 1x3 for season 2 with offset 2, so TMDB's 1x4 becomes 2x2.
std::optional<SeasonLayout> TVmazeClient::layoutFromWalk(const QList<EpisodeNumber>& tvmaze,
                                                         const QMap<int, int>& episodeCounts) {
    // Built only as far as the walk goes, so a huge count in TMDB's answer costs nothing.
    QList<EpisodeNumber> tmdb;
    // QMap iterates its keys in ascending order, so the seasons line up with the sorted TVmaze
    // list; season 0 is skipped because specials are left out there too.
    for (auto it = episodeCounts.cbegin(); it != episodeCounts.cend() && tmdb.size() < tvmaze.size(); ++it)
        if (it.key() > 0)
            for (int e = 1; e <= it.value() && tmdb.size() < tvmaze.size(); ++e)
                tmdb.append(EpisodeNumber{it.key(), e});

    QList<SeasonLayout::Split> splits;
    std::optional<EpisodeNumber> previousTVmaze;
    std::optional<EpisodeNumber> previousTMDB;
    // TVmaze episodes beyond TMDB's counts have no partner and are not compared.
    const qsizetype steps = std::min(tvmaze.size(), tmdb.size());
    for (qsizetype i = 0; i < steps; ++i) {
        const EpisodeNumber v = tvmaze.at(i);
        const EpisodeNumber t = tmdb.at(i);
        if (previousTVmaze && v.season == previousTVmaze->season) {
            // A TVmaze season may run on only inside one TMDB season, without gaps.
            if (t.season != previousTMDB->season || v.episode != previousTVmaze->episode + 1 ||
                t.episode != previousTMDB->episode + 1)
                return std::nullopt;
        } else {
            // The input is sorted, so a change of season means a new one. It has to open at
            // episode 1, because the offset below is worked out from that.
            if (v.episode != 1)
                return std::nullopt;
            splits.append(SeasonLayout::Split{t.season, t.episode, v.season, t.episode - 1});
        }
        previousTVmaze = v;
        previousTMDB = t;
    }

    // Where both sides agree the walk still makes one split per season, each with offset 0, so
    // having splits does not yet mean a different numbering.
    if (!SeasonLayout::changesNumbering(splits))
        return std::nullopt;
    return tvmazeLayout(splits);
}

QCoro::Task<std::optional<SeasonLayout>> TVmazeClient::seasonLayout(QString imdbID, QMap<int, int> episodeCounts) const {
    // Copied first: nothing of the client is touched once the requests are under way.
    const QString base = m_base;
    const std::chrono::milliseconds timeout = m_timeout;
    QNetworkAccessManager* const manager = m_manager;
    const std::shared_ptr<RequestPace> pace = m_pace;

    // Only the prefix is checked; an empty ID fails here too, before a request goes out.
    if (!imdbID.startsWith(QLatin1String("tt")))
        co_return std::nullopt;
    const auto lookup = lookupURL(base, imdbID);
    if (!lookup)
        co_return std::nullopt;
    const auto show = co_await fetchJSON(pace, *lookup, timeout, manager);
    const auto showID = show ? showIDOf(*show) : std::nullopt;
    if (!showID)
        co_return std::nullopt;

    const auto episodes = episodesURL(base, *showID);
    if (!episodes)
        co_return std::nullopt;
    const auto list = co_await fetchJSON(pace, *episodes, timeout, manager);
    // A list that strictObjectList does not accept ends the call; tvmazeEpisodes alone would just
    // skip entries that are not objects.
    if (!list || !strictObjectList(*list))
        co_return std::nullopt;
    co_return layoutFromWalk(tvmazeEpisodes(list->toArray()), episodeCounts);
}
