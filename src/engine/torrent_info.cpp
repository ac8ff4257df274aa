/*
 * Reads one torrent of the daemon's JSON answer into a TorrentInfo and works out why a download
 * stalls. TorrentInfo::fromJson() drives the rest: it checks the three required fields, copies the
 * others with a fallback for missing or wrongly typed ones, and hands the tracker list to
 * stallReason() and seedsSeen(). Both free functions work on their arguments alone, so they can
 * run on whatever thread reads the answer.
 */
#include "engine/torrent_info.h"

#include "model/json_values.h"

#include <algorithm>
#include <limits>

std::optional<qint64> seedsSeen(const QJsonArray& trackerStats) {
    // Stays empty until a tracker gives a usable count, so "no tracker knows" remains distinct
    // from a known count of 0, which stallReason() reports as noSeeds.
    std::optional<qint64> most;
    for (const QJsonValue& entry : trackerStats) {
        const QJsonObject tracker = entry.toObject();
        const QJsonValue scraped = tracker.value(QLatin1String("lastScrapeSucceeded"));
        if (!scraped.isBool() || !scraped.toBool())
            continue;
        const auto count = JsonValues::wholeNumber(tracker.value(QLatin1String("seederCount")));
        if (!count || *count < 0)
            continue;
        // Counts that get here are 0 or more, so 0 is a neutral start: counts of 3, -1 and 7 give
        // 7, and a lone 0 gives 0 rather than none.
        most = std::max(most.value_or(0), *count);
    }
    return most;
}

std::optional<StallReason> stallReason(const QJsonArray& trackerStats, qint64 peersConnected,
                                       qint64 rateDownload) {
    if (peersConnected != 0 || rateDownload != 0)
        return std::nullopt;
    // A scrape count outranks the announces: with one, the torrent is noSeeds or foundSeeds even
    // if its announces failed.
    if (const auto seeds = seedsSeen(trackerStats))
        return *seeds == 0 ? StallReason::noSeeds : StallReason::foundSeeds;
    if (trackerStats.isEmpty())
        return std::nullopt;

    bool announced = false;
    for (const QJsonValue& entry : trackerStats) {
        const QJsonObject tracker = entry.toObject();
        const QJsonValue succeeded = tracker.value(QLatin1String("lastAnnounceSucceeded"));
        // One tracker that answered is enough to clear the trackers of blame, whatever the others
        // did.
        if (succeeded.isBool() && succeeded.toBool())
            return std::nullopt;
        const auto time = JsonValues::wholeNumber(tracker.value(QLatin1String("lastAnnounceTime")));
        if (time && *time > 0)
            announced = true;
    }
    // Nothing announced yet is too early to blame the trackers.
    return announced ? std::optional(StallReason::noTracker) : std::nullopt;
}

std::optional<TorrentInfo> TorrentInfo::fromJson(const QJsonObject& torrent) {
    const QJsonValue hash = torrent.value(QLatin1String("hashString"));
    const QJsonValue name = torrent.value(QLatin1String("name"));
    const QJsonValue percentDone = torrent.value(QLatin1String("percentDone"));
    if (!hash.isString() || !name.isString() || !percentDone.isDouble())
        return std::nullopt;

    TorrentInfo info;
    info.hash = hash.toString().toLower();
    info.name = name.toString();
    info.percentDone = percentDone.toDouble();

    for (const QJsonValue& file : torrent.value(QLatin1String("files")).toArray()) {
        const QJsonValue fileName = file.toObject().value(QLatin1String("name"));
        if (!fileName.isString())
            continue;
        info.files.append(fileName.toString());
        const auto length = JsonValues::wholeNumber(file.toObject().value(QLatin1String("length")));
        // Appended for each name taken above, even without a length, so that fileSizes[i] keeps
        // belonging to files[i].
        info.fileSizes.append(length && *length >= 0 ? *length : -1);
    }

    // A magnet link without its metadata reports size 0 and no files whatever its progress.
    const auto sizeWhenDone = JsonValues::truncatedNumber(torrent.value(QLatin1String("sizeWhenDone")));
    info.isFinished = sizeWhenDone && info.percentDone >= 1.0 && *sizeWhenDone > 0 && !info.files.isEmpty();

    info.localError =
        JsonValues::wholeNumber(torrent.value(QLatin1String("error"))).value_or(0) == localDataError;

    const QJsonArray trackerStats = torrent.value(QLatin1String("trackerStats")).toArray();
    info.peersConnected = JsonValues::wholeNumber(torrent.value(QLatin1String("peersConnected"))).value_or(0);
    info.rateDownload = JsonValues::wholeNumber(torrent.value(QLatin1String("rateDownload"))).value_or(0);

    const auto status = JsonValues::wholeNumber(torrent.value(QLatin1String("status")));
    // The range is checked before narrowing; a number outside int leaves status at 0 and stallNote
    // empty instead of wrapping into another activity.
    if (status && *status >= std::numeric_limits<int>::min() && *status <= std::numeric_limits<int>::max()) {
        info.status = int(*status);
        if (info.status == queuedToDownload)
            info.stallNote = StallReason::queued;
        else if (info.status == downloading)
            info.stallNote = ::stallReason(trackerStats, info.peersConnected, info.rateDownload);
    }

    const QJsonValue downloadDir = torrent.value(QLatin1String("downloadDir"));
    info.downloadDir = downloadDir.isString() ? downloadDir.toString() : QString();
    info.seedsSeen = ::seedsSeen(trackerStats);

    // The daemon reports -1 (and -2 for "infinite") before anything was uploaded.
    const QJsonValue ratio = torrent.value(QLatin1String("uploadRatio"));
    info.uploadRatio = ratio.isDouble() ? ratio.toDouble() : 0;
    // Written as a negation so that a NaN, which fails every comparison, becomes 0 as well.
    if (!(info.uploadRatio >= 0))
        info.uploadRatio = 0;
    return info;
}
