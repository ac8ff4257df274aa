#pragma once

#include "model/episode_code.h"
#include "model/quality.h"
#include "model/season_layout.h"
#include "model/show_status.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One followed series.
struct Show {
    using Quality = ::Quality;
    using QualityMode = ::QualityMode;

    QUuid id = QUuid::createUuid();
    QString name;
    Quality quality = Quality::p1080;
    bool isEnabled = true;
    // 00:00 UTC of the next episode's air day.
    std::optional<QDateTime> nextAirDate;
    ShowStatus status;
    // Codes of the episodes downloaded and filed, the most recently recorded first.
    QStringList downloadedEpisodes;
    std::optional<qint64> tmdbID;
    std::optional<QString> posterPath;
    std::optional<QString> firstAirYear;
    QStringList originCountries;
    std::optional<QString> imdbID;
    // Info hashes never to be grabbed again for this series.
    QStringList rejectedHashes;
    // Subscribed to new episodes.
    bool startWithLatest = true;
    bool anyQuality = false;
    bool fallbackAnyQuality = true;
    std::optional<int> seasonFilter;
    // "S%02dE00": monitoring starts after it.
    std::optional<QString> monitorAnchor;
    bool monitorFromLatestPending = false;
    std::optional<SeasonLayout> seasonLayout;
    std::optional<QDateTime> seasonLayoutCheckedAt;
    std::optional<QString> searchAlias;
    // TMDB's status; "Ended" and "Canceled" mark a finished series.
    std::optional<QString> tmdbStatus;
    std::optional<QDateTime> lastCheckedAt;
    std::optional<QDateTime> airInfoRefreshedAt;
    std::optional<QString> qualityGraceEpisode;
    std::optional<QDateTime> qualityGraceFirstSeenAt;
    std::optional<QString> qualityGraceDismissedEpisode;

    bool operator==(const Show&) const = default;

    // Lenient: only "name" is required; missing or null keys take the defaults above (a fresh id
    // included). A key of the wrong kind fails the record, except "seasonLayout", which is dropped.
    static std::optional<Show> fromJson(const QJsonValue& value, QString* error = nullptr);
    QJsonObject toJson() const;

    // The summary line of an enabled, subscribed series; none otherwise.
    std::optional<QString> statusSummary(const QDateTime& now) const;
    // First characters of the first two blank-separated words, upper-cased; in place of a poster.
    QString initials() const;
    // The highest downloaded episode that parses.
    std::optional<EpisodeNumber> latestDownloadedEpisode() const;
    // The episode after which episodes are wanted: the later of the latest download and the anchor.
    std::optional<EpisodeNumber> monitorStartEpisode() const;
    // Puts the code at the front of downloadedEpisodes, removing every earlier copy.
    void recordDownloadedEpisode(const QString& code);
};
