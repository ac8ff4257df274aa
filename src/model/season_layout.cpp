/*
 * Translates episode numbers between TMDB's seasons and those used in release names, following a
 * list of splits. toRelease applies the split with the latest start at or before the episode.
 * toTMDB undoes a split's offset and then asks toRelease whether the candidate maps back, so a
 * change to one affects the other. The remaining code stores the layout as JSON, lists the seasons
 * that belong together and describes the splits as text.
 */
#include "model/season_layout.h"

#include "model/json_record.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace {

// A stored layout may hold any int; do the arithmetic wide so extreme values cannot overflow.
constexpr qint64 intMin = std::numeric_limits<int>::min();
constexpr qint64 intMax = std::numeric_limits<int>::max();

} // namespace

std::optional<SeasonLayout::Split> SeasonLayout::Split::fromJson(const QJsonValue& value, QString* error) {
    JsonRecordReader in(value);
    Split split;
    // All four numbers are required: a missing one read as 0 would silently file episodes under
    // the wrong number.
    in.require(u"tmdbSeason", split.tmdbSeason);
    in.require(u"fromEpisode", split.fromEpisode);
    in.require(u"season", split.season);
    in.require(u"offset", split.offset);
    return in.finish(split, error);
}

QJsonObject SeasonLayout::Split::toJson() const {
    JsonRecordWriter out;
    out.write(u"tmdbSeason", tmdbSeason);
    out.write(u"fromEpisode", fromEpisode);
    out.write(u"season", season);
    out.write(u"offset", offset);
    return out.object();
}

std::optional<SeasonLayout> SeasonLayout::fromJson(const QJsonValue& value, QString* error) {
    JsonRecordReader in(value);
    SeasonLayout layout;
    // The list is decoded by hand so that a bad entry can be reported by its index, counted from
    // 0. One bad split fails the layout, since leaving it out would renumber the episodes it
    // covers.
    if (in.ok() && !in.has(u"splits")) {
        in.fail(u"splits", QStringLiteral("is required"));
    } else if (in.ok()) {
        const QJsonValue splits = in.object().value(u"splits");
        if (!splits.isArray())
            in.fail(u"splits", QStringLiteral("is not a list"));
        // For a value that is not a list this is an empty array, so the loop below has nothing to
        // do.
        const QJsonArray array = splits.toArray();
        for (qsizetype i = 0; in.ok() && i < array.size(); ++i) {
            QString why;
            if (const auto split = Split::fromJson(array.at(i), &why))
                layout.splits.append(*split);
            else
                in.fail(u"splits", QStringLiteral("item %1 is not valid (%2)").arg(QString::number(i), why));
        }
    }
    in.require(u"source", layout.source);
    in.read(u"groupID", layout.groupID);
    return in.finish(std::move(layout), error);
}

QJsonObject SeasonLayout::toJson() const {
    QJsonArray array;
    for (const Split& split : splits)
        array.append(split.toJson());
    JsonRecordWriter out;
    out.write(u"source", source);
    out.write(u"groupID", groupID);
    QJsonObject object = out.object();
    // Inserted even when empty, because fromJson requires the key.
    object.insert(u"splits", array);
    return object;
}

// Take two splits of TMDB season 1: from episode 1 as season 1 with offset 0, and from episode 13
// as season 2 with offset 12. Episode 14 lies past both starts; 13 is the later one, so the result
// is season 2, episode 14 - 12 = 2. List order matters only between equal starts.
EpisodeNumber SeasonLayout::toRelease(int tmdbSeason, int tmdbEpisode) const {
    const Split* best = nullptr;
    for (const Split& split : splits) {
        if (split.tmdbSeason != tmdbSeason || split.fromEpisode > tmdbEpisode)
            continue;
        // Strictly larger only: the first of equal starts keeps the rule.
        if (!best || split.fromEpisode > best->fromEpisode)
            best = &split;
    }
    // No split of this season starts early enough, so the TMDB numbers stand.
    if (!best)
        return {tmdbSeason, tmdbEpisode};
    return {best->season, int(std::clamp(qint64(tmdbEpisode) - best->offset, intMin, intMax))};
}

