#pragma once

#include "model/episode_code.h"
#include "search/feed_checker.h"

#include <QList>

// Stable orderings of the store's lists: equal elements keep their relative order.

// By season, then episode, both ascending.
void sortEpisodePairs(QList<EpisodeNumber>& pairs);
// Most seeders first.
void sortResultsBySeeders(QList<SearchResult>& results);
