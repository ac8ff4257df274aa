/*
 * Decides from the words around a name and its episode marker whether a release title belongs to a
 * series, and from its leading words and year whether it is a film. The name, marker and junk
 * patterns expect lower-cased text. For a series, ShowMatcher::matches lets IMDb ids decide when
 * both sides have one; otherwise it goes from cheap tests to dear ones: word substrings, the
 * squashed title, then regular expressions for name, marker and year. Films are compared by folded
 * words instead. The shared patterns and word tables are function statics, built on first use.
 */
#include "search/title_match.h"

#include "model/json_values.h"
#include "search/release_name.h"
#include "search/text_scan.h"

namespace TitleMatch {

namespace {

using Span = NamePattern::Span;

// With Unicode properties on, \d and \s also match digits and spaces outside ASCII. An invalid
// pattern is returned as it is, and firstMatch then treats it as no match.
QRegularExpression compiled(const QString& pattern, QRegularExpression::PatternOptions extra = {}) {
    QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
    if (re.isValid())
        re.optimize();
    return re;
}

std::optional<Span> firstMatch(const QRegularExpression& re, QStringView text) {
    if (!re.isValid())
        return std::nullopt;
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Offsets count from the start of the view passed in, so a span found in a mid() is relative
    // to that piece and not to the whole title.
    return Span{m.capturedStart(), m.capturedEnd()};
}

// Lookups by view, so that the words of a name need not be copied.
const QSet<QStringView>& neutralWordViews() {
    // The views point into the strings held by neutralWords(), a static set that stays unchanged,
    // so they remain valid. Filling this set from a temporary would leave them dangling.
    static const QSet<QStringView> views = [] {
        QSet<QStringView> set;
        for (const QString& word : neutralWords())
            set.insert(word);
        return set;
    }();
    return views;
}

const QHash<QStringView, QString>& countryWordViews() {
    static const QHash<QStringView, QString> views = [] {
        QHash<QStringView, QString> map;
        // The keys are views into the static countryWords() table, so that table must not change
        // after this point either.
        for (auto it = countryWords().cbegin(); it != countryWords().cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }();
    return views;
}

bool isNeutral(QStringView word) {
    return neutralWordViews().contains(word);
}

// Code points of a text; a name is allowed to start only so far into a squashed title.
qsizetype codePointCount(QStringView text) {
    qsizetype count = 0;
    // A low surrogate right after a high one belongs to a character already counted; a lone
    // surrogate counts as one.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++count;
    return count;
}

// True when a word that is neither neutral nor a year stands in the text.
bool foreignWordsIn(QStringView text) {
    // The walk stops at the first foreign word and then returns false, hence the negation.
    // "2019.us.web" gives false, "2019.spinoff" true, and a text without words false.
    return !TextScan::forEachWord(
        text, [](QStringView word) { return isNeutral(word) || TextScan::isYearWord(word); });
}

// rest: the lower-cased title after the name. True when a foreign word stands before the
// episode marker.
bool extraWordsIn(QStringView rest) {
    // Without a marker there is no telling where the name's surroundings end, so nothing counts as
    // extra.
    const auto marker = firstMatch(episodeMarkerPattern(), rest);
    return marker && foreignWordsIn(rest.left(marker->start));
}

// The lower-cased title without the tags and site names at its start.
QStringView strippedOfLeadingJunk(QStringView lower) {
    const auto junk = firstMatch(leadingJunkPattern(), lower);
    if (junk && junk->start == 0 && junk->end > 0)
        return lower.mid(junk->end);
    return lower;
}

// nameInLower: the first match of the name in the whole lower-cased title.
bool wordsBefore(QStringView lower, const NamePattern& name, std::optional<Span> nameInLower) {
    const QStringView stripped = strippedOfLeadingJunk(lower);
    // Equal sizes mean no junk was cut, so the match at hand still holds. Otherwise its offsets
    // are off, and it may even lie inside a removed tag, so the name is searched again in what is
    // left.
    const std::optional<Span> span = stripped.size() == lower.size() ? nameInLower : name.find(stripped);
    return span && foreignWordsIn(stripped.left(span->start));
}

// between: the lower-cased title between the name and the episode marker.
bool countryMismatchIn(QStringView between, const QStringList& originCountries) {
    bool found = false;
    bool ours = false;
    // All words are visited, since one fitting country is enough: "us.uk" is no mismatch for a
    // series from GB, while "uk" alone is one for a series from US. Text without country words is
    // no mismatch.
    TextScan::forEachWord(between, [&](QStringView word) {
        const auto it = countryWordViews().constFind(word);
        if (it != countryWordViews().cend()) {
            found = true;
            ours = ours || originCountries.contains(it.value());
        }
        return true;
    });
    return found && !ours;
}

bool countryMismatchAt(QStringView lower, std::optional<Span> nameInLower,
                       const QStringList& originCountries) {
    if (originCountries.isEmpty() || !nameInLower)
        return false;
    const QStringView rest = lower.mid(nameInLower->end);
    const auto marker = firstMatch(episodeMarkerPattern(), rest);
    return marker && countryMismatchIn(rest.left(marker->start), originCountries);
}

// Within one year, compared without overflow.
bool near(qint64 a, qint64 b) {
    // Only b is shifted, so b must keep clear of the qint64 limits; both callers pass a widened
    // int there.
    return a >= b - 1 && a <= b + 1;
}

bool yearConflictIn(QStringView lower, const std::optional<QString>& firstAirYear) {
    if (!firstAirYear)
        return false;
    const auto first = JsonValues::parseDecimal(*firstAirYear);
    if (!first)
        return false;
    const auto marker = firstMatch(episodeMarkerPattern(), lower);
    if (!marker)
        return false;
    // Only the part before the marker is read, so a date marker such as 2024.03.05 does not count
    // as a release year.
    const QList<int> years = yearsInName(lower.left(marker->start));
    if (years.isEmpty())
        return false;
    // One year that fits clears the release. For a first-air year of 2005, "name.2006.s01e01" has
    // no conflict, "name.2010.s01e01" has one, and "name.2010.2005.s01e01" has none.
    for (int year : years)
        if (near(*first, year))
            return false;
    return true;
}

// Whether the release year is a plausible one for a film of the given year.
bool yearFits(const QString& title, const std::optional<QString>& year) {
    // A missing year, or one that is not four characters long, gives nothing to compare with, so
    // the release passes.
    if (!year || year->size() != 4)
        return true;
    const auto wanted = TextScan::integerValue(*year);
    if (!wanted)
        return true;
    for (int found : yearsInName(title))
        if (near(found, *wanted))
            return true;
    // Unlike the series test, a title that carries no year at all fails here once the wanted year
    // is known.
    return false;
}

} // namespace

// The forms of one release name that the series tests work on.
struct ShowMatcher::Title {
    // Must be set before squashed() is first called: the squashed form is kept and does not follow
    // later changes.
    QString lower;
    // Made on first use: most hits of a search fail before they need it.
    mutable std::optional<QString> squashedForm;

