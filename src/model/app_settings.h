#pragma once

#include "model/quality.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

enum class AppTheme { dark, light };
enum class SeriesSort { alphabetical, latestDownload, byDay };

// Every case, in the order the settings and the sort menu list them.
inline constexpr std::array<AppTheme, 2> allAppThemes{AppTheme::dark, AppTheme::light};
inline constexpr std::array<SeriesSort, 3> allSeriesSorts{SeriesSort::alphabetical, SeriesSort::latestDownload,
                                                          SeriesSort::byDay};

QString toString(AppTheme theme);
std::optional<AppTheme> appThemeFromString(const QString& text);
QString toString(SeriesSort sort);
std::optional<SeriesSort> seriesSortFromString(const QString& text);

// Every setting of the application; "settings.json".
struct AppSettings {
    // A file URL; none means the default root folder.
    std::optional<QUrl> rootFolder;
    Quality defaultQuality = Quality::p1080;
    qint64 checkIntervalMinutes = 60;
    QString tmdbAPIKey;
    bool seedRatioEnabled = true;
    double seedRatioLimit = 0.0;
    bool seedMigratedV1 = false;
    bool notificationSoundEnabled = true;
    AppTheme theme = AppTheme::light;
    bool windowMagnetization = true;
    qint64 staleNudgeDays = 7;
    qint64 qualityGraceBufferHours = 24;
    qint64 qualityGraceFallbackDays = 3;
    bool paused = false;
    // A new installation has not seen the guide; a stored file without the key has.
    bool hasSeenWelcome = false;
    SeriesSort seriesSort = SeriesSort::alphabetical;

    bool operator==(const AppSettings&) const = default;

    // Every key is optional; a present key of the wrong kind or an unknown enumeration text fails
    // the whole record. seedRatioLimit is rounded down to a whole number.
    static std::optional<AppSettings> fromJson(const QJsonValue& value, QString* error = nullptr);
    // All sixteen keys; rootFolder only when set.
    QJsonObject toJson() const;

    // The sweep interval in seconds, as the countdown uses it: at least one minute, and small
    // enough that no arithmetic on it overflows.
    qint64 checkIntervalSeconds() const;

    // The root folder stored in <stateFolder>/settings.json, read before the store exists;
    // none on any failure.
    static std::optional<QUrl> savedRootFolder(const QString& stateFolder);
    // The same from the user's own state folder.
    static std::optional<QUrl> savedRootFolder();
};