// With the splits from the toRelease example, release season 2 episode 2 gives 2 + 12 = 14, which
// maps back to the same pair, so TMDB season 1 episode 14 is the answer. Release season 1 episode
// 14 gives 14 as well, but toRelease files that under season 2, so there is no counterpart. If
// several splits fit, the first in the list wins.
std::optional<EpisodeNumber> SeasonLayout::toTMDB(int releaseSeason, int releaseEpisode) const {
    const EpisodeNumber wanted{releaseSeason, releaseEpisode};
    for (const Split& split : splits) {
        if (split.season != releaseSeason)
            continue;
        const qint64 wide = qint64(releaseEpisode) + split.offset;
        // Skipped rather than clamped as in toRelease: a clamped number would point at an
        // unrelated episode.
        if (wide < intMin || wide > intMax)
            continue;
        const int tmdbEpisode = int(wide);
        // A later split of the same TMDB season may take this episode over; the round trip tells.
        if (tmdbEpisode >= split.fromEpisode && toRelease(split.tmdbSeason, tmdbEpisode) == wanted)
            return EpisodeNumber{split.tmdbSeason, tmdbEpisode};
    }
    // Nothing mapped back. If the TMDB season of the same number has splits, they decide where its
    // episodes go, and returning the numbers unchanged would contradict them. Without splits the
    // numbering is shared and the input is the answer.
    const bool seasonIsSplit = std::any_of(splits.cbegin(), splits.cend(), [&](const Split& split) {
        return split.tmdbSeason == releaseSeason;
    });
    if (seasonIsSplit)
        return std::nullopt;
    return wanted;
}

QList<int> SeasonLayout::releaseSeasonSet(int releaseSeason) const {
    QList<int> seasons;
    for (const Split& split : splits) {
        if (split.season == releaseSeason && !seasons.contains(split.tmdbSeason))
            seasons.append(split.tmdbSeason);
    }
    // A season that no split mentions as a release season stands for itself, so the result is
    // never empty.
    if (seasons.isEmpty())
        return {releaseSeason};
    std::sort(seasons.begin(), seasons.end());
    return seasons;
}

// Gives one entry per split, unsorted and with repeats kept, unlike releaseSeasonSet.
QList<int> SeasonLayout::releaseSeasons(int tmdbSeason) const {
    QList<int> seasons;
    for (const Split& split : splits) {
        if (split.tmdbSeason == tmdbSeason)
            seasons.append(split.season);
    }
    if (seasons.isEmpty())
        return {tmdbSeason};
    return seasons;
}

QString SeasonLayout::compactDescription() const {
    QStringList items;
    items.reserve(splits.size());
    for (const Split& split : splits)
        items.append(
            QStringLiteral("%1.%2>%3").arg(split.tmdbSeason).arg(split.fromEpisode).arg(split.season));
    return items.join(u',');
}

// A range ends one episode before the next start in the same TMDB season, or at the season's
// episode count if no later start exists. With a split from 13 and a count of 24 this gives
// "13–24"; without the count it gives "13 on".
QString SeasonLayout::summaryText(const QMap<int, int>& episodeCounts) const {
    QStringList items;
    for (const Split& split : splits) {
        // Identity splits get no text of their own, but the inner loop still looks at them, so
        // they can end another split's range.
        if (split.isIdentity())
            continue;
        // Searches all splits for the smallest later start, because the list need not be sorted.
        std::optional<int> nextStart;
        for (const Split& other : splits) {
            if (other.tmdbSeason == split.tmdbSeason && other.fromEpisode > split.fromEpisode &&
                (!nextStart || other.fromEpisode < *nextStart))
                nextStart = other.fromEpisode;
        }
        std::optional<int> end;
        if (nextStart)
            end = *nextStart - 1;
        else if (episodeCounts.contains(split.tmdbSeason))
            end = episodeCounts.value(split.tmdbSeason);
        const QString range = end ? QStringLiteral("%1\u2013%2").arg(split.fromEpisode).arg(*end)
                                  : QStringLiteral("%1 on").arg(split.fromEpisode);
        items.append(QStringLiteral("Season %1 = TMDB episodes %2").arg(split.season).arg(range));
    }
    return items.join(QStringLiteral(", "));
}

bool SeasonLayout::changesNumbering(const QList<Split>& splits) {
    return std::any_of(splits.cbegin(), splits.cend(), [](const Split& split) { return !split.isIdentity(); });
}
