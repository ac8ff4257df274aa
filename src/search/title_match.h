#pragma once

#include "model/show.h"
#include "search/torrent_index.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Whether a release name belongs to a followed series or film: indexes answer a text query
// with anything that looks like it (spin-offs, remakes, other series whose names contain the
// wanted one), so the words around the title and the episode marker decide.
//
// "Lower-cased" below means every letter lower-cased, "squashed" the alphanumerics of the
// lower-cased text only. Nothing here fails: a pattern that does not compile finds nothing.
namespace TitleMatch {

// The first episode marker of a lower-cased name: "s01e02", "1x02" or a date "2024.03.05".
const QRegularExpression& episodeMarkerPattern();
// A run of bracketed tags and web-site names, each with the separators after it, at the start
// of a lower-cased name.
const QRegularExpression& leadingJunkPattern();
// A year 1900-2099 that touches no digit, x or p (not 1920x1080, not 2019p); case ignored.
const QRegularExpression& yearPattern();

// Words that may stand next to a title without making it another title.
const QSet<QString>& neutralWords();
// Release words that name a country, to its two-letter code ("uk" -> "GB").
const QHash<QString, QString>& countryWords();

// A compiled episode-marker pattern for squashed names, such as the checker's compactEpisode.
QRegularExpression compileSquashedMarker(const QString& pattern);

// The words of a series name, in order, matched literally anywhere in a lower-cased title,
// separated by anything but ASCII letters and digits (or nothing), not preceded by a letter or
// digit and not followed by a letter. Build it once per name and reuse it for every title.
class NamePattern {
public:
    explicit NamePattern(const QString& name);

    // False for a name without any word: such a name matches nothing.
    bool isValid() const { return m_valid; }
    // The regular expression's text; empty when not valid.
    QString pattern() const { return m_re.pattern(); }
    // The lower-cased name, alphanumerics only.
    const QString& squashed() const { return m_squashed; }

    // [start, end) of the first match in a lower-cased text.
    struct Span {
        qsizetype start = 0;
        qsizetype end = 0;
    };
    std::optional<Span> find(QStringView lowerText) const;

private:
    QRegularExpression m_re;
    QString m_squashed;
    bool m_valid = false;
};

bool containsNameWords(const QString& title, const QString& name);
bool containsNameWords(const QString& title, const NamePattern& name);

// A foreign word between the name and the episode marker: "Show.Name.Spinoff.S01E01".
bool hasExtraWordsAfterName(const QString& title, const QString& name);
bool hasExtraWordsAfterName(const QString& title, const NamePattern& name);

// A foreign word before the name, after leading tags and site names: "The.Show.Name.S01E01".
bool hasWordsBeforeName(const QString& title, const QString& name);
bool hasWordsBeforeName(const QString& title, const NamePattern& name);

// Country words between the name and the episode marker that name none of the series' origin
// countries: "The.Office.UK.S01E01" for a US series.
bool countryMismatch(const QString& title, const QString& name, const Show& show);
bool countryMismatch(const QString& title, const NamePattern& name, const QStringList& originCountries);

// Years before the episode marker, all 2 or more years from the series' first-air year.
bool releaseYearConflicts(const QString& title, const Show& show);
bool releaseYearConflicts(const QString& title, const std::optional<QString>& firstAirYear);

QList<int> yearsInName(QStringView name);

// The release name begins, after leading tags and site names, with one of the titles' folded
// words, ending where a year, a neutral word or the name ends.
bool releaseStartsWithTitle(const QString& name, const QStringList& titles);

// The squashed name occurs in the squashed title within its first 20 characters, and an episode
// marker found by compactEpisode begins after that occurrence; a title without a marker passes
// only when markerRequired is false.
bool nameLeadsSquashedTitle(QStringView squashedTitle, const NamePattern& name,
                            const QRegularExpression& compactEpisode, bool markerRequired);

// The title is an episode release of the named series: the name words stand near the start,
// nothing foreign before or after them, and an episode marker follows the name.
bool titleMatchesName(const QString& title, const NamePattern& name, const QRegularExpression& compactEpisode);

// The release is the film with these titles (its name, then its alternative titles) and year.
bool movieTitleMatches(const QString& title, const QStringList& titles, const std::optional<QString>& year,
                       const QRegularExpression& compactEpisode);

// Whether hits belong to one series; holds the series' name patterns so that a check builds
// them once for all its hits.
class ShowMatcher {
public:
    ShowMatcher(const Show& show, const QRegularExpression& compactEpisode);

    bool matches(const RawHit& hit) const;

private:
    struct Title;
    bool matchesName(const Title& title, const NamePattern& name) const;

    std::optional<QString> m_imdbID;
    std::optional<QString> m_firstAirYear;
    QStringList m_originCountries;
    NamePattern m_primary; // the search alias when there is one (even empty), else the name
    std::optional<NamePattern> m_name; // the name, when it differs from the primary
    const QRegularExpression& m_compactEpisode;
};

} // namespace TitleMatch
