/*
 * Pins down how the ReleaseName functions read a release name: episode codes, season packs,
 * quality labels, junk, words and numbers. The table-driven tests come in pairs: the slot ending
 * in _data adds named rows, and Qt Test then runs the slot without that ending once per row. The
 * pair is tied together by the column names and types, and a row must stream its values in the
 * order the columns were added. Rows without a result hold a sentinel, which the test slot turns
 * into a check for an empty optional. The last test has no table and calls several of the readers
 * from four threads at once.
 */
#include "search/release_name.h"
#include "support/test_registry.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace tst_release_name {

using namespace ReleaseName;

namespace {
// An em dash. A name without a known resolution must give exactly this text, not an empty string.
const QString noLabel = QStringLiteral("\u2014");
// Marks an expected empty optional in an int column. It works as long as no row expects a real -1;
// the signed row of the number test uses -42 for that reason or not, but must stay clear of this
// value.
constexpr int none = -1;
} // namespace

class ReleaseNameTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Three forms are tried in order: the S/E code, the x form and the date. When season is none,
    // the test slot returns before it compares code and episode, so "" and 0 in those rows are
    // mere fillers.
    void readsEpisodes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code"); // empty: no reading
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");

        QTest::newRow("S01E02") << "Show.Name.S01E02.720p"
                                << "S01E02" << 1 << 2;
        // The code is normalised, not copied: upper case, each number padded to at least two
        // digits. The numbers themselves come back as plain ints.
        QTest::newRow("lower case, one digit") << "show.name.s1e2"
                                               << "S01E02" << 1 << 2;
        QTest::newRow("mixed case") << "Show Name s03E09 WEB"
                                    << "S03E09" << 3 << 9;
        // Episode 0 is a real reading, so an episode of 0 must not be taken as "nothing found".
        QTest::newRow("episode 0") << "Show.S02E00.Special"
                                   << "S02E00" << 2 << 0;
        QTest::newRow("first code of a run") << "Show.S01E01-E10.1080p"
                                             << "S01E01" << 1 << 1;
        // The S/E form needs no word boundary on either side: here it follows a "w" and runs
        // straight into "x264". The x form below is stricter.
        QTest::newRow("glued to words") << "ShowS04E05x264"
                                        << "S04E05" << 4 << 5;

        // Long-running series number episodes with three or four digits.
        QTest::newRow("S01E100") << "Show.S01E100.720p"
                                 << "S01E100" << 1 << 100;
        // Padding works on the number, not on the digits as written: 022 is read as 22 and gives
        // E22, while 142 in the next row keeps its three digits.
        QTest::newRow("S26E022") << "Soap.S26E022.HDTV"
                                 << "S26E22" << 26 << 22;
        QTest::newRow("S20E142") << "Daily.Show.S20E142.1080p"
                                 << "S20E142" << 20 << 142;
        QTest::newRow("four digits") << "Anime.S01E1042.1080p"
                                     << "S01E1042" << 1 << 1042;
        // Three or four digits count only when no further digit follows. In 12345 both readings
        // fail, which leaves the first two digits, 12.
        QTest::newRow("five digits cut to two") << "Show.S01E12345"
                                                << "S01E12" << 1 << 12;
        // A resolution glued to the episode is no part of it.
        QTest::newRow("glued 1080p") << "Show.S01E1080p.WEB"
                                     << "S01E10" << 1 << 10;
        // Taken as four digits, 1720 would run into the "p" of a resolution, and 172 would be
        // followed by another digit. So the reading falls back to 17.
        QTest::newRow("glued 720p") << "Show.S01E1720p.HDTV"
                                    << "S01E17" << 1 << 17;
        QTest::newRow("glued 1080i") << "Show.S03E051080i"
                                     << "S03E05" << 3 << 5;
        // A letter after the third digit does not cut the episode by itself: "x" leaves 100 whole,
        // where "p" in the rows above does not.
        QTest::newRow("three digits, then x264") << "Show.S01E100x264"
                                                 << "S01E100" << 1 << 100;
        // A season has at most two digits here. S123 must not be shortened to S12, nor may 23E01
        // be picked out of its middle.
        QTest::newRow("S123E01") << "Show.S123E01.720p"
                                 << "" << none << 0;

        QTest::newRow("1x05") << "Show Name 1x05"
                              << "S01E05" << 1 << 5;
        QTest::newRow("12x24") << "Show.12x24.HDTV"
                               << "S12E24" << 12 << 24;
        // The x form is case-sensitive, unlike the S/E code, which reads s1e2 as well.
        QTest::newRow("capital X") << "Show Name 1X05"
                                   << "" << none << 0;
        // A letter directly before the digits rules the x form out.
        QTest::newRow("x inside a word") << "Show.a1x05"
                                         << "" << none << 0;
        // The text holds "20x10", which would read as season 20, episode 10 if digits on either
        // side were ignored.
        QTest::newRow("resolution is no code") << "Film.1920x1080.mkv"
                                               << "" << none << 0;
        // Too long an episode voids the x form. It is not cut to 1x10 the way the S/E form cuts
        // five digits to two.
        QTest::newRow("three-digit x episode") << "Show 1x100"
                                               << "" << none << 0;

        // A date fits the same two ints: the year is the season, and month times 100 plus day is
        // the episode. March 5 gives 3 * 100 + 5 = 305, December 1 gives 1201.
        QTest::newRow("dated") << "Show.Name.2024.03.05"
                               << "2024.03.05" << 2024 << 305;
        QTest::newRow("dated with blanks") << "Show Name 2024 3 5 WEB"
                                           << "2024.03.05" << 2024 << 305;
        // Month and day are checked by range alone, not against the calendar, so February 31 still
        // reads, as 2 * 100 + 31 = 231.
        QTest::newRow("dated with dashes") << "Show.Name.2024-02-31"
                                           << "2024.02.31" << 2024 << 231;
        QTest::newRow("dated with underscores") << "Show_Name_1999_12_01"
                                                << "1999.12.01" << 1999 << 1201;
        // A month above 12 rejects the date, as do day 0 and day 32 in the next rows.
        QTest::newRow("month 13") << "Show.Name.2024.13.05"
                                  << "" << none << 0;
        QTest::newRow("day 0") << "Show.Name.2024.03.00"
                               << "" << none << 0;
        QTest::newRow("day 32") << "Show.Name.2024.03.32"
                                << "" << none << 0;
        QTest::newRow("year 2100") << "Show.Name.2100.03.05"
                                   << "" << none << 0;
        // The digits 2024 are there, but a digit stands before them. The date must not start in
        // the middle of a longer number, nor end in one, as the next row shows.
        QTest::newRow("longer year") << "Show.12024.03.05"
                                     << "" << none << 0;
        QTest::newRow("longer day") << "Show.2024.03.051"
                                    << "" << none << 0;
        // Only the first dated match counts, even when a later one would read.
        QTest::newRow("first date out of range") << "Show.2024.13.05.2024.03.05"
                                                 << "" << none << 0;
        // The order of the forms decides between two valid readings: the S/E code wins over the
        // date, and so does the x form in the next row.
        QTest::newRow("code beats date") << "Show.Name.S01E02.2024.03.05"
                                         << "S01E02" << 1 << 2;
        QTest::newRow("x form beats date") << "Show 2x03 2024.03.05"
                                           << "S02E03" << 2 << 3;

        QTest::newRow("film") << "Film.2019.1080p.BluRay.x264"
                              << "" << none << 0;
        QTest::newRow("season pack") << "Show.Name.S02.1080p"
                                     << "" << none << 0;
        QTest::newRow("empty") << ""
                               << "" << none << 0;

        // Other decimal digits match the patterns but are no numbers: the next form is tried.
        QTest::newRow("arabic-indic code")
            << QStringLiteral("Show.S\u0660\u0661E\u0660\u0662") << "" << none << 0;
        QTest::newRow("arabic-indic code, then x form")
            << QStringLiteral("Show.S\u0660\u0661E\u0660\u0662.3x04") << "S03E04" << 3 << 4;
        // Falls through two forms: the fullwidth code matches without converting, no x form is
        // present, and the date is then read.
        QTest::newRow("fullwidth code, then date")
            << QStringLiteral("Show.S\uFF10\uFF11E\uFF10\uFF12.2024.03.05") << "2024.03.05" << 2024 << 305;
        // The year mixes ASCII and Devanagari digits. The date is the last form, so when it fails
        // to convert nothing is left to try.
        QTest::newRow("devanagari year") << QStringLiteral("Show.20\u0968\u096A.03.05") << "" << none << 0;
    }
    void readsEpisodes() {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(int, season);
        QFETCH(int, episode);
        const auto got = parseEpisode(name);
        if (season == none) {
            // The message shows the unwanted code on failure. It needs its own test of got, since
            // an empty optional has no code to read.
            QVERIFY2(!got, qPrintable(got ? got->code : QString()));
            return;
        }
        // A failed QVERIFY leaves the function, which keeps the lines below from reading through
        // an empty optional.
        QVERIFY(got);
        QCOMPARE(got->code, code);
        QCOMPARE(got->season, season);
        QCOMPARE(got->episode, episode);
    }

    // A pack names exactly one season and no single episode. A name that spans seasons, or calls
    // itself a complete collection, must give nothing rather than its first season number.
    void readsSeasonPacks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("season");

        QTest::newRow("S02") << "Show.Name.S02.1080p" << 2;
        QTest::newRow("s2 at the end") << "show name s2" << 2;
        QTest::newRow("Season 3") << "Show Name Season 3 Complete" << 3;
        QTest::newRow("Season03") << "Show.Name.Season03.720p" << 3;
        QTest::newRow("Series 4") << "Show Name Series 4 720p" << 4;
        // The letter outside ASCII must not switch off matching without regard to case for the
        // rest of the name.
        QTest::newRow("upper case beside other letters") << QStringLiteral("ŠHOW SEASON 2 COMPLETE") << 2;
        // A run of episodes counts as a pack of its season. parseEpisode reads the same kind of
        // name as its first episode, S01E01, so both functions can answer for one name.
        QTest::newRow("episode run") << "Show.Name.S01E01-E10" << 1;
        QTest::newRow("episode run without E") << "Show.Name.S02E01-08.WEB" << 2;
        QTest::newRow("episode run with blanks") << "Show S03E01 - E06" << 3;
        // The season is named twice, as 5 and as S05. Two mentions of one season are not a span.
        QTest::newRow("season word first") << "Show Season 5 S05 1080p" << 5;

        // A span is recognised with or without blanks around the dash, and the rows below ask the
        // same of the spelled-out words, with "to" or a dash.
        QTest::newRow("S01-S03") << "Show.Name.S01-S03" << none;
        QTest::newRow("S01 - S03") << "Show Name S01 - S03 720p" << none;
        QTest::newRow("Seasons 1 to 3") << "Show Name Seasons 1 to 3" << none;
        QTest::newRow("Season 1-4") << "Show Name Season 1-4" << none;
        QTest::newRow("Series 1 - 2") << "Show Series 1 - 2 1080p" << none;
        QTest::newRow("Complete Series") << "Show Name Complete Series" << none;
        // "Complete Collection" overrides the S02 that would otherwise make this a pack of season
        // 2.
        QTest::newRow("complete collection") << "Show Name S02 Complete Collection" << none;
        QTest::newRow("single episode") << "Show.Name.S01E05" << none;
        // An episode set apart by a dot or a blank still makes this a single episode, not a pack
        // of season 2.
        QTest::newRow("S02 then episode") << "Show.S02.E05.720p" << none;
        QTest::newRow("S02 then blank episode") << "Show S02 E05" << none;
        // The "s02" here is the tail of a word, so it names no season.
        QTest::newRow("season inside a word") << "Shows02.Name" << none;
        QTest::newRow("three-digit season") << "Show.S123.1080p" << none;
        QTest::newRow("no season") << "Film.2019.1080p" << none;
        QTest::newRow("empty") << "" << none;
        // These digits may look like a season to a pattern, but they do not convert to a number,
        // so no season may come back, least of all 0.
        QTest::newRow("arabic-indic season") << QStringLiteral("Show.Name.S\u0660\u0662.1080p") << none;
        QTest::newRow("arabic-indic season word")
            << QStringLiteral("Show Name Season \u0663 Complete") << none;
    }
    void readsSeasonPacks() {
        QFETCH(QString, name);
        QFETCH(int, season);
        const auto got = seasonPackNumber(name);
        if (season == none) {
            QVERIFY2(!got, qPrintable(QString::number(got.value_or(0))));
            return;
        }
        // Comparing two optionals makes an empty result fail as a plain mismatch, with no need to
        // test got first.
        QCOMPARE(got, std::optional<int>(season));
    }

    // 4K is named by 2160p or by the whole words UHD and 4K. It takes precedence over a lower
    // resolution in the same name.
    void labelsQuality_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");

        QTest::newRow("2160p") << "Film.2160p.x265"
                               << "4K";
        QTest::newRow("UHD word") << "Film.UHD.BluRay"
                                  << "4K";
        QTest::newRow("4K word") << "Film 4K HDR"
                                 << "4K";
        // An underscore separates words here, although a regex \b would treat it as part of the
        // word and miss this 4k.
        QTest::newRow("4k between underscores") << "Film_4k_HDR"
                                                << "4K";
        QTest::newRow("uhd at the end") << "Film-uhd"
                                        << "4K";
        QTest::newRow("UHD before 720p") << "Show UHD 720p"
                                         << "4K";
        QTest::newRow("2160p before 1080p") << "Film.2160p.1080p.Pack"
                                            << "4K";
        // Without regard to case, "euHD" ends in "uhd". A group's tag must not turn a 720p release
        // into 4K.
        QTest::newRow("euHD group") << "Show.S01E01.720p.HDTV-euHD"
                                    << "720p";
        QTest::newRow("NetflixUHD") << "Show.S01E01.NetflixUHD.720p"
                                    << "720p";
        QTest::newRow("4K inside a word") << "Film.4KRemaster.1080p"
                                          << "1080p";
        QTest::newRow("4K glued to a tag") << "Show.S01E01.NF4K.x265" << noLabel;
        // The letter before "4K" takes two UTF-16 units. Looking at the unit next to it would show
        // half a surrogate pair, not a letter, and 4K would wrongly count as a word.
        QTest::newRow("4K beside a letter outside the BMP") << QStringLiteral("Film.\U0001D400" "4K.720p") << "720p";
        // A rejected UHD must not end the search: the separate 4K later in the name still counts.
        QTest::newRow("UHD after a letter outside the BMP, then 4K") << QStringLiteral("\U0001D400UHD 4K") << "4K";
        QTest::newRow("UHD after a digit") << "Film.2UHD" << noLabel;
        QTest::newRow("UHD before an accented letter") << QStringLiteral("Film.UHD\u00E9") << noLabel;
        // A combining mark belongs to the letter before it, so UHD followed by one is no whole
        // word and 720p decides.
        QTest::newRow("UHD before a mark") << QStringLiteral("Film.UHD\u0301.720p") << "720p";
        QTest::newRow("1080p") << "Show.S01E01.1080p.WEB"
                               << "1080p";
        // Interlaced 1080i shares the 1080p label; there is no separate one.
        QTest::newRow("1080i") << "Show.1080i.HDTV"
                               << "1080p";
        QTest::newRow("upper case") << "SHOW.1080P.WEB"
                                    << "1080p";
        QTest::newRow("upper case beside other letters") << QStringLiteral("SHŌGUN.S01E02.2160P") << "4K";
        // U+212A is no ASCII letter, yet its lower case is "k", so the word becomes "4k".
        QTest::newRow("Kelvin sign lower-cases to k") << QStringLiteral("Film.4\u212A.HDR") << "4K";
        QTest::newRow("720p") << "Show.720p"
                              << "720p";
        QTest::newRow("480p") << "Show.480p.DVDRip"
                              << "480p";
        QTest::newRow("none") << "Show.HDTV" << noLabel;
        QTest::newRow("empty") << "" << noLabel;
    }
    void labelsQuality() {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(qualityLabel(name), label);
    }

    // Three things make a name junk: the ending of an unfinished download, a bracketed date with
    // the day first, and a short date at the very start.
    void recognisesJunk_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("junk");

        QTest::newRow(".part") << "Show.S01E01.mkv.part" << true;
        QTest::newRow(".PART") << "Show.S01E01.MKV.PART" << true;
        QTest::newRow(".CRDOWNLOAD beside other letters")
            << QStringLiteral("Amélie.2001.MP4.CRDOWNLOAD") << true;
        QTest::newRow(".!qB") << "Show.S01E01.mkv.!qB" << true;
        QTest::newRow(".crdownload") << "Film.2019.mp4.crdownload" << true;
        // The download endings count at the end of the name alone; "part" in the middle is an
        // ordinary word.
        QTest::newRow("part inside") << "Show.S01E01.part.2.mkv" << false;
        QTest::newRow("(05.06.2024)") << "Show Name (05.06.2024)" << true;
        QTest::newRow("[05-06-2024]") << "Show Name [05-06-2024] 720p" << true;
        // The brackets need not be of the same kind, blanks may stand inside them, and slashes
        // separate as well as dots and dashes.
        QTest::newRow("( 05/06/1999 ]") << "Show ( 05/06/1999 ]" << true;
        QTest::newRow("no-break space inside") << QStringLiteral("Show (\u00A005.06.2024\u00A0)") << true;
        QTest::newRow("unbracketed date") << "Show Name 05.06.2024" << false;
        // The year is limited too: 1999 and 2024 pass in the rows above, 2124 does not.
        QTest::newRow("year 2124") << "Show (05.06.2124)" << false;
        QTest::newRow("year first") << "Show (2024.06.05)" << false;
        // The leading date needs a dot, a blank or an underscore after it. Without one, as in
        // 24.03.05Show, the name is kept.
        QTest::newRow("24.03.05.") << "24.03.05.Show.Name" << true;
        QTest::newRow("24.03.05 blank") << "24.03.05 Show Name" << true;
        QTest::newRow("24.03.05_") << "24.03.05_Show" << true;
        QTest::newRow("leading date, no separator") << "24.03.05Show" << false;
        QTest::newRow("date not at start") << "Show.24.03.05.Name" << false;
        // This is a form parseEpisode reads as a dated episode, so calling it junk would lose real
        // releases.
        QTest::newRow("dated episode") << "Show.Name.2024.03.05" << false;
        // Other decimal digits do count here, in contrast to the episode and season readers: junk
        // needs a match, not a number.
        QTest::newRow("arabic-indic leading date")
            << QStringLiteral("\u0662\u0664.\u0660\u0663.\u0660\u0665.Show") << true;
        QTest::newRow("plain episode") << "Show.S01E01.720p" << false;
        QTest::newRow("empty") << "" << false;
    }
    void recognisesJunk() {
        QFETCH(QString, name);
        QFETCH(bool, junk);
        QCOMPARE(isJunkName(name), junk);
    }

    // Words come back in lower case with their accents kept; foldedWords below strips accents
    // instead.
    void splitsWordTokens_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("words");

        QTest::newRow("dots and dashes") << "Show.Name.S01E02.720p.HDTV-Group"
                                         << QStringList{"show", "name", "s01e02", "720p", "hdtv", "group"};
        QTest::newRow("repeats once") << "a.A.a" << QStringList{"a"};
        QTest::newRow("underscore separates") << "x_y" << QStringList{"x", "y"};
        QTest::newRow("accented letters stay")
            << QStringLiteral("Amélie [FR]") << QStringList{"amélie", "fr"};
        QTest::newRow("combining mark stays in the word")
            << QStringLiteral("Ame\u0301lie") << QStringList{QStringLiteral("ame\u0301lie")};
        QTest::newRow("other scripts") << QStringLiteral("進撃の巨人 - Титаны")
                                       << QStringList{QStringLiteral("進撃の巨人"), QStringLiteral("титаны")};
        // U+10400 lower-cases to U+10428. Both take two UTF-16 units, so testing or lowering
        // single units would break the word.
        QTest::newRow("supplementary letters")
            << QStringLiteral("\U00010400x y") << QStringList{QStringLiteral("\U00010428x"), "y"};
        QTest::newRow("emoji separates") << QStringLiteral("a\U0001F600b") << QStringList{"a", "b"};
        // Numbers that are not decimal digits belong to words too, and the Roman numeral has a
        // lower case of its own.
        QTest::newRow("superscript and roman numerals") << QStringLiteral("x² Ⅻ") << QStringList{"x²", "ⅻ"};
        // The result is an empty set, not a set holding an empty word.
        QTest::newRow("nothing alphanumeric") << " .-_[] " << QStringList{};
    }
    void splitsWordTokens() {
        QFETCH(QString, name);
        QFETCH(QStringList, words);
        // Both sides are sets, so the order of the words in a row does not matter.
        QCOMPARE(wordTokens(name), QSet<QString>(words.begin(), words.end()));
    }

    // Titles are folded to a list of plain words so that different spellings of one title compare
    // equal: lower case, no diacritics, "&" written out as "and".
    void foldsWords_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("words");

        QTest::newRow("ampersand") << "Fast & Furious" << QStringList{"fast", "and", "furious"};
        QTest::newRow("glued ampersand") << "Law&Order" << QStringList{"law", "and", "order"};
        QTest::newRow("accent") << QStringLiteral("Amélie") << QStringList{"amelie"};
        QTest::newRow("capital accent") << QStringLiteral("ÉLITE") << QStringList{"elite"};
        // Same title as the accent row, but with the accent as a separate character. Both
        // spellings must fold alike.
        QTest::newRow("combining accent") << QStringLiteral("Ame\u0301lie") << QStringList{"amelie"};
        QTest::newRow("several diacritics")
            << QStringLiteral("Pokémon: Ñandú Über") << QStringList{"pokemon", "nandu", "uber"};
        QTest::newRow("order and repeats kept")
            << "The Office: The Office" << QStringList{"the", "office", "the", "office"};
        QTest::newRow("apostrophe splits") << "Grey's Anatomy" << QStringList{"grey", "s", "anatomy"};
        // Decomposing text to strip accents also splits Hangul syllables into their parts. The
        // syllables must come back composed.
        QTest::newRow("hangul stays whole") << QStringLiteral("오징어 게임") << QStringList{"오징어", "게임"};
        // The voicing mark decomposes like an accent, so it is dropped and GA becomes KA.
        QTest::newRow("kana voicing folded") << QStringLiteral("ガ") << QStringList{QStringLiteral("カ")};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void foldsWords() {
        QFETCH(QString, title);
        QFETCH(QStringList, words);
        // Compares lists, so order and repeated words count, unlike in the word token test.
        QCOMPARE(foldedWords(title), words);
    }

    // The number is the first capture group of the first match, read without regard to case.
    // Whatever goes wrong on the way yields an empty optional.
    void readsFirstMatchNumbers_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");

        QTest::newRow("ignores case") << R"(s(\d{1,2}))"
                                      << "SHOW.S07" << 7;
        QTest::newRow("first match only") << R"(e(\d+))"
                                          << "e12 e34" << 12;
        // The first match is "ex", whose group holds "x". The search does not go on to e34, which
        // would give 34.
        QTest::newRow("first match has no number") << R"(e(\d+|x))"
                                                   << "ex e34" << none;
        QTest::newRow("sign") << R"(([+-]?\d+))"
                              << "t=-42" << -42;
        QTest::newRow("plus sign") << R"(([+-]?\d+))"
                                   << "+7" << 7;
        // The pattern matches 12, but without a capture group there is nothing to read; the whole
        // match is no substitute.
        QTest::newRow("no group") << R"(\d+)"
                                  << "12" << none;
        QTest::newRow("empty group") << R"(a(\d*)b)"
                                     << "ab" << none;
        QTest::newRow("unmatched optional group") << R"((\d)?x)"
                                                  << "x" << none;
        QTest::newRow("no match") << R"((\d+))"
                                  << "none" << none;
        // Inside the raw string the pattern is ((\d+), with one closing parenthesis missing.
        QTest::newRow("invalid pattern") << R"(((\d+))"
                                         << "12" << none;
        // Twenty nines do not fit an int. The result must be empty, not wrapped or clipped.
        QTest::newRow("overflow") << R"((\d+))"
                                  << "99999999999999999999" << none;
        QTest::newRow("unicode digits match, do not convert")
            << R"((\d+))" << QStringLiteral("\u0661\u0662") << none;
        QTest::newRow("look-behind") << R"((?<=season )(\d+))"
                                     << "Season 4" << 4;
    }
    void readsFirstMatchNumbers() {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(int, number);
        const auto got = firstMatchNumber(pattern, text);
        if (number == none)
            QVERIFY2(!got, qPrintable(QString::number(got.value_or(0))));
        else
            QCOMPARE(got, std::optional<int>(number));
    }

    // Squashing drops what is neither letter, mark nor number and joins the rest. Case and accents
    // survive, unlike in foldedWords.
    void squashesToAlphanumerics_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("squashed");

        QTest::newRow("punctuation and blanks") << "Marvel's Agents of S.H.I.E.L.D. (2013)"
                                                << "MarvelsAgentsofSHIELD2013";
        QTest::newRow("case kept") << "Mr. Robot"
                                   << "MrRobot";
        QTest::newRow("marks kept") << QStringLiteral("Ame\u0301lie!") << QStringLiteral("Ame\u0301lie");
        QTest::newRow("other scripts")
            << QStringLiteral("進撃の巨人 · Титаны") << QStringLiteral("進撃の巨人Титаны");
        QTest::newRow("supplementary letter kept, emoji dropped")
            << QStringLiteral("\U00010400 \U0001F600!") << QStringLiteral("\U00010400");
        QTest::newRow("numbers of all kinds") << QStringLiteral("x² ½ Ⅻ ٣") << QStringLiteral("x²½Ⅻ٣");
        // Half a surrogate pair is no character and is dropped. A string literal may not name a
        // surrogate by escape, so the row builds it from a QChar.
        QTest::newRow("lone surrogate dropped") << QString(QChar(0xD800)) + "a"
                                                << "a";
        QTest::newRow("empty") << ""
                               << "";
    }
    void squashesToAlphanumerics() {
        QFETCH(QString, text);
        QFETCH(QString, squashed);
        QCOMPARE(alphanumericsOnly(text), squashed);
    }

    // The compiled patterns are shared: readings from many threads at once must agree.
    void readsFromManyThreads() {
        // The threads pick names by index, so the order matters. The third name serves two checks,
        // as a date and as a 4K label.
        const QStringList names{"Show.S01E100.720p", "Show Name 1x05", "Show.Name.2024.03.05.UHD",
                                "Show.Name.S02.1080p", "Show Name (05.06.2024)"};
        std::vector<std::thread> threads;
        // Workers only count; the comparison waits for the main thread, because a failing QCOMPARE
        // in the lambda would merely return from the lambda. The counter is atomic as all threads
        // may raise it.
        std::atomic<int> mismatches{0};
        for (int t = 0; t < 4; ++t) {
            // The lambda holds references to names and mismatches, which stay valid because the
            // threads are joined before this function ends.
            threads.emplace_back([&] {
                for (int round = 0; round < 200; ++round) {
                    const auto hundred = parseEpisode(names[0]);
                    const auto crossed = parseEpisode(names[1]);
                    const auto dated = parseEpisode(names[2]);
                    // Each optional is tested before it is read, and the order of the terms keeps
                    // that true. A round adds at most one, however many readings differ, so the
                    // count cannot pass 4 * 200 = 800.
                    if (!hundred || hundred->episode != 100 || !crossed || crossed->code != "S01E05" ||
                        !dated || dated->episode != 305 || qualityLabel(names[2]) != "4K" ||
                        seasonPackNumber(names[3]) != 2 || !isJunkName(names[4]))
                        ++mismatches;
                }
            });
        }
        // Joining comes before the check: the count is final by then, and a failing QCOMPARE
        // returns early, when destroying a thread still joinable would end the program.
        for (auto& thread : threads)
            thread.join();
        QCOMPARE(mismatches.load(), 0);
    }
};

GF_TEST(ReleaseNameTest)

} // namespace tst_release_name

#include "tst_release_name.moc"
