/*
 * Checks how FeedChecker turns raw hits into results when a film is picked, when film releases are
 * listed and when a series is about to be added. Picking is given its hits directly, so those
 * checkers have no index. The listings run through fake indexes that answer after a set delay and
 * keep the queries they received, so both the results and the query sent out can be compared. Data
 * rows feed the table-driven tests, and the film rows depend on the rejected hash, IMDb id and
 * alternative title that the test body passes for each of them.
 */
#include "support/fake_index_helpers.h"
#include "search/feed_checker.h"
#include "search/release_name.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_feed_checker_releases {

namespace {
const QString film = QStringLiteral("Dune: Part Two");
const QString year = QStringLiteral("2024");

// Folds the optional choice and its fallback flag into one string, so a single column can expect
// both. No choice gives "none"; a fallback adds " (fallback)" to the title, so a right title with
// a wrong flag still fails.
QString described(const std::optional<FeedChecker::MovieChoice>& choice) {
    if (!choice)
        return QStringLiteral("none");
    return choice->result.title + (choice->usedFallback ? QStringLiteral(" (fallback)") : QString());
}
} // namespace

class FeedCheckerFilmTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pickMovieRelease_data() {
        QTest::addColumn<QList<RawHit>>("hits");
        QTest::addColumn<Quality>("quality");
        QTest::addColumn<QualityMode>("mode");
        QTest::addColumn<QString>("chosen");

        // One 720p hit against a 1080p wish, run through the three modes: strict gives nothing,
        // fallback takes it and flags it, and any takes it without the flag, since no wish was
        // missed.
        const QList<RawHit> only720{hit("Dune.Part.Two.2024.720p.WEB").seeders(5)};
        QTest::newRow("strict, wanted missing") << only720 << Quality::p1080 << QualityMode::strict << "none";
        QTest::newRow("fallback, wanted missing")
            << only720 << Quality::p1080 << QualityMode::preferWithFallback
            << "Dune.Part.Two.2024.720p.WEB (fallback)";
        QTest::newRow("any resolution")
            << only720 << Quality::p1080 << QualityMode::any << "Dune.Part.Two.2024.720p.WEB";

