#pragma once

#include <QString>

#include <optional>

// The wanted resolution of a series, a film or the settings; stored as "480p", "720p",
// "1080p" and "4K". Records name it Show::Quality.
enum class Quality { p480, p720, p1080, k4 };

// How a film search treats the wanted resolution; derived from a film's flags for each choice,
// never stored. Records name it Show::QualityMode.
enum class QualityMode {
    any,                // every resolution is as good as the wanted one
    preferWithFallback, // the wanted resolution, else the closest one
    strict,             // the wanted resolution or nothing
};

QString toString(Quality quality);
// Exact, case-sensitive; anything else is none.
std::optional<Quality> qualityFromString(const QString& text);
