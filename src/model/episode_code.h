#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

class QRegularExpression;

// A comparable (season, episode) pair; dated episodes use (year, month * 100 + day).
struct EpisodeNumber {
    int season = 0;
    int episode = 0;
    auto operator<=>(const EpisodeNumber&) const = default;
};

// The pair named by the first "S<1-2 digits>E<digits>" anywhere in the text (either case), or by a
// dated code "yyyy.MM.dd" that is the whole text; none otherwise. An episode run of up to four
// digits is read whole (S01E100 is episode 100); a longer run, or one of three or four digits
// followed by "p" or "i" (S01E1080p), is cut to two digits.
std::optional<EpisodeNumber> parseEpisodeCode(const QString& text);

// "S%02dE%02d".
QString episodeCode(int season, int episode);

// The dated code ("%04d.%02d.%02d") of the UTC day on which the moment falls.
QString dateEpisodeCode(const QDateTime& date);

// The start of the local day that carries the same year, month and day as the moment's UTC day:
// an air date of 00:00 UTC on 15 March shows as 15 March everywhere.
QDateTime localDayForUTCDate(const QDateTime& date);

// 00:00 UTC of the UTC day before the moment's UTC day.
QDateTime utcStartOfPreviousDay(const QDateTime& date);

// "S<season>E<episode>" in either case, Unicode digits: capture 1 is the season (one or two
// digits), capture 2 the episode (up to four digits when no further digit follows, else two;
// two when three or four digits are directly followed by "p" or "i", a glued resolution).
// Release-name parsing reads episodes with the same pattern.
const QRegularExpression& seasonEpisodePattern();

// Reads ASCII decimal digits only (other Unicode digits give none).
std::optional<int> asciiInteger(QStringView text);
