#pragma once

#include "metadata/tmdb_client.h"
#include "support/fake_web_server.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>

namespace TmdbTest {

// A client aimed at the fake server's "/3" root, with a short time-out, asking as fast as the
// fake takes it; a 429's waits last milliseconds in place of seconds.
inline TMDBClient* clientFor(const FakeWebServer& server, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto* client = new TMDBClient(server.url(QStringLiteral("/3")).toString(), timeout);
    client->pace().setLimits(RequestPace::Limits{1000, std::chrono::seconds(1), std::chrono::milliseconds(2)});
    return client;
}

// Every operation of the client, by name, for tests that treat them alike.
inline QStringList operations() {
    return {QStringLiteral("searchTV"),      QStringLiteral("searchMovie"), QStringLiteral("seriesSeasons"),
            QStringLiteral("imdbID"),        QStringLiteral("movieIdentity"), QStringLiteral("airInfo"),
            QStringLiteral("seasonEpisodes"), QStringLiteral("episodeGroupLayouts")};
}

// Runs one operation to the end; true when it gave its empty result.
inline bool runGivesEmpty(TMDBClient& client, const QString& operation, const QString& key) {
    if (operation == QLatin1String("searchTV"))
        return QCoro::waitFor(client.searchTV(QStringLiteral("Harbour Lights"), key)).isEmpty();
    if (operation == QLatin1String("searchMovie"))
        return QCoro::waitFor(client.searchMovie(QStringLiteral("The Copper Orchard"), key)).isEmpty();
    if (operation == QLatin1String("seriesSeasons"))
        return !QCoro::waitFor(client.seriesSeasons(4107, key)).has_value();
    if (operation == QLatin1String("imdbID"))
        return !QCoro::waitFor(client.imdbID(4107, key)).has_value();
    if (operation == QLatin1String("movieIdentity"))
        return !QCoro::waitFor(client.movieIdentity(603311, key)).has_value();
    if (operation == QLatin1String("airInfo"))
        return !QCoro::waitFor(client.airInfo(4107, key)).has_value();
    if (operation == QLatin1String("seasonEpisodes"))
        return QCoro::waitFor(client.seasonEpisodes(4107, 3, key)).isEmpty();
    if (operation == QLatin1String("episodeGroupLayouts"))
        return QCoro::waitFor(client.episodeGroupLayouts(4107, key)).isEmpty();
    qFatal("unknown operation");
    return false;
}

} // namespace TmdbTest
