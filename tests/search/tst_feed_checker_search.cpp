/*
 * Runs FeedChecker's search over fake indexes with chosen delays and checks how their answers
 * become one list. The delays make the indexes finish in another order than they are listed, so a
 * merge that followed arrival would give different titles or sources. A query goes out to the
 * indexes, their hits are merged by key, and junk names are taken out. Further tests cover a
 * single index, no index at all, the key itself, and searches still running when their checker is
 * destroyed.
 */
#include "support/fake_index_helpers.h"
#include "search/feed_checker.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_feed_checker_search {

namespace {
// A series query with neither quality nor IMDb id; a test that needs one sets it afterwards.
TorrentQuery seriesQuery(const QString& text) {
    TorrentQuery query;
    query.text = text;
    query.kind = TorrentQuery::Kind::tv;
    query.order = TorrentQuery::Order::date;
    query.size = 100;
    return query;
}
} // namespace

class FeedCheckerSearchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every index is asked before any answers; the hits are merged in the order of the indexes,
    // whichever finishes first, and a torrent listed on several is credited to the listing with
    // the most seeders.
    void asksEveryIndexAtOnceAndMergesInIndexOrder() {
        // Shared by the three indexes, so their start and end entries land in one list in the
        // order they happen.
        const IndexLog log = std::make_shared<QStringList>();
        // With delays of 80, 10 and 40 ms the finishing order is Quick, Middle, Slow, which
        // differs from the order of the list.
        const auto slow =
            fakeIndex("Slow", {hit("Slow.One"), hit("Shared").seeders(1).source("Slow")}, 80, log);
        const auto quick =
            fakeIndex("Quick", {hit("Quick.One"), hit("Shared").seeders(99).source("Quick")}, 10, log);
        const auto middle = fakeIndex("Middle", {hit("Middle.One")}, 40, log);
        FeedChecker checker({slow, quick, middle}, FeedChecker::defaultCompactEpisode());

        TorrentQuery query = seriesQuery("Show Name");
        query.imdbID = "tt0123456";
        const QList<RawHit> hits = QCoro::waitFor(checker.search(query));

        // Shared stands second because Slow listed it there, but its content comes from Quick,
        // which has 99 seeders against 1. Position and credit are decided separately.
        QCOMPARE(titlesOf(hits), (QStringList{"Slow.One", "Shared", "Quick.One", "Middle.One"}));
        QCOMPARE(hits[1].source, QStringLiteral("Quick"));
        QCOMPARE(hits[1].seeders, 99);
        // All three starts come before the first end; asking one index after another would mix
        // them.
        QCOMPARE(*log,
                 (QStringList{"start Slow: Show Name", "start Quick: Show Name", "start Middle: Show Name",
                              "end Quick: Show Name", "end Middle: Show Name", "end Slow: Show Name"}));
        // Each index is asked exactly once and gets the caller's query with its id and order
        // intact.
        for (const auto& index : {slow, quick, middle}) {
            QCOMPARE(index->queries().size(), 1);
            QCOMPARE(index->queries()[0].text, query.text);
            QCOMPARE(index->queries()[0].imdbID, query.imdbID);
            QCOMPARE(index->queries()[0].order, query.order);
        }
    }

    // One torrent on four indexes (41, 41, 38 and 12 seeders): the same credit however the
    // indexes happen to finish, the most seeded listing, of two equal the earlier index's.
    void creditDoesNotHangOnFinishingOrder_data() {
        QTest::addColumn<QList<int>>("delays");
        // The rows vary only the delays. In the reversed one The Pirate Bay answers at 20 ms and
        // Knaben at 40, yet Knaben must still get the credit for their equal 41 seeders.
        QTest::newRow("in order") << QList<int>{0, 20, 40, 60};
        QTest::newRow("reversed") << QList<int>{60, 40, 20, 0};
        QTest::newRow("second first") << QList<int>{40, 0, 60, 20};
        QTest::newRow("all at once") << QList<int>{0, 0, 0, 0};
    }
    void creditDoesNotHangOnFinishingOrder() {
        QFETCH(QList<int>, delays);
        const QStringList names{"EZTV", "Knaben", "The Pirate Bay", "Nyaa"};
        const QList<qint64> seeders{38, 41, 41, 12};
        TorrentIndexList indexes;
        // The same title and hash everywhere leave one merged hit, so only seeders and index order
        // can decide its source.
        for (int i = 0; i < 4; ++i)
            indexes.append(fakeIndex(names[i], {hit("Show.S01E01.1080p").hash("h").seeders(seeders[i]).source(names[i])},
                                     delays[i]));
        FeedChecker checker(indexes, FeedChecker::defaultCompactEpisode());
        const QList<RawHit> hits = QCoro::waitFor(checker.search(seriesQuery("Show")));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].source, QStringLiteral("Knaben"));
        QCOMPARE(hits[0].seeders, 41);
    }

    // Two indexes; the first in order answers well after the second.
    void mergeKeys_data() {
        QTest::addColumn<QList<RawHit>>("first");
        QTest::addColumn<QList<RawHit>>("second");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("sources");

        // The titles are spelled differently but the hash is equal, so they are one torrent. With
        // equal seeders the earlier index's listing stays, title included.
        QTest::newRow("same info hash") << QList<RawHit>{hit("Show.S01E01.720p").hash("h").source("A")}
                                        << QList<RawHit>{hit("Show S01E01 720p").hash("h").source("B")}
                                        << QStringList{"Show.S01E01.720p"} << QStringList{"A"};
        // With neither hash nor id the title itself becomes the key.
        QTest::newRow("same title, no hash, no id") << QList<RawHit>{hit("Show.S01E01").noHash().source("A")}
                                                    << QList<RawHit>{hit("Show.S01E01").noHash().source("B")}
                                                    << QStringList{"Show.S01E01"} << QStringList{"A"};
        // An index id counts only together with its source: A#7 and B#7 are different keys, so
        // both hits stay.
        QTest::newRow("same index id, other index") << QList<RawHit>{hit("One").noHash().source("A").id("7")}
                                                    << QList<RawHit>{hit("Two").noHash().source("B").id("7")}
                                                    << QStringList{"One", "Two"} << QStringList{"A", "B"};
        // The prefix is the source name in the hit, not the index that delivered it. Both keys are
        // Site#7, so the second hit is lost despite its other title.
        QTest::newRow("same index id, same source name")
            << QList<RawHit>{hit("One").noHash().source("Site").id("7")}
            << QList<RawHit>{hit("Two").noHash().source("Site").id("7")} << QStringList{"One"}
            << QStringList{"Site"};
        // An equal title does not join two hits once each has a hash of its own.
        QTest::newRow("same title, other hashes")
            << QList<RawHit>{hit("Show.S01E01").hash("x").source("A")}
            << QList<RawHit>{hit("Show.S01E01").hash("y").source("B")}
            << QStringList{"Show.S01E01", "Show.S01E01"} << QStringList{"A", "B"};
        // With two indexes, repeats inside one answer are merged as well, even though the other
        // answer is empty.
        QTest::newRow("duplicates within one list")
            << QList<RawHit>{hit("Show.S01E01").source("A"), hit("Show.S01E01").source("A")}
            << QList<RawHit>{} << QStringList{"Show.S01E01"} << QStringList{"A"};
        // The unfinished .part name holds the key for the shared hash, and B's good name falls
        // with it, so nothing is left. Filtering junk before merging would return B's hit and
        // change this result.
        QTest::newRow("junk first claims the key")
            << QList<RawHit>{hit("Show.S01E01.mkv.part").hash("h").source("A")}
            << QList<RawHit>{hit("Show.S01E01.mkv").hash("h").source("B")} << QStringList{} << QStringList{};
        // The dated name has the same key as a good hit that came before it, so it disappears
        // without harming that one.
        QTest::newRow("junk later is dropped")
            << QList<RawHit>{hit("Show.S01E01.mkv").hash("h").source("A")}
            << QList<RawHit>{hit("Show (05.06.2024) WEB").hash("h").source("B")}
            << QStringList{"Show.S01E01.mkv"} << QStringList{"A"};
        // Junk whose key nobody shares removes only itself.
        QTest::newRow("junk with a key of its own")
            << QList<RawHit>{hit("24.03.05.Show.480p").source("A"), hit("Show.S01E02").source("A")}
            << QList<RawHit>{hit("Show.S01E03").source("B")} << QStringList{"Show.S01E02", "Show.S01E03"}
            << QStringList{"A", "B"};
        QTest::newRow("one index answers nothing")
            << QList<RawHit>{} << QList<RawHit>{hit("Show.S01E01").source("B")} << QStringList{"Show.S01E01"}
            << QStringList{"B"};
    }
    void mergeKeys() {
        QFETCH(QList<RawHit>, first);
        QFETCH(QList<RawHit>, second);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, sources);

        // The first index answers 40 ms later, so a list in arrival order would put B's hits ahead
        // of A's.
        FeedChecker checker({fakeIndex("First", first, 40), fakeIndex("Second", second, 0)},
                            FeedChecker::defaultCompactEpisode());
        const QList<RawHit> hits = QCoro::waitFor(checker.search(seriesQuery("Show")));
        QCOMPARE(titlesOf(hits), titles);
        QStringList gotSources;
        for (const RawHit& h : hits)
            gotSources.append(h.source);
        QCOMPARE(gotSources, sources);
    }

    // A lone index is not merged: the repeated S01E01 stays twice, unlike the two-index case,
    // while the .part name is still dropped.
    void oneIndexKeepsDuplicatesAndDropsJunk() {
        const auto only = fakeIndex("Only", {hit("Show.S01E01"), hit("Show.S01E01.mkv.part"),
                                             hit("Show.S01E01"), hit("Show.S01E02")});
        FeedChecker checker({only}, FeedChecker::defaultCompactEpisode());
        const QList<RawHit> hits = QCoro::waitFor(checker.search(seriesQuery("Show")));
        QCOMPARE(titlesOf(hits), (QStringList{"Show.S01E01", "Show.S01E01", "Show.S01E02"}));
        QCOMPARE(only->queries().size(), 1);
    }

    // With nobody to ask, the search must still finish, with an empty list, and not wait for an
    // answer.
    void noIndexGivesNothing() {
        FeedChecker checker({}, FeedChecker::defaultCompactEpisode());
        QVERIFY(QCoro::waitFor(checker.search(seriesQuery("Show"))).isEmpty());
    }

    // The store may go, and its checker with it, while searches still wait for their indexes:
    // the indexes must live until they answer, and nothing may touch the checker afterwards.
    void searchesOutliveTheChecker() {
        // One series hit and one film hit, so that both kinds of search have something to work on
        // after the wait.
        const QList<RawHit> hits{hit("Show.Name.S01E01.1080p"), hit("Dune.Part.Two.2024.1080p")};
        Show show;
        show.name = QStringLiteral("Show Name");
        // Run with one and with two indexes because a single answer is handled differently from a
        // merged one.
        for (int sources : {1, 2}) {
            TorrentIndexList indexes{fakeIndex("A", hits, 20)};
            if (sources == 2)
                indexes.append(fakeIndex("B", hits, 30));
            // The list is moved in and the test keeps no pointer to the indexes, so after the
            // reset they live only through what the running searches hold.
            auto checker = std::make_unique<FeedChecker>(std::move(indexes), FeedChecker::defaultCompactEpisode());

            auto checked = checker->check({show, show});
            auto episode = checker->findEpisode(show, "S01E01", QDateTime(QDate(2024, 3, 5), QTime(), Qt::UTC));
            auto others = checker->alternates(show, "S01E01", std::nullopt);
            auto listed = checker->searchEpisodes(show, {"S01E01", "S01E02"}, std::nullopt);
            auto films = checker->searchMovieReleases("Dune: Part Two", "2024", Quality::p1080, false, {}, {});
            auto releases = checker->searchSeriesReleases("Show Name", std::nullopt, Quality::p1080, false);
            auto merged = checker->search(seriesQuery("Show"));
            // The indexes answer after 20 and 30 ms, so the searches started above are still
            // waiting at this point. Waiting for any of them earlier would defeat the test.
            checker.reset();

            // Most of these results are only awaited: the point is that each task finishes without
            // its checker.
            QVERIFY(QCoro::waitFor(checked).size() <= 2);
            QCoro::waitFor(episode);
            QCoro::waitFor(others);
            QCoro::waitFor(listed);
            QCoro::waitFor(films);
            QCoro::waitFor(releases);
            QCOMPARE(titlesOf(QCoro::waitFor(merged)).first(), QStringLiteral("Show.Name.S01E01.1080p"));
        }
    }

    void mergeKeyRules() {
        // The hash comes first as the key, then source and index id joined by #, and the title
        // last. Each check takes away what the one before relied on.
        QCOMPARE(FeedChecker::mergeKey(hit("Any").hash("h")), hashOf("h"));
        QCOMPARE(FeedChecker::mergeKey(hit("Any").noHash().source("Nyaa").id("42")),
                 QStringLiteral("Nyaa#42"));
        QCOMPARE(FeedChecker::mergeKey(hit("Any Title").noHash()), QStringLiteral("Any Title"));
        // The hash is read lower-cased from any spelling of the link.
        const RawHit upper = hit("Any").link("magnet:?xt=urn:BTIH:" + hashOf("h").toUpper() + "&dn=Any");
        QCOMPARE(FeedChecker::mergeKey(upper), hashOf("h"));
    }
};

GF_TEST(FeedCheckerSearchTest)

} // namespace tst_feed_checker_search

#include "tst_feed_checker_search.moc"
