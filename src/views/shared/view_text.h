#pragma once

#include "metadata/tmdb_client.h"

#include <QString>

// Small text helpers the series and film views share.
namespace ViewText {
// The text without leading and trailing spaces (every space separator, the no-break ones
// too) and tabs. Unlike QString::trimmed, line breaks and other white space stay.
QString trimSpacesAndTabs(const QString& text);
// What the views say when TMDB gave no answer to read: a missing key, a refused key, or no
// answer and why.
QString tmdbFailureText(const TMDBClient::Failure& failure);
// A byte count in the file style: 1000-based units with their short names ("1.5 GB", "700 kB").
QString fileStyleSize(qint64 bytes);
// A transfer rate: the file-style size followed by "/s".
QString rateText(qint64 bytesPerSecond);
} // namespace ViewText
