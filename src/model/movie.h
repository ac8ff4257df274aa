#pragma once

#include "model/show.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

// One followed film.
struct Movie {
    QUuid id = QUuid::createUuid();
    QString name;
    std::optional<QString> year;
    Show::Quality quality = Show::Quality::p1080;
    bool isEnabled = true;
    // Searched by the automatic hunt.
    bool monitor = true;
    bool anyQuality = false;
    bool fallbackAnyQuality = true;
    std::optional<qint64> tmdbID;
    std::optional<QString> posterPath;
    std::optional<QDateTime> releaseDate;
    // Info hashes never to be grabbed again for this film.
    QStringList rejectedHashes;
    ShowStatus status;
    bool downloaded = false;
    std::optional<QString> searchAlias;
    // A link the user chose; while set, it is taken as the release instead of searching.
    std::optional<QUrl> pendingMagnet;
    std::optional<QString> imdbID;
    // Alternative titles from TMDB, for title matching.
    QStringList altTitles;
    // The IMDb id and alternative titles have been fetched.
    bool identityFetched = false;

    bool operator==(const Movie&) const = default;

    // Lenient: only "name" is required; missing or null keys take the defaults above (a fresh id
    // included). A key of the wrong kind fails the record.
    static std::optional<Movie> fromJson(const QJsonValue& value, QString* error = nullptr);
    QJsonObject toJson() const;

    // "Dune (2021)", or the name alone when the year is absent or empty.
    QString displayTitle() const;
};
