/*
 * Turns questions about series and films into TMDB requests and reads the JSON answers into plain
 * values. An operation gives fetch() a path, a key and parameters; fetch() builds the URL and
 * sends it through the client's own request pace, and a reader then hands the resulting object to
 * a parse function. The parse functions need no client and no network. Each Reported operation
 * also passes on why an answer is missing, where the others give an empty value.
 * episodeGroupLayouts() is the exception to the single request: it asks for a listing, then for
 * one group after another, and checks in between that the client still exists.
 */
#include "metadata/tmdb_client.h"

#include "build_config.h"
#include "metadata/json_reading.h"
#include "model/json_values.h"
#include "platform/http_fetch.h"

#include <QDate>
#include <QJsonArray>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <functional>
#include <limits>

using namespace JsonReading;

// QStringLiteral accepts only a string literal, so the macro has to expand to one and the key is
// fixed when the program is built.
QString builtInTMDBKey() {
    return QStringLiteral(GLIMMERFEN_BUILTIN_TMDB_KEY);
}

namespace {

// An empty text counts as missing, so an "imdb_id" of "" reads the same as none at all and a blank
// title is not gathered.
std::optional<QString> nonEmptyString(const QJsonValue& value) {
    auto text = stringValue(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// First four characters of a non-empty date text (all of it when shorter).
std::optional<QString> yearOf(const std::optional<QString>& date) {
    // The text is cut, not parsed: "1999-00-00" still gives "1999", though parseDate() refuses it.
    if (!date || date->isEmpty())
        return std::nullopt;
    return date->left(4);
}

// "results" when it is a list of objects and nothing else; otherwise empty.
QList<QJsonObject> resultList(const QJsonObject& answer) {
    return strictObjectList(answer.value(QLatin1String("results"))).value_or(QList<QJsonObject>());
}

using Failure = TMDBClient::Failure;
using Fetched = TMDBClient::Fetched;

// A coroutine with nothing to wait for: it lets fetch() refuse a request with the same task type a
// real one has. The failure comes by value and so lives in the coroutine's frame.
QCoro::Task<Fetched> noAnswer(Failure failure) {
    Fetched fetched;
    fetched.failure = std::move(failure);
    co_return fetched;
}

// The kind for whatever is neither a missing key, a refused key nor a 429: transport errors, other
// statuses, an invalid address, an unreadable answer. The reason is what tells them apart.
Failure unreachable(const QString& reason) {
    return Failure{Failure::Kind::unreachable, reason};
}

// What went wrong on the way, in words the user can act on; never the address, which holds the key.
QString transportReason(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("server not found");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("no answer in time");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("secure connection failed");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("no network");
    default:
        return QStringLiteral("network error");
    }
}

// The failure a reply stands for; none for an answer to read and for TMDB's "no such thing".
std::optional<Failure> failureOf(const HttpReply& reply) {
    // This and the size test come before the transport error, so that both keep their own wording
    // even if the reply carries an error as well.
    if (reply.timedOut)
        return unreachable(QStringLiteral("no answer in time"));
    if (reply.tooLarge)
        return unreachable(QStringLiteral("answer too large"));
    if (!reply.transportOK())
        return unreachable(transportReason(reply.error));
    switch (reply.status) {
    case 200:
    case 404:
        // With no failure for 404, a caller of the Reported operations can tell "TMDB does not
        // have it" from "TMDB could not be asked".
        return std::nullopt;
    case 401:
        return Failure{Failure::Kind::refusedKey, QString()};
    // pacedFetch asks again after a 429, so one that arrives here has outlasted the tries.
    case 429:
        return Failure{Failure::Kind::busy, QStringLiteral("too many requests (HTTP 429)")};
    default:
        return unreachable(QStringLiteral("HTTP ") + QString::number(reply.status));
    }
}

// Awaits an answer and reads it; a missing answer gives the empty value of T.
// (The operations build their requests outside any coroutine: GCC 12 mishandles string
// literals in braced initialisers inside coroutines.)
template <typename T>
QCoro::Task<T> readTmdbAnswer(QCoro::Task<Fetched> pending, std::function<T(const QJsonObject&)> read) {
    // The task and the reader are parameters by value, so they live in the coroutine's frame after
    // the operation that passed them has returned.
    const Fetched fetched = co_await std::move(pending);
    // T{} is an empty list or none, so the caller cannot tell a failed request from an answer with
    // nothing in it; readReported() keeps that difference.
    if (!fetched.answer)
        co_return T{};
    co_return read(*fetched.answer);
}

// readTmdbAnswer with the failure behind a missing answer.
template <typename T>
QCoro::Task<TMDBClient::Reported<T>> readReported(QCoro::Task<Fetched> pending,
                                                  std::function<T(const QJsonObject&)> read) {
    const Fetched fetched = co_await std::move(pending);
    TMDBClient::Reported<T> reported;
    // Copied whether or not there is an answer. After a 404 it is empty too, and the value is then
    // simply the default one.
    reported.failure = fetched.failure;
    if (fetched.answer)
        reported.value = read(*fetched.answer);
    co_return reported;
}

// The search results that read, the others passed over, up to a page of them: a flood of
// entries costs no more than a real answer.
template <typename Result, std::optional<Result> (*parse)(const QJsonObject&)>
QList<Result> readSearch(const QJsonObject& answer) {
    const QJsonValue entries = answer.value(QLatin1String("results"));
    QList<Result> results;
    if (!isObjectArray(entries))
        return results;
    for (const QJsonValue& entry : entries.toArray()) {
        // The cap counts results, not entries, so entries that do not parse take no place from
        // those that do. Testing it before parsing means nothing is read once the page is full.
        if (results.size() >= TMDBClient::maxSearchResults)
            break;
        if (auto result = parse(entry.toObject()))
            results.append(*result);
    }
    return results;
}

// One episode group as the listing names it; the id only when it is safe in a path.
struct ListedEpisodeGroup {
    // None when the id is missing or refused; episodeGroupLayouts() passes such a group over.
    std::optional<QString> id;
    QString name;
};

// Group ids go into a path: TMDB's are hexadecimal, so anything but ASCII letters and digits is refused.
bool isSafeGroupID(const QString& id) {
    // An empty id would leave the path without its last part, and a "/", "?" or ".." would make it
    // name something else.
    if (id.isEmpty())
        return false;
    for (QChar c : id) {
        // Compared by range because QChar's own letter and digit tests also accept those of other
        // scripts.
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')))
            return false;
    }
    return true;
}

// An entry with an unusable id stays in the list without it, so the result has one group for each
// listed object, in TMDB's order.
QList<ListedEpisodeGroup> listedEpisodeGroups(const QJsonObject& listing) {
    QList<ListedEpisodeGroup> groups;
    for (const QJsonObject& entry : resultList(listing)) {
        ListedEpisodeGroup group;
        group.id = stringValue(entry.value(QLatin1String("id")));
        if (group.id && !isSafeGroupID(*group.id))
            group.id.reset();
        group.name = stringValue(entry.value(QLatin1String("name"))).value_or(QString());
        groups.append(group);
    }
    return groups;
}

QString episodeGroupsPath(int id) {
    return QStringLiteral("/tv/%1/episode_groups").arg(id);
}

// The id is joined in as it stands, without encoding, so it must have passed isSafeGroupID()
// first.
QString episodeGroupPath(const QString& groupID) {
    return QStringLiteral("/tv/episode_group/") + groupID;
}

// The groups of one episode group's details, when "groups" is a list of objects and nothing else.
std::optional<QList<QJsonObject>> detailGroups(const QJsonObject& details) {
    return strictObjectList(details.value(QLatin1String("groups")));
}

// Separator_Space covers the Unicode spaces, the no-break space among them. A tab is a control
// character in Unicode and has to be named separately.
bool isBlankOrTab(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// "Season 4" names release season 4; otherwise the group's "order" does. Zero or less: none.
std::optional<int> releaseSeasonOf(const QJsonObject& group) {
    const QString name = stringValue(group.value(QLatin1String("name"))).value_or(QString());
    std::optional<int> season;
    if (name.toLower().startsWith(QLatin1String("season "))) {
        // "season " is 7 characters long. From "Season  4 " this leaves " 4 ", and the two loops
        // trim it to "4".
        QStringView rest = QStringView(name).mid(7);
        while (!rest.isEmpty() && isBlankOrTab(rest.front()))
            rest = rest.mid(1);
        while (!rest.isEmpty() && isBlankOrTab(rest.back()))
            rest.chop(1);
        season = intValue(JsonValues::parseDecimal(rest.toString()));
    }
    // The order counts only when the name gave no number. "Season Four" with order 4 gives 4, but
    // "Season 0" with order 3 gives none: the name did give a number, and the test below refuses
    // it.
    if (!season)
        season = intValue(group.value(QLatin1String("order")));
    if (!season || *season <= 0)
        return std::nullopt;
    return season;
}

} // namespace

QString TMDBClient::defaultBase() {
    // No slash at the end, because each path begins with one and the two are joined as text.
    return QStringLiteral("https://api.themoviedb.org/3");
}

// The pace is made here and belongs to this client, so requests are spaced against each other only
// when they go through the same client.
TMDBClient::TMDBClient(QString base, std::chrono::milliseconds timeout, QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent), m_base(std::move(base)), m_timeout(timeout), m_manager(manager),
      m_pace(RequestPace::create(RequestPace::tmdbLimits)) {}

std::optional<QUrl> TMDBClient::requestURL(const QString& path, const QString& key, const Params& params) const {
    // Strict mode makes a malformed address invalid where the default mode would try to repair it.
    // An address without a scheme can still be valid, as a relative one, hence the further tests.
    QUrl url(m_base + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    // Encoded by hand so that "+", "&" and "=" in a title reach TMDB as themselves.
    QByteArray query = "api_key=" + QUrl::toPercentEncoding(key);
    // A query of "Tom & Jerry" becomes "query=Tom%20%26%20Jerry". Left bare, the "&" would end the
    // value and start another parameter.
    for (const auto& [name, value] : params)
        query += '&' + QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    // The encoded query is pure ASCII, so Latin-1 loses nothing. Strict mode takes the percent
    // signs as the encoding they are.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

namespace {

// The answer's JSON object, fetched in TMDB's pace; the failure that kept it.
QCoro::Task<Fetched> pacedJSON(std::shared_ptr<RequestPace> pace, QUrl url, std::chrono::milliseconds timeout,
                               QNetworkAccessManager* manager, RequestPace::Urgency urgency) {
    // A free function whose arguments come by value: nothing after the wait reaches for the
    // client, so the request can end properly when the client has been deleted meanwhile.
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    // The deadline covers a try together with its redirects, so a timeout of 10 seconds gives them
    // 20 in all.
    request.deadline = 2 * timeout;
    request.maxBytes = TMDBClient::maxAnswerBytes;
    const HttpReply reply = co_await pacedFetch(std::move(pace), std::move(request), manager, urgency);
    Fetched fetched;
    // Set before the early return, so that a reply that is not OK carries its reason; a 404
    // returns with neither an answer nor a failure.
    fetched.failure = failureOf(reply);
    if (!reply.isOK())
        co_return fetched;
    const auto document = parseJsonReply(reply.body);
    // A JSON array or a bare value is refused as well, since the readers all start from an object.
    if (!document || !document->isObject()) {
        fetched.failure = unreachable(QStringLiteral("unreadable answer"));
        co_return fetched;
    }
    fetched.answer = document->toObject();
    co_return fetched;
}

} // namespace

// Not a coroutine: the members are read here, during the call, and the task that comes back holds
// its own copies and the shared pace.
QCoro::Task<TMDBClient::Fetched> TMDBClient::getJSON(QUrl url, Urgency urgency) const {
    return pacedJSON(m_pace, std::move(url), m_timeout, m_manager, urgency);
}

// Not a coroutine either, which is what allows the references: path, key and parameters are used
// up before it returns, so callers may pass temporaries. As a coroutine it could find them gone
// after its first wait.
QCoro::Task<TMDBClient::Fetched> TMDBClient::fetch(const QString& path, const QString& key,
                                                   const Params& params, Urgency urgency) {
    // A request refused here or for its address never reaches the pace and takes no place in its
    // window.
    if (key.isEmpty())
        return noAnswer(Failure{Failure::Kind::noKey, QString()});
    const auto url = requestURL(path, key, params);
    if (!url)
        return noAnswer(unreachable(QStringLiteral("invalid address")));
    return getJSON(*url, urgency);
}

std::optional<QDateTime> TMDBClient::parseDate(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    // A text in the right shape that names no real day, such as "2023-02-30", gives an invalid
    // date and so none.
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    // Midnight in UTC, so the day does not depend on the computer's time zone. Shown in local
    // time, it can fall on the day before.
    return QDateTime(day, QTime(0, 0), Qt::UTC);
}

// Search and identity

std::optional<TMDBClient::SeriesResult> TMDBClient::parseSeriesResult(const QJsonObject& entry) {
    const auto id = intValue(entry.value(QLatin1String("id")));
    const auto name = stringValue(entry.value(QLatin1String("name")));
    // Only the id and the name are required. A missing overview becomes an empty text, while a
    // missing year or poster stays none.
    if (!id || !name)
        return std::nullopt;
    SeriesResult result;
    result.id = *id;
    result.name = *name;
    result.firstAirYear = yearOf(stringValue(entry.value(QLatin1String("first_air_date"))));
    result.overview = stringValue(entry.value(QLatin1String("overview"))).value_or(QString());
    result.posterPath = stringValue(entry.value(QLatin1String("poster_path")));
    return result;
}

std::optional<TMDBClient::MovieResult> TMDBClient::parseMovieResult(const QJsonObject& entry) {
    const auto id = intValue(entry.value(QLatin1String("id")));
    const auto title = stringValue(entry.value(QLatin1String("title")));
    if (!id || !title)
        return std::nullopt;
    MovieResult result;
    result.id = *id;
    result.title = *title;
    const auto releaseDate = stringValue(entry.value(QLatin1String("release_date")));
    // Year and date are read separately: a release date of "1999" gives the year 1999 but no
    // releaseDate, as parseDate() wants a full day.
    result.year = yearOf(releaseDate);
    if (releaseDate)
        result.releaseDate = parseDate(*releaseDate);
    result.overview = stringValue(entry.value(QLatin1String("overview"))).value_or(QString());
    result.posterPath = stringValue(entry.value(QLatin1String("poster_path")));
    return result;
}

QCoro::Task<QList<TMDBClient::SeriesResult>> TMDBClient::searchTV(QString query, QString key, Urgency urgency) {
    // readSearch with its parser filled in is a plain function, so the reader captures nothing
    // that could go away during the wait.
    return readTmdbAnswer<QList<SeriesResult>>(
        fetch(QStringLiteral("/search/tv"), key, {{QStringLiteral("query"), query}}, urgency),
        readSearch<SeriesResult, parseSeriesResult>);
}

QCoro::Task<QList<TMDBClient::MovieResult>> TMDBClient::searchMovie(QString query, QString key, Urgency urgency) {
    // TMDB leaves adult titles out of a film search unless asked to include them.
    const Params params = {{QStringLiteral("query"), query}, {QStringLiteral("include_adult"), QStringLiteral("true")}};
    return readTmdbAnswer<QList<MovieResult>>(fetch(QStringLiteral("/search/movie"), key, params, urgency),
                                              readSearch<MovieResult, parseMovieResult>);
}

QCoro::Task<TMDBClient::Reported<QList<TMDBClient::SeriesResult>>> TMDBClient::searchTVReported(QString query,
                                                                                                QString key, Urgency urgency) {
    // The same request and reader as searchTV(); a change to one belongs in the other too, or the
    // two would find different series.
    return readReported<QList<SeriesResult>>(
        fetch(QStringLiteral("/search/tv"), key, {{QStringLiteral("query"), query}}, urgency),
        readSearch<SeriesResult, parseSeriesResult>);
}

QCoro::Task<TMDBClient::Reported<QList<TMDBClient::MovieResult>>>
TMDBClient::searchMovieReported(QString query, QString key, Urgency urgency) {
    const Params params = {{QStringLiteral("query"), query},
                           {QStringLiteral("include_adult"), QStringLiteral("true")}};
    return readReported<QList<MovieResult>>(fetch(QStringLiteral("/search/movie"), key, params, urgency),
                                            readSearch<MovieResult, parseMovieResult>);
}

QCoro::Task<std::optional<QString>> TMDBClient::imdbID(int id, QString key, Urgency urgency) {
    // TMDB keeps a series' IMDb id apart from its details, so it takes a request of its own. None
    // can mean no id or no answer.
    return readTmdbAnswer<std::optional<QString>>(
        fetch(QStringLiteral("/tv/%1/external_ids").arg(id), key, {}, urgency),
        [](const QJsonObject& answer) { return nonEmptyString(answer.value(QLatin1String("imdb_id"))); });
}

TMDBClient::MovieIdentity TMDBClient::parseMovieIdentity(const QJsonObject& details) {
    // TMDB marks an alternative title with a country, so these countries stand in for "in
    // English". The title and the original title are taken whatever their language.
    static const QStringList englishCountries = {QStringLiteral("US"), QStringLiteral("GB"), QStringLiteral("CA"),
                                                 QStringLiteral("AU"), QStringLiteral("IE"), QStringLiteral("NZ")};
    QStringList gathered;
    if (auto title = nonEmptyString(details.value(QLatin1String("title"))))
        gathered.append(*title);
    if (auto original = nonEmptyString(details.value(QLatin1String("original_title"))))
        gathered.append(*original);
    // Present only because movieIdentity() asks for it to be appended. Without it the identity has
    // at most the title and the original title.
    const QJsonValue alternatives = details.value(QLatin1String("alternative_titles"));
    if (alternatives.isObject()) {
        for (const QJsonObject& entry : objectList(alternatives.toObject().value(QLatin1String("titles")))) {
            const auto country = stringValue(entry.value(QLatin1String("iso_3166_1")));
            const auto title = nonEmptyString(entry.value(QLatin1String("title")));
            if (country && title && englishCountries.contains(*country))
                gathered.append(*title);
        }
    }

    MovieIdentity identity;
    QSet<QString> seen;
    for (const QString& title : gathered) {
        // Titles that differ only in case count as one, and the first spelling met is kept:
        // "Alien" followed by "ALIEN" gives just "Alien". The order stays title, original title,
        // alternatives.
        const QString folded = title.toLower();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        identity.titles.append(title);
    }
    identity.imdbID = nonEmptyString(details.value(QLatin1String("imdb_id")));
    return identity;
}

QCoro::Task<std::optional<TMDBClient::MovieIdentity>> TMDBClient::movieIdentity(int id, QString key, Urgency urgency) {
    // Appending the alternative titles brings everything in one answer, so a film costs one turn
    // in the pace instead of two.
    const Params params = {{QStringLiteral("append_to_response"), QStringLiteral("alternative_titles")}};
    return readTmdbAnswer<std::optional<MovieIdentity>>(
        fetch(QStringLiteral("/movie/%1").arg(id), key, params, urgency), parseMovieIdentity);
}

// Air information and seasons

TMDBClient::AirInfo TMDBClient::parseAirInfo(const QJsonObject& details) {
    const QJsonValue nextValue = details.value(QLatin1String("next_episode_to_air"));
    const QJsonValue lastValue = details.value(QLatin1String("last_episode_to_air"));
    // TMDB sends null here when there is no such episode, for instance when nothing is scheduled.
    const std::optional<QJsonObject> next = nextValue.isObject() ? std::optional(nextValue.toObject()) : std::nullopt;
    const std::optional<QJsonObject> last = lastValue.isObject() ? std::optional(lastValue.toObject()) : std::nullopt;

    // Needs only the season number, whereas refOf needs season and episode. A next episode without
    // a number therefore still sets currentSeason.
    auto seasonOf = [](const std::optional<QJsonObject>& episode) -> std::optional<int> {
        if (!episode)
            return std::nullopt;
        return intValue(episode->value(QLatin1String("season_number")));
    };
    auto refOf = [](const std::optional<QJsonObject>& episode) -> std::optional<EpisodeNumber> {
        if (!episode)
            return std::nullopt;
        const auto season = intValue(episode->value(QLatin1String("season_number")));
        const auto number = intValue(episode->value(QLatin1String("episode_number")));
        if (!season || !number)
            return std::nullopt;
        return EpisodeNumber{*season, *number};
    };

    AirInfo info;
    // The next episode decides, and the last one stands in when nothing is announced. With 3x01
    // next and 2x10 last, the current season is 3 while lastAiredCode is made from 2x10.
    info.currentSeason = seasonOf(next);
    if (!info.currentSeason)
        info.currentSeason = seasonOf(last);
    info.lastAiredRef = refOf(last);
    if (info.lastAiredRef)
        info.lastAiredCode = episodeCode(info.lastAiredRef->season, info.lastAiredRef->episode);
    info.currentRef = refOf(next);
    if (!info.currentRef)
        info.currentRef = info.lastAiredRef;

    for (const QJsonObject& season : objectList(details.value(QLatin1String("seasons")))) {
        const auto number = intValue(season.value(QLatin1String("season_number")));
        const auto count = intValue(season.value(QLatin1String("episode_count")));
        // Season 0 holds the specials and is left out. A count of 0 is kept, and a season listed
        // twice keeps its later count.
        if (number && *number > 0 && count)
            info.seasonEpisodeCounts.insert(*number, *count);
    }
    info.status = stringValue(details.value(QLatin1String("status")));
    info.originCountries = stringList(details.value(QLatin1String("origin_country"))).value_or(QStringList());
    return info;
}

QCoro::Task<std::optional<TMDBClient::AirInfo>> TMDBClient::airInfo(int id, QString key, Urgency urgency) {
    return readTmdbAnswer<std::optional<AirInfo>>(fetch(QStringLiteral("/tv/%1").arg(id), key, {}, urgency), parseAirInfo);
}

QCoro::Task<TMDBClient::Reported<std::optional<TMDBClient::AirInfo>>>
TMDBClient::airInfoReported(int id, QString key, Urgency urgency) {
    return readReported<std::optional<AirInfo>>(fetch(QStringLiteral("/tv/%1").arg(id), key, {}, urgency), parseAirInfo);
}

std::optional<TMDBClient::SeasonList> TMDBClient::parseSeasonList(const QJsonObject& details, int id) {
    const auto name = stringValue(details.value(QLatin1String("name")));
    if (!name)
        return std::nullopt;
    SeasonList list;
    // The id is the one asked for, not read from the answer. The name is the only thing the
    // details must have; a series without seasons gives an empty list.
    list.id = id;
    list.name = *name;
    for (const QJsonObject& season : objectList(details.value(QLatin1String("seasons")))) {
        const auto number = intValue(season.value(QLatin1String("season_number")));
        if (number && *number > 0)
            list.seasons.append(*number);
    }
    // Callers get the seasons rising whatever order TMDB lists them in; a number listed twice
    // stays twice.
    std::sort(list.seasons.begin(), list.seasons.end());
    return list;
}

QCoro::Task<std::optional<TMDBClient::SeasonList>> TMDBClient::seriesSeasons(int id, QString key, Urgency urgency) {
    // The id is captured by value because the reader runs after this function has returned.
    return readTmdbAnswer<std::optional<SeasonList>>(
        fetch(QStringLiteral("/tv/%1").arg(id), key, {}, urgency),
        [id](const QJsonObject& answer) { return parseSeasonList(answer, id); });
}

QCoro::Task<TMDBClient::Reported<std::optional<TMDBClient::SeasonList>>>
TMDBClient::seriesSeasonsReported(int id, QString key, Urgency urgency) {
    return readReported<std::optional<SeasonList>>(
        fetch(QStringLiteral("/tv/%1").arg(id), key, {}, urgency),
        [id](const QJsonObject& answer) { return parseSeasonList(answer, id); });
}

TMDBClient::AirInfo TMDBClient::AirInfo::remapped(const std::optional<SeasonLayout>& layout) const {
    // Only currentSeason and lastAiredCode change. The refs and the episode counts keep TMDB's
    // numbering, and since the new values are worked out from the refs, remapping a result again
    // with the same layout changes nothing more.
    AirInfo out = *this;
    if (!layout)
        return out;
    if (currentRef)
        out.currentSeason = layout->toRelease(currentRef->season, currentRef->episode).season;
    if (lastAiredRef) {
        const EpisodeNumber release = layout->toRelease(lastAiredRef->season, lastAiredRef->episode);
        out.lastAiredCode = episodeCode(release.season, release.episode);
    }
    return out;
}

// Season episodes

std::optional<TMDBClient::Episode> TMDBClient::parseEpisode(const QJsonObject& entry, int season) {
    const auto number = intValue(entry.value(QLatin1String("episode_number")));
    if (!number)
        return std::nullopt;
    Episode episode;
    episode.season = season; // the season asked for, whatever the entry says
    episode.number = *number;
    // A missing or unreadable date leaves the episode without one; it does not drop the episode.
    if (auto airDate = nonEmptyString(entry.value(QLatin1String("air_date"))))
        episode.airDate = parseDate(*airDate);
    const auto name = stringValue(entry.value(QLatin1String("name")));
    // The made-up name, such as "Episode 7", replaces a missing name only; an empty one stays
    // empty.
    episode.name = name ? *name : QStringLiteral("Episode %1").arg(*number);
    return episode;
}

namespace {

// The entries of a season's "episodes" that read, numbered in the season asked for.
std::function<QList<TMDBClient::Episode>(const QJsonObject&)> seasonEpisodeReader(int season) {
    // The season is captured by value, as the reader outlives this call. One entry that is not an
    // object empties the whole list, while an object without an episode number is merely passed
    // over.
    return [season](const QJsonObject& answer) {
        QList<TMDBClient::Episode> episodes;
        for (const QJsonObject& entry :
             strictObjectList(answer.value(QLatin1String("episodes"))).value_or(QList<QJsonObject>()))
            if (auto episode = TMDBClient::parseEpisode(entry, season))
                episodes.append(*episode);
        return episodes;
    };
}

QString seasonPath(int id, int season) {
    return QStringLiteral("/tv/%1/season/%2").arg(id).arg(season);
}

// Serves both as the item to ask for and as the member to look up in the answer, so the two cannot
// drift apart.
QString appendedSeasonName(int season) {
    return QStringLiteral("season/%1").arg(season);
}

// TMDB takes at most 20 appended items.
constexpr qsizetype maxAppendedSeasons = 20;

} // namespace

QMap<int, QList<TMDBClient::Episode>> TMDBClient::parseAppendedSeasons(const QJsonObject& details,
                                                                       const QList<int>& seasons) {
    QMap<int, QList<Episode>> read;
    for (const int season : seasons) {
        const QJsonValue member = details.value(appendedSeasonName(season));
        // A season that did not come, or came unreadable, is left out of the map. One that came
        // with an empty episode list is in it with an empty list, so callers can tell the two
        // apart.
        if (!member.isObject() || !strictObjectList(member.toObject().value(QLatin1String("episodes"))))
            continue;
        read.insert(season, seasonEpisodeReader(season)(member.toObject()));
    }
    return read;
}

QCoro::Task<TMDBClient::Reported<TMDBClient::AirInfoWithSeasons>>
TMDBClient::airInfoWithSeasonsReported(int id, QList<int> seasons, QString key, Urgency urgency) {
    QStringList appended;
    // Seasons of 0 or less, repeats and those past the twentieth accepted are not asked for: 0, 2,
    // 2, 5 becomes "season/2,season/5". A caller with more seasons has to fetch the rest another
    // way.
    for (const int season : std::as_const(seasons))
        if (season > 0 && !appended.contains(appendedSeasonName(season)) && appended.size() < maxAppendedSeasons)
            appended.append(appendedSeasonName(season));
    Params params;
    if (!appended.isEmpty())
        params.append({QStringLiteral("append_to_response"), appended.join(u',')});
    // The reader gets the full list, not the filtered one. A season that was not asked for has no
    // member in the answer and so is simply absent from the map.
    return readReported<AirInfoWithSeasons>(fetch(QStringLiteral("/tv/%1").arg(id), key, params, urgency),
                                            [seasons](const QJsonObject& answer) {
                                                return AirInfoWithSeasons{parseAirInfo(answer),
                                                                          parseAppendedSeasons(answer, seasons)};
                                            });
}

QCoro::Task<QList<TMDBClient::Episode>> TMDBClient::seasonEpisodes(int id, int season, QString key, Urgency urgency) {
    return readTmdbAnswer<QList<Episode>>(fetch(seasonPath(id, season), key, {}, urgency), seasonEpisodeReader(season));
}

QCoro::Task<TMDBClient::Reported<QList<TMDBClient::Episode>>>
TMDBClient::seasonEpisodesReported(int id, int season, QString key, Urgency urgency) {
    // An empty list without a failure means the season has no readable episodes or TMDB does not
    // know it; seasonEpisodes() gives the same empty list for a failed request.
    return readReported<QList<Episode>>(fetch(seasonPath(id, season), key, {}, urgency), seasonEpisodeReader(season));
}

// Episode groups

std::optional<SeasonLayout> TMDBClient::parseEpisodeGroup(const QList<QJsonObject>& groups, const QString& groupID,
                                                          const QString& name) {
    // Each usable group becomes one split: a run of a TMDB season's episodes that the release
    // counts as a season of its own. Groups without a release season, such as specials, add
    // nothing.
    QList<SeasonLayout::Split> splits;
    for (const QJsonObject& group : groups) {
        const auto releaseSeason = releaseSeasonOf(group);
        if (!releaseSeason)
            continue;

        QList<QJsonObject> episodes = strictObjectList(group.value(QLatin1String("episodes"))).value_or(QList<QJsonObject>());
        // The run is checked in the group's own order, which the array need not follow. An episode
        // without an order counts as 0, and equal ones stay as they came.
        std::stable_sort(episodes.begin(), episodes.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return intValue(a.value(QLatin1String("order"))).value_or(0) <
                   intValue(b.value(QLatin1String("order"))).value_or(0);
        });
        // Also covers "episodes" that is missing or not a pure list of objects, which was read as
        // empty above. Such a group is skipped and the others still count.
        if (episodes.isEmpty() || episodes.first().isEmpty())
            continue;
        const auto tmdbSeason = intValue(episodes.first().value(QLatin1String("season_number")));
        const auto firstEpisode = intValue(episodes.first().value(QLatin1String("episode_number")));
        // The lowest int has no offset below it.
        if (!tmdbSeason || *tmdbSeason <= 0 || !firstEpisode || *firstEpisode == std::numeric_limits<int>::min())
            continue;

        // A group that is not one unbroken run of a TMDB season cannot be expressed as splits,
        // and then the whole episode group is unusable.
        for (qsizetype i = 0; i < episodes.size(); ++i) {
            const QJsonObject& episode = episodes.at(i);
            // With a first episode of 13, the entry at index 2 must be 15 of the same season. A
            // missing number compares as different and fails too. The sum is made in 64 bits, so a
            // first episode near the top of int cannot overflow.
            if (episode.isEmpty() || intValue(episode.value(QLatin1String("season_number"))) != tmdbSeason ||
                intValue(episode.value(QLatin1String("episode_number"))) != qint64(*firstEpisode) + i)
                return std::nullopt;
        }
        // The offset is one less than the first episode. A group "Season 2" that starts at episode
        // 13 of TMDB season 1 gives 1, 13, 2, 12: taking 12 from 13 makes it episode 1.
        splits.append(SeasonLayout::Split{*tmdbSeason, *firstEpisode, *releaseSeason, *firstEpisode - 1});
    }

    if (!SeasonLayout::changesNumbering(splits))
        return std::nullopt;
    // The groups come in release order; this puts the splits of one TMDB season together with
    // their starts rising, so 1 from 1 comes before 1 from 13, and both before 2 from 1.
    std::stable_sort(splits.begin(), splits.end(), [](const SeasonLayout::Split& a, const SeasonLayout::Split& b) {
        return std::pair(a.tmdbSeason, a.fromEpisode) < std::pair(b.tmdbSeason, b.fromEpisode);
    });
    return SeasonLayout{splits, name, groupID};
}

QCoro::Task<QList<SeasonLayout>> TMDBClient::episodeGroupLayouts(int id, QString key, Urgency urgency) {
    // Unlike the other operations this member is itself a coroutine, so `this` is used again after
    // a wait. The requests run one after another, and what was gathered before the client went
    // away is still returned.
    QList<SeasonLayout> layouts;
    // The client may be deleted while a request waits; the next request needs it.
    const QPointer<TMDBClient> self(this);
    const std::optional<QJsonObject> listing = (co_await fetch(episodeGroupsPath(id), key, Params(), urgency)).answer;
    // A failed listing gives the same empty result as a series without episode groups; the failure
    // itself is dropped.
    if (!listing || !self)
        co_return layouts;
    const QList<ListedEpisodeGroup> listed = listedEpisodeGroups(*listing);
    for (const ListedEpisodeGroup& group : listed) {
        if (!group.id)
            continue;
        const std::optional<QJsonObject> details = (co_await fetch(episodeGroupPath(*group.id), key, Params(), urgency)).answer;
        // Tested after each wait and before the loop goes round, because the next fetch() is a
        // call on this client.
        if (!self)
            co_return layouts;
        // One group that cannot be fetched or read costs only its own layout. The layouts that
        // remain keep the listing's order.
        if (!details)
            continue;
        const auto groups = detailGroups(*details);
        if (!groups)
            continue;
        if (auto layout = parseEpisodeGroup(*groups, *group.id, group.name))
            layouts.append(*layout);
    }
    co_return layouts;
}
