/*
 * Table-driven Qt tests for deciding whether a release name belongs to a given show or film. The
 * largest table goes through FeedChecker and through a ShowMatcher built for the same show, and
 * both have to give the row's verdict. Smaller tables call the TitleMatch helpers directly, so a
 * wrong verdict can be traced to the name, country or year step. A slot ending in _data fills the
 * table, and Qt then runs the slot of the same name once per row. Every run builds its own
 * objects, so rows share no state and their order does not matter.
 */
#include "support/fake_index_helpers.h"
#include "search/feed_checker.h"
#include "search/title_match.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_title_match {

using namespace TitleMatch;

namespace {
// "-" stands for an absent optional text in the tables below.
std::optional<QString> optionalText(const QString& text) {
    // An empty text is not turned into an absent one: "-" gives nullopt, while "" comes back as a
    // present but empty value. The "empty alias" and "empty IMDb id decides nothing" rows rely on
    // that difference.
    if (text == u"-")
        return std::nullopt;
    return text;
}
} // namespace

// Q_OBJECT is used in a .cpp file here, so the generated .moc has to be included at the end of the
// file, after the class is complete.
class TitleMatchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Values are streamed in the order the columns are added, and each must have its column's
    // exact type. Qt stores a plain string literal as a QString, which is why the text columns
    // need no conversion.
    void hitMatchesShow_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QStringList>("countries");
        QTest::addColumn<QString>("firstAirYear");
        QTest::addColumn<QString>("showImdb");
        QTest::addColumn<QString>("hitImdb");
        QTest::addColumn<bool>("matches");

        // An empty list means the show's origin is unknown. The lists are named because a bare
        // braced list cannot be streamed into a row.
        const QStringList none;
        const QStringList us{"US"};
        const QStringList gb{"GB"};

        // Country words after the name.
        QTest::newRow("origin country named") << "The.Office.US.S01E01.720p"
                                              << "The Office"
                                              << "-" << us << "-"
                                              << "-"
                                              << "-" << true;
        // This is the title of the row above with the origin changed to GB. US after the name now
        // contradicts the only known origin, so the name alone no longer carries the match.
        QTest::newRow("other country named") << "The.Office.US.S01E01.720p"
                                             << "The Office"
                                             << "-" << gb << "-"
                                             << "-"
                                             << "-" << false;
        // Equal ids overrule the country contradiction that rejects the row above.
        QTest::newRow("other country, equal IMDb ids") << "The.Office.US.S01E01.720p"
                                                       << "The Office"
                                                       << "-" << gb << "-"
                                                       << "tt0386676"
                                                       << "tt0386676" << true;
        // With no origin on record there is nothing for UK to contradict, and as a country word it
        // does not count as a foreign word after the name either.
        QTest::newRow("country word, no origin known") << "The.Office.UK.S01E01"
                                                       << "The Office"
                                                       << "-" << none << "-"
                                                       << "-"
                                                       << "-" << true;
        // UK in a title stands for the code GB. Fitting one of the listed origins is enough, even
        // though US is listed first.
        QTest::newRow("one of several origins") << "The.Office.UK.S01E01"
                                                << "The Office"
                                                << "-" << QStringList{"US", "GB"} << "-"
                                                << "-"
                                                << "-" << true;
        // UK would contradict the origin US if it stood after the name. In front of the name it
        // neither contradicts nor counts as a foreign word.
        QTest::newRow("country word before the name is not looked at") << "UK.The.Office.S01E01"
                                                                       << "The Office"
                                                                       << "-" << us << "-"
                                                                       << "-"
                                                                       << "-" << true;

        // Foreign words around the name.
        QTest::newRow("spin-off") << "Show.Name.Spinoff.S01E01"
                                  << "Show Name"
                                  << "-" << none << "-"
                                  << "-"
                                  << "-" << false;
        // The name is found whole, but "Other" in front of it makes it the tail of a longer title.
        QTest::newRow("other series before") << "Other.Show.Name.S01E01"
                                             << "Show Name"
                                             << "-" << none << "-"
                                             << "-"
                                             << "-" << false;
        // Even an article is a foreign word, because "The Show Name" and "Show Name" can be two
        // different series.
        QTest::newRow("article before") << "The.Show.Name.S01E01"
                                        << "Show Name"
                                        << "-" << none << "-"
                                        << "-"
                                        << "-" << false;
        // A country word and "Complete" may both stand between name and marker, in contrast to
        // "Spinoff" above.
        QTest::newRow("neutral words after") << "Show.Name.US.Complete.S01E01"
                                             << "Show Name"
                                             << "-" << none << "-"
                                             << "-"
                                             << "-" << true;
        // What stands inside the brackets does not matter here; the whole tag is passed over, so
        // TGx is not a foreign word.
        QTest::newRow("bracketed tag before") << "[TGx] Show.Name.S01E01"
                                              << "Show Name"
                                              << "-" << none << "-"
                                              << "-"
                                              << "-" << true;
        // The site has dots and a hyphen of its own, so it must be passed over as one unit up to
        // the spaced dash. Otherwise "torrent" and "site" would be left as words before the name.
        QTest::newRow("site name before") << "www.torrent-site.com - Show.Name.S01E01"
                                          << "Show Name"
                                          << "-" << none << "-"
                                          << "-"
                                          << "-" << true;
        // The dash after a site may also be U+2013, and a site needs no "www" in front.
        QTest::newRow("site name with an en dash") << "site.to \u2013 Show.Name.S01E01"
                                                   << "Show Name"
                                                   << "-" << none << "-"
                                                   << "-"
                                                   << "-" << true;
        // The only change from the row above that matters is the ending: "to" is accepted as a
        // domain and "re" is not. So "site" and "re" stay ordinary words before the name, and the
        // hit is rejected.
        QTest::newRow("unknown top-level domain") << "site.re - Show.Name.S01E01"
                                                  << "Show Name"
                                                  << "-" << none << "-"
                                                  << "-"
                                                  << "-" << false;
        // A plausible year is neutral in front of the name as well. The nameTests row "number
        // before" shows that 1234 is not.
        QTest::newRow("year before") << "2019 Show.Name.S01E01"
                                     << "Show Name"
                                     << "-" << none << "-"
                                     << "-"
                                     << "-" << true;

        // Years before the marker.
        QTest::newRow("year of first airing") << "Show.Name.2019.S01E01"
                                              << "Show Name"
                                              << "-" << none << "2019"
                                              << "-"
                                              << "-" << true;
        // A year in the title may differ from the first-air year by one: 2019 - 2018 = 1 passes.
        QTest::newRow("year after first airing") << "Show.Name.2019.S01E01"
                                                 << "Show Name"
                                                 << "-" << none << "2018"
                                                 << "-"
                                                 << "-" << true;
        // The tolerance works both ways, so 2019 also passes for a show first aired in 2020.
        QTest::newRow("year before first airing") << "Show.Name.2019.S01E01"
                                                  << "Show Name"
                                                  << "-" << none << "2020"
                                                  << "-"
                                                  << "-" << true;
        // 2019 is 14 years from 2005, which points to another series with the same name.
        QTest::newRow("remake years later") << "Show.Name.2019.S01E01"
                                            << "Show Name"
                                            << "-" << none << "2005"
                                            << "-"
                                            << "-" << false;
        // This is the edge of the tolerance: a distance of 2 is already too much.
        QTest::newRow("two years off") << "Show.Name.2019.S01E01"
                                       << "Show Name"
                                       << "-" << none << "2017"
                                       << "-"
                                       << "-" << false;
        // The year check can only reject a year that is there. A title without one matches
        // whatever year is recorded.
        QTest::newRow("no year in the name") << "Show.Name.S01E01"
                                             << "Show Name"
                                             << "-" << none << "2005"
                                             << "-"
                                             << "-" << true;
        // A first-air year that is not a number counts as unknown, so 2019 in the title has
        // nothing to be compared with.
        QTest::newRow("unreadable first-air year") << "Show.Name.2019.S01E01"
                                                   << "Show Name"
                                                   << "-" << none << "soon"
                                                   << "-"
                                                   << "-" << true;
        // 2024.03.05 is the episode marker itself. If its 2024 were read as a year, it would be 14
        // years from 2010 and the row would fail.
        QTest::newRow("dated episode is no year") << "Show.Name.2024.03.05.Guest.720p"
                                                  << "Show Name"
                                                  << "-" << none << "2010"
                                                  << "-"
                                                  << "-" << true;
        // Squashed, the date runs into the resolution's digits; it is still the marker.
        QTest::newRow("dated episode glued to a resolution") << "Show.Name.2024.03.05.720p"
                                                             << "Show Name"
                                                             << "-" << none << "-"
                                                             << "-"
                                                             << "-" << true;
        // Squashed, the title reads "showname1x021080p". The episode number must be allowed to end
        // after 02, where the resolution begins, or no marker would be found.
        QTest::newRow("1x02 glued to a resolution") << "Show.Name.1x02.1080p"
                                                    << "Show Name"
                                                    << "-" << none << "-"
                                                    << "-"
                                                    << "-" << true;
        // A lone 7 is no resolution, so the squashed digits 202403057 are not accepted as a date.
        // That leaves no marker, and without a marker nothing matches.
        QTest::newRow("dated episode glued to other digits") << "Show.Name.2024.03.05.7"
                                                             << "Show Name"
                                                             << "-" << none << "-"
                                                             << "-"
                                                             << "-" << false;
        // The recorded year is the smallest 32-bit integer. 2019 minus it is 2147485667, more than
        // a 32-bit int can hold, so the distance has to be computed without overflowing to come
        // out as far away.
        QTest::newRow("first-air year far away") << "Show.Name.2019.S01E01"
                                                 << "Show Name"
                                                 << "-" << none << "-2147483648"
                                                 << "-"
                                                 << "-" << false;

        // The episode marker and the name's place.
        QTest::newRow("no episode marker") << "Show.Name.Complete.1080p"
                                           << "Show Name"
                                           << "-" << none << "-"
                                           << "-"
                                           << "-" << false;
        // Having both a name and a marker is not enough; the marker has to follow the name.
        QTest::newRow("marker before the name") << "S01E01.Show.Name"
                                                << "Show Name"
                                                << "-" << none << "-"
                                                << "-"
                                                << "-" << false;
        // The name pattern allows zero separators between words, so "Show Name" also finds
        // "Showname".
        QTest::newRow("words run together") << "Showname.S01E01"
                                            << "Show Name"
                                            << "-" << none << "-"
                                            << "-"
                                            << "-" << true;
        // Only a letter may not follow the name. The 1 of 1x02 is a digit, so the name still ends
        // properly.
        QTest::newRow("digit right after the name") << "Show.Name1x02.HDTV"
                                                    << "Show Name"
                                                    << "-" << none << "-"
                                                    << "-"
                                                    << "-" << true;
        // The s of "Names" directly follows the last word, which makes this a different word and
        // not the end of the name.
        QTest::newRow("letter right after the name") << "Show.Names.S01E01"
                                                     << "Show Name"
                                                     << "-" << none << "-"
                                                     << "-"
                                                     << "-" << false;
        // Tags in front are passed over, as the TGx row shows, but only within limits. Here the
        // name starts 32 characters in, and the hit is rejected.
        QTest::newRow("name too far in") << "[A Very Long Release Group Tag] Show.Name.S01E01"
                                         << "Show Name"
                                         << "-" << none << "-"
                                         << "-"
                                         << "-" << false;
        // The apostrophe and the dots only separate words, so "Marvel's" becomes marvel and s,
        // which also fit "Marvels". The initials become single-letter words that may have dots
        // between them.
        QTest::newRow("dotted initials") << "Marvels.Agents.of.S.H.I.E.L.D.S01E01"
                                         << "Marvel's Agents of S.H.I.E.L.D."
                                         << "-" << none << "-"
                                         << "-"
                                         << "-" << true;
        // A letter outside a-z is part of the word and has to match as it stands.
        QTest::newRow("non-ASCII name") << "Sh\u014Dgun.S01E01.1080p"
                                        << "Sh\u014Dgun"
                                        << "-" << none << "-"
                                        << "-"
                                        << "-" << true;
        // For shows the accent is not folded away, so the plain o does not match. Films behave
        // differently, see the row "diacritics folded" in movieTitleMatches_data.
        QTest::newRow("non-ASCII name, plain spelling") << "Shogun.S01E01.1080p"
                                                        << "Sh\u014Dgun"
                                                        << "-" << none << "-"
                                                        << "-"
                                                        << "-" << false;
        // A name of punctuation alone has no words to look for. It must match nothing, since an
        // empty pattern would otherwise fit every title.
        QTest::newRow("name without words") << "S01E01.720p"
                                            << "!!!"
                                            << "-" << none << "-"
                                            << "-"
                                            << "-" << false;

        // IMDb ids decide when both are known.
        QTest::newRow("equal IMDb ids, any name") << "Completely.Different.S05E05"
                                                  << "Show Name"
                                                  << "-" << none << "-"
                                                  << "tt0123456"
                                                  << "tt0123456" << true;
        // Two known ids that differ reject the hit even though the name fits perfectly.
        QTest::newRow("different IMDb ids") << "Show.Name.S01E01"
                                            << "Show Name"
                                            << "-" << none << "-"
                                            << "tt0123456"
                                            << "tt0999999" << false;
        // Ids are compared exactly, so tt and TT make them different and the fitting name does not
        // help.
        QTest::newRow("IMDb ids differ in case") << "Show.Name.S01E01"
                                                 << "Show Name"
                                                 << "-" << none << "-"
                                                 << "tt0123456"
                                                 << "TT0123456" << false;
        // An id on one side only cannot be compared, so the decision falls back to the name.
        QTest::newRow("hit without IMDb id") << "Show.Name.S01E01"
                                             << "Show Name"
                                             << "-" << none << "-"
                                             << "tt0123456"
                                             << "-" << true;
        // The show's id is present but empty here. Compared as a real id it would differ from the
        // hit's and reject it, so empty has to mean unknown.
        QTest::newRow("empty IMDb id decides nothing") << "Show.Name.S01E01"
                                                       << "Show Name"
                                                       << "-" << none << "-"
                                                       << ""
                                                       << "tt0999999" << true;

        // The search alias and the name.
        QTest::newRow("alias") << "Alias.Title.S01E01"
                               << "Show Name"
                               << "Alias Title" << none << "-"
                               << "-"
                               << "-" << true;
        // The alias is tried beside the name and does not replace it; either one may match.
        QTest::newRow("name beside an alias") << "Show.Name.S01E01"
                                              << "Show Name"
                                              << "Alias Title" << none << "-"
                                              << "-"
                                              << "-" << true;
        // An empty alias counts as having none, and the name is still tried.
        QTest::newRow("empty alias") << "Show.Name.S01E01"
                                     << "Show Name"
                                     << "" << none << "-"
                                     << "-"
                                     << "-" << true;
        // UK contradicts the origin US, which rules out the name. The alias does not occur in the
        // title, so it cannot rescue the hit.
        QTest::newRow("name with other country beside an alias") << "Show.Name.UK.S01E01"
                                                                 << "Show Name"
                                                                 << "Alias Title" << us << "-"
                                                                 << "-"
                                                                 << "-" << false;
    }
    // QFETCH looks columns up by variable name and type, so both must agree with the table above.
    void hitMatchesShow() {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QString, alias);
        QFETCH(QStringList, countries);
        QFETCH(QString, firstAirYear);
        QFETCH(QString, showImdb);
        QFETCH(QString, hitImdb);
        QFETCH(bool, matches);

        Show show;
        show.name = name;
        show.searchAlias = optionalText(alias);
        show.originCountries = countries;
        show.firstAirYear = optionalText(firstAirYear);
        show.imdbID = optionalText(showImdb);
        RawHit release = hit(title);
        // The id is set after hit() returns, so the row's value holds whatever the helper put
        // there.
        release.imdbID = optionalText(hitImdb);

        // The checker and the matcher below get the same marker pattern, so a difference between
        // their verdicts cannot come from the pattern.
        const FeedChecker checker({}, FeedChecker::defaultCompactEpisode());
        // QCOMPARE leaves the function when it fails, so the matcher is only tested on rows where
        // the checker is already right.
        QCOMPARE(checker.hitMatchesShow(release, show), matches);
        // A matcher built once gives the same answers as the one-off test.
        QCOMPARE(
            ShowMatcher(show, compileSquashedMarker(FeedChecker::defaultCompactEpisode())).matches(release),
            matches);
    }

    // The three helpers answer separate questions about the same title: whether the name is there,
    // whether foreign words stand between it and the marker, and whether foreign words stand
    // before it.
    void nameTests_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("contains");
        QTest::addColumn<bool>("extraAfter");
        QTest::addColumn<bool>("wordsBefore");

        QTest::newRow("plain") << "Show.Name.S01E01"
                               << "Show Name" << true << false << false;
        // Without the name there is no before or after, so the other two answers are false and not
        // errors.
        QTest::newRow("absent") << "Other.S01E01"
                                << "Show Name" << false << false << false;
        QTest::newRow("foreign word after") << "Show.Name.Redux.S01E01"
                                            << "Show Name" << true << true << false;
        QTest::newRow("year after") << "Show.Name.2019.S01E01"
                                    << "Show Name" << true << false << false;
        // Having four digits does not make a number a year: 1234 counts as a foreign word where
        // 2019 does not.
        QTest::newRow("number that is no year after") << "Show.Name.1234.S01E01"
                                                      << "Show Name" << true << true << false;
        // 2100 already lies outside the accepted range, so it is treated like 1234.
        QTest::newRow("year out of range after") << "Show.Name.2100.S01E01"
                                                 << "Show Name" << true << true << false;
        // Extra words are only looked for between the name and the marker. With no marker that
        // stretch has no end, so even "Redux" gives false.
        QTest::newRow("words after but no marker") << "Show.Name.Redux.Complete"
                                                   << "Show Name" << true << false << false;
        QTest::newRow("neutral word before") << "US Show.Name.S01E01"
                                             << "Show Name" << true << false << false;
        // US in the row above is neutral, while a number that is no year counts as a word.
        QTest::newRow("number before") << "1234 Show.Name.S01E01"
                                       << "Show Name" << true << false << true;
        // Square brackets, round brackets and a site with its dash can follow one another, and all
        // of them are passed over.
        QTest::newRow("tag and site before") << "[eztv] (x264) rarbg.to - Show.Name.S01E01"
                                             << "Show Name" << true << false << false;
        // Measured from the second "Show.Name" nothing would stand before the marker. Measured
        // from the first, "Redux" does, and that is the expected answer.
        QTest::newRow("only the first match counts") << "Show.Name.Redux.Show.Name.S01E01"
                                                     << "Show Name" << true << true << false;
    }
    void nameTests() {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(bool, contains);
        QFETCH(bool, extraAfter);
        QFETCH(bool, wordsBefore);
        QCOMPARE(containsNameWords(title, name), contains);
        QCOMPARE(hasExtraWordsAfterName(title, name), extraAfter);
        QCOMPARE(hasWordsBeforeName(title, name), wordsBefore);
    }

    // Checks the generated text itself, because the other tests only see its effect. Words are
    // lower-cased, and anything outside a-z and 0-9 may stand between them, or nothing at all.
    void namePatternEscapesWords() {
        const NamePattern pattern(QStringLiteral("Law & Order: S.V.U."));
        QVERIFY(pattern.isValid());
        // "&", ":" and the dots give no words, which leaves law, order, s, v and u. The two ends
        // differ on purpose: no letter or digit may come before the name, but only a letter is
        // barred after it, so "name1x02" still matches.
        QCOMPARE(pattern.pattern(),
                 QStringLiteral("(?<![a-z0-9])law[^a-z0-9]*order[^a-z0-9]*s[^a-z0-9]*v[^a-z0-9]*u(?![a-z])"));
        // The squashed form is the same words joined without separators, for searching titles
        // squashed the same way.
        QCOMPARE(pattern.squashed(), QStringLiteral("lawordersvu"));
        // A word of regular-expression characters outside ASCII is still taken literally.
        const NamePattern odd(QStringLiteral("Caf\u00E9 \u00BD"));
        // The title is passed in lower case, like the words of the pattern.
        QVERIFY(odd.find(QStringLiteral("caf\u00E9.\u00BD.s01e01")).has_value());
        // A name with no words gives an invalid pattern and not one that matches everything.
        QVERIFY(!NamePattern(QStringLiteral(" - ")).isValid());
    }

    // The helper only reports a contradiction. It stays false whenever there is nothing to
    // compare: no origin, no country word, or no marker to end the stretch being read.
    void countryMismatch_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("countries");
        QTest::addColumn<bool>("mismatch");

        QTest::newRow("origin unknown") << "Show.Name.UK.S01E01" << QStringList{} << false;
        QTest::newRow("no country word") << "Show.Name.S01E01" << QStringList{"US"} << false;
        QTest::newRow("other country") << "Show.Name.UK.S01E01" << QStringList{"US"} << true;
        // US and USA both stand for the code US.
        QTest::newRow("usa for US") << "Show.Name.USA.S01E01" << QStringList{"US"} << false;
        // AU alone would contradict the origin, but one fitting word settles the question.
        QTest::newRow("one of two words fits") << "Show.Name.AU.US.S01E01" << QStringList{"US"} << false;
        QTest::newRow("no marker") << "Show.Name.UK.Complete" << QStringList{"US"} << false;
        // Only words between the name and the marker are read, so UK behind S01E01 is ignored.
        QTest::newRow("country word after the marker") << "Show.Name.S01E01.UK" << QStringList{"US"} << false;
    }
    void countryMismatch() {
        QFETCH(QString, title);
        QFETCH(QStringList, countries);
        QFETCH(bool, mismatch);
        Show show;
        show.originCountries = countries;
        // The TitleMatch:: prefix is needed: inside the class the plain name would find this test
        // slot and not the function under test.
        QCOMPARE(TitleMatch::countryMismatch(title, QStringLiteral("Show Name"), show), mismatch);
    }

    void yearsInName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("years");

        // Years come back in the order they stand in the title, and brackets around one do not
        // hide it.
        QTest::newRow("two years") << "Film (1999) 2000 BluRay" << QList<int>{1999, 2000};
        // 1920 is followed by x, 1080 comes after x and 2019 is followed by p, so 2021 is the only
        // number left.
        QTest::newRow("resolution and p are no years")
            << "Film.1920x1080.2019p.2021.BluRay" << QList<int>{2021};
        QTest::newRow("x before, either case") << "X2019.Film.x2020" << QList<int>{};
        // 120190 contains 2019, but with a digit on either side. 1850 and 2101 stand alone and
        // fail because they are out of range.
        QTest::newRow("touching digits") << "Film.120190.1850.2101" << QList<int>{};
        // The title holds 2019 in Arabic-Indic digits, which gives no year.
        QTest::newRow("non-ASCII digits match but do not count")
            << "Film.\u0662\u0660\u0661\u0669" << QList<int>{};
    }
    void yearsInName() {
        QFETCH(QString, name);
        QFETCH(QList<int>, years);
        // The prefix reaches past the slot of the same name, as in countryMismatch.
        QCOMPARE(TitleMatch::yearsInName(name), years);
    }

    // Films are judged more strictly than shows. The title read from the release must equal one of
    // the film's titles, and a recorded year has to be found in the release name.
    void movieTitleMatches_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("year");
        QTest::addColumn<bool>("matches");

        const QStringList dune{"Dune: Part Two"};
        QTest::newRow("name and year") << "Dune.Part.Two.2024.2160p" << dune << "2024" << true;
        // The tolerance of one year holds for films too: 2025 passes for 2024, while 2021 in the
        // next row does not.
        QTest::newRow("year off by one") << "Dune.Part.Two.2025.2160p" << dune << "2024" << true;
        QTest::newRow("other year") << "Dune.Part.Two.2021.1080p" << dune << "2024" << false;
        // A show would pass without a year in its title. A film with a recorded year does not,
        // since remakes often share a title.
        QTest::newRow("no year in the name") << "Dune.Part.Two.1080p" << dune << "2024" << false;
        QTest::newRow("no year recorded") << "Dune.Part.Two.1080p" << dune << "-" << true;
        // 24 is not a usable year, so it is treated as if none were recorded and the release needs
        // no year.
        QTest::newRow("year recorded oddly") << "Dune.Part.Two.1080p" << dune << "24" << true;
        QTest::newRow("index layout")
            << "Dune: Part Two (2024) [1080p] [WEBRip] [YTS]" << dune << "2024" << true;
        QTest::newRow("tags before") << "[Group] www.site.com - Dune.Part.Two.2024" << dune << "2024" << true;
        // "Extended" ends the title, and "Cut" behind it no longer counts. Read as part of the
        // title, either word would make it a longer one.
        QTest::newRow("neutral word ends the title")
            << "Dune.Part.Two.Extended.Cut.1080p" << dune << "-" << true;
        // The year fits, but the words between it and the title belong to a different film.
        QTest::newRow("longer title") << "Dune.Part.Two.Behind.The.Scenes.2024" << dune << "2024" << false;
        QTest::newRow("shorter title") << "Dune.2021.1080p" << dune << "-" << false;
        // 2049 looks like a year but belongs to the title. Ending the title at the first year
        // would leave "Blade Runner" and fail; 2017 is the year that has to fit.
        QTest::newRow("year inside the title")
            << "Blade.Runner.2049.2017.1080p" << QStringList{"Blade Runner 2049"} << "2017" << true;
        // Title and year raise no objection here; the episode marker alone rejects the release.
        QTest::newRow("episode is no film")
            << "Movie.Name.S01E01.1080p" << QStringList{"Movie Name"} << "-" << false;
        // One fitting title is enough, wherever it stands in the list.
        QTest::newRow("alternative title")
            << "Hate.1995.1080p" << QStringList{"La Haine", "Hate"} << "1995" << true;
        QTest::newRow("diacritics folded")
            << "Amelie.2001.1080p" << QStringList{"Am\u00E9lie"} << "2001" << true;
        // "&" and the word "and" count as the same in film titles.
        QTest::newRow("ampersand") << "Fast.and.Furious.2009.720p" << QStringList{"Fast & Furious"} << "2009"
                                   << true;
        // Titles that are empty or pure punctuation can match nothing, so a list of only those
        // rejects every release.
        QTest::newRow("no usable title") << "Film.2001" << QStringList{"", "!!"} << "-" << false;
    }
    void movieTitleMatches() {
        QFETCH(QString, title);
        QFETCH(QStringList, titles);
        QFETCH(QString, year);
        QFETCH(bool, matches);
        const FeedChecker checker({}, FeedChecker::defaultCompactEpisode());
        QCOMPARE(checker.movieTitleMatches(title, titles, optionalText(year)), matches);
    }

    // The marker is searched for in squashed titles, with separators gone and letters in lower
    // case: "Show.Name.2024.03.05.720p.WEB" becomes "showname20240305720pweb". The pattern must
    // therefore tell by itself where a date or episode number ends and a resolution begins.
    void compactEpisodeMarker() {
        const QString pattern = FeedChecker::defaultCompactEpisode();
        const QRegularExpression re = compileSquashedMarker(pattern);
        QVERIFY(re.isValid());
        QVERIFY(re.match(u"showname20240305720pweb").hasMatch());
        // After the x stand the digits 022160, which must be split into episode 02 and 2160p.
        QVERIFY(re.match(u"showname1x022160p").hasMatch());
        QVERIFY(!re.match(u"showname202403057").hasMatch());
        // A year and a resolution never make a date: no month and day come between them.
        for (const char* film : {"film20191080p", "film2001720p", "film20182160p", "film2018480p"})
            QVERIFY2(!re.match(QString::fromLatin1(film)).hasMatch(), film);
        QVERIFY(re.match(u"shownames01e02720p").hasMatch());
        QVERIFY(re.match(u"showname1x02").hasMatch());
        QVERIFY(re.match(u"showname20240305").hasMatch());
        // 13 is no month, so eight digits in a row are not enough for a date.
        QVERIFY(!re.match(u"showname20241305").hasMatch());
        // 1920 and 1080 together have the eight digits of a date, but 80 is no day.
        QVERIFY(!re.match(u"film19201080p").hasMatch());
        // A pattern that does not compile finds nothing, so nothing is an episode release.
        const FeedChecker broken({}, QStringLiteral("(unclosed"));
        QVERIFY(!broken.titleMatchesName(QStringLiteral("Show.Name.S01E01"), QStringLiteral("Show Name")));
        // 1080p stands before the marker and ends the title, so it reads as "Movie Name" and fits.
        // With no year given either, the marker is the only thing that can reject this release,
        // which makes it tell the two checkers below apart.
        const QString episode = QStringLiteral("Movie.Name.1080p.S01E01");
        QVERIFY(!FeedChecker({}, pattern).movieTitleMatches(episode, {QStringLiteral("Movie Name")}, {}));
        // With no working marker pattern the episode cannot be recognised, so it passes as a film.
        // For shows the same broken pattern has the opposite effect, because they need a marker to
        // match.
        QVERIFY(broken.movieTitleMatches(episode, {QStringLiteral("Movie Name")}, {}));
    }
};

GF_TEST(TitleMatchTest)

} // namespace tst_title_match

#include "tst_title_match.moc"
