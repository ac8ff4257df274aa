#include "search/release_name.h"

#include "model/episode_code.h"
#include "search/text_scan.h"

#include <QRegularExpression>


namespace {

// Compiled (and JIT-optimised) once, before any thread can match against it.
QRegularExpression compiled(QStringView pattern, QRegularExpression::PatternOptions extra = {}) {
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
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    const auto season = asciiInteger(m.capturedView(1));
    const auto episode = asciiInteger(m.capturedView(2));
    if (!season || !episode)
        return std::nullopt;
    return ReleaseName::EpisodeReading{episodeCode(*season, *episode), *season, *episode};
}

std::optional<ReleaseName::EpisodeReading> datedReading(const QString& name) {
    static const QRegularExpression re =
        compiled(uR"((?<!\d)((?:19|20)\d{2})[ ._-](\d{1,2})[ ._-](\d{1,2})(?!\d))");
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    const auto year = asciiInteger(m.capturedView(1));
    const auto month = asciiInteger(m.capturedView(2));
    const auto day = asciiInteger(m.capturedView(3));
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    return ReleaseName::EpisodeReading{QString::asprintf("%04d.%02d.%02d", *year, *month, *day), *year,
                                       *month * 100 + *day};
}

} // namespace

namespace ReleaseName {

std::optional<EpisodeReading> parseEpisode(const QString& name) {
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
    static const QRegularExpression seasonRange =
        compiled(uR"((series|seasons?)\s*\d{1,2}\s*(-|to)\s*\d{1,2})", ignoreCase);
    static const QRegularExpression seasonCodeRange = compiled(uR"(\bs\d{1,2}\s*-\s*s\d{1,2}\b)", ignoreCase);
    static const QRegularExpression episodeRange =
        compiled(uR"(s(\d{1,2})e\d{1,2}\s*-\s*e?\d{1,2})", ignoreCase);
    static const QRegularExpression singleEpisode = compiled(uR"(s\d{1,2}e\d{1,2})", ignoreCase);
    static const QRegularExpression seasonWord = compiled(uR"((?:series|season)\s*(\d{1,2}))", ignoreCase);
    static const QRegularExpression seasonCode = compiled(uR"(\bs(\d{1,2})\b(?![ .]?e\d))", ignoreCase);

    const QString lower = lowered(name);
    const bool dash = contains(lower, u"-");
    if ((dash || contains(lower, u"to")) && seasonRange.match(lower).hasMatch())
        return std::nullopt;
    if (dash && seasonCodeRange.match(lower).hasMatch())
        return std::nullopt;
    if (contains(lower, u"complete series") || contains(lower, u"complete collection"))
        return std::nullopt;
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
    static const QRegularExpression ultraWord =
        compiled(uR"((?<![\p{L}\p{M}\p{N}])(?:4k|uhd)(?![\p{L}\p{M}\p{N}]))");
    const QString lower = lowered(name);
    const bool ultra = contains(lower, u"4k") || contains(lower, u"uhd");
    if (contains(lower, u"2160p") || (ultra && ultraWord.match(lower).hasMatch()))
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
        if (QChar::category(cp) != QChar::Mark_NonSpacing)
            bare.append(QStringView(decomposed).mid(i, length));
    });
    QString folded = bare.normalized(QString::NormalizationForm_C).toCaseFolded().toLower();
    folded.replace(u'&', QStringLiteral(" and "));

    QStringList words;
    TextScan::forEachWord(folded, [&](QStringView word) {
        words.append(word.toString());
        return true;
    });
    return words;
}

std::optional<int> firstMatchNumber(const QString& pattern, const QString& text) {
    return firstNumber(
        QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption | ignoreCase), text);
}

} // namespace ReleaseName

bool isAlphanumeric(char32_t codePoint) {
    if (codePoint < 0x80)
        return (codePoint >= u'0' && codePoint <= u'9') || (codePoint >= u'a' && codePoint <= u'z') ||
               (codePoint >= u'A' && codePoint <= u'Z');
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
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
    forEachCodePoint(text, [&](qsizetype i, qsizetype length, char32_t cp) {
        if (isAlphanumeric(cp))
            kept.append(QStringView(text).mid(i, length));
    });
    return kept;
}
