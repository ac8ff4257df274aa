#include "watch/watchlist_store.h"

#include <QPointer>

#include <algorithm>

QCoro::Task<QList<TMDBClient::Episode>> WatchlistStore::fetchSeasonEpisodes(qint64 tmdbID, int season,
                                                                              std::optional<SeasonLayout> layout) {
    QPointer<WatchlistStore> self(this);
    if (!layout) {
        QList<TMDBClient::Episode> episodes = co_await m_tmdb->seasonEpisodes(int(tmdbID), season, tmdbKey());
        co_return self ? episodes : QList<TMDBClient::Episode>();
    }

    QList<TMDBClient::Episode> mapped;
    for (const int tmdbSeason : layout->releaseSeasonSet(season)) {
        const QList<TMDBClient::Episode> episodes = co_await m_tmdb->seasonEpisodes(int(tmdbID), tmdbSeason, tmdbKey());
        if (!self)
            co_return {};
        for (TMDBClient::Episode episode : episodes) {
            const EpisodeNumber release = layout->toRelease(episode.season, episode.number);
            if (release.season != season)
                continue;
            episode.season = release.season;
            episode.number = release.episode;
            mapped.append(std::move(episode));
        }
    }
    sortEpisodesByNumber(mapped);
    co_return mapped;
}

void WatchlistStore::sortEpisodesByNumber(QList<TMDBClient::Episode>& episodes) {
    std::stable_sort(episodes.begin(), episodes.end(),
                     [](const TMDBClient::Episode& a, const TMDBClient::Episode& b) { return a.number < b.number; });
}
