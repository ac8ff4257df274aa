#pragma once

#include "model/show.h"
#include "bench_store.h"
#include "loopback_service.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <functional>

// The morning start of the benchmarks: a store whose followed series have air information seven
// hours old, built as the program builds it at launch against one fake TMDB (under "/3") and
// TVmaze on loopback, whose pace runs `scale` times faster than the real services'.
namespace morning {

// TMDB's season: ten weekly episodes, season 2 from January 2026 on (the week of kBenchNow has
// episodes).
inline QByteArray seasonEpisodesBody(int season) {
    QByteArray list;
    for (int e = 1; e <= 10; ++e) {
        if (e > 1)
            list += ',';
        const QDate date = QDate(2025, 9, 1).addDays((season - 1) * 140 + (e - 1) * 7);
        list += "{\"episode_number\":" + QByteArray::number(e) + ",\"name\":\"Chapter " + QByteArray::number(e) +
                "\",\"air_date\":\"" + date.toString(Qt::ISODate).toLatin1() + "\"}";
    }
    return "{\"episodes\":[" + list + "]}";
}

// The seasons a details request asks to have appended ("season/N" in append_to_response).
inline QList<int> appendedSeasons(const QByteArray& target) {
    QList<int> seasons;
    const qsizetype query = target.indexOf('?');
    if (query < 0)
        return seasons;
    for (const QByteArray& item : target.mid(query + 1).split('&')) {
        if (!item.startsWith("append_to_response="))
            continue;
        for (const QByteArray& name : QByteArray::fromPercentEncoding(item.mid(19)).split(','))
            if (name.startsWith("season/"))
                seasons.append(name.mid(7).toInt());
    }
    return seasons;
}

// TMDB's series `id`: two seasons of ten, the second still airing; of the `appended` seasons, those
// it has come along as TMDB sends them.
inline QByteArray seriesBody(const QByteArray& id, const QList<int>& appended = {},
                             const std::function<QByteArray(qint64 id, int season)>& seasonBody = {}) {
    QByteArray seasons;
    for (const int season : appended)
        if (season == 1 || season == 2)
            seasons += ",\"season/" + QByteArray::number(season) + "\":" +
                       (seasonBody ? seasonBody(id.toLongLong(), season) : seasonEpisodesBody(season));
    return "{\"id\":" + id +
           ",\"name\":\"Series\",\"status\":\"Returning Series\",\"origin_country\":[\"US\"],"
           "\"next_episode_to_air\":{\"season_number\":2,\"episode_number\":8,\"air_date\":\"2026-03-20\"},"
           "\"last_episode_to_air\":{\"season_number\":2,\"episode_number\":7,\"air_date\":\"2026-03-13\"},"
           "\"seasons\":[{\"season_number\":1,\"episode_count\":10},{\"season_number\":2,\"episode_count\":10}]" + seasons + "}";
}

// TVmaze's episodes, numbered as TMDB numbers them: it proposes nothing.
inline QByteArray tvmazeEpisodesBody() {
    QByteArray list;
    for (int s = 1; s <= 2; ++s)
        for (int e = 1; e <= 10; ++e)
            list += QByteArray(list.isEmpty() ? "" : ",") + "{\"season\":" + QByteArray::number(s) +
                    ",\"number\":" + QByteArray::number(e) + "}";
    return "[" + list + "]";
}

constexpr qint64 firstTMDBID = 300000;

// The fake TMDB (under "/3") and TVmaze's answer to a request's target. seasonBody, when given,
// answers a season of the series with that TMDB id in place of seasonEpisodesBody.
inline QByteArray serviceReply(const QByteArray& target,
                               const std::function<QByteArray(qint64 id, int season)>& seasonBody = {}) {
    // A target without a query is all path (left(-1) would give nothing).
    const qsizetype query = target.indexOf('?');
    const QByteArray path = query < 0 ? target : target.left(query);
    const QList<QByteArray> parts = path.split('/');
    if (parts.size() == 4 && parts[2] == "tv")
        return LoopbackService::jsonReply("200 OK", seriesBody(parts[3], appendedSeasons(target), seasonBody));
    if (parts.size() == 6 && parts[2] == "tv" && parts[4] == "season")
        return LoopbackService::jsonReply("200 OK", seasonBody ? seasonBody(parts[3].toLongLong(), parts[5].toInt())
                                                               : seasonEpisodesBody(parts[5].toInt()));
    if (parts.size() == 5 && parts[2] == "tv" && parts[4] == "episode_groups")
        return LoopbackService::jsonReply("200 OK", "{\"results\":[]}");
    // As TVmaze does: the lookup sends the client on to the show.
    if (path == "/lookup/shows")
        return "HTTP/1.1 301 Moved Permanently\r\nLocation: /shows/77\r\nContent-Length: 0\r\n\r\n";
    if (path == "/shows/77")
        return LoopbackService::jsonReply("200 OK", "{\"id\":77}");
    if (path == "/shows/77/episodes")
        return LoopbackService::jsonReply("200 OK", tvmazeEpisodesBody());
    return LoopbackService::jsonReply("404 Not Found", "{}");
}

// The shows file of `count` followed series (TMDB ids from firstTMDBID on) in season 2, whose air
// information is seven hours old. Every tenth has a release ahead of TMDB's listing, so its
// season-layout check asks TMDB's seasons, its episode groups and TVmaze. adjust, when given,
// changes series i before it is written.
inline QByteArray staleShowsFile(int count, const std::function<void(Show&, int)>& adjust = {}) {
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        Show show;
        show.name = QStringLiteral("Followed Series %1").arg(i + 1);
        show.tmdbID = firstTMDBID + i;
        show.imdbID = QStringLiteral("tt%1").arg(3000000 + i);
        show.monitorAnchor = QStringLiteral("S02E06");
        show.downloadedEpisodes = {QStringLiteral("S02E05"), QStringLiteral("S02E06")};
        if (i % 10 == 0)
            show.downloadedEpisodes.append(QStringLiteral("S03E01"));
        show.airInfoRefreshedAt = kBenchNow.addSecs(-7 * 3600);
        show.nextAirDate = kBenchNow.addDays(-1);
        if (adjust)
            adjust(show, i);
        array.append(show.toJson());
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// Store options for the morning start: a TMDB key, `showsFile` as the followed series, the
// services on `port` at the scaled pace, and the launch's own air-information refresh and
// calendar rebuild.
inline void useMorningStart(WatchlistStore::Options& options, quint16 port, int scale,
                            const QByteArray& showsFile) {
    using std::chrono::milliseconds;
    writeFile(options.stateFolder + QStringLiteral("/settings.json"),
              R"({"tmdbAPIKey":"bench-key","seedMigratedV1":true})");
    writeFile(options.stateFolder + QStringLiteral("/shows.json"), showsFile);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    options.tmdbBase = base + QStringLiteral("/3");
    options.tvmazeBase = base;
    options.tmdbPace = RequestPace::Limits{40, milliseconds(1000 / scale), milliseconds(1000 / scale)};
    options.tvmazePace = RequestPace::Limits{20, milliseconds(10000 / scale), milliseconds(1000 / scale)};
    options.operations.refreshAirInfoNow = nullptr;
    options.operations.refreshCalendar = nullptr;
    options.operations.huntMovies = [] {};
}

} // namespace morning