    const QString& squashed() const {
        if (!squashedForm)
            squashedForm = TextScan::squashed(lower);
        return *squashedForm;
    }
};

namespace {

// Where the name stands in a title that is an episode release of it: the name's first match
// and the text between it and the episode marker.
struct NameMatch {
    Span name;
    // A view into the lower-cased title, valid only as long as that string lives; empty when the
    // title has no marker.
    QStringView beforeMarker;
};

// The cheap tests run first: most hits of a search are other series and fail there.
std::optional<NameMatch> matchedName(QStringView lower, QStringView squashed, const NamePattern& name,
                                     const QRegularExpression& compactEpisode) {
    if (!nameLeadsSquashedTitle(squashed, name, compactEpisode, true))
        return std::nullopt;
    const auto span = name.find(lower);
    if (!span)
        return std::nullopt;
    const QStringView rest = lower.mid(span->end);
    const auto marker = firstMatch(episodeMarkerPattern(), rest);
    // The squashed test has found a marker by compactEpisode, but this pattern may still find none
    // after the name. The text is then empty, so neither foreign words nor country words after the
    // name can reject the title.
    const QStringView beforeMarker = marker ? rest.left(marker->start) : QStringView();
    if (foreignWordsIn(beforeMarker) || wordsBefore(lower, name, span))
        return std::nullopt;
    return NameMatch{*span, beforeMarker};
}

} // namespace

const QRegularExpression& episodeMarkerPattern() {
    // The look-behind keeps screen sizes out: in "1920x1080" the "20x10" follows a 9 and is
    // skipped. Nothing is asked of what comes after, so "s01e02e03" still matches, as "s01e02".
    static const QRegularExpression re = compiled(QStringLiteral(
        R"((?<![a-z0-9])(s\d{1,2}e\d{1,2}|\d{1,2}x\d{1,2}|(?:19|20)\d{2}[^a-z0-9]\d{1,2}[^a-z0-9]\d{1,2}))"));
    return re;
}

const QRegularExpression& leadingJunkPattern() {
    static const QRegularExpression re = compiled(QStringLiteral(
        "^\\s*(?:[\\[\\{\\(][^\\]\\}\\)]*[\\]\\}\\)]\\s*[-\u2013_.]*\\s*|(?:www\\.)?[a-z0-9-]+\\."
        "(?:com|net|org|to|me|se|info|cc|is|tv)\\s*[-\u2013_.]*\\s*)+"));
    return re;
}

const QRegularExpression& yearPattern() {
    // The look-arounds consume nothing, so in "2019.2020" both years are found. Group 1 is what
    // yearsInName reads.
    static const QRegularExpression re = compiled(QStringLiteral(R"((?<![0-9x])((?:19|20)\d{2})(?![0-9xp]))"),
                                                  QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QSet<QString>& neutralWords() {
    // Entries must be lower-case single words, as forEachWord cuts them: "blu-ray" needs both
    // "blu" and "ray". A new entry loosens the series tests before and after the name, and also
    // becomes a place where a film title may end.
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* word :
             {"us",         "usa",        "uk",     "gb",       "au",       "aus",         "nz",
              "ca",         "ie",         "za",     "in",       "english",  "eng",         "subbed",
              "dubbed",     "multi",      "dual",   "audio",    "complete", "series",      "season",
              "seasons",    "collection", "boxset", "box",      "set",      "pack",        "all",
              "full",       "repack",     "proper", "internal", "limited",  "extended",    "uncut",
              "remastered", "restored",   "final",  "cut",      "edition",  "anniversary", "special",
              "web",        "webrip",     "webdl",  "bluray",   "blu",      "ray",         "brrip",
              "bdrip",      "hdtv",       "hdrip",  "dvdrip",   "dvd",      "amzn",        "nf",
              "hulu",       "dsnp",       "atvp",   "max",      "x264",     "x265",        "h264",
              "h265",       "hevc",       "avc",    "xvid",     "aac",      "ac3",         "dts",
              "480p",       "720p",       "1080p",  "1080i",    "2160p",    "4k",          "uhd",
              "hdr",        "sdr",        "10bit"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

const QHash<QString, QString>& countryWords() {
    // Each key is in neutralWords() too. A key added only here would be rejected as a foreign word
    // before its country is looked at.
    static const QHash<QString, QString> words = {
        {QStringLiteral("us"), QStringLiteral("US")}, {QStringLiteral("usa"), QStringLiteral("US")},
        {QStringLiteral("uk"), QStringLiteral("GB")}, {QStringLiteral("gb"), QStringLiteral("GB")},
        {QStringLiteral("au"), QStringLiteral("AU")}, {QStringLiteral("aus"), QStringLiteral("AU")},
        {QStringLiteral("nz"), QStringLiteral("NZ")}, {QStringLiteral("ie"), QStringLiteral("IE")},
        {QStringLiteral("za"), QStringLiteral("ZA")}, {QStringLiteral("ca"), QStringLiteral("CA")},
    };
    return words;
}

QRegularExpression compileSquashedMarker(const QString& pattern) {
    return compiled(pattern);
}

NamePattern::NamePattern(const QString& name) {
    const QString lower = TextScan::lowered(name);
    QStringList words;
    TextScan::forEachWord(lower, [&](QStringView word) {
        m_words.append(word.toString());
        words.append(QRegularExpression::escape(word));
        return true;
    });
    if (words.isEmpty())
        return;
    m_valid = true;
    m_squashed = TextScan::squashed(lower);
    // "The Office" becomes the[^a-z0-9]*office between the two guards. It matches
    // "the.office.s01e01" and "theoffice2005", but not "the.offices", where a letter follows. The
    // words are escaped, so they stand for themselves.
    m_re = compiled(QStringLiteral("(?<![a-z0-9])") + words.join(QStringLiteral("[^a-z0-9]*")) +
                    QStringLiteral("(?![a-z])"));
}

std::optional<NamePattern::Span> NamePattern::find(QStringView lowerText) const {
    if (!m_valid)
        return std::nullopt;
    return firstMatch(m_re, lowerText);
}

bool containsNameWords(const QString& title, const QString& name) {
    return containsNameWords(title, NamePattern(name));
}

bool containsNameWords(const QString& title, const NamePattern& name) {
    return name.find(TextScan::lowered(title)).has_value();
}

bool hasExtraWordsAfterName(const QString& title, const QString& name) {
    return hasExtraWordsAfterName(title, NamePattern(name));
}

bool hasExtraWordsAfterName(const QString& title, const NamePattern& name) {
    const QString lower = TextScan::lowered(title);
    const auto span = name.find(lower);
    return span && extraWordsIn(QStringView(lower).mid(span->end));
}

bool hasWordsBeforeName(const QString& title, const QString& name) {
    return hasWordsBeforeName(title, NamePattern(name));
}

bool hasWordsBeforeName(const QString& title, const NamePattern& name) {
    const QString lower = TextScan::lowered(title);
    return wordsBefore(lower, name, name.find(lower));
}

bool countryMismatch(const QString& title, const QString& name, const Show& show) {
    return countryMismatch(title, NamePattern(name), show.originCountries);
}

bool countryMismatch(const QString& title, const NamePattern& name, const QStringList& originCountries) {
    if (originCountries.isEmpty())
        return false;
    const QString lower = TextScan::lowered(title);
    return countryMismatchAt(lower, name.find(lower), originCountries);
}

bool releaseYearConflicts(const QString& title, const Show& show) {
    return releaseYearConflicts(title, show.firstAirYear);
}

bool releaseYearConflicts(const QString& title, const std::optional<QString>& firstAirYear) {
    return yearConflictIn(TextScan::lowered(title), firstAirYear);
}

QList<int> yearsInName(QStringView name) {
    QList<int> years;
    const QRegularExpression& re = yearPattern();
    if (!re.isValid())
        return years;
    QRegularExpressionMatchIterator it = re.globalMatch(name);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // \d may match digits outside ASCII; integerValue gives none for those and the match is
        // dropped. Years stay in the order of the name, duplicates included.
        if (const auto year = TextScan::integerValue(m.capturedView(1)))
            years.append(*year);
    }
    return years;
}

bool releaseStartsWithTitle(const QString& name, const QStringList& titles) {
    QSet<QString> wanted;
    for (const QString& title : titles) {
        // Joining without spaces makes word breaks irrelevant: the words "spider", "man" and the
        // single word "spiderman" give the same entry.
        const QString joined = ReleaseName::foldedWords(title).join(QString());
        // An empty entry would equal the still empty acc when a release begins with a year or a
        // neutral word, and so match it.
        if (!joined.isEmpty())
            wanted.insert(joined);
    }
    if (wanted.isEmpty())
        return false;

    const QString lower = TextScan::lowered(name);
    const QStringList words = ReleaseName::foldedWords(strippedOfLeadingJunk(lower).toString());
    QString acc;
    for (const QString& word : words) {
        const bool boundary = TextScan::isYearWord(word) || isNeutral(word);
        // Tested before the word is added, so a title may itself contain a year. For "Name 2049"
        // and "Name.2049.2017", acc is "name" at 2049, which is not wanted, and "name2049" at
        // 2017, which is.
        if (boundary && wanted.contains(acc))
            return true;
        acc += word;
    }
    // The release name may also end right after the title, with no boundary word to trigger the
    // test in the loop.
    return wanted.contains(acc);
}

bool nameLeadsSquashedTitle(QStringView squashedTitle, const NamePattern& name,
                            const QRegularExpression& compactEpisode, bool markerRequired) {
    // An empty name would be found at position 0 of every title.
    if (name.squashed().isEmpty())
        return false;
    const qsizetype at = TextScan::indexOf(squashedTitle, name.squashed());
    // A position up to 20 in UTF-16 units is at most 20 code points as well, so the count is made
    // only beyond that, where surrogate pairs can still bring it down to 20.
    if (at < 0 || (at > 20 && codePointCount(squashedTitle.left(at)) > 20))
        return false;
    const auto marker = firstMatch(compactEpisode, squashedTitle);
    if (!marker)
        return !markerRequired;
    // For "theoffice" at 0 the first marker must start at 9 or later; one before or inside the
    // name fails, even if another follows.
    return marker->start >= at + name.squashed().size();
}

bool titleMatchesName(const QString& title, const NamePattern& name,
                      const QRegularExpression& compactEpisode) {
    const QString lower = TextScan::lowered(title);
    return matchedName(lower, TextScan::squashed(lower), name, compactEpisode).has_value();
}

bool movieTitleMatches(const QString& title, const QStringList& titles, const std::optional<QString>& year,
                       const QRegularExpression& compactEpisode) {
    if (!releaseStartsWithTitle(title, titles))
        return false;
    // An episode marker anywhere means a series episode, even when it begins with the film's
    // title.
    if (firstMatch(compactEpisode, TextScan::squashed(TextScan::lowered(title))))
        return false;
    return yearFits(title, year);
}

// compactEpisode is kept by reference and must outlive the matcher. An empty alias makes a primary
// pattern that matches nothing, so the show's own name, kept because it differs, decides.
ShowMatcher::ShowMatcher(const Show& show, const QRegularExpression& compactEpisode)
    : m_imdbID(show.imdbID), m_firstAirYear(show.firstAirYear), m_originCountries(show.originCountries),
      m_primary(show.searchAlias.value_or(show.name)), m_compactEpisode(compactEpisode) {
    if (show.searchAlias && *show.searchAlias != show.name)
        m_name.emplace(show.name);
}

bool ShowMatcher::matchesName(const Title& title, const NamePattern& name) const {
    // The name's words stand in the title literally or it is no match: a quick look spares
    // the rest.
    if (!name.isValid())
        return false;
    for (const QString& word : name.words())
        if (!TextScan::contains(title.lower, TextScan::u16(word)))
            return false;
    const auto match = matchedName(title.lower, title.squashed(), name, m_compactEpisode);
    // Country words were let through as neutral by matchedName, so they are judged here. A show
    // without known origin countries skips the test.
    return match &&
           (m_originCountries.isEmpty() || !countryMismatchIn(match->beforeMarker, m_originCountries));
}

bool ShowMatcher::matches(const RawHit& hit) const {
    // When both ids are there they decide alone, either way: neither name nor year is looked at.
    // If one is missing or empty, the title has to do.
    if (m_imdbID && !m_imdbID->isEmpty() && hit.imdbID && !hit.imdbID->isEmpty())
        return *hit.imdbID == *m_imdbID;
    Title title;
    title.lower = TextScan::lowered(hit.title);
    // Both names are tried on the same Title, so its squashed form is made at most once per hit.
    if (!matchesName(title, m_primary) && !(m_name && matchesName(title, *m_name)))
        return false;
    return !yearConflictIn(title.lower, m_firstAirYear);
}

} // namespace TitleMatch
