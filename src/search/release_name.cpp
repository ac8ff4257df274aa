/*
 * Reads the episode, the season of a pack, the resolution, signs of junk and the plain words out
 * of a name. The readers of codes, labels and dates first ask whether the text is pure ASCII: if
 * so, hand-written scanners decide, otherwise Unicode-aware tests do the same job. Both routes
 * must agree, so a change to a pattern needs the same change in its scanner. Nothing is kept
 * between calls except constant patterns built on first use. The order of tests inside a reader is
 * part of its result, because a looser form could claim a name that belongs to a stricter one.
 */
#include "search/release_name.h"

#include "model/episode_code.h"
#include "search/text_scan.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace {

// Compiled (and JIT-optimised) once, before any thread can match against it.
QRegularExpression compiled(QStringView pattern, QRegularExpression::PatternOptions extra = {}) {
    // With this option \d, \w and \b go by Unicode properties, which is why the ASCII scanners may
    // stand in for a pattern only on pure ASCII text. The assertion suits the literals passed
    // here; firstMatchNumber takes its pattern from a caller and so builds its own expression.
    QRegularExpression re(pattern.toString(), QRegularExpression::UseUnicodePropertiesOption | extra);
    Q_ASSERT(re.isValid());
    re.optimize();
    return re;
}

// Plain substring tests (far quicker than QString::contains on names this short) also skip a
// pattern search when a literal that the pattern needs is missing.
using TextScan::contains;
using TextScan::lowered;

constexpr auto ignoreCase = QRegularExpression::CaseInsensitiveOption;

// Calls f(index, length, codePoint) for each code point; a lone surrogate is passed as it is.
template <typename F> void forEachCodePoint(QStringView text, F&& f) {
    // The index moves inside the body because a surrogate pair takes two units. The bound is
    // tested before text[i + 1], so a high surrogate at the very end is not read past. With index
    // and length, f can copy the original units: U+1D400 at index 3 arrives as (3, 2, 0x1D400).
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            f(i, 2, QChar::surrogateToUcs4(c, text[i + 1]));
            i += 2;
        } else {
            f(i, 1, char32_t(c.unicode()));
            i += 1;
        }
    }
}

std::optional<int> firstNumber(const QRegularExpression& re, const QString& text) {
    // A pattern without a group has nothing to read, and an optional group that took no part in
    // the match gives an empty view. Both end as "no number", which callers can tell from a real
    // 0.
    if (!re.isValid() || re.captureCount() < 1)
        return std::nullopt;
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QStringView group = m.capturedView(1);
    if (group.isEmpty())
        return std::nullopt;
    return TextScan::integerValue(group);
}

std::optional<ReleaseName::EpisodeReading> seasonEpisodeReading(const QRegularExpression& re,
                                                                const QString& name) {
    // Expects the season in group 1 and the episode in group 2. If the digits of the first match
    // cannot be read, later matches are not tried; parseEpisode then goes on to its next form.
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    const auto season = asciiInteger(m.capturedView(1));
    const auto episode = asciiInteger(m.capturedView(2));
    if (!season || !episode)
        return std::nullopt;
    return ReleaseName::EpisodeReading{episodeCode(*season, *episode), *season, *episode};
}

// "%04d.%02d.%02d" for a year of four digits and a valid month and day, without a format parser.
QString datedCode(int year, int month, int day) {
    // For 5 March 2024, 2024 / 100 % 10 gives 0 and 5 / 10 gives the padding 0, so the text is
    // "2024.03.05". A month or day of 100 or more would give a character beyond '9', so the ranges
    // must be checked before the call. The array has no terminator, hence the explicit length.
    const char16_t text[10] = {char16_t(u'0' + year / 1000),      char16_t(u'0' + year / 100 % 10),
                               char16_t(u'0' + year / 10 % 10),   char16_t(u'0' + year % 10),
                               u'.',                              char16_t(u'0' + month / 10),
                               char16_t(u'0' + month % 10),       u'.',
                               char16_t(u'0' + day / 10),         char16_t(u'0' + day % 10)};
    return QString(reinterpret_cast<const QChar*>(text), 10);
}

