/*
 * Stores a series as JSON and works out what its status line says and after which episode new ones
 * are wanted. Downloaded episodes are kept as text codes and parsed each time they are compared;
 * codes that do not parse are passed over. recordDownloadedEpisode keeps the list in recording
 * order while latestDownloadedEpisode goes by episode number, so the front entry need not be the
 * latest episode.
 */
#include "model/show.h"

#include "model/date_text.h"
#include "model/json_record.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

bool isFinishedTmdbStatus(const std::optional<QString>& tmdbStatus) {
    // An absent status equals neither text and so counts as not finished. The comparison is exact,
    // including case.
    return tmdbStatus == QStringLiteral("Ended") || tmdbStatus == QStringLiteral("Canceled");
}

// The first user-perceived character, so a base letter keeps its combining marks.
QString firstCharacter(const QString& word) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    // The finder gives -1 when it has no further boundary. The fallback of 1 matters because
    // left() with a negative length would return the whole word.
    return word.left(end > 0 ? end : 1);
}

} // namespace

std::optional<Show> Show::fromJson(const QJsonValue& value, QString* error) {
    JsonRecordReader in(value);
    Show show;
    in.read(u"id", show.id);
    in.require(u"name", show.name);
    in.readEnum(u"quality", show.quality, &qualityFromString);
    in.read(u"isEnabled", show.isEnabled);
    in.read(u"nextAirDate", show.nextAirDate);
    in.readRecord(u"status", show.status);
    in.read(u"downloadedEpisodes", show.downloadedEpisodes);
    in.read(u"tmdbID", show.tmdbID);
    in.read(u"posterPath", show.posterPath);
    in.read(u"firstAirYear", show.firstAirYear);
    in.read(u"originCountries", show.originCountries);
    in.read(u"imdbID", show.imdbID);
    in.read(u"rejectedHashes", show.rejectedHashes);
    in.read(u"startWithLatest", show.startWithLatest);
    in.read(u"anyQuality", show.anyQuality);
    in.read(u"fallbackAnyQuality", show.fallbackAnyQuality);
    in.read(u"seasonFilter", show.seasonFilter);
    in.read(u"monitorAnchor", show.monitorAnchor);
    in.read(u"monitorFromLatestPending", show.monitorFromLatestPending);
    // A layout that does not decode is dropped; the series is still worth keeping.
    if (in.has(u"seasonLayout"))
        show.seasonLayout = SeasonLayout::fromJson(in.object().value(u"seasonLayout"));
    in.read(u"seasonLayoutCheckedAt", show.seasonLayoutCheckedAt);
    in.read(u"searchAlias", show.searchAlias);
    in.read(u"tmdbStatus", show.tmdbStatus);
    in.read(u"lastCheckedAt", show.lastCheckedAt);
    in.read(u"airInfoRefreshedAt", show.airInfoRefreshedAt);
    in.read(u"qualityGraceEpisode", show.qualityGraceEpisode);
    in.read(u"qualityGraceFirstSeenAt", show.qualityGraceFirstSeenAt);
    in.read(u"qualityGraceDismissedEpisode", show.qualityGraceDismissedEpisode);
    return in.finish(std::move(show), error);
}

QJsonObject Show::toJson() const {
    JsonRecordWriter out;
    out.write(u"id", id);
    out.write(u"name", name);
    out.write(u"quality", toString(quality));
    out.write(u"isEnabled", isEnabled);
    out.write(u"nextAirDate", nextAirDate);
    out.write(u"status", status.toJson());
    out.write(u"downloadedEpisodes", downloadedEpisodes);
    out.write(u"tmdbID", tmdbID);
    out.write(u"posterPath", posterPath);
    out.write(u"firstAirYear", firstAirYear);
    out.write(u"originCountries", originCountries);
    out.write(u"imdbID", imdbID);
    out.write(u"rejectedHashes", rejectedHashes);
    out.write(u"startWithLatest", startWithLatest);
    out.write(u"anyQuality", anyQuality);
    out.write(u"fallbackAnyQuality", fallbackAnyQuality);
    out.write(u"seasonFilter", seasonFilter);
    out.write(u"monitorAnchor", monitorAnchor);
    out.write(u"monitorFromLatestPending", monitorFromLatestPending);
    // The key is left out when there is no layout, and fromJson then leaves the member empty.
    if (seasonLayout)
        out.write(u"seasonLayout", seasonLayout->toJson());
    out.write(u"seasonLayoutCheckedAt", seasonLayoutCheckedAt);
    out.write(u"searchAlias", searchAlias);
    out.write(u"tmdbStatus", tmdbStatus);
    out.write(u"lastCheckedAt", lastCheckedAt);
    out.write(u"airInfoRefreshedAt", airInfoRefreshedAt);
    out.write(u"qualityGraceEpisode", qualityGraceEpisode);
    out.write(u"qualityGraceFirstSeenAt", qualityGraceFirstSeenAt);
    out.write(u"qualityGraceDismissedEpisode", qualityGraceDismissedEpisode);
    return out.object();
}

