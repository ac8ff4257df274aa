/*
 * Flattens the splits of a layout, in list order, into one comparable string; a layout with no
 * splits gives an empty string.
 */
#pragma once

#include "model/season_layout.h"

#include <QString>
#include <QStringList>

// "tmdbSeason,fromEpisode,season,offset;..." of a layout's splits.
inline QString splitsText(const SeasonLayout& layout) {
    QStringList items;
    for (const SeasonLayout::Split& s : layout.splits)
        items.append(QStringLiteral("%1,%2,%3,%4").arg(s.tmdbSeason).arg(s.fromEpisode).arg(s.season).arg(s.offset));
    return items.join(u';');
}