std::optional<ReleaseName::EpisodeReading> datedReading(int year, int month, int day) {
    // Without this test a group of numbers such as "2024.13.05" would pass as a date. Within the
    // ranges, month * 100 + day is distinct for each day of a year and rises with the date: 5
    // March gives 305, 12 November gives 1112.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    // Years are 19xx or 20xx by the pattern.
    return ReleaseName::EpisodeReading{datedCode(year, month, day), year, month * 100 + day};
}

std::optional<ReleaseName::EpisodeReading> datedReading(const QString& name) {
    // The lookarounds keep the match from starting or ending inside a longer run of digits, so
    // "12024.03.05" holds no date. The two separators need not be the same.
    static const QRegularExpression re =
        compiled(uR"((?<!\d)((?:19|20)\d{2})[ ._-](\d{1,2})[ ._-](\d{1,2})(?!\d))");
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    const auto year = asciiInteger(m.capturedView(1));
    const auto month = asciiInteger(m.capturedView(2));
    const auto day = asciiInteger(m.capturedView(3));
    if (!year || !month || !day)
        return std::nullopt;
    return datedReading(*year, *month, *day);
}


// ASCII readings of the patterns above. Nearly every name is plain ASCII, where \d, \s and \b
// mean [0-9], [ \t\n\v\f\r] and a change between [A-Za-z0-9_] and anything else; a scan by hand
// finds the same first match at a fraction of a pattern search's cost. Other names take the
// patterns.
namespace Ascii {

using Text = std::u16string_view;

bool isAscii(Text s) {
    for (char16_t c : s)
        if (c >= 0x80)
            return false;
    return true;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool isWord(char16_t c) {
    // The underscore belongs here because \b treats it as part of a word. isAlphanumericAt leaves
    // it out, for the resolution labels.
    return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// The character at i, or 0 past the end (0 is neither digit, word nor blank).
char16_t at(Text s, size_t i) {
    return i < s.size() ? s[i] : 0;
}

// Whether the character at i is the letter, in either case.
bool isLetter(Text s, size_t i, char16_t lower) {
    return (at(s, i) | 0x20) == lower && isWord(at(s, i));
}

size_t digitRun(Text s, size_t i) {
    // The run is counted to its end without a limit, so that a caller can tell "12" from "1234"
    // and then reject the longer run or cut it, whichever its pattern would do. An index past the
    // end gives 0.
    size_t end = i;
    while (end < s.size() && isDigit(s[end]))
        ++end;
    return end - i;
}

size_t skipBlanks(Text s, size_t i) {
    // Plays the part of \s*: with no blank at i it returns i unchanged, so callers need no test of
    // their own.
    while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r')))
        ++i;
    return i;
}

int value(Text s, size_t i, size_t length) {
    // The characters must be digits inside the text, as a digitRun before the call has shown.
    // There is no overflow check; the scanners pass at most four digits, so the largest result is
    // 9999.
    int n = 0;
    for (size_t k = i; k < i + length; ++k)
        n = n * 10 + (s[k] - u'0');
    return n;
}

bool startsWordAt(Text s, size_t i) {
    // This is half of \b: it looks at the character before i alone, so it marks a word boundary
    // only when the caller knows that s[i] is itself a word character.
    return i == 0 || !isWord(s[i - 1]);
}

bool has(Text s, size_t i, Text part) {
    // The comparison with i must come first. For an i beyond the end the unsigned subtraction
    // would wrap to a huge length, and the loop would read outside the text.
    if (i > s.size() || s.size() - i < part.size())
        return false;
    for (size_t k = 0; k < part.size(); ++k)
        if (s[i + k] != part[k])
            return false;
    return true;
}

// [Ss](\d{1,2})[Ee](\d{2}(?=\d{1,2}[PpIi])|\d{1,4}(?!\d)|\d{1,2})
std::optional<std::pair<int, int>> seasonEpisode(Text s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (!isLetter(s, i, u's'))
            continue;
        // In "S01E02" with i = 0 the season has 2 digits, e is 3 and the episode digits start at
        // 4. A candidate that fails moves the search on by one character, so the leftmost match
        // wins.
        const size_t seasonLength = digitRun(s, i + 1);
        const size_t e = i + 1 + seasonLength;
        if (seasonLength < 1 || seasonLength > 2 || !isLetter(s, e, u'e'))
            continue;
        const size_t run = digitRun(s, e + 1);
        if (run < 1)
            continue;
        // The pattern's three branches come down to the length of the run. Up to four digits are
        // read whole ("E1071" is 1071), but three or four before p or i are cut to two, as the
        // rest may belong to a resolution. Longer runs are cut too: in "S01E02720p" the run is
        // 02720 and the episode is 2.
        size_t episodeLength = run;
        const char16_t next = at(s, e + 1 + run) | 0x20;
        if (run > 4 || (run >= 3 && (next == u'p' || next == u'i')))
            episodeLength = 2;
        return std::pair{value(s, i + 1, seasonLength), value(s, e + 1, episodeLength)};
    }
    return std::nullopt;
}

// \b(\d{1,2})x(\d{1,2})\b
std::optional<std::pair<int, int>> crossed(Text s) {
    for (size_t i = 0; i < s.size(); ++i) {
        // Requiring a word start keeps "1920x1080" out: the run at 1920 is too long for a season,
        // and 920, 20 and 0 do not start a word.
        if (!isDigit(s[i]) || !startsWordAt(s, i))
            continue;
        const size_t seasonLength = digitRun(s, i);
        const size_t x = i + seasonLength;
        if (seasonLength > 2 || at(s, x) != u'x')
            continue;
        const size_t episodeLength = digitRun(s, x + 1);
        // Here a run that is too long, or a word character behind it, rejects the candidate
        // instead of shortening it, because the pattern ends in \b: "1x02v2" is no match.
        if (episodeLength < 1 || episodeLength > 2 || isWord(at(s, x + 1 + episodeLength)))
            continue;
        return std::pair{value(s, i, seasonLength), value(s, x + 1, episodeLength)};
    }
    return std::nullopt;
}

bool isDateSeparator(char16_t c) {
    return c == u' ' || c == u'.' || c == u'_' || c == u'-';
}

// (?<!\d)((?:19|20)\d{2})[ ._-](\d{1,2})[ ._-](\d{1,2})(?!\d): year, month, day.
std::optional<std::array<int, 3>> dated(Text s) {
    // Written as i + 4 <= size because size - 4 would wrap for a text of fewer than four
    // characters.
    for (size_t i = 0; i + 4 <= s.size(); ++i) {
        // A digit before i would put the year inside a longer number. The run may be longer than
        // four at this point; the separator test that follows then limits it to exactly four.
        if ((i > 0 && isDigit(s[i - 1])) || !(has(s, i, u"19") || has(s, i, u"20")) || digitRun(s, i) < 4)
            continue;
        if (!isDateSeparator(at(s, i + 4)))
            continue;
        const size_t monthLength = digitRun(s, i + 5);
        const size_t separator = i + 5 + monthLength;
        if (monthLength < 1 || monthLength > 2 || !isDateSeparator(at(s, separator)))
            continue;
        const size_t dayLength = digitRun(s, separator + 1);
        if (dayLength < 1 || dayLength > 2)
            continue;
        // The numbers are raw: for "2024.13.05" the month 13 is returned and datedReading refuses
        // it. No later date is then looked for, which is also how the pattern route behaves.
        return std::array{value(s, i, 4), value(s, i + 5, monthLength), value(s, separator + 1, dayLength)};
    }
    return std::nullopt;
}

// Where a lower-cased name holds an "s": every season-pack pattern starts there.
using Starts = QVarLengthArray<size_t, 16>;

Starts startsOfS(Text s) {
    // The season scanners share this list, so the text is searched for an s just once. Positions
    // ascend, so the first one that fits is the leftmost match. Up to sixteen need no heap
    // allocation.
    Starts starts;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == u's')
            starts.append(i);
    return starts;
}

// "series" or "season" at i: the position after it, or none.
std::optional<size_t> seasonWordEnd(Text s, size_t i) {
    // Both words have six letters, so i + 6 is right for either. A plural s is left to the caller,
    // because only the range pattern allows one.
    if (s[i] == u's' && (has(s, i, u"series") || has(s, i, u"season")))
        return i + 6;
    return std::nullopt;
}

// (series|seasons?)\s*\d{1,2}\s*(-|to)\s*\d{1,2}
bool hasSeasonRange(Text s, const Starts& starts) {
    for (size_t i : starts) {
        std::optional<size_t> p = seasonWordEnd(s, i);
        if (!p)
            continue;
        // In "seasons 1-3" this steps over the plural s; without it the digit run would be empty
        // and the range would be missed.
        if (has(s, i, u"season") && at(s, *p) == u's')
            ++*p;
        *p = skipBlanks(s, *p);
        const size_t length = digitRun(s, *p);
        if (length < 1 || length > 2)
            continue;
        *p = skipBlanks(s, *p + length);
        if (at(s, *p) == u'-')
            *p += 1;
        else if (has(s, *p, u"to"))
            *p += 2;
        else
            continue;
        // One digit is enough, since nothing in the pattern restricts what follows its last
        // \d{1,2}: "season 1 to 12" is settled at the first digit of 12.
        if (isDigit(at(s, skipBlanks(s, *p))))
            return true;
    }
    return false;
}

// \bs\d{1,2}\s*-\s*s\d{1,2}\b
bool hasSeasonCodeRange(Text s, const Starts& starts) {
    for (size_t i : starts) {
        if (s[i] != u's' || !startsWordAt(s, i))
            continue;
        const size_t first = digitRun(s, i + 1);
        if (first < 1 || first > 2)
            continue;
        size_t p = skipBlanks(s, i + 1 + first);
        if (at(s, p) != u'-')
            continue;
        p = skipBlanks(s, p + 1);
        if (at(s, p) != u's')
            continue;
        const size_t second = digitRun(s, p + 1);
        // The test for a word character is the closing \b: "s01-s03" is a range, but in
        // "s01-s03e02" the e after the digits rules it out.
        if (second >= 1 && second <= 2 && !isWord(at(s, p + 1 + second)))
            return true;
    }
    return false;
}

// s(\d{1,2})e\d{1,2}: the season of the first such code at or after i, and where its episode
// digits end.
std::optional<std::pair<size_t, size_t>> episodeCodeAt(Text s, size_t i) {
    // Tests position i alone. The first value returned is the number of season digits, not the
    // season itself, and the second is the index after the whole episode run: "s01e05" at 0 gives
    // {2, 6}. Episode length is not capped here, so a caller that cares must check it.
    if (at(s, i) != u's')
        return std::nullopt;
    const size_t seasonLength = digitRun(s, i + 1);
    const size_t e = i + 1 + seasonLength;
    if (seasonLength < 1 || seasonLength > 2 || at(s, e) != u'e')
        return std::nullopt;
    const size_t episodeLength = digitRun(s, e + 1);
    if (episodeLength < 1)
        return std::nullopt;
    return std::pair{seasonLength, e + 1 + episodeLength};
}

// s(\d{1,2})e\d{1,2}\s*-\s*e?\d{1,2}: the season of the first match.
std::optional<int> episodeRangeSeason(Text s, const Starts& starts) {
    for (size_t i : starts) {
        const auto code = episodeCodeAt(s, i);
        if (!code)
            continue;
        // In "s01e01-e10" with i = 0, code is {2, 6}, so the episode starts at 4 and has 2 digits.
        // The dash is at 6, the e at 7 is stepped over, the digit at 8 confirms the range, and the
        // season is read as 1.
        const size_t episodeStart = i + 2 + code->first;
        if (code->second - episodeStart > 2)
            continue;
        size_t p = skipBlanks(s, code->second);
        if (at(s, p) != u'-')
            continue;
        p = skipBlanks(s, p + 1);
        // The e is passed over only when a digit follows, so "s01e01-extended" stops at the e and
        // is no range.
        if (at(s, p) == u'e' && isDigit(at(s, p + 1)))
            ++p;
        if (isDigit(at(s, p)))
            return value(s, i + 1, code->first);
    }
    return std::nullopt;
}

// s\d{1,2}e\d{1,2}
bool hasSingleEpisode(Text s, const Starts& starts) {
    // An episode run of more than two digits counts as well, because the pattern is content with
    // its first two: "s01e100" is an episode.
    for (size_t i : starts)
        if (episodeCodeAt(s, i))
            return true;
    return false;
}

// (?:series|season)\s*(\d{1,2})
std::optional<int> seasonWordNumber(Text s, const Starts& starts) {
    for (size_t i : starts) {
        const std::optional<size_t> end = seasonWordEnd(s, i);
        if (!end)
            continue;
        const size_t p = skipBlanks(s, *end);
        const size_t length = digitRun(s, p);
        // A longer run is cut to its first two digits, as the unanchored pattern would do: "season
        // 123" gives 12.
        if (length >= 1)
            return value(s, p, std::min<size_t>(length, 2));
    }
    return std::nullopt;
}

// \bs(\d{1,2})\b(?![ .]?e\d)
std::optional<int> seasonCodeNumber(Text s, const Starts& starts) {
    for (size_t i : starts) {
        if (s[i] != u's' || !startsWordAt(s, i))
            continue;
        const size_t length = digitRun(s, i + 1);
        const size_t after = i + 1 + length;
        if (length < 1 || length > 2 || isWord(at(s, after)))
            continue;
        // A code split by a space or dot, such as "s02.e05", names an episode and so is no pack.
        // The undivided "s02e05" has already failed above, since e is a word character.
        // "s02.1080p" passes both tests and gives 2.
        if ((at(s, after) == u' ' || at(s, after) == u'.') && at(s, after + 1) == u'e' && isDigit(at(s, after + 2)))
            continue;
        return value(s, i + 1, length);
    }
    return std::nullopt;
}

bool hasTwoDigits(Text s, size_t i) {
    return isDigit(at(s, i)) && isDigit(at(s, i + 1));
}

// [(\[]\s*\d{2}[.\-/]\d{2}[.\-/](?:19|20)\d{2}\s*[)\]]
bool hasBracketedDate(Text s) {
    const auto isSeparator = [](char16_t c) { return c == u'.' || c == u'-' || c == u'/'; };
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != u'(' && s[i] != u'[')
            continue;
        // In "(05.06.2024)" p is 1: digits at 1 and 4, separators at 3 and 6, "20" at 7, two more
        // digits at 9, and the closing bracket at 11. The brackets need not be of the same kind.
        const size_t p = skipBlanks(s, i + 1);
        if (!hasTwoDigits(s, p) || !isSeparator(at(s, p + 2)) || !hasTwoDigits(s, p + 3) ||
            !isSeparator(at(s, p + 5)) || !(has(s, p + 6, u"19") || has(s, p + 6, u"20")) ||
            !hasTwoDigits(s, p + 8))
            continue;
        const char16_t close = at(s, skipBlanks(s, p + 10));
        if (close == u')' || close == u']')
            return true;
    }
    return false;
}

