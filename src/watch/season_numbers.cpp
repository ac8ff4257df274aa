#include "watch/watchlist_store.h"

#include <algorithm>

QCoro::Task<std::optional<QList<int>>> WatchlistStore::fetchSeasonNumbers(Show show) {
    if (!show.tmdbID)
        co_return std::nullopt;
    const std::optional<TMDBClient::SeasonList> list = co_await m_tmdb->seriesSeasons(int(*show.tmdbID), tmdbKey());
    if (!list)
        co_return std::nullopt;
    if (!show.seasonLayout)
        co_return list->seasons;
    QList<int> seasons;
    for (int tmdbSeason : list->seasons)
        seasons += show.seasonLayout->releaseSeasons(tmdbSeason);
    std::sort(seasons.begin(), seasons.end());
    seasons.erase(std::unique(seasons.begin(), seasons.end()), seasons.end());
    co_return seasons;
}
