#pragma once

#include <QString>

#include <optional>

// The wanted resolution of a series, a film or the settings; stored as "480p", "720p",
// "1080p" and "4K". Records name it Show::Quality.
enum class Quality { p480, p720, p1080, k4 };

QString toString(Quality quality);
// Exact, case-sensitive; anything else is none.
std::optional<Quality> qualityFromString(const QString& text);