// ^\d{2}\.\d{2}\.\d{2}[.\s_-]
bool hasLeadingDate(Text s) {
    // For a text of eight characters or fewer this is 0, which is no accepted separator. So
    // "24.03.05" alone is not a hit, and no length check is needed.
    const char16_t after = at(s, 8);
    return hasTwoDigits(s, 0) && at(s, 2) == u'.' && hasTwoDigits(s, 3) && at(s, 5) == u'.' && hasTwoDigits(s, 6) &&
           (after == u'.' || after == u'_' || after == u'-' || after == u' ' || (after >= u'\t' && after <= u'\r'));
}

char16_t folded(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Whether the lower-case part stands at i, the text read lower-cased.
bool hasFolded(Text s, size_t i, Text part) {
    // Needs i <= s.size(), or the unsigned difference wraps. The part must be given in lower case,
    // because folding is applied to s alone.
    if (s.size() - i < part.size())
        return false;
    for (size_t k = 0; k < part.size(); ++k)
        if (folded(s[i + k]) != part[k])
            return false;
    return true;
}

bool isAlphanumericAt(Text s, size_t i) {
    const char16_t c = at(s, i);
    return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The lower-case part at i as a word of its own, the text read lower-cased.
bool hasFoldedWord(Text s, size_t i, Text part) {
    // An underscore ends a word here, so "Show_4K_WEB" holds the word "4k" while "NF4K" does not.
    return hasFolded(s, i, part) && (i == 0 || !isAlphanumericAt(s, i - 1)) && !isAlphanumericAt(s, i + part.size());
}

// The resolution label read in one pass, with the precedence of the substring tests.
QString qualityLabel(Text s) {
    // A 4K label returns at once, since nothing outranks it. Lower labels are only noted, because
    // a higher one may still follow: "480p.1080p" gives "1080p". The answer thus does not depend
    // on their order in the name.
    bool p1080 = false;
    bool p720 = false;
    bool p480 = false;
    for (size_t i = 0; i < s.size(); ++i) {
        switch (folded(s[i])) {
        case u'2':
            if (hasFolded(s, i, u"2160p"))
                return QStringLiteral("4K");
            break;
        case u'4':
            if (hasFoldedWord(s, i, u"4k"))
                return QStringLiteral("4K");
            p480 = p480 || hasFolded(s, i, u"480p");
            break;
        case u'u':
            if (hasFoldedWord(s, i, u"uhd"))
                return QStringLiteral("4K");
            break;
        case u'1':
            p1080 = p1080 || hasFolded(s, i, u"1080p") || hasFolded(s, i, u"1080i");
            break;
        case u'7':
            p720 = p720 || hasFolded(s, i, u"720p");
            break;
        default:
            break;
        }
    }
    if (p1080)
        return QStringLiteral("1080p");
    if (p720)
        return QStringLiteral("720p");
    if (p480)
        return QStringLiteral("480p");
    return QStringLiteral("\u2014");
}

} // namespace Ascii
} // namespace

