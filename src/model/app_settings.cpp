/*
 * Reads and writes the settings record as JSON and derives values other code needs from it.
 * fromJson starts from a default record and overlays the keys it finds, while toJson writes the
 * full set under the same names, so a key has to be added to both. The enums are stored as words,
 * and their readers search the known values for the one whose toString matches. savedRootFolder
 * uses the same reader to get a single setting straight from the state folder.
 */
#include "model/app_settings.h"

#include "model/json_record.h"
#include "model/state_file.h"
#include "platform/paths.h"


#include <algorithm>
#include <cmath>

// Any value other than dark is written as "light".
QString toString(AppTheme theme) {
    return theme == AppTheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

std::optional<AppTheme> appThemeFromString(const QString& text) {
    for (AppTheme theme : allAppThemes)
        if (text == toString(theme))
            return theme;
    return std::nullopt;
}

QString toString(SeriesSort sort) {
    switch (sort) {
    case SeriesSort::alphabetical:
        return QStringLiteral("alphabetical");
    case SeriesSort::latestDownload:
        return QStringLiteral("latestDownload");
    case SeriesSort::byDay:
        return QStringLiteral("byDay");
    }
    return {};
}

// The match is exact, including case. A value missing from allSeriesSorts could be written but not
// read back.
std::optional<SeriesSort> seriesSortFromString(const QString& text) {
    for (SeriesSort sort : allSeriesSorts)
        if (text == toString(sort))
            return sort;
    return std::nullopt;
}

namespace {

// A folder's file URL has no query or fragment: a "#" or "?" in a stored one (a hand edit, another
// tool) is part of the folder's name. Escaped, the URL reads and writes back the same.
QUrl storedFolderURL(const QString& text) {
    // Text that is not a file URL is parsed as it stands, so "#" and "?" keep their usual meaning
    // there.
    if (!text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(text, QUrl::TolerantMode);
    QString escaped = text;
    escaped.replace(u'#', QLatin1String("%23")).replace(u'?', QLatin1String("%3F"));
    return QUrl(escaped, QUrl::TolerantMode);
}

} // namespace

std::optional<AppSettings> AppSettings::fromJson(const QJsonValue& value, QString* error) {
    JsonRecordReader in(value);
    AppSettings s;
    s.hasSeenWelcome = true; // the one key whose missing value differs from a new record's
    // Read as text first, so that a missing key, which leaves the root folder unset, stays
    // distinct from a present but unusable one, which is an error.
    std::optional<QString> rootText;
    in.read(u"rootFolder", rootText);
    if (rootText) {
        const QUrl root = storedFolderURL(*rootText);
        if (rootText->isEmpty() || !root.isValid())
            in.fail(u"rootFolder", QStringLiteral("is not a URL"));
        else
            s.rootFolder = root;
    }
    in.readEnum(u"defaultQuality", s.defaultQuality, &qualityFromString);
    in.read(u"checkIntervalMinutes", s.checkIntervalMinutes);
    in.read(u"tmdbAPIKey", s.tmdbAPIKey);
    in.read(u"seedRatioEnabled", s.seedRatioEnabled);
    in.read(u"seedRatioLimit", s.seedRatioLimit);
    // The limit is kept as a whole number, rounded down: 2.7 becomes 2. Finiteness is tested first
    // because floor would pass infinity or NaN through unchanged.
    if (std::isfinite(s.seedRatioLimit))
        s.seedRatioLimit = std::floor(s.seedRatioLimit);
    else
        in.fail(u"seedRatioLimit", QStringLiteral("is not a finite number"));
    in.read(u"seedMigratedV1", s.seedMigratedV1);
    in.read(u"notificationSoundEnabled", s.notificationSoundEnabled);
    in.readEnum(u"theme", s.theme, &appThemeFromString);
    in.read(u"windowMagnetization", s.windowMagnetization);
    in.read(u"staleNudgeDays", s.staleNudgeDays);
    in.read(u"qualityGraceBufferHours", s.qualityGraceBufferHours);
    in.read(u"qualityGraceFallbackDays", s.qualityGraceFallbackDays);
    in.read(u"paused", s.paused);
    in.read(u"hasSeenWelcome", s.hasSeenWelcome);
    in.readEnum(u"seriesSort", s.seriesSort, &seriesSortFromString);
    // The failures noted above do not stop the reading; the outcome is decided here, once all keys
    // have been looked at.
    return in.finish(std::move(s), error);
}

QJsonObject AppSettings::toJson() const {
    JsonRecordWriter out;
    out.write(u"rootFolder", rootFolder);
    out.write(u"defaultQuality", toString(defaultQuality));
    out.write(u"checkIntervalMinutes", checkIntervalMinutes);
    out.write(u"tmdbAPIKey", tmdbAPIKey);
    out.write(u"seedRatioEnabled", seedRatioEnabled);
    out.write(u"seedRatioLimit", seedRatioLimit);
    out.write(u"seedMigratedV1", seedMigratedV1);
    out.write(u"notificationSoundEnabled", notificationSoundEnabled);
    out.write(u"theme", toString(theme));
    out.write(u"windowMagnetization", windowMagnetization);
    out.write(u"staleNudgeDays", staleNudgeDays);
    out.write(u"qualityGraceBufferHours", qualityGraceBufferHours);
    out.write(u"qualityGraceFallbackDays", qualityGraceFallbackDays);
    out.write(u"paused", paused);
    out.write(u"hasSeenWelcome", hasSeenWelcome);
    out.write(u"seriesSort", toString(seriesSort));
    return out.object();
}

qint64 AppSettings::checkIntervalSeconds() const {
    // A year between sweeps is far beyond any useful setting and keeps every sum in range.
    constexpr qint64 maxMinutes = 366LL * 24 * 60;
    // Clamped before multiplying, so zero or a negative setting gives 60 seconds and the largest
    // result is 527040 minutes, or 31622400 seconds. The stored setting itself is not changed.
    return std::clamp<qint64>(checkIntervalMinutes, 1, maxMinutes) * 60;
}

// Reads the file afresh on each call and leaves it untouched. No value can mean that the file
// could not be read, that its settings did not parse, or that no folder is set; the caller cannot
// tell which.
std::optional<QUrl> AppSettings::savedRootFolder(const QString& stateFolder) {
    const StateFile::ReadResult file = StateFile::read(stateFolder + QStringLiteral("/settings.json"));
    if (file.status != StateFile::Status::ok || !file.document.isObject())
        return std::nullopt;
    const auto settings = fromJson(file.document.object());
    return settings ? settings->rootFolder : std::nullopt;
}

std::optional<QUrl> AppSettings::savedRootFolder() {
    return savedRootFolder(Paths::defaultStateFolder());
}
