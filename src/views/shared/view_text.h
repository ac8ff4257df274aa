#pragma once

#include "metadata/tmdb_client.h"
#include "search/feed_checker.h"

#include <QString>

// Small text helpers the series and film views share.
namespace ViewText {
// The text without leading and trailing spaces (every space separator, the no-break ones
// too) and tabs. Unlike QString::trimmed, line breaks and other white space stay.
QString trimSpacesAndTabs(const QString& text);
// What the views say when TMDB gave no answer to read: a missing key, a refused key, or no
// answer and why.
QString tmdbFailureText(const TMDBClient::Failure& failure);
// A transfer rate: the file size text (model/byte_count.h) followed by "/s".
QString rateText(qint64 bytesPerSecond);
// A release name that may wrap after its dots, dashes and underscores rather than inside a token:
// a zero-width space follows each of them, for display only.
QString breakableName(const QString& name);
// The path with "~" for the home folder when it lies inside it ("/home/al/x" -> "~/x"); any other
// path as it is, as is everything when the home folder is "/" or empty.
QString homeShortenedPath(const QString& path, const QString& home);
// The text with "~" for the home folder at the start of every path in it (a "/" that begins
// the text or follows a space).
QString homeShortenedPaths(const QString& text, const QString& home);
// The text as it may wrap: inside each path (from a "/" or "~/" that begins the text or follows
// a space, up to " — ", ": " or the end of its line) spaces do not break and a zero-width space
// follows every "/". For display only; `origins` gets, for each character of the result, its
// place in the text (-1 for an added one).
QString pathsBreakingAfterSlashes(const QString& text, QList<qsizetype>* origins = nullptr);
// The details line of a release: "1080p · 42 seeders · 1.5 GB · Knaben"; an unknown size is left
// out with its separator.
QString releaseDetails(const SearchResult& release);
} // namespace ViewText