namespace ReleaseName {

std::optional<EpisodeReading> parseEpisode(const QString& name) {
    const Ascii::Text text = TextScan::u16(name);
    if (Ascii::isAscii(text)) {
        // The S/E code wins over the x form, and both win over a date: "Show.2024.03.05.S01E02"
        // reads as season 1, episode 2.
        std::optional<std::pair<int, int>> pair = Ascii::seasonEpisode(text);
        if (!pair && contains(name, u"x"))
            pair = Ascii::crossed(text);
        if (pair)
            return EpisodeReading{episodeCode(pair->first, pair->second), pair->first, pair->second};
        if (!contains(name, u"19") && !contains(name, u"20"))
            return std::nullopt;
        const auto date = Ascii::dated(text);
        if (!date)
            return std::nullopt;
        return datedReading((*date)[0], (*date)[1], (*date)[2]);
    }
    // One character outside ASCII anywhere sends the whole name down this route. The forms are
    // tried in the same order as above, and a form that yields no reading lets the next one try.
    if (auto reading = seasonEpisodeReading(seasonEpisodePattern(), name))
        return reading;
    static const QRegularExpression crossed = compiled(uR"(\b(\d{1,2})x(\d{1,2})\b)");
    if (contains(name, u"x"))
        if (auto reading = seasonEpisodeReading(crossed, name))
            return reading;
    if (contains(name, u"19") || contains(name, u"20"))
        return datedReading(name);
    return std::nullopt;
}

std::optional<int> seasonPackNumber(const QString& name) {
    // These statics stand before the ASCII test, so the first call builds them whichever route it
    // takes.
    static const QRegularExpression seasonRange =
        compiled(uR"((series|seasons?)\s*\d{1,2}\s*(-|to)\s*\d{1,2})", ignoreCase);
    static const QRegularExpression seasonCodeRange = compiled(uR"(\bs\d{1,2}\s*-\s*s\d{1,2}\b)", ignoreCase);
    static const QRegularExpression episodeRange =
        compiled(uR"(s(\d{1,2})e\d{1,2}\s*-\s*e?\d{1,2})", ignoreCase);
    static const QRegularExpression singleEpisode = compiled(uR"(s\d{1,2}e\d{1,2})", ignoreCase);
    static const QRegularExpression seasonWord = compiled(uR"((?:series|season)\s*(\d{1,2}))", ignoreCase);
    static const QRegularExpression seasonCode = compiled(uR"(\bs(\d{1,2})\b(?![ .]?e\d))", ignoreCase);

    // The scanners look for lower-case letters alone, so they need this copy and not the name. The
    // view named text points into it and must not outlive it.
    const QString lower = lowered(name);
    const bool dash = contains(lower, u"-");
    const Ascii::Text text = TextScan::u16(lower);
    if (Ascii::isAscii(text)) {
        const Ascii::Starts starts = Ascii::startsOfS(text);
        // Ranges of seasons go first. Further down, "Season 1-3" would be read as a pack of season
        // 1.
        if ((dash || contains(lower, u"to")) && Ascii::hasSeasonRange(text, starts))
            return std::nullopt;
        if (dash && Ascii::hasSeasonCodeRange(text, starts))
            return std::nullopt;
        if (contains(lower, u"complete series") || contains(lower, u"complete collection"))
            return std::nullopt;
        // This has to come before the single-episode test: "s01e01-e10" contains "s01e01" and
        // would be turned away there.
        if (dash)
            if (const auto season = Ascii::episodeRangeSeason(text, starts))
                return season;
        if (Ascii::hasSingleEpisode(text, starts))
            return std::nullopt;
        // The written word has priority over the short code, so "s01 season 2" gives 2.
        if (const auto season = Ascii::seasonWordNumber(text, starts))
            return season;
        return Ascii::seasonCodeNumber(text, starts);
    }
    if ((dash || contains(lower, u"to")) && seasonRange.match(lower).hasMatch())
        return std::nullopt;
    if (dash && seasonCodeRange.match(lower).hasMatch())
        return std::nullopt;
    if (contains(lower, u"complete series") || contains(lower, u"complete collection"))
        return std::nullopt;
    // If a range matches but its season is not in ASCII digits, no number comes back here. The
    // text still matches singleEpisode, so the answer is none and not a guess from a later
    // pattern.
    if (dash)
        if (const auto season = firstNumber(episodeRange, lower))
            return season;
    if (singleEpisode.match(lower).hasMatch())
        return std::nullopt;
    if (const auto season = firstNumber(seasonWord, lower))
        return season;
    return firstNumber(seasonCode, lower);
}

QString qualityLabel(const QString& name) {
    // "4k" and "uhd" count only as words of their own: inside a group tag ("euHD") or a word
    // ("NetflixUHD") they say nothing about the resolution.
    const Ascii::Text text = TextScan::u16(name);
    if (Ascii::isAscii(text))
        return Ascii::qualityLabel(text);
    // The labels are tested from the highest down, so a name with several gets the highest, as in
    // the one-pass scan.
    const QString lower = lowered(name);
    if (contains(lower, u"2160p") || TextScan::containsWord(lower, u"4k") || TextScan::containsWord(lower, u"uhd"))
        return QStringLiteral("4K");
    if (contains(lower, u"1080p") || contains(lower, u"1080i"))
        return QStringLiteral("1080p");
    if (contains(lower, u"720p"))
        return QStringLiteral("720p");
    if (contains(lower, u"480p"))
        return QStringLiteral("480p");
    return QStringLiteral("\u2014");
}

bool isJunkName(const QString& name) {
    static const QRegularExpression bracketedDate =
        compiled(uR"([(\[]\s*\d{2}[.\-/]\d{2}[.\-/](?:19|20)\d{2}\s*[)\]])");
    static const QRegularExpression leadingDate = compiled(uR"(^\d{2}\.\d{2}\.\d{2}[.\s_-])");

    const Ascii::Text text = TextScan::u16(name);
    if (Ascii::isAscii(text)) {
        // Lower-casing changes only letters, and the dates hold none.
        if (name.endsWith(u".part", Qt::CaseInsensitive) || name.endsWith(u".!qb", Qt::CaseInsensitive) ||
            name.endsWith(u".crdownload", Qt::CaseInsensitive))
            return true;
        return Ascii::hasBracketedDate(text) || Ascii::hasLeadingDate(text);
    }
    const QString lower = lowered(name);
    if (lower.endsWith(u".part") || lower.endsWith(u".!qb") || lower.endsWith(u".crdownload"))
        return true;
    if ((contains(lower, u"(") || contains(lower, u"[")) && bracketedDate.match(lower).hasMatch())
        return true;
    // An ASCII character other than a digit cannot start the leading date.
    const bool mayStartWithDigit = !lower.isEmpty() && (lower[0].unicode() >= 0x80 || lower[0].isDigit());
    return mayStartWithDigit && leadingDate.match(lower).hasMatch();
}

QSet<QString> wordTokens(const QString& name) {
    // Each word is copied out of the view, because lower is gone when the function returns. A set
    // drops repeats and order; foldedWords keeps both.
    QSet<QString> words;
    const QString lower = lowered(name);
    TextScan::forEachWord(lower, [&](QStringView word) {
        words.insert(word.toString());
        return true;
    });
    return words;
}

QStringList foldedWords(const QString& title) {
    // Diacritics are the non-spacing marks of the canonical decomposition; composing again keeps
    // scripts whose syllables decompose (Hangul) in their usual form.
    const QString decomposed = title.normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    forEachCodePoint(decomposed, [&](qsizetype i, qsizetype length, char32_t cp) {
        // After decomposition "é" is an e followed by U+0301, and dropping the mark leaves the e.
        // Copying by index and length keeps surrogate pairs whole.
        if (QChar::category(cp) != QChar::Mark_NonSpacing)
            bare.append(QStringView(decomposed).mid(i, length));
    });
    QString folded = bare.normalized(QString::NormalizationForm_C).toCaseFolded().toLower();
    // The spaces keep the new word apart from its neighbours: "R&B" becomes "r", "and", "b". It
    // must happen before the split, which would lose the sign.
    folded.replace(u'&', QStringLiteral(" and "));

    QStringList words;
    TextScan::forEachWord(folded, [&](QStringView word) {
        words.append(word.toString());
        return true;
    });
    return words;
}

std::optional<int> firstMatchNumber(const QString& pattern, const QString& text) {
    // The expression is compiled on each call, and an invalid pattern is let through to
    // firstNumber, which answers it with no value.
    return firstNumber(
        QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption | ignoreCase), text);
}

} // namespace ReleaseName

bool isAlphanumeric(char32_t codePoint) {
    // ASCII is settled by comparison, without a look-up of the Unicode category. The underscore is
    // not accepted, unlike in isWord.
    if (codePoint < 0x80)
        return (codePoint >= u'0' && codePoint <= u'9') || (codePoint >= u'a' && codePoint <= u'z') ||
               (codePoint >= u'A' && codePoint <= u'Z');
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    // Marks count, so an accent stored as a separate code point stays with its letter in
    // alphanumericsOnly.
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString alphanumericsOnly(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    // Kept characters are copied unchanged, case included. A lone surrogate has a category outside
    // the accepted list and is dropped.
    forEachCodePoint(text, [&](qsizetype i, qsizetype length, char32_t cp) {
        if (isAlphanumeric(cp))
            kept.append(QStringView(text).mid(i, length));
    });
    return kept;
}
