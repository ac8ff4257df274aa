#pragma once

#include "model/stall_reason.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The largest seeder count of the trackers whose last scrape succeeded (counts below 0,
// which mean "unknown", are ignored); none when no tracker gives a count.
std::optional<qint64> seedsSeen(const QJsonArray& trackerStats);
// Stall classification of a torrent that is downloading; none when it is not stalled or the
// trackers give no reason yet.
std::optional<StallReason> stallReason(const QJsonArray& trackerStats, qint64 peersConnected,
                                       qint64 rateDownload);

// One torrent of the daemon as one "torrent-get" answer describes it.
struct TorrentInfo {
    // The daemon's activity numbers that the classification looks at.
    static constexpr int queuedToDownload = 3;
    static constexpr int downloading = 4;
    // The daemon's "error" for a fault with the torrent's files on disk.
    static constexpr int localDataError = 3;

    QString hash; // lower case
    QString name;
    double percentDone = 0;  // 0 to 1
    bool isFinished = false; // complete and its contents known
    QString downloadDir;
    QStringList files;
    QList<qint64> fileSizes; // the files' lengths, in the order of files; -1 where none was given
    qint64 rateDownload = 0; // bytes per second
    qint64 peersConnected = 0;
    std::optional<StallReason> stallNote;
    std::optional<qint64> seedsSeen;
    int status = 0;
    double uploadRatio = 0; // never negative
    // The daemon reports an error with the torrent's local data ("No data found!" when its files
    // are gone from the folder).
    bool localError = false;

    // None when "hashString", "name" or "percentDone" is missing or of another type.
    static std::optional<TorrentInfo> fromJson(const QJsonObject& torrent);
};
