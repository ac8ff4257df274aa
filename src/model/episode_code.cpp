/*
 * Reads and writes the two kinds of episode code, season with episode and calendar date, and maps
 * air dates between UTC days and local days. Both kinds parse into the same comparable pair, with
 * digits matched by a pattern first and then converted by asciiInteger. The patterns accept
 * Unicode digits while the conversion takes ASCII only, so a text can match and still give no
 * number.
 */
#include "model/episode_code.h"

#include <QRegularExpression>

#include <limits>

// The alternatives are tried in order. "S01E1080p" takes the first, as "10" is followed by "80p";
// "S01E100" takes the second and gives 100; "S01E12345" fails both, because a further digit
// follows, and the last one gives 12.
const QRegularExpression& seasonEpisodePattern() {
    // A resolution glued to the episode ("S01E1080p") leaves the episode its first two digits.
    static const QRegularExpression re(QStringLiteral("[Ss](\\d{1,2})[Ee](\\d{2}(?=\\d{1,2}[PpIi])|\\d{1,4}(?!\\d)|\\d{1,2})"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

namespace {

const QRegularExpression& datedPattern() {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d{4}\\.\\d{2}\\.\\d{2}")),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

} // namespace

// The limit is tested after every digit, so the 64-bit value stays far from overflow however long
// the text is. Signs and blanks give none as well.
std::optional<int> asciiInteger(QStringView text) {
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(value);
}

// A season match decides the result: if its digits are not ASCII, the dated form is not tried.
std::optional<EpisodeNumber> parseEpisodeCode(const QString& text) {
    const QRegularExpressionMatch m = seasonEpisodePattern().match(text);
    if (m.hasMatch()) {
        const auto season = asciiInteger(m.capturedView(1));
        const auto episode = asciiInteger(m.capturedView(2));
        if (!season || !episode)
            return std::nullopt;
        return EpisodeNumber{*season, *episode};
    }
    if (!datedPattern().match(text).hasMatch())
        return std::nullopt;
    const auto year = asciiInteger(QStringView(text).mid(0, 4));
    const auto month = asciiInteger(QStringView(text).mid(5, 2));
    const auto day = asciiInteger(QStringView(text).mid(8, 2));
    if (!year || !month || !day)
        return std::nullopt;
    // "2024.03.15" becomes (2024, 315). The factor 100 leaves room for two day digits, so pairs
    // sort by date: 1130 for 30 November comes before 1201 for 1 December.
    return EpisodeNumber{*year, *month * 100 + *day};
}

QString episodeCode(int season, int episode) {
    // Written by hand for the common range: release names are read by the hundred per check.
    if (season < 0 || season > 99 || episode < 0 || episode > 9999)
        return QString::asprintf("S%02dE%02d", season, episode);
    // Eight units hold the longest code of this range: S, two season digits, E and four episode
    // digits.
    char16_t text[8] = {u'S', char16_t(u'0' + season / 10), char16_t(u'0' + season % 10), u'E'};
    qsizetype length = 4;
    const int digits = episode >= 1000 ? 4 : episode >= 100 ? 3 : 2;
    // Fills the digits from the last to the first: episode 120 puts 0, 2 and 1 at positions 6, 5
    // and 4, and episode 7 becomes "07".
    for (int i = digits - 1, rest = episode; i >= 0; --i, rest /= 10)
        text[length + i] = char16_t(u'0' + rest % 10);
    length += digits;
    return QString(reinterpret_cast<const QChar*>(text), length);
}

// An invalid moment still yields a text of the dated shape, which sorts before the code of any
// real year from 1 on.
QString dateEpisodeCode(const QDateTime& date) {
    const QDate day = date.toUTC().date();
    if (!day.isValid())
        return QStringLiteral("0000.00.00");
    return QString::asprintf("%04d.%02d.%02d", day.year(), day.month(), day.day());
}

// Uses startOfDay instead of a fixed 00:00, because in some time zones a clock change skips
// midnight. If no local start can be found, the moment is returned unchanged.
QDateTime localDayForUTCDate(const QDateTime& date) {
    const QDate day = date.toUTC().date();
    const QDateTime local = day.startOfDay(Qt::LocalTime);
    return local.isValid() ? local : date;
}

QDateTime utcStartOfPreviousDay(const QDateTime& date) {
    const QDate day = date.toUTC().date();
    if (!day.isValid())
        return date;
    return day.addDays(-1).startOfDay(Qt::UTC);
}
