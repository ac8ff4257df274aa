/*
 * Checks the matching of release titles to TMDB episode names, and the season numbers a series
 * offers once its layout is applied. The first class works up in layers: text is cut into
 * normalised words, word runs are compared with episode names, and a release title is read from
 * its episode code onward to name at most one episode. The second class runs fetchSeasonNumbers
 * against a canned TMDB answer and checks both the list and the number of requests. The matching
 * tests use static functions and need no store.
 */
#include "watch/season_test_helpers.h"
#include "support/test_registry.h"

#include <QTest>

#include <QCoroTask>

namespace tst_season_numbers {

using SeasonTest::StoreFixture;

namespace {

TMDBClient::Episode episode(int season, int number, const QString& name) {
    return TMDBClient::Episode{season, number, name, std::nullopt};
}

// "S1E2 name|S1E3 other": TMDB episodes by season, in the given order.
WatchlistStore::EpisodesBySeason episodesFrom(const QStringList& items) {
    // The code ends at the first space and the rest is the name, spaces included. The code must be
    // valid, as the parse result is used unchecked.
    WatchlistStore::EpisodesBySeason episodes;
    for (const QString& item : items) {
        const auto number = parseEpisodeCode(item.section(u' ', 0, 0));
        episodes[number->season].append(episode(number->season, number->episode, item.section(u' ', 1)));
    }
    return episodes;
}

QStringList codesOf(const QList<TMDBClient::Episode>& episodes) {
    QStringList codes;
    for (const TMDBClient::Episode& e : episodes)
        codes.append(e.id());
    return codes;
}

} // namespace

class TitleMatchingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows fix the rules: anything but letters and digits separates words, case and accents
    // are dropped, and other scripts keep their letters and digits. Words from both sides of a
    // comparison go through this, so a difference in these points cannot prevent a match.
    void titleWords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("accents, dash and brackets") << QStringLiteral("Café—Noir! (Part 2)")
                                                    << QStringList{"cafe", "noir", "part", "2"};
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("punctuation only") << QStringLiteral("?!… -- ..._") << QStringList();
        QTest::newRow("accented capitals") << QStringLiteral("ÉCOLE Ñandú") << QStringList{"ecole", "nandu"};
        // Plain lower-casing of this capital can leave an "i" followed by a combining dot, which
        // would not equal the "istanbul" of a release title. The mark has to go as well.
        QTest::newRow("dotted capital I") << QStringLiteral("İstanbul") << QStringList{"istanbul"};
        QTest::newRow("underscore and dots split") << QStringLiteral("Mr.Robot_S01E02") << QStringList{"mr", "robot", "s01e02"};
        QTest::newRow("other scripts and digits") << QStringLiteral("Ωμέγα ٣ 東京") << QStringList{"ωμεγα", "٣", "東京"};
        QTest::newRow("precomposed and combining alike") << QStringLiteral("Cafe\u0301 CAFÉ") << QStringList{"cafe", "cafe"};
    }
    void titleWords() {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(WatchlistStore::titleWords(text), words);
    }

    void match_data() {
        QTest::addColumn<QStringList>("episodes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("matches");
        QTest::newRow("pilot") << QStringList{"S01E01 Pilot"} << QStringLiteral("pilot 1080p") << QStringList{"S01E01"};
        // "Home" has four letters and "Pilot" above has five. Names below five letters are too
        // common in release titles to prove anything, so they never match.
        QTest::newRow("short title never") << QStringList{"S01E02 Home"} << QStringLiteral("home 1080p") << QStringList();
        QTest::newRow("placeholder never") << QStringList{"S01E12 Episode 12"} << QStringLiteral("episode 12 1080p")
                                           << QStringList();
        // "Episode" followed by a number is treated as a placeholder whatever its case, and words
        // after it do not rescue it, even though the text contains the full name.
        QTest::newRow("placeholder in capitals never") << QStringList{"S01E12 EPISODE 12 Returns"}
                                                       << QStringLiteral("episode 12 returns") << QStringList();
        // Both names occur as a run of words in the text, and the shorter is not dropped in favour
        // of the longer. Choosing between them is left to the caller.
        QTest::newRow("both of two") << QStringList{"S01E03 The Big Day", "S02E04 Big Day"}
                                     << QStringLiteral("the big day part 2") << QStringList{"S01E03", "S02E04"};
        QTest::newRow("whole words only") << QStringList{"S01E03 The Big Day"} << QStringLiteral("the big days")
                                          << QStringList();
        QTest::newRow("word order counts") << QStringList{"S01E03 The Big Day"} << QStringLiteral("day big the")
                                           << QStringList();
        // Letters are counted over the whole name without spaces or punctuation: "Up Top" has 2 +
        // 3 = 5 and matches, while "Up, Go!" in the next row has 2 + 2 = 4 and does not.
        QTest::newRow("five letters over two words") << QStringList{"S01E05 Up Top"} << QStringLiteral("up top")
                                                     << QStringList{"S01E05"};
        QTest::newRow("four letters over two words") << QStringList{"S01E05 Up, Go!"} << QStringLiteral("up go")
                                                     << QStringList();
        QTest::newRow("accents folded on both sides") << QStringList{"S01E06 Café Noir"} << QStringLiteral("cafe noir 720p")
                                                      << QStringList{"S01E06"};
    }
    void match() {
        QFETCH(QStringList, episodes);
        QFETCH(QString, text);
        QFETCH(QStringList, matches);
        QCOMPARE(codesOf(WatchlistStore::matchEpisodeByTitle(episodesFrom(episodes), text)), matches);
    }

    void releaseTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("named"); // empty: none
        const QString big = QStringLiteral("Show.S05E03.The.Big.Day.Part.2.1080p");
        // "The Big Day" and "Big Day" are both found after the code, so the title names no single
        // episode and the result is empty, not a guess at the longer name.
        QTest::newRow("two names match") << big << QStringLiteral("S05E03") << QString();
        QTest::newRow("one name") << QStringLiteral("Show.S05E03.Harbour.Lights.1080p") << QStringLiteral("S05E03")
                                  << QStringLiteral("S05E03");
        QTest::newRow("lower-case code") << QStringLiteral("show.s05e03.harbour.lights.1080p") << QStringLiteral("S05E03")
                                         << QStringLiteral("S05E03");
        // What follows the first S05E03 is "Storm.Surge.S05E03", so the answer is S05E04. Reading
        // the whole title would also find "Harbour Lights", and starting after the last code would
        // find nothing. The result is the episode named by the title, which may differ from the
        // code passed in.
        QTest::newRow("only after the first occurrence")
            << QStringLiteral("Harbour.Lights.S05E03.Storm.Surge.S05E03") << QStringLiteral("S05E03") << QStringLiteral("S05E04");
        // Without the exact code there is no point to start reading from, so the name is ignored
        // although it would match.
        QTest::newRow("code missing") << QStringLiteral("Show.5x03.Harbour.Lights") << QStringLiteral("S05E03") << QString();
        QTest::newRow("name before the code") << QStringLiteral("Harbour.Lights.S05E03.1080p") << QStringLiteral("S05E03")
                                              << QString();
    }
    void releaseTitle() {
        QFETCH(QString, title);
        QFETCH(QString, code);
        QFETCH(QString, named);
        const auto episodes = episodesFrom({"S05E01 The Big Day", "S05E02 Big Day", "S05E03 Harbour Lights", "S05E04 Storm Surge"});
        const auto result = WatchlistStore::episodeForReleaseTitle(title, code, episodes);
        QCOMPARE(result ? result->id() : QString(), named);
    }
};

class SeasonNumbersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void seasons_data() {
        QTest::addColumn<bool>("hasTMDB");
        QTest::addColumn<QString>("fixture"); // empty: TMDB answers 404
        QTest::addColumn<QString>("splits"); // "t,f,s,o;...", empty: no layout
        QTest::addColumn<QString>("seasons"); // "none" or the list
        // The route exists, yet "none" and no request are expected: without a TMDB id there is
        // nothing to ask for.
        QTest::newRow("no TMDB id") << false << QStringLiteral("layout_series_seasons.json") << QString() << QStringLiteral("none");
        QTest::newRow("TMDB fails") << true << QString() << QString() << QStringLiteral("none");
        QTest::newRow("no layout") << true << QStringLiteral("layout_series_seasons.json") << QString() << QStringLiteral("1,2,3,4");
        // TMDB's season 4 is replaced by the seasons its splits lead to, 4 and 5. Seasons 1 to 3
        // have no split and keep their numbers.
        QTest::newRow("season 4 split into 4 and 5") << true << QStringLiteral("layout_series_seasons.json")
                                                     << QStringLiteral("4,1,4,0;4,11,5,10") << QStringLiteral("1,2,3,4,5");
        // The number 2 disappears, because the only split of that season leads to 3. A season is
        // listed under its TMDB number only when no split covers it.
        QTest::newRow("season 2 called 3") << true << QStringLiteral("layout_series_two_seasons.json") << QStringLiteral("2,1,3,0")
                                           << QStringLiteral("1,3");
        // Seasons 3 and 4 both lead to 3, which must appear once.
        QTest::newRow("two TMDB seasons into one") << true << QStringLiteral("layout_series_seasons.json")
                                                   << QStringLiteral("3,1,3,0;4,1,3,10") << QStringLiteral("1,2,3");
    }
    void seasons() {
        QFETCH(bool, hasTMDB);
        QFETCH(QString, fixture);
        QFETCH(QString, splits);
        QFETCH(QString, seasons);
        StoreFixture f;
        if (!fixture.isEmpty())
            f.route(QStringLiteral("/3/tv/5150"), QStringLiteral("metadata/") + fixture);
        Show show;
        show.name = QStringLiteral("Lantern Bay");
        if (hasTMDB)
            show.tmdbID = 5150;
        if (!splits.isEmpty()) {
            SeasonLayout layout;
            for (const QString& item : splits.split(u';')) {
                const QStringList n = item.split(u',');
                layout.splits.append({n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()});
            }
            show.seasonLayout = layout;
        }
        const auto result = QCoro::waitFor(f.store->fetchSeasonNumbers(show)).value;
        // Keeps a failed fetch apart from an empty list, which would give an empty text.
        QString text = QStringLiteral("none");
        if (result) {
            QStringList items;
            for (int s : *result)
                items.append(QString::number(s));
            text = items.join(u',');
        }
        QCOMPARE(text, seasons);
        // A failed answer also counts as one request, so the fetch is not retried.
        QCOMPARE(f.web.requests().size(), hasTMDB ? 1 : 0);
        if (hasTMDB)
            QCOMPARE(f.web.requests().first().queryValue(QStringLiteral("api_key")), QStringLiteral("testkey"));
    }
};

GF_TEST(TitleMatchingTest)
GF_TEST(SeasonNumbersTest)

} // namespace tst_season_numbers

#include "tst_season_numbers.moc"