// Tells three cases apart: no known air date, one that has been reached, and one still ahead. The
// text depends on the time passed in, so it has to be asked for again as time moves on.
std::optional<QString> Show::statusSummary(const QDateTime& now) const {
    if (!isEnabled || !startWithLatest)
        return std::nullopt;
    if (!nextAirDate) {
        // Without a TMDB id no schedule is ever looked up: it is watched for as it is.
        if (!airInfoRefreshedAt && tmdbID)
            return QStringLiteral("Subscribed — checking the schedule…");
        // Asked before the check for a missing TMDB id, so a finished series says so with or
        // without one.
        if (isFinishedTmdbStatus(tmdbStatus))
            return QStringLiteral("Series ended");
        if (!tmdbID)
            return QStringLiteral("Subscribed — watching for new episodes");
        return QStringLiteral("Up to date — watching for new episodes");
    }
    // The date is midnight UTC of the air day, so an episode counts as out from the start of that
    // day, that instant included. A finished series can still get here, with episodes left to
    // find.
    if (*nextAirDate <= now) {
        if (isFinishedTmdbStatus(tmdbStatus))
            return QStringLiteral("Series ended — searching for missing episodes…");
        return QStringLiteral("New episode out — searching…");
    }
    // Midnight UTC falls on the previous day in zones behind UTC: at UTC-5, 10 May 00:00 is 9 May
    // 19:00. The date therefore goes through localDayForUTCDate before its day is taken.
    return QStringLiteral("Next episode airs ") + abbreviatedDate(localDayForUTCDate(*nextAirDate).date());
}

// "The Big Show" gives "TB", a single word gives one character and a blank name gives an empty
// string. Upper-casing can lengthen the text, as "ß" becomes "SS", so callers must not count on
// two characters at most.
QString Show::initials() const {
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    QString letters;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        letters += firstCharacter(words.at(i)).toUpper();
    return letters;
}

// Compares the whole list: if S01E02 is recorded again after S01E05, it moves to the front, yet
// the result stays S01E05. None when the list is empty or no code parses.
std::optional<EpisodeNumber> Show::latestDownloadedEpisode() const {
    std::optional<EpisodeNumber> latest;
    for (const QString& code : downloadedEpisodes) {
        const auto episode = parseEpisodeCode(code);
        if (episode && (!latest || *episode > *latest))
            latest = episode;
    }
    return latest;
}

// With S01E08 downloaded and the anchor S02E00 the result is S02E00, so S02E01 is the first
// episode wanted; once S02E03 is recorded, the download is the later one and takes over. An anchor
// that does not parse counts as absent, and with neither the result is none.
std::optional<EpisodeNumber> Show::monitorStartEpisode() const {
    const auto latest = latestDownloadedEpisode();
    const auto anchor = monitorAnchor ? parseEpisodeCode(*monitorAnchor) : std::nullopt;
    if (latest && anchor)
        return std::max(*latest, *anchor);
    return latest ? latest : anchor;
}

void Show::recordDownloadedEpisode(const QString& code) {
    // Matches the exact text, so two spellings of one episode would both stay in the list.
    // Removing before prepending leaves a single copy of this code.
    downloadedEpisodes.removeAll(code);
    downloadedEpisodes.prepend(code);
}