        // The 720p hit wins with 5 seeders over 500 and 1000. Seeders do not make up for a worse
        // rank, and a name without a resolution such as the WEBRip ranks behind 720p here.
        QTest::newRow("fallback by rank before seeders")
            << QList<RawHit>{hit("Dune.Part.Two.2024.2160p").seeders(500),
                             hit("Dune.Part.Two.2024.WEBRip").seeders(1000),
                             hit("Dune.Part.Two.2024.720p").seeders(5)}
            << Quality::p1080 << QualityMode::preferWithFallback << "Dune.Part.Two.2024.720p (fallback)";
        // Both are 720p, so rank cannot decide. The 1 MB hit with 900 seeders loses to the 900 MB
        // hit with 10: tier is compared first, and seeders cannot lift a hit over it.
        QTest::newRow("fallback: same rank, tier before value")
            << QList<RawHit>{hit("Dune.Part.Two.2024.720p.A").seeders(900).size(1'000'000),
                             hit("Dune.Part.Two.2024.720p.B").seeders(10).size(900'000'000)}
            << Quality::p1080 << QualityMode::preferWithFallback << "Dune.Part.Two.2024.720p.B (fallback)";
        // A single seeder in the wanted resolution beats 900 in another one, and the result must
        // not be flagged as a fallback.
        QTest::newRow("wanted resolution before the fallback")
            << QList<RawHit>{hit("Dune.Part.Two.2024.720p").seeders(900),
                             hit("Dune.Part.Two.2024.1080p").seeders(1)}
            << Quality::p1080 << QualityMode::preferWithFallback << "Dune.Part.Two.2024.1080p";
        // The same rule inside the wanted resolution: 100 MB with 900 seeders loses to 2 GB with
        // 10.
        QTest::newRow("tier before seeders")
            << QList<RawHit>{hit("Dune.Part.Two.2024.1080p.A").seeders(900).size(100'000'000),
                             hit("Dune.Part.Two.2024.1080p.B").seeders(10).size(2'000'000'000)}
            << Quality::p1080 << QualityMode::strict << "Dune.Part.Two.2024.1080p.B";
        // Even the most lenient mode and 5000 seeders do not let a camera copy through, although
        // its name says 1080p as wished.
        QTest::newRow("camera copy never")
            << QList<RawHit>{hit("Dune.Part.Two.2024.HDCAM.1080p").seeders(5000)} << Quality::p1080
            << QualityMode::any << "none";
        QTest::newRow("camera copy loses")
            << QList<RawHit>{hit("Dune.Part.Two.2024.HDCAM.1080p").seeders(5000),
                             hit("Dune.Part.Two.2024.1080p").seeders(1)}
            << Quality::p1080 << QualityMode::preferWithFallback << "Dune.Part.Two.2024.1080p";
        // Each hit fails for one reason of its own. The first is turned down by its hash, which
        // the test body derives from this exact title, so renaming it here alone would break the
        // row.
        QTest::newRow("rejected, no seeders, no hash")
            << QList<RawHit>{hit("Dune.Part.Two.2024.1080p.Rejected").seeders(90),
                             hit("Dune.Part.Two.2024.1080p.Empty").seeders(0),
                             hit("Dune.Part.Two.2024.1080p.Hashless").seeders(90).noHash()}
            << Quality::p1080 << QualityMode::any << "none";
        // A full tie keeps the hit that came first, so the outcome follows the order of the input.
        QTest::newRow("equal tier and value: first")
            << QList<RawHit>{hit("Dune.Part.Two.2024.1080p.A").seeders(8),
                             hit("Dune.Part.Two.2024.1080p.B").seeders(8)}
            << Quality::p1080 << QualityMode::strict << "Dune.Part.Two.2024.1080p.A";
        // UHD in the name does not count as the 4K resolution itself: strict refuses it, and the
        // next row accepts it only as a flagged fallback.
        QTest::newRow("uhd for a 4K wish, strict")
            << QList<RawHit>{hit("Dune.Part.Two.2024.UHD.BluRay").seeders(8)} << Quality::k4
            << QualityMode::strict << "none";
        QTest::newRow("uhd for a 4K wish, fallback")
            << QList<RawHit>{hit("Dune.Part.Two.2024.UHD.BluRay").seeders(8)} << Quality::k4
            << QualityMode::preferWithFallback << "Dune.Part.Two.2024.UHD.BluRay (fallback)";
        // The first hit has another title and year; the second has the right title but 2019
        // instead of 2024, so the title alone is not enough.
        QTest::newRow("other film or year")
            << QList<RawHit>{hit("Dune.2021.1080p").seeders(80), hit("Dune.Part.Two.2019.1080p").seeders(80)}
            << Quality::p1080 << QualityMode::any << "none";
        // Matches through the alternative title given by the test body, "Dune: Deuxième Partie":
        // the colon, the accent and the dots must not stand in the way.
        QTest::newRow("alternative title")
            << QList<RawHit>{hit("Dune.Deuxieme.Partie.2024.1080p").seeders(3)} << Quality::p1080
            << QualityMode::strict << "Dune.Deuxieme.Partie.2024.1080p";
        // An equal IMDb id settles the match whatever the name says, and the comparison ignores
        // case: the hit has TT, the test body passes tt.
        QTest::newRow("IMDb id in other case, any name")
            << QList<RawHit>{hit("Completely.Different.1080p").seeders(3).imdb("TT15239678")}
            << Quality::p1080 << QualityMode::strict << "Completely.Different.1080p";
        // The reverse of the row above: a hit that carries a different id is refused even though
        // title, year and resolution all fit.
        QTest::newRow("other IMDb id, right name")
            << QList<RawHit>{hit("Dune.Part.Two.2024.1080p").seeders(3).imdb("tt1160419")} << Quality::p1080
            << QualityMode::strict << "none";
    }
    void pickMovieRelease() {
        QFETCH(QList<RawHit>, hits);
        QFETCH(Quality, quality);
        QFETCH(QualityMode, mode);
        QFETCH(QString, chosen);
        // Picking works on the hits it is handed, so the checker needs no index to ask.
        const FeedChecker checker({}, FeedChecker::defaultCompactEpisode());
        const auto choice = checker.pickMovieRelease(
            hits, film, year, quality, mode, {hashOf("Dune.Part.Two.2024.1080p.Rejected")},
            QStringLiteral("tt15239678"), {"Dune: Deuxi\u00E8me Partie"});
        QCOMPARE(described(choice), chosen);
    }

    void chosenFilmReleaseCarriesTheHit() {
        // The name holds an episode marker on purpose, to show that a film result does not take it
        // over. The IMDb id equals the one asked for, so the match does not hang on the odd name.
        RawHit release = hit("Dune.Part.Two.2024.S01E01.Look.1080p")
                             .seeders(4)
                             .leechers(2)
                             .size(3'000'000'000)
                             .source("YTS")
                             .imdb("tt15239678");
        release.date = QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
        const FeedChecker checker({}, FeedChecker::defaultCompactEpisode());
        const auto choice = checker.pickMovieRelease(
            {release}, film, year, Quality::p1080, QualityMode::strict, {}, QStringLiteral("tt15239678"), {});
        // Ends the test here when nothing was chosen; the next line would otherwise read an empty
        // optional.
        QVERIFY(choice);
        const SearchResult& r = choice->result;
        // The result is identified by the torrent's hash, not by the id an index gave it.
        QCOMPARE(r.id, hashOf(release.title));
        QCOMPARE(r.title, release.title);
        QCOMPARE(r.quality, QStringLiteral("1080p"));
        // A film result carries no episode, whatever its name holds.
        QCOMPARE(r.episodeCode, std::nullopt);
        QCOMPARE(r.season, std::nullopt);
        QCOMPARE(r.date, release.date);
        QCOMPARE(r.seeders, 4);
        QCOMPARE(r.leechers, 2);
        // Three billion does not fit a signed 32-bit integer, whose limit is 2,147,483,647, so a
        // narrowed size would show up here.
        QCOMPARE(r.sizeBytes, 3'000'000'000);
        QCOMPARE(r.source, QStringLiteral("YTS"));
        QCOMPARE(r.magnetURL, release.magnetURL);
    }

    void searchMovieReleases() {
        // One hit for each outcome: a camera copy without seeders, another resolution, another
        // film, a hit without a hash and a match by alternative title. The delay lets the second
        // index answer first.
        const auto a =
            fakeIndex("A",
                      {hit("Dune.Part.Two.2024.1080p.HDCAM").seeders(0), hit("Dune.Part.Two.2024.720p"),
                       hit("Dune.2021.1080p"), hit("Dune.Part.Two.2024.1080p.WEB").noHash(),
                       hit("Dune.Deuxieme.Partie.2024.1080p")},
                      10);
        // The same torrent as A's first hit, but with more seeders. The merged entry keeps its
        // place at the front while its source becomes B.
        const auto b = fakeIndex("B", {hit("Dune.Part.Two.2024.1080p.HDCAM").source("B")}, 0);
        FeedChecker checker({a, b}, FeedChecker::defaultCompactEpisode());

        // Only 1080p is wanted, so the 720p hit goes, as do the 2021 film and the hit without a
        // hash. The camera copy stays although picking would refuse it.
        const QList<SearchResult> wanted = QCoro::waitFor(checker.searchMovieReleases(
            film, year, Quality::p1080, false, QStringLiteral("tt15239678"), {"Dune: Deuxi\u00E8me Partie"}));
        // No seeder, rejection or tier test here: the listing shows what there is.
        QCOMPARE(titlesOf(wanted),
                 (QStringList{"Dune.Part.Two.2024.1080p.HDCAM", "Dune.Deuxieme.Partie.2024.1080p"}));
        QCOMPARE(wanted[0].source, QStringLiteral("B"));
        QCOMPARE(wanted[0].episodeCode, std::nullopt);

        const TorrentQuery& query = a->queries()[0];
        QCOMPARE(query.text, film);
        QCOMPARE(query.kind, TorrentQuery::Kind::movie);
        QVERIFY(query.quality == Quality::p1080);
        QCOMPARE(query.order, TorrentQuery::Order::seeders);
        QCOMPARE(query.size, 150);
        QCOMPARE(query.imdbID, QStringLiteral("tt15239678"));

        // Any resolution lets the 720p hit in, while the French title drops out because no
        // alternative titles are passed this time.
        const QList<SearchResult> any =
            QCoro::waitFor(checker.searchMovieReleases(film, year, Quality::p1080, true, std::nullopt, {}));
        QCOMPARE(titlesOf(any), (QStringList{"Dune.Part.Two.2024.1080p.HDCAM", "Dune.Part.Two.2024.720p"}));
        // Accepting any resolution must also take the quality out of the query, or an index could
        // narrow its answer to 1080p before the checker sees it.
        QCOMPARE(a->queries()[1].quality, std::nullopt);
        QCOMPARE(a->queries()[1].imdbID, std::nullopt);
    }
};

class FeedCheckerAddSeriesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void searchSeriesReleases_data() {
        QTest::addColumn<int>("season"); // 0: every season
        QTest::addColumn<bool>("anyQuality");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("expected"); // "<title> <code or -> <season or ->"

        // An episode and a pack of season 2, an episode of season 1 and a pack spanning three
        // seasons. The first two rows share this list and differ only in the season asked for.
        const QStringList packs{"Show.Name.S02E05.1080p", "Show.Name.S02.1080p", "Show.Name.S01E05.1080p",
                                "Show.Name.S01-S03.1080p"};
        // The S01-S03 pack is left out although it spans season 2: it has no single season to
        // compare with. Without a season filter, the next row lists it with a dash for both code
        // and season.
        QTest::newRow("one season") << 2 << false << packs
                                    << QStringList{"Show.Name.S02E05.1080p S02E05 2",
                                                   "Show.Name.S02.1080p - 2"};
        QTest::newRow("every season")
            << 0 << false << packs
            << QStringList{"Show.Name.S02E05.1080p S02E05 2", "Show.Name.S02.1080p - 2",
                           "Show.Name.S01E05.1080p S01E05 1", "Show.Name.S01-S03.1080p - -"};
        // Words between the name and the marker point to another series, so the spinoff is
        // dropped; a word before the name is tolerated.
        QTest::newRow("words after, words before")
            << 0 << true << QStringList{"Show.Name.Spinoff.S02E01", "The.Show.Name.S02E01"}
            << QStringList{"The.Show.Name.S02E01 S02E01 2"};
        QTest::newRow("marker before the name")
            << 0 << true << QStringList{"S01E01.Show.Name"} << QStringList{};
        // Separators do not count towards the distance: A, Long, Preamble, Of and Words make
        // 1+4+8+2+5 = 20 characters, the last accepted value. The next row adds one digit and
        // reaches 21, which is refused.
        QTest::newRow("name 20 characters in")
            << 0 << true << QStringList{"A.Long.Preamble.Of.Words.Show.Name.S01E01"}
            << QStringList{"A.Long.Preamble.Of.Words.Show.Name.S01E01 S01E01 1"};
        QTest::newRow("name 21 characters in")
            << 0 << true << QStringList{"A.Long.Preamble.Of.Words1.Show.Name.S01E01"} << QStringList{};
        QTest::newRow("other resolution")
            << 0 << false << QStringList{"Show.Name.S02E05.720p"} << QStringList{};
        QTest::newRow("other resolution, any") << 0 << true << QStringList{"Show.Name.S02E05.720p"}
                                               << QStringList{"Show.Name.S02E05.720p S02E05 2"};
        // Without any marker, words after the name are accepted and the result has neither code
        // nor season.
        QTest::newRow("no marker at all") << 0 << true << QStringList{"Show.Name.Complete.Series"}
                                          << QStringList{"Show.Name.Complete.Series - -"};
    }
    void searchSeriesReleases() {
        QFETCH(int, season);
        QFETCH(bool, anyQuality);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, expected);

        QList<RawHit> hits;
        // Zero seeders on each hit shows that this listing does not filter by them.
        for (const QString& title : titles)
            hits.append(hit(title).seeders(0));
        const auto index = fakeIndex("Index", hits);
        FeedChecker checker({index}, FeedChecker::defaultCompactEpisode());
        const QList<SearchResult> results = QCoro::waitFor(checker.searchSeriesReleases(
            "Show Name", season ? std::optional<int>(season) : std::nullopt, Quality::p1080, anyQuality));

        // Builds the strings the data rows expect, for example "Show.Name.S02.1080p - 2" for a
        // pack with a season but no episode.
        QStringList got;
        for (const SearchResult& r : results)
            got.append(r.title + u' ' + r.episodeCode.value_or("-") + u' ' +
                       (r.season ? QString::number(*r.season) : QStringLiteral("-")));
        QCOMPARE(got, expected);
        for (const SearchResult& r : results)
            QCOMPARE(r.quality, ReleaseName::qualityLabel(r.title));

        // The text stays the bare name even when a season was asked for, so the season is applied
        // to the answers and not sent to the index.
        const TorrentQuery& query = index->queries()[0];
        QCOMPARE(query.text, QStringLiteral("Show Name"));
        QCOMPARE(query.kind, TorrentQuery::Kind::tv);
        QVERIFY(query.quality == (anyQuality ? std::nullopt : std::optional<Quality>(Quality::p1080)));
        QCOMPARE(query.order, TorrentQuery::Order::date);
        QCOMPARE(query.size, 150);
        QCOMPARE(query.imdbID, std::nullopt);
    }

    // The shared torrent must appear once, and the S02E06 hit must vanish because it has no hash
    // to serve as its id.
    void oneResultPerTorrentAndNoneWithoutHash() {
        const auto a = fakeIndex(
            "A", {hit("Show.Name.S02E05.1080p").source("A"), hit("Show.Name.S02E06.1080p").noHash()}, 10);
        const auto b = fakeIndex("B", {hit("Show.Name.S02E05.1080p").source("B")}, 0);
        FeedChecker checker({a, b}, FeedChecker::defaultCompactEpisode());
        const QList<SearchResult> results =
            QCoro::waitFor(checker.searchSeriesReleases("Show Name", std::nullopt, Quality::p1080, false));
        QCOMPARE(titlesOf(results), QStringList{"Show.Name.S02E05.1080p"});
        // Equally seeded: the earlier index's listing, though the other answered first.
        QCOMPARE(results[0].source, QStringLiteral("A"));
        QCOMPARE(results[0].id, hashOf("Show.Name.S02E05.1080p"));
    }
};

GF_TEST(FeedCheckerFilmTest)
GF_TEST(FeedCheckerAddSeriesTest)

} // namespace tst_feed_checker_releases

#include "tst_feed_checker_releases.moc"
