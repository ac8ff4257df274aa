#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What a torrent release name says about itself. Every function is pure and may run on any
// thread at once. Digits in the patterns are Unicode digits, but numbers are read from ASCII
// digits only, so a group of other digits matches and then yields nothing.
namespace ReleaseName {

// The episode a release holds: code "S%02dE%02d" with its season and episode, or for a dated
// release "%04d.%02d.%02d" with season = year and episode = month * 100 + day.
struct EpisodeReading {
    QString code;
    int season = 0;
    int episode = 0;
    bool operator==(const EpisodeReading&) const = default;
};

// The first of "S01E02" (episode runs of up to four digits read whole), "1x02" (lower-case x)
// and a dated "2024.03.05" (any of " ._-" between, month 1-12, day 1-31) that yields a reading.
// Only the first match of each form is looked at.
std::optional<EpisodeReading> parseEpisode(const QString& name);

// The one season a pack covers ("S02", "Season 3", "S01E01-E10"); none for single episodes,
// ranges of seasons, complete series and collections, and names that are no pack.
std::optional<int> seasonPackNumber(const QString& name);

// "4K", "1080p", "720p", "480p", or "—" (U+2014) when the name names no resolution.
QString qualityLabel(const QString& name);

// Partial downloads (".part", ".!qb", ".crdownload") and dated junk uploads ("(05.06.2024)",
// "24.03.05.Name").
bool isJunkName(const QString& name);

// The lower-cased alphanumeric runs of a name.
QSet<QString> wordTokens(const QString& name);

// The words of a title with case and diacritics folded away and "&" read as "and", in order.
QStringList foldedWords(const QString& title);

// The first capture group of the first case-insensitive match of the pattern, as an integer;
// none when the pattern is invalid or has no group, or the group is empty or no ASCII integer.
std::optional<int> firstMatchNumber(const QString& pattern, const QString& text);

} // namespace ReleaseName

// The text with every character that is not a Unicode letter, mark or number removed.
QString alphanumericsOnly(const QString& text);

// Whether a code point is a Unicode letter, mark or number.
bool isAlphanumeric(char32_t codePoint);
