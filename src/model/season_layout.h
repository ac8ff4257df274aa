#pragma once

#include "model/episode_code.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// How release groups number a series' seasons where TMDB numbers them differently: from a TMDB season
// and episode on, releases call it `season` and number its episodes `offset` lower. A TMDB season
// with any split is governed by its splits alone.
struct SeasonLayout {
    struct Split {
        int tmdbSeason = 0;
        int fromEpisode = 0;
        int season = 0;
        int offset = 0;

        bool operator==(const Split&) const = default;
        // Releases number these episodes as TMDB does.
        bool isIdentity() const { return season == tmdbSeason && offset == 0; }

        static std::optional<Split> fromJson(const QJsonValue& value, QString* error = nullptr);
        QJsonObject toJson() const;
    };

    // Order matters: among splits with the same start, the first wins.
    QList<Split> splits;
    // "TVmaze", a TMDB episode group's name, or empty for a layout read from release names.
    QString source;
    // The TMDB episode group's id, for layouts taken from one.
    std::optional<QString> groupID;

    bool operator==(const SeasonLayout&) const = default;
    // Some split numbers episodes differently from TMDB; a layout of identity splits only says nothing.
    static bool changesNumbering(const QList<Split>& splits);

    // "splits" and "source" are required; unknown keys are ignored.
    static std::optional<SeasonLayout> fromJson(const QJsonValue& value, QString* error = nullptr);
    QJsonObject toJson() const;

    // TMDB numbering to release numbering.
    EpisodeNumber toRelease(int tmdbSeason, int tmdbEpisode) const;
    // Release numbering back to TMDB; none when that release episode has no TMDB counterpart.
    std::optional<EpisodeNumber> toTMDB(int releaseSeason, int releaseEpisode) const;
    // The TMDB seasons, ascending and distinct, whose episodes releases file under this season.
    QList<int> releaseSeasonSet(int releaseSeason) const;
    // The release seasons a TMDB season's episodes are filed under, in rule order.
    QList<int> releaseSeasons(int tmdbSeason) const;
    // "1.1>1,1.13>2": every rule, offsets left out.
    QString compactDescription() const;
    // "Season 2 = TMDB episodes 13–24, ..." for the rules that change numbering; `episodeCounts` maps a
    // TMDB season to its number of episodes and closes the last range of a season.
    QString summaryText(const QMap<int, int>& episodeCounts) const;
};
