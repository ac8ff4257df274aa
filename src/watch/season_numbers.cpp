/*
 * Asks TMDB for a series' seasons and, when the show has a season layout, translates them to
 * release seasons; without a TMDB id or a list the value stays empty.
 */
#include "watch/watchlist_store.h"

#include <algorithm>

QCoro::Task<TMDBClient::Reported<std::optional<QList<int>>>> WatchlistStore::fetchSeasonNumbers(Show show,
                                                                                                TMDBClient::Urgency urgency) {
    TMDBClient::Reported<std::optional<QList<int>>> numbers;
    if (!show.tmdbID)
        co_return numbers;
    const TMDBClient::Reported<std::optional<TMDBClient::SeasonList>> list =
        co_await m_tmdb->seriesSeasonsReported(int(*show.tmdbID), tmdbKey(), urgency);
    numbers.failure = list.failure;
    if (!list.value)
        co_return numbers;
    if (!show.seasonLayout) {
        numbers.value = list.value->seasons;
        co_return numbers;
    }
    QList<int> seasons;
    for (int tmdbSeason : list.value->seasons)
        seasons += show.seasonLayout->releaseSeasons(tmdbSeason);
    // Several TMDB seasons can feed one release season: [1, 2] and [2] join as [1, 2, 2], and
    // unique drops only neighbouring repeats, so the sort comes first.
    std::sort(seasons.begin(), seasons.end());
    seasons.erase(std::unique(seasons.begin(), seasons.end()), seasons.end());
    numbers.value = std::move(seasons);
    co_return numbers;
}
