/*
 * Checks the search for a single known episode: the queries sent, the merging of answers from
 * several indexes and the choice of one release or a list of alternates. Fake indexes answer by
 * query text, so each test decides what the season code and the air date bring in.
 * searchEpisodes() shows the raw merge, findEpisode() and alternates() filter such answers for one
 * episode, and bestAlternate() ranks finished results without any index.
 */
#include "support/fake_index_helpers.h"
#include "search/feed_checker.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_feed_checker_episodes {

namespace {

// The wish is 720p, unlike the 1080p of the feed check tests. An air date passed beside the season
// code is what makes the checker look for the dated form as well.
Show dailyShow() {
    Show show;
    show.name = QStringLiteral("Show Name");
    show.quality = Quality::p720;
    show.imdbID = QStringLiteral("tt0123456");
    return show;
}

// Becomes the code "2024.03.05" and the query text "Show Name 2024 03 05"; the answers below are
// keyed on that text.
const QDateTime airDate(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);

// Answers each query with the hits listed for its text.
FakeIndex::Answer byText(QHash<QString, QList<RawHit>> answers) {
    // The table is captured by copy, so it outlives the call that built it. A text that is not
    // listed gives an empty list, which means a wrongly worded query shows up as missing hits.
    return [answers](const TorrentQuery& query) {
        return answers.value(query.text);
    };
}

// Sets title and seeders and leaves the quality field alone, so a ranking by resolution has to
// read it from the title.
SearchResult result(const QString& title, qint64 seeders) {
    SearchResult r;
    r.title = title;
    r.seeders = seeders;
    return r;
}

} // namespace

class FeedCheckerEpisodeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A answers more slowly than B, so a merge by time of arrival would put B's 1080p release
    // first. A also repeats its S02E05 release under the second query to show that duplicates are
    // removed across queries, not just within one.
    void searchEpisodesQueriesEachCodeInTurn() {
        const IndexLog log = std::make_shared<QStringList>();
        const auto a = fakeIndex("A", {}, 20, log);
        const auto b = fakeIndex("B", {}, 0, log);
        a->setAnswer(byText(
            {{"Show Name S02E05", {hit("Show.Name.S02E05.720p").source("A")}},
             {"Show Name 2024 03 05",
              {hit("Show.Name.S02E05.720p").source("A"), hit("Show.Name.2024.03.05.Guest").source("A")}}}));
        b->setAnswer(byText({{"Show Name S02E05", {hit("Show.Name.S02E05.1080p").source("B")}}}));
        FeedChecker checker({a, b}, FeedChecker::defaultCompactEpisode());

        const QList<RawHit> hits =
            QCoro::waitFor(checker.searchEpisodes(dailyShow(), {"S02E05", "2024.03.05"}, Quality::p720));
        // Merged across both queries in the indexes' order, whichever answers first, the repeated
        // torrent once.
        QCOMPARE(titlesOf(hits), (QStringList{"Show.Name.S02E05.720p", "Show.Name.S02E05.1080p",
                                              "Show.Name.2024.03.05.Guest"}));
        // Both indexes are asked at once for a code, and the next code waits until both have
        // ended. The dots of the date become spaces in the query.
        QCOMPARE(*log, (QStringList{"start A: Show Name S02E05", "start B: Show Name S02E05",
                                    "end B: Show Name S02E05", "end A: Show Name S02E05",
                                    "start A: Show Name 2024 03 05", "start B: Show Name 2024 03 05",
                                    "end B: Show Name 2024 03 05", "end A: Show Name 2024 03 05"}));
        const TorrentQuery& query = a->queries()[0];
        QCOMPARE(query.kind, TorrentQuery::Kind::tv);
        // Unlike the feed check, which asks for 100 hits by date in any resolution, this search
        // passes the resolution on and asks for 60 by seeders.
        QVERIFY(query.quality == Quality::p720);
        QCOMPARE(query.order, TorrentQuery::Order::seeders);
        QCOMPARE(query.size, 60);
        QCOMPARE(query.imdbID, QStringLiteral("tt0123456"));
    }

    void searchEpisodesUsesTheAliasAndAsksNothingForNoCodes() {
        Show show = dailyShow();
        show.searchAlias = "Alias Title";
        const auto index = fakeIndex("Index");
        FeedChecker checker({index}, FeedChecker::defaultCompactEpisode());
        // An empty code list must not turn into a search for the bare series name, hence the check
        // that the index saw no query.
        QVERIFY(QCoro::waitFor(checker.searchEpisodes(show, {}, std::nullopt)).isEmpty());
        QVERIFY(index->queries().isEmpty());
        QCoro::waitFor(checker.searchEpisodes(show, {"S01E01"}, std::nullopt));
        QCOMPARE(index->queries()[0].text, QStringLiteral("Alias Title S01E01"));
        QCOMPARE(index->queries()[0].quality, std::nullopt);
    }

    // Each row gives the answers to the two queries for the same episode, by season code and by
    // air date. Rows with an empty title expect no match, and the code column is not compared for
    // them.
    void findEpisode_data() {
        QTest::addColumn<bool>("anyQuality");
        QTest::addColumn<QList<RawHit>>("seasonHits"); // answer to "Show Name S02E05"
        QTest::addColumn<QList<RawHit>>("datedHits");  // answer to "Show Name 2024 03 05"
        QTest::addColumn<QString>("title");            // empty: none
        QTest::addColumn<QString>("code");

        // Either form counts as the episode, so the 50 seeders of the dated release beat the 10 of
        // the other. The match carries the code of the release itself, not the S02E05 that was
        // asked for.
        QTest::newRow("dated release of the episode")
            << false << QList<RawHit>{hit("Show.Name.S02E05.720p").seeders(10)}
            << QList<RawHit>{hit("Show.Name.2024.03.05.Guest.720p").seeders(50)}
            << "Show.Name.2024.03.05.Guest.720p"
            << "2024.03.05";
        QTest::newRow("season code release of the episode")
            << false << QList<RawHit>{hit("Show.Name.S02E05.720p").seeders(60)}
            << QList<RawHit>{hit("Show.Name.2024.03.05.Guest.720p").seeders(50)} << "Show.Name.S02E05.720p"
            << "S02E05";
        // No other resolution is taken as a substitute, not even 1080p with 90 seeders. "720"
        // without the p does not count as 720p either, so nothing is left.
        QTest::newRow("wanted resolution only") << false
                                                << QList<RawHit>{hit("Show.Name.S02E05.1080p").seeders(90),
                                                                 hit("Show.Name.S02E05.720.HDTV").seeders(80)}
                                                << QList<RawHit>{} << ""
                                                << "";
        QTest::newRow("any resolution, best score")
            << true
            << QList<RawHit>{hit("Show.Name.S02E05.720p").seeders(10),
                             hit("Show.Name.S02E05.1080p").seeders(90)}
            << QList<RawHit>{} << "Show.Name.S02E05.1080p"
            << "S02E05";
        // An index may answer with neighbouring episodes. S02E06 has 90 seeders and must still
        // lose to the single seeder of the episode asked for.
        QTest::newRow("other episode in the answer")
            << false
            << QList<RawHit>{hit("Show.Name.S02E06.720p").seeders(90),
                             hit("Show.Name.S02E05.720p").seeders(1)}
            << QList<RawHit>{} << "Show.Name.S02E05.720p"
            << "S02E05";
        // Each hit fails for one reason of its own, and the last two have 99 seeders, so a filter
        // that lets one slip would produce a match.
        QTest::newRow("no seeders, other series, no hash")
            << false
            << QList<RawHit>{hit("Show.Name.S02E05.720p.A").seeders(0),
                             hit("Other.Show.Name.S02E05.720p").seeders(99),
                             hit("Show.Name.S02E05.720p.B").seeders(99).noHash()}
            << QList<RawHit>{} << ""
            << "";
        QTest::newRow("equal scores: first arrival")
            << false
            << QList<RawHit>{hit("Show.Name.S02E05.720p.A").seeders(5),
                             hit("Show.Name.S02E05.720p.B").seeders(5)}
            << QList<RawHit>{} << "Show.Name.S02E05.720p.A"
            << "S02E05";
        // 1 MB is no plausible episode, so 500 seeders lose to 5 at 900 MB.
        QTest::newRow("plausible size first")
            << false
            << QList<RawHit>{hit("Show.Name.S02E05.720p.A").seeders(500).size(1'000'000),
                             hit("Show.Name.S02E05.720p.B").seeders(5).size(900'000'000)}
            << QList<RawHit>{} << "Show.Name.S02E05.720p.B"
            << "S02E05";
    }
    void findEpisode() {
        QFETCH(bool, anyQuality);
        QFETCH(QList<RawHit>, seasonHits);
        QFETCH(QList<RawHit>, datedHits);
        QFETCH(QString, title);
        QFETCH(QString, code);

        Show show = dailyShow();
        show.anyQuality = anyQuality;
        // Neither downloaded episodes nor the season filter apply here.
        show.downloadedEpisodes = {"S02E05"};
        // The episodes here belong to season 2, so a filter of 7 would remove every match if it
        // were applied.
        show.seasonFilter = 7;
        const auto index = fakeIndex("Index");
        index->setAnswer(byText({{"Show Name S02E05", seasonHits}, {"Show Name 2024 03 05", datedHits}}));
        FeedChecker checker({index}, FeedChecker::defaultCompactEpisode());

        const auto match = QCoro::waitFor(checker.findEpisode(show, "S02E05", airDate));
        // One query for the season code and one for the date, even when the first already brings a
        // usable release.
        QCOMPARE(index->queries().size(), 2);
        // The resolution goes into the query itself, and is left out when the series accepts any.
        QVERIFY(index->queries()[0].quality ==
                (anyQuality ? std::nullopt : std::optional<Quality>(Quality::p720)));
        if (title.isEmpty()) {
            QCOMPARE(match, std::nullopt);
            return;
        }
        QVERIFY(match);
        QCOMPARE(match->torrentTitle, title);
        QCOMPARE(match->episodeCode, code);
        QCOMPARE(match->showID, show.id);
        QCOMPARE(match->userPicked, false);
        // A hit's default hash follows from its title, so building one from the expected title
        // gives the same link.
        QCOMPARE(match->magnetURL, hit(title).get().magnetURL);
        // The name comes from the hit's source, which is "Fake" by default, and not from the index
        // called "Index".
        QCOMPARE(match->tracker, QStringLiteral("Fake"));
    }

    // A release the series rejected is never offered, even as the best one; the same name with
    // another info hash is.
    void rejectedReleasesAreLeftOut() {
        Show show = dailyShow();
        show.rejectedHashes = {hashOf("Show.Name.S02E05.720p.BEST"), hashOf("Show.Name.S02E05.1080p")};
        const auto index = fakeIndex("Index");
        // The same hits answer any query. The last one shares its title with a rejected release
        // but has its own hash, so a comparison by name would wrongly remove it.
        index->setHits({hit("Show.Name.S02E05.720p.BEST").seeders(500), hit("Show.Name.S02E05.1080p").seeders(90),
                        hit("Show.Name.S02E05.720p.OTHER").seeders(3),
                        hit("Show.Name.S02E05.1080p").hash("again").seeders(2)});
        FeedChecker checker({index}, FeedChecker::defaultCompactEpisode());

        const auto match = QCoro::waitFor(checker.findEpisode(show, "S02E05", std::nullopt));
        QVERIFY(match);
        // The last hit is allowed too, but it is 1080p and the wish is 720p, which leaves OTHER
        // with its 3 seeders.
        QCOMPARE(match->torrentTitle, QStringLiteral("Show.Name.S02E05.720p.OTHER"));
        const QList<SearchResult> results = QCoro::waitFor(checker.alternates(show, "S02E05", std::nullopt));
        QCOMPARE(titlesOf(results), (QStringList{"Show.Name.S02E05.720p.OTHER", "Show.Name.S02E05.1080p"}));
        // The titles are identical, so the link is what proves that the release with the new hash
        // is listed and not the rejected one.
        QCOMPARE(results.last().magnetURL, hit("Show.Name.S02E05.1080p").hash("again").get().magnetURL);

        // Only rejected releases: nothing at all.
        index->setHits({hit("Show.Name.S02E05.720p.BEST").seeders(500), hit("Show.Name.S02E05.1080p").seeders(90)});
        QCOMPARE(QCoro::waitFor(checker.findEpisode(show, "S02E05", std::nullopt)), std::nullopt);
        QVERIFY(QCoro::waitFor(checker.alternates(show, "S02E05", std::nullopt)).isEmpty());
    }

    // Without an air date there is no dated form to look for, so the season code is the single
    // query.
    void findEpisodeWithoutAirDateSendsOneQuery() {
        const auto index = fakeIndex("Index", {hit("Show.Name.S02E05.720p")});
        FeedChecker checker({index}, FeedChecker::defaultCompactEpisode());
        QVERIFY(QCoro::waitFor(checker.findEpisode(dailyShow(), "S02E05", std::nullopt)));
        QCOMPARE(index->queries().size(), 1);
        QCOMPARE(index->queries()[0].text, QStringLiteral("Show Name S02E05"));
    }

    // The list follows the order of indexes and queries, not the seeders: 2160p with 3 stands
    // before the dated release with 10. The release without seeders, the other episode, the other
    // series and the one without a hash fall away, and the 2160p repeat is dropped although its
    // source differs.
    void alternatesListsEveryResolutionOnce() {
        const auto a = fakeIndex("A", {}, 10);
        const auto b = fakeIndex("B", {}, 0);
        a->setAnswer(byText({
            {"Show Name S02E05",
             {hit("Show.Name.S02E05.2160p").seeders(3), hit("Show.Name.S02E05.720p").seeders(0),
              hit("Show.Name.S02E06.1080p"), hit("Other.Show.Name.S02E05.1080p"),
              hit("Show.Name.S02E05.HDTV").noHash()}},
            {"Show Name 2024 03 05",
             {hit("Show.Name.S02E05.2160p").source("Again"), hit("Show.Name.2024.03.05.Guest.480p")}},
        }));
        b->setAnswer(byText({{"Show Name S02E05", {hit("Show.Name.S02E05.1080p.WEB").seeders(40)}}}));
        // B is passed first here, so its release leads the list even though A holds more hits.
        FeedChecker checker({b, a}, FeedChecker::defaultCompactEpisode());

        const QList<SearchResult> results =
            QCoro::waitFor(checker.alternates(dailyShow(), "S02E05", airDate));
        QCOMPARE(titlesOf(results), (QStringList{"Show.Name.S02E05.1080p.WEB", "Show.Name.S02E05.2160p",
                                                 "Show.Name.2024.03.05.Guest.480p"}));
        QCOMPARE(results[0].quality, QStringLiteral("1080p"));
        QCOMPARE(results[2].episodeCode, QStringLiteral("2024.03.05"));
        QCOMPARE(results[2].season, 2024);
        // The wish of 720p is not sent, since the list is meant to hold all resolutions.
        QCOMPARE(a->queries()[0].quality, std::nullopt);
    }

    // The wanted resolution is missing from each row, so the ranking of the others decides:
    // closeness to the wish first, then seeders, then position in the list.
    void bestAlternate_data() {
        QTest::addColumn<QList<SearchResult>>("results");
        QTest::addColumn<Quality>("wanted");
        QTest::addColumn<QString>("best"); // empty: none

        QTest::newRow("empty") << QList<SearchResult>{} << Quality::p1080 << "";
        QTest::newRow("closer resolution whatever the seeders")
            << QList<SearchResult>{result("Show.S01E01.2160p", 500), result("Show.S01E01.720p", 10)}
            << Quality::p1080 << "Show.S01E01.720p";
        // 480p and 1080p are the neighbours of 720p on either side. The lower one wins with a
        // single seeder against 500.
        QTest::newRow("lower before higher")
            << QList<SearchResult>{result("Show.S01E01.1080p", 500), result("Show.S01E01.480p", 1)}
            << Quality::p720 << "Show.S01E01.480p";
        QTest::newRow("same rank, more seeders")
            << QList<SearchResult>{result("Show.S01E01.720p.A", 10), result("Show.S01E01.720p.B", 11)}
            << Quality::p1080 << "Show.S01E01.720p.B";
        QTest::newRow("same rank and seeders: first")
            << QList<SearchResult>{result("Show.S01E01.720p.A", 10), result("Show.S01E01.720p.B", 10)}
            << Quality::p1080 << "Show.S01E01.720p.A";
        // The score used for grabs would favour PROPER and push CAM down. This choice counts
        // seeders alone, so 11 beats 10.
        QTest::newRow("seeders, not score")
            << QList<SearchResult>{result("Show.S01E01.720p.PROPER", 10), result("Show.S01E01.720p.CAM", 11)}
            << Quality::p1080 << "Show.S01E01.720p.CAM";
        // 2160p is as far from 480p as these titles get, yet any named resolution comes before
        // none, here with 1 seeder against 900.
        QTest::newRow("no resolution last")
            << QList<SearchResult>{result("Show.S01E01.HDTV", 900), result("Show.S01E01.2160p", 1)}
            << Quality::p480 << "Show.S01E01.2160p";
    }
    void bestAlternate() {
        QFETCH(QList<SearchResult>, results);
        QFETCH(Quality, wanted);
        QFETCH(QString, best);
        const auto chosen = FeedChecker::bestAlternate(results, wanted);
        // No choice gives a null QString, which compares equal to the empty text that marks "none"
        // in the table.
        QCOMPARE(chosen ? chosen->title : QString(), best);
    }
};

GF_TEST(FeedCheckerEpisodeTest)

} // namespace tst_feed_checker_episodes

#include "tst_feed_checker_episodes.moc"
