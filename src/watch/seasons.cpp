/*
 * Gathers the episodes of one release season, taking lists the caller already holds before asking
 * TMDB. Without a layout the season is fetched as it is; with one, each TMDB season that feeds it
 * is read in turn, and its episodes are renumbered, filtered and sorted. The plain variant drops
 * the failure and keeps the episodes.
 */
#include "watch/watchlist_store.h"

#include <QPointer>

#include <algorithm>

QCoro::Task<QList<TMDBClient::Episode>> WatchlistStore::fetchSeasonEpisodes(qint64 tmdbID, int season,
                                                                              std::optional<SeasonLayout> layout,
                                                                              EpisodesBySeason known,
                                                                              TMDBClient::Urgency urgency) {
    co_return (co_await fetchSeasonEpisodesReported(tmdbID, season, std::move(layout), std::move(known), urgency))
        .value;
}

QCoro::Task<TMDBClient::Reported<QList<TMDBClient::Episode>>>
WatchlistStore::fetchSeasonEpisodesReported(qint64 tmdbID, int season, std::optional<SeasonLayout> layout,
                                            EpisodesBySeason known, TMDBClient::Urgency urgency) {
    QPointer<WatchlistStore> self(this);
    TMDBClient::Reported<QList<TMDBClient::Episode>> answer;
    if (!layout) {
        if (known.contains(season)) {
            answer.value = known.value(season);
            co_return answer;
        }
        answer = co_await m_tmdb->seasonEpisodesReported(int(tmdbID), season, tmdbKey(), urgency);
        co_return self ? answer : TMDBClient::Reported<QList<TMDBClient::Episode>>();
    }

    // A TMDB season that fails contributes nothing; the first failure is the one reported.
    for (const int tmdbSeason : layout->releaseSeasonSet(season)) {
        TMDBClient::Reported<QList<TMDBClient::Episode>> part;
        // `known` is keyed by TMDB season here, and an entry counts as the answer even if its list
        // is empty.
        if (known.contains(tmdbSeason)) {
            part.value = known.value(tmdbSeason);
        } else {
            part = co_await m_tmdb->seasonEpisodesReported(int(tmdbID), tmdbSeason, tmdbKey(), urgency);
            // The store can be destroyed during the wait, and the next round would read m_tmdb.
            if (!self)
                co_return {};
        }
        if (part.failure && !answer.failure)
            answer.failure = part.failure;
        for (TMDBClient::Episode episode : part.value) {
            const EpisodeNumber release = layout->toRelease(episode.season, episode.number);
            // One TMDB season can spread over several release seasons: if its episode 14 maps to
            // season 2 episode 1, it is skipped when season 1 is wanted and kept as episode 1 when
            // season 2 is.
            if (release.season != season)
                continue;
            episode.season = release.season;
            episode.number = release.episode;
            answer.value.append(std::move(episode));
        }
    }
    sortEpisodesByNumber(answer.value);
    co_return answer;
}

void WatchlistStore::sortEpisodesByNumber(QList<TMDBClient::Episode>& episodes) {
    // Only the number is compared, so the list should hold a single season; equal numbers keep
    // their order.
    std::stable_sort(episodes.begin(), episodes.end(),
                     [](const TMDBClient::Episode& a, const TMDBClient::Episode& b) { return a.number < b.number; });
}
