#pragma once

#include "model/stall_reason.h"
#include "model/show.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

class JsonRecordWriter;

// The name in the library that a filing was about to give a download's video, noted before it
// did: at a later start, a file there with this size and these bytes is that filing's result.
struct FilingClaim {
    QString path; // full path in the library
    qint64 size = 0;
    QString fingerprint; // of the video's bytes, as the sorter takes it

    bool operator==(const FilingClaim&) const = default;

    static std::optional<FilingClaim> fromJson(const QJsonValue& value, QString* error = nullptr);
    QJsonObject toJson() const;
};

// A download in flight; keyed by its info hash in the store and in "downloads.json".
struct ActiveDownload {
    enum class Kind { episode, movie };

    Kind kind = Kind::episode;
    QUuid showID; // the series id, or the film id
    QString episodeCode; // empty for a film
    bool userPicked = false;
    QString source; // the index the release came from
    // Written by the filing just before it names the video in the library; none in records of
    // earlier versions, and then no file in the library counts as this download's.
    std::optional<FilingClaim> claim;

    bool operator==(const ActiveDownload&) const = default;
    // The same download, whatever its filing has noted.
    bool isSameDownload(const ActiveDownload& other) const;

    // Only "showID" is required; a "claim" that cannot be read counts as none.
    static std::optional<ActiveDownload> fromJson(const QJsonValue& value, QString* error = nullptr);
    QJsonObject toJson() const;
};

// One line of the download history, identified by the torrent's info hash.
struct DownloadRecord {
    enum class State { downloading, sorted, error };

    QString id;
    QUuid showID;
    QString showName;
    std::optional<QString> year;
    QString episode; // the episode code, "Movie" for a film
    QString title; // the release name
    QDateTime addedAt;
    State state = State::downloading;
    double progress = 0;
    qint64 rateBytes = 0;
    std::optional<QString> detail;
    qint64 peers = 0;
    // The label of a stall reason ("Found seeds", ...), not the reason's own name.
    std::optional<QString> trackerHint;
    qint64 seedsSeen = 0;
    std::optional<QDateTime> stuckSince;
    std::optional<QDateTime> staleSnoozedUntil;
    std::optional<QDateTime> staleNotifiedAt;
    qint64 snoozeCount = 0;
    bool staleAbandoned = false;
    bool isSeeding = false;
    double seedRatio = 0;
    // Filing failed for good: the torrent and its files stay in the daemon for the user.
    bool unfiled = false;
    // The torrent's own name, as the daemon gave it once it knew the torrent's files: the name
    // of its file or folder in the working folder, where `title` is the index listing's.
    std::optional<QString> torrentName;

    bool operator==(const DownloadRecord&) const = default;

    // Keys id to rateBytes (but year) are required.
    static std::optional<DownloadRecord> fromJson(const QJsonValue& value, QString* error = nullptr);
    QJsonObject toJson() const;
    // The same as compact JSON text, written directly: the history is rewritten on every change.
    QByteArray toJsonText() const;

    // Stuck for at least `days` days, not abandoned, still downloading and not snoozed.
    bool needsAttention(qint64 days, const QDateTime& now) const;
    std::optional<StallReason> stallReason() const;
    std::optional<QString> stallText() const;

private:
    void write(JsonRecordWriter& out) const;
};

QString toString(ActiveDownload::Kind kind);
QString toString(DownloadRecord::State state);

// The stall state of one downloading torrent; in memory only.
struct StallTracker {
    QDateTime stalledSince;
    bool reannounced = false;
    bool exhausted = false;
};

enum class EpisodeState { gotIt, upcoming, missing };

// One entry of the calendar and the week panel; in memory only.
struct CalEvent {
    QUuid id = QUuid::createUuid();
    QUuid showID;
    QString showName;
    QString code;
    QDateTime date; // the air day as a local day
    EpisodeState state = EpisodeState::upcoming;
};

// One titled group of the series list.
struct SeriesSection {
    QString id;
    std::optional<QString> title;
    QList<Show> shows;
};

// What tidying the working folder would remove.
struct WorkingTidyPlan {
    QList<QUrl> items;
    qint64 bytes = 0;
};
