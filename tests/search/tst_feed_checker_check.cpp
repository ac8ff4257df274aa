/*
 * Checks which releases FeedChecker grabs for a series, which it returns as picks instead, and
 * what it sends to the indexes on the way. Three tables (filters, buckets, episodes) go through
 * runTable(), which alters a base series, feeds the hits in through one fake index and compares a
 * text summary in result order. The other tests call the checker directly where single fields,
 * kept releases, query contents or timing matter. The order of the hits is part of the input
 * throughout, because a tie goes to the earlier one.
 */
#include "support/fake_index_helpers.h"
#include "search/feed_checker.h"
#include "support/test_clock.h"
#include "support/test_registry.h"

#include <QTest>
#include <functional>

namespace tst_feed_checker_check {

namespace {

using ShowSetup = std::function<void(Show&)>;

// The wish is 1080p with the fallback on, so an episode found in 720p alone still ends in a grab.
// No start, season filter, rejected hash or downloaded episode is set here; a row that depends on
// one has to set it.
Show baseShow() {
    Show show;
    show.name = QStringLiteral("Show Name");
    show.quality = Quality::p1080;
    show.anyQuality = false;
    show.fallbackAnyQuality = true;
    return show;
}

// "grab S01E02 <title> (<seeders>)" and "pick S01E02: <title> | <title>", in result order.
QStringList summary(const ShowCheckResult& result) {
    QStringList lines;
    // The seeders need a second arg() call because the overload with several arguments takes
    // strings alone. Once %1 and %2 are filled, %3 is the lowest marker left, so a count of 10
    // ends up as "(10)".
    for (const FeedMatch& grab : result.grabs)
        lines.append(
            QStringLiteral("grab %1 %2 (%3)").arg(grab.episodeCode, grab.torrentTitle).arg(grab.seeders));
    // Picks follow all grabs whatever their episode, so an expected list has the pick of S02E07
    // after the grab of S02E08. Joining the alternates in their given order makes their ranking
    // part of the comparison.
    for (const EpisodePick& pick : result.picks)
        lines.append(
            QStringLiteral("pick %1: %2").arg(pick.episodeCode, titlesOf(pick.alternates).join(" | ")));
    return lines;
}

// Keeps the fallback of baseShow(): another resolution is grabbed when 1080p is missing.
const ShowSetup asIs = [](Show&) {
};
// Without the fallback, an episode that lacks the wanted resolution yields a pick listing its
// alternates, not a grab.
const ShowSetup strict = [](Show& s) {
    s.fallbackAnyQuality = false;
};
// The wished quality stays 1080p but no longer counts; the best score decides among all
// resolutions.
const ShowSetup anyResolution = [](Show& s) {
    s.anyQuality = true;
};

} // namespace

// QTest runs each private slot as a test and calls the slot of the same name ending in _data first
// to fill its rows. Because the Q_OBJECT class sits in a .cpp file, the .moc include at the end is
// needed for its meta-object code.
class FeedCheckerCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Hits that must be dropped before any ranking. Most rows give the unwanted hit an advantage,
    // such as more seeders or a later episode, so that it would win if its filter stopped working.
    // A hit without explicit seeders has 10, which is where the "(10)" in the expected lines comes
    // from.
    void filters_data() {
        // A column accepts values of exactly its own type, so a lambda written in a row has to be
        // wrapped in ShowSetup; a bare lambda has a type of its own.
        QTest::addColumn<ShowSetup>("setup");
        QTest::addColumn<QList<RawHit>>("hits");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("no seeders, even as the only release")
            << asIs << QList<RawHit>{hit("Show.Name.S01E01.1080p").seeders(0)} << QStringList{};
        // Both hits carry the same title, so the hash alone tells them apart and the 5 in the
        // expected line proves which one was taken.
        QTest::newRow("rejected hash, even when best")
            << ShowSetup([](Show& s) { s.rejectedHashes = {hashOf("best")}; })
            << QList<RawHit>{hit("Show.Name.S01E01.1080p").seeders(100).hash("best"),
                             hit("Show.Name.S01E01.1080p").seeders(5).hash("other")}
            << QStringList{"grab S01E01 Show.Name.S01E01.1080p (5)"};
        // The fallback takes the 720p release with 3 seeders, since the 1080p one with 100 cannot
        // be identified and does not count as present.
        QTest::newRow("link without an info hash, even when best")
            << asIs
            << QList<RawHit>{hit("Show.Name.S01E01.1080p").seeders(100).noHash(),
                             hit("Show.Name.S01E01.720p").seeders(3)}
            << QStringList{"grab S01E01 Show.Name.S01E01.720p (3)"};
        // One link has nothing after btih: and the other just three characters. Neither may pass
        // as a hash, although both links are otherwise filled in.
        QTest::newRow("malformed info hash")
            << asIs
            << QList<RawHit>{hit("Show.Name.S01E01.1080p").link("magnet:?xt=urn:btih:&dn=x"),
                             hit("Show.Name.S01E01.1080p.B").link("magnet:?xt=urn:btih:abc&dn=y")}
            << QStringList{};
        // The foreign title contains the whole wanted name, so a plain substring test would let it
        // through. Its E09 is also the later episode and would then push out E01, because without
        // a start just the latest episode is grabbed.
        QTest::newRow("other series")
            << asIs << QList<RawHit>{hit("Other.Show.Name.S01E09.1080p"), hit("Show.Name.S01E01.1080p")}
            << QStringList{"grab S01E01 Show.Name.S01E01.1080p (10)"};
        // A season number alone gives no episode to file the release under, so nothing is grabbed
        // even though name and resolution fit.
        QTest::newRow("season pack without episode code")
            << asIs << QList<RawHit>{hit("Show.Name.S01.1080p.BluRay"), hit("Show.Name.S01.Complete.1080p")}
            << QStringList{};
        // S03E01 would win as the latest episode if the filter were applied after that choice
        // rather than before it.
        QTest::newRow("season filter")
            << ShowSetup([](Show& s) { s.seasonFilter = 2; })
            << QList<RawHit>{hit("Show.Name.S03E01.1080p"), hit("Show.Name.S02E04.1080p")}
            << QStringList{"grab S02E04 Show.Name.S02E04.1080p (10)"};
        // Dated episodes have no season number, so the year of the date is compared: 2023 keeps
        // 2023.12.30 and drops the later 2024.01.02.
        QTest::newRow("season filter of a daily series is the year")
            << ShowSetup([](Show& s) { s.seasonFilter = 2023; })
            << QList<RawHit>{hit("Show.Name.2024.01.02.Guest.1080p"), hit("Show.Name.2023.12.30.Guest.1080p")}
            << QStringList{"grab 2023.12.30 Show.Name.2023.12.30.Guest.1080p (10)"};
        QTest::newRow("downloaded episode never again")
            << ShowSetup([](Show& s) {
                   // The dated entry matters to this row. Downloads also set the start, and with
                   // S01E05 alone S01E04 would lie before it and be dropped. A dated start does
                   // not apply to season codes, so the latest one that is not yet downloaded is
                   // taken, which is S01E04.
                   s.downloadedEpisodes = {"S01E05", "2024.01.01"};
               })
            << QList<RawHit>{hit("Show.Name.S01E05.1080p").seeders(99), hit("Show.Name.S01E04.1080p")}
            << QStringList{"grab S01E04 Show.Name.S01E04.1080p (10)"};
    }
    void filters() { runTable(); }

    // All hits of a row belong to S01E01 and so compete within one episode. The rows settle the
    // order of the criteria: wanted resolution first, then the fallback's closeness, then the
    // score with its size, repack and camera adjustments, then arrival.
    void buckets_data() {
        QTest::addColumn<ShowSetup>("setup");
        QTest::addColumn<QList<RawHit>>("hits");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("equal scores: first arrival")
            << asIs
            << QList<RawHit>{hit("Show.Name.S01E01.1080p.A").seeders(10),
                             hit("Show.Name.S01E01.1080p.B").seeders(10)}
            << QStringList{"grab S01E01 Show.Name.S01E01.1080p.A (10)"};
        QTest::newRow("more seeders") << asIs
                                      << QList<RawHit>{hit("Show.Name.S01E01.1080p.A").seeders(10),
                                                       hit("Show.Name.S01E01.1080p.B").seeders(11)}
                                      << QStringList{"grab S01E01 Show.Name.S01E01.1080p.B (11)"};
        // 100 MB is too small for a 1080p episode, and the 890 extra seeders do not make up for
        // it.
        QTest::newRow("plausible size beats seeders")
            << asIs
            << QList<RawHit>{hit("Show.Name.S01E01.1080p.Tiny").seeders(900).size(100'000'000),
                             hit("Show.Name.S01E01.1080p.Full").seeders(10).size(2'000'000'000)}
            << QStringList{"grab S01E01 Show.Name.S01E01.1080p.Full (10)"};
        // The seeders differ by one, 11 against 10, so the boost is what turns the result. A wider
        // gap would test the size of the boost instead.
        QTest::newRow("repack boost") << asIs
                                      << QList<RawHit>{hit("Show.Name.S01E01.1080p.A").seeders(11),
                                                       hit("Show.Name.S01E01.REPACK.1080p.B").seeders(10)}
                                      << QStringList{"grab S01E01 Show.Name.S01E01.REPACK.1080p.B (10)"};
        // One seeder in 1080p is enough against 500 in 720p: the score is compared among releases
        // of the wanted resolution and does not let another one in.
        QTest::newRow("wanted resolution beats seeders")
            << asIs
            << QList<RawHit>{hit("Show.Name.S01E01.720p").seeders(500),
                             hit("Show.Name.S01E01.1080p").seeders(1)}
            << QStringList{"grab S01E01 Show.Name.S01E01.1080p (1)"};
        // Neither hit is 1080p, so both become alternates, sorted by score: 80 seeders before 50,
        // the reverse of their arrival.
        QTest::newRow("strict: pick of the others, best first")
            << strict
            << QList<RawHit>{hit("Show.Name.S01E01.720p").seeders(50),
                             hit("Show.Name.S01E01.2160p").seeders(80)}
            << QStringList{"pick S01E01: Show.Name.S01E01.2160p | Show.Name.S01E01.720p"};
        // Needs a stable sort. 480p moves to the front with 20 seeders, while 720p and 2160p tie
        // at 10 and must stay in the order they came in.
        QTest::newRow("strict: equal scores keep the hit order")
            << strict
            << QList<RawHit>{hit("Show.Name.S01E01.720p").seeders(10),
                             hit("Show.Name.S01E01.2160p").seeders(10),
                             hit("Show.Name.S01E01.480p").seeders(20)}
            << QStringList{
                   "pick S01E01: Show.Name.S01E01.480p | Show.Name.S01E01.720p | Show.Name.S01E01.2160p"};
        // Once the wanted resolution is there, no pick is added for the others, although 720p has
        // 50 seeders against 2.
        QTest::newRow("strict: wanted resolution grabbed")
            << strict
            << QList<RawHit>{hit("Show.Name.S01E01.720p").seeders(50),
                             hit("Show.Name.S01E01.1080p").seeders(2)}
            << QStringList{"grab S01E01 Show.Name.S01E01.1080p (2)"};
        // Closeness to 1080p is settled before seeders: 720p wins with 5 against 500, 900 and 999.
        // HDTV names no resolution, and its 999 seeders do not help it.
        QTest::newRow("fallback: closest resolution whatever its seeders")
            << asIs
            << QList<RawHit>{hit("Show.Name.S01E01.2160p").seeders(500),
                             hit("Show.Name.S01E01.720p").seeders(5),
                             hit("Show.Name.S01E01.480p").seeders(900),
                             hit("Show.Name.S01E01.HDTV").seeders(999)}
            << QStringList{"grab S01E01 Show.Name.S01E01.720p (5)"};
        // The score comes into play again once both hits are equally close to the wish.
        QTest::newRow("fallback: same rank, higher score")
            << asIs
            << QList<RawHit>{hit("Show.Name.S01E01.720p.A").seeders(5),
                             hit("Show.Name.S01E01.720p.B").seeders(9)}
            << QStringList{"grab S01E01 Show.Name.S01E01.720p.B (9)"};
        // A title that says just UHD does not count as the wanted 4K. If it did, it would win with
        // its 5 seeders, as the wanted resolution beats seeders; here the 480p release with 50 is
        // grabbed.
        QTest::newRow("fallback: uhd for a 4K wish")
            << ShowSetup([](Show& s) { s.quality = Quality::k4; })
            << QList<RawHit>{hit("Show.Name.S01E01.UHD.BluRay").seeders(5),
                             hit("Show.Name.S01E01.480p").seeders(50)}
            << QStringList{"grab S01E01 Show.Name.S01E01.480p (50)"};
        QTest::newRow("any resolution: best score")
            << anyResolution
            << QList<RawHit>{hit("Show.Name.S01E01.1080p").seeders(10),
                             hit("Show.Name.S01E01.720p").seeders(50),
                             hit("Show.Name.S01E01.2160p").seeders(20)}
            << QStringList{"grab S01E01 Show.Name.S01E01.720p (50)"};
        // The flag combination would give a pick if the missing fallback were looked at first.
        // With any resolution allowed there is nothing to fall back from, so the best score is
        // grabbed, 20 seeders over 10.
        QTest::newRow("any resolution outranks the fallback flag")
            << ShowSetup([](Show& s) {
                   s.anyQuality = true;
                   s.fallbackAnyQuality = false;
               })
            << QList<RawHit>{hit("Show.Name.S01E01.1080p").seeders(10),
                             hit("Show.Name.S01E01.2160p").seeders(20)}
            << QStringList{"grab S01E01 Show.Name.S01E01.2160p (20)"};
        // Both titles say 1080p, so resolution cannot separate them; the camera penalty has to
        // outweigh 1000 seeders against 1.
        QTest::newRow("camera copy loses to a real one")
            << asIs
            << QList<RawHit>{hit("Show.Name.S01E01.HDCAM.1080p").seeders(1000),
                             hit("Show.Name.S01E01.1080p").seeders(1)}
            << QStringList{"grab S01E01 Show.Name.S01E01.1080p (1)"};
    }
    void buckets() { runTable(); }

    // Which episodes are taken once each has its best release. Season codes and dates are two
    // kinds that are not compared with each other: a start applies to episodes of its own kind,
    // and without a usable start just the latest episode counts.
    void episodes_data() {
        QTest::addColumn<ShowSetup>("setup");
        QTest::addColumn<QList<RawHit>>("hits");
        QTest::addColumn<QStringList>("expected");

        const ShowSetup fromS02E05 = [](Show& s) {
            s.monitorAnchor = "S02E05";
        };
        // One 1080p hit with the default 10 seeders for each code, in the order given, so the rows
        // can shuffle arrival and show that the result is sorted by episode.
        const auto seasons = [](const QStringList& codes) {
            QList<RawHit> hits;
            for (const QString& code : codes)
                hits.append(hit("Show.Name." + code + ".1080p"));
            return hits;
        };
        // %1 stands twice in the pattern and a single arg() fills both, so the code appears as the
        // episode and inside the title.
        const auto grab = [](const QString& code) {
            return QStringLiteral("grab %1 Show.Name.%1.1080p (10)").arg(code);
        };

        // S02E01 is later than S01E11 because the season is compared before the episode number;
        // arrival order plays no part.
        QTest::newRow("no start: latest only")
            << asIs << seasons({"S01E10", "S02E01", "S01E11"}) << QStringList{grab("S02E01")};
        // The start itself is excluded, so S02E05 is not grabbed. After it come S02E06, S02E07,
        // S03E01 and S03E02, and the limit of 3 that runTable() passes cuts off the last.
        QTest::newRow("first three after the start")
            << fromS02E05 << seasons({"S03E02", "S02E07", "S02E05", "S03E01", "S02E06", "S01E09"})
            << QStringList{grab("S02E06"), grab("S02E07"), grab("S03E01")};
        // An empty result is right here: having a start rules out the step back to the latest
        // episode, S02E05, which is the start itself.
        QTest::newRow("nothing after the start")
            << fromS02E05 << seasons({"S02E05", "S02E04", "S01E10"}) << QStringList{};
        // S02E05 cannot be placed before or after a date, so it is ignored and the latest date
        // wins, although it arrived second.
        QTest::newRow("start of the other kind: latest")
            << fromS02E05
            << QList<RawHit>{hit("Show.Name.2024.03.05.Guest.1080p"), hit("Show.Name.2024.03.07.Guest.1080p"),
                             hit("Show.Name.2024.03.06.Guest.1080p")}
            << QStringList{"grab 2024.03.07 Show.Name.2024.03.07.Guest.1080p (10)"};
        QTest::newRow("dated start, season buckets: latest")
            << ShowSetup([](Show& s) { s.downloadedEpisodes = {"2024.03.05"}; })
            << seasons({"S05E01", "S05E03", "S05E02"}) << QStringList{grab("S05E03")};
        // Dated hits exist, so the start applies to them: S09E01 is dropped as the other kind and
        // 2024.03.04 as too early. The two later dates are then grabbed, earliest first.
        QTest::newRow("dated start keeps dated buckets")
            << ShowSetup([](Show& s) { s.downloadedEpisodes = {"2024.03.05"}; })
            << QList<RawHit>{hit("Show.Name.S09E01.1080p"), hit("Show.Name.2024.03.07.Guest.1080p"),
                             hit("Show.Name.2024.03.04.Guest.1080p"), hit("Show.Name.2024.03.06.Guest.1080p")}
            << QStringList{"grab 2024.03.06 Show.Name.2024.03.06.Guest.1080p (10)",
                           "grab 2024.03.07 Show.Name.2024.03.07.Guest.1080p (10)"};
        // With the download S01E03 as the start, S01E04 would be grabbed too. The anchor S02E00 is
        // later and rules it out; episode 0 lets S02E01 count as after the start.
        QTest::newRow("start is the later of anchor and download") << ShowSetup([](Show& s) {
            s.downloadedEpisodes = {"S01E03"};
            s.monitorAnchor = "S02E00";
        }) << seasons({"S01E04", "S02E01"}) << QStringList{grab("S02E01")};
        // S02E07 is found in 720p alone and becomes a pick, which does not hold back the later
        // S02E08.
        QTest::newRow("grabs and picks in episode order")
            << ShowSetup([](Show& s) {
                   s.monitorAnchor = "S02E05";
                   s.fallbackAnyQuality = false;
               })
            << QList<RawHit>{hit("Show.Name.S02E07.720p"), hit("Show.Name.S02E06.1080p"),
                             hit("Show.Name.S02E08.1080p")}
            << QStringList{grab("S02E06"), grab("S02E08"), "pick S02E07: Show.Name.S02E07.720p"};
    }
    void episodes() { runTable(); }

    // The limit keeps the earliest episodes after the start, not the first to arrive: S01E01 is
    // second in the hits but is the one grabbed. A limit of 0 gives no result and is not read as
    // unlimited.
    void limitCapsEpisodesAfterStart() {
        Show show = baseShow();
        show.monitorAnchor = "S01E00";
        const QList<RawHit> hits{hit("Show.Name.S01E02.1080p"), hit("Show.Name.S01E01.1080p")};
        FeedChecker checker({fakeIndex("Index", hits)}, FeedChecker::defaultCompactEpisode());
        QCOMPARE(summary(QCoro::waitFor(checker.checkShow(show, 1))),
                 QStringList{"grab S01E01 Show.Name.S01E01.1080p (10)"});
        QCOMPARE(summary(QCoro::waitFor(checker.checkShow(show, 0))), QStringList{});
    }

    // A result that chose something keeps the series' releases, so that it can be chosen again for
    // the series as it is later: the releases it passed over for being rejected or downloaded too.
    void resultKeepsTheSeriesReleases() {
        Show show = baseShow();
        show.downloadedEpisodes = {"S01E01"};
        const RawHit filed = hit("Show.Name.S01E01.1080p.WEB").seeders(9);
        const RawHit rejected = hit("Show.Name.S01E02.1080p.WEB-BAD").seeders(30);
        const RawHit wanted = hit("Show.Name.S01E02.1080p.WEB").seeders(8);
        const RawHit smaller = hit("Show.Name.S01E02.720p.WEB").seeders(12);
        const RawHit unseeded = hit("Show.Name.S01E02.720p.HDTV").seeders(0);
        const RawHit otherSeries = hit("Other.Show.S01E02.1080p.WEB").seeders(50);
        show.rejectedHashes = {hashOf(rejected.title)};
        // No index is needed, because chooseReleases() works on the hits it is handed.
        FeedChecker checker({}, FeedChecker::defaultCompactEpisode());

        const QList<RawHit> hits{filed, rejected, wanted, smaller, unseeded, otherSeries};
        const ShowCheckResult result = checker.chooseReleases(show, hits, 3);
        QCOMPARE(summary(result), QStringList{"grab S01E02 Show.Name.S01E02.1080p.WEB (8)"});
        // The kept releases stay in hit order and lose just the one without seeders and the one of
        // the other series. Both drop out whatever the settings, while a rejection or a download
        // depends on the series as it stands.
        QCOMPARE(titlesOf(result.releases),
                 (QStringList{filed.title, rejected.title, wanted.title, smaller.title}));

        // Choosing again from the kept list needs no search. The 720p release that lost before now
        // wins with 12 seeders, and the rejected one with 30 stays out because the series still
        // holds its hash.
        Show later = show;
        later.quality = Quality::p720;
        QVERIFY(!FeedChecker::choosesAlike(show, later));
        QCOMPARE(summary(checker.chooseReleases(later, result.releases, 3)),
                 QStringList{"grab S01E02 Show.Name.S01E02.720p.WEB (12)"});

        // Nothing chosen: nothing kept.
        show.downloadedEpisodes.append("S01E02");
        // With both episodes downloaded no candidate remains, and the list stays empty although
        // the hits are the same as above.
        QVERIFY(checker.chooseReleases(show, hits, 3).releases.isEmpty());
    }

    // True means that earlier chosen releases still hold for the changed series. A new field of
    // Show that takes part in the choice belongs here as a row with false.
    void choosesAlike_data() {
        QTest::addColumn<ShowSetup>("change");
        QTest::addColumn<bool>("alike");
        QTest::newRow("status and check times") << ShowSetup([](Show& s) {
            s.status.state = ShowStatus::State::downloading;
            s.lastCheckedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
            s.airInfoRefreshedAt = s.lastCheckedAt;
        }) << true;
        // Being enabled decides whether check() visits the series at all, not which release would
        // be chosen.
        QTest::newRow("switched off") << ShowSetup([](Show& s) { s.isEnabled = false; }) << true;
        QTest::newRow("resolution") << ShowSetup([](Show& s) { s.quality = Quality::p720; }) << false;
        QTest::newRow("any resolution") << ShowSetup([](Show& s) { s.anyQuality = true; }) << false;
        QTest::newRow("no fallback") << ShowSetup([](Show& s) { s.fallbackAnyQuality = false; }) << false;
        QTest::newRow("episode filed")
            << ShowSetup([](Show& s) { s.downloadedEpisodes.prepend("S01E04"); }) << false;
        QTest::newRow("release rejected")
            << ShowSetup([](Show& s) { s.rejectedHashes.prepend("abc"); }) << false;
        QTest::newRow("season") << ShowSetup([](Show& s) { s.seasonFilter = 2; }) << false;
        QTest::newRow("monitor start") << ShowSetup([](Show& s) { s.monitorAnchor = "S02E00"; }) << false;
        // The alias replaces the name in the query, so the earlier releases answer a different
        // search.
        QTest::newRow("alias") << ShowSetup([](Show& s) { s.searchAlias = "Other"; }) << false;
    }
    void choosesAlike() {
        QFETCH(ShowSetup, change);
        QFETCH(bool, alike);
        const Show show = baseShow();
        // A copy, not a second baseShow(), so that the two differ in nothing but the row's change.
        Show changed = show;
        change(changed);
        QCOMPARE(FeedChecker::choosesAlike(show, changed), alike);
    }

    // One call has to give both outcomes: S01E01 exists in 1080p and is grabbed, S01E02 in 720p
    // alone and becomes a pick because the fallback is off. Different numbers and sources in the
    // two hits would expose a mix-up between them.
    void grabAndPickCarryTheHit() {
        Show show = baseShow();
        show.fallbackAnyQuality = false;
        show.monitorAnchor = "S01E00";
        const QDateTime added(QDate(2026, 2, 27), QTime(8, 0), Qt::UTC);
        RawHit wanted =
            hit("Show.Name.S01E01.1080p.WEB").seeders(7).leechers(3).size(900'000'000).source("Knaben");
        RawHit other =
            hit("Show.Name.S01E02.720p.WEB").seeders(4).leechers(1).size(400'000'000).source("Nyaa");
        other.date = added;
        FeedChecker checker({}, FeedChecker::defaultCompactEpisode());
        const ShowCheckResult result = checker.chooseReleases(show, {wanted, other}, 3);

        QCOMPARE(result.showID, show.id);
        QCOMPARE(result.grabs.size(), 1);
        const FeedMatch& grab = result.grabs[0];
        QCOMPARE(grab.showID, show.id);
        QCOMPARE(grab.episodeCode, QStringLiteral("S01E01"));
        QCOMPARE(grab.userPicked, false);
        QCOMPARE(grab.torrentTitle, wanted.title);
        QCOMPARE(grab.magnetURL, wanted.magnetURL);
        QCOMPARE(grab.seeders, 7);
        QCOMPARE(grab.tracker, QStringLiteral("Knaben"));

        QCOMPARE(result.picks.size(), 1);
        QCOMPARE(result.picks[0].episodeCode, QStringLiteral("S01E02"));
        // The alternate must equal what searchResultFrom() makes of the same hit, so both ways
        // share one conversion; the checks below then pin its fields.
        QCOMPARE(result.picks[0].alternates, QList<SearchResult>{FeedChecker::searchResultFrom(other)});
        const SearchResult& alternate = result.picks[0].alternates[0];
        QCOMPARE(alternate.id, hashOf(other.title));
        QCOMPARE(alternate.quality, QStringLiteral("720p"));
        QCOMPARE(alternate.episodeCode, QStringLiteral("S01E02"));
        QCOMPARE(alternate.season, 1);
        QCOMPARE(alternate.date, added);
        QCOMPARE(alternate.seeders, 4);
        QCOMPARE(alternate.leechers, 1);
        QCOMPARE(alternate.sizeBytes, 400'000'000);
        QCOMPARE(alternate.source, QStringLiteral("Nyaa"));
        QCOMPARE(alternate.magnetURL, other.magnetURL);
    }

    // Without an info hash the id is built from source and the index's own id, "Nyaa#9", and
    // without that id it is the title. A missing resolution shows as a dash, 2160p as "4K". A date
    // gives its year as the season, while a pack gives neither code nor season, even though its
    // title says S02.
    void searchResultReadsTheName() {
        const SearchResult dated =
            FeedChecker::searchResultFrom(hit("Show.2024.03.05.HDTV").noHash().source("Nyaa").id("9"));
        QCOMPARE(dated.id, QStringLiteral("Nyaa#9"));
        QCOMPARE(dated.quality, QStringLiteral("\u2014"));
        QCOMPARE(dated.episodeCode, QStringLiteral("2024.03.05"));
        QCOMPARE(dated.season, 2024);
        const SearchResult pack = FeedChecker::searchResultFrom(hit("Show.S02.2160p").noHash());
        QCOMPARE(pack.id, QStringLiteral("Show.S02.2160p"));
        QCOMPARE(pack.quality, QStringLiteral("4K"));
        QCOMPARE(pack.episodeCode, std::nullopt);
        QCOMPARE(pack.season, std::nullopt);
    }

    // The search opens with the calendar day before the air date, not a number of hours ahead. For
    // 2 March 20:00 it opens on 1 March at 00:00, 44 hours before, yet "in two days" is refused at
    // 36 hours because two midnights lie between.
    void airDateGate_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("nextAirDate"); // invalid: none
        QTest::addColumn<bool>("searched");

        const QDateTime tomorrowEvening(QDate(2026, 3, 2), QTime(20, 0), Qt::UTC);
        QTest::newRow("tomorrow evening, today")
            << QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC) << tomorrowEvening << true;
        QTest::newRow("tomorrow evening, just before today")
            << QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59), Qt::UTC) << tomorrowEvening << false;
        QTest::newRow("in two days") << QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)
                                     << QDateTime(QDate(2026, 3, 3), QTime(0, 0), Qt::UTC) << false;
        QTest::newRow("aired already") << QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)
                                       << QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC) << true;
        QTest::newRow("no air date") << QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC) << QDateTime()
                                     << true;
    }
    void airDateGate() {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, nextAirDate);
        QFETCH(bool, searched);

        Show show = baseShow();
        // An invalid date in the table means that the series has no air date, so the field is left
        // unset rather than given an invalid value.
        if (nextAirDate.isValid())
            show.nextAirDate = nextAirDate;
        const auto index = fakeIndex("Index", {hit("Show.Name.S01E01.1080p")});
        TestClock clock(now);
        FeedChecker checker({index}, FeedChecker::defaultCompactEpisode(), clock.clock());
        const ShowCheckResult result = QCoro::waitFor(checker.checkShow(show, 3));
        QCOMPARE(result.showID, show.id);
        // Counting the queries shows that a closed gate stops the check before the index is asked;
        // an empty result alone could also come from a search. The result still names its series.
        QCOMPARE(index->queries().size(), searched ? 1 : 0);
        QCOMPARE(result.grabs.size(), searched ? 1 : 0);
    }

    // The same checker runs twice, first with name and IMDb id, then with an alias and no id, so
    // the second query also shows that nothing is carried over from the first.
    void queryOfTheCheck() {
        Show show = baseShow();
        show.imdbID = "tt0123456";
        const auto index = fakeIndex("Index");
        FeedChecker checker({index}, FeedChecker::defaultCompactEpisode());
        QCoro::waitFor(checker.checkShow(show, 3));
        show.searchAlias = "Alias Title";
        show.imdbID.reset();
        QCoro::waitFor(checker.checkShow(show, 3));

        QCOMPARE(index->queries().size(), 2);
        const TorrentQuery& first = index->queries()[0];
        QCOMPARE(first.text, QStringLiteral("Show Name"));
        QCOMPARE(first.kind, TorrentQuery::Kind::tv);
        // The wish is 1080p, yet no resolution is sent. The fallback and the picks need the other
        // resolutions in the answer.
        QCOMPARE(first.quality, std::nullopt);
        QCOMPARE(first.order, TorrentQuery::Order::date);
        QCOMPARE(first.size, 100);
        QCOMPARE(first.imdbID, QStringLiteral("tt0123456"));
        QCOMPARE(index->queries()[1].text, QStringLiteral("Alias Title"));
        QCOMPARE(index->queries()[1].imdbID, std::nullopt);
    }

    // Index A is slower than B, so the log shows who waits for whom. Within a series both indexes
    // start before either ends; the next series starts after both have ended.
    void checksEnabledSeriesOneAfterAnother() {
        Show first = baseShow();
        first.name = "First Show";
        Show off = baseShow();
        off.name = "Switched Off";
        off.isEnabled = false;
        Show second = baseShow();
        second.name = "Second Show";

        const IndexLog log = std::make_shared<QStringList>();
        const auto a = fakeIndex("A", {}, 30, log);
        const auto b = fakeIndex("B", {}, 10, log);
        a->setAnswer([](const TorrentQuery& q) {
            return q.text == u"First Show" ? QList<RawHit>{hit("First.Show.S01E01.1080p")} : QList<RawHit>{};
        });
        FeedChecker checker({a, b}, FeedChecker::defaultCompactEpisode());
        const QList<ShowCheckResult> results = QCoro::waitFor(checker.check({first, off, second}));

        // The disabled series gets no result at all, while an enabled one without hits gets an
        // empty result. Callers therefore have to match results by showID, not by position.
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[0].showID, first.id);
        QCOMPARE(summary(results[0]), QStringList{"grab S01E01 First.Show.S01E01.1080p (10)"});
        QCOMPARE(results[1].showID, second.id);
        QVERIFY(results[1].grabs.isEmpty() && results[1].picks.isEmpty());
        QCOMPARE(*log, (QStringList{"start A: First Show", "start B: First Show", "end B: First Show",
                                    "end A: First Show", "start A: Second Show", "start B: Second Show",
                                    "end B: Second Show", "end A: Second Show"}));
    }

private:
    // Not a slot, so QTest does not run it as a test. QFETCH reads the current row of whichever
    // test called it, which lets three tables share this body as long as their columns have these
    // names and types.
    void runTable() {
        QFETCH(ShowSetup, setup);
        QFETCH(QList<RawHit>, hits);
        QFETCH(QStringList, expected);
        Show show = baseShow();
        setup(show);
        // Through the whole check, with the hits from one index in this order.
        FeedChecker checker({fakeIndex("Index", hits)}, FeedChecker::defaultCompactEpisode());
        const ShowCheckResult result = QCoro::waitFor(checker.checkShow(show, 3));
        QCOMPARE(summary(result), expected);
        QCOMPARE(result.showID, show.id);
    }
};

GF_TEST(FeedCheckerCheckTest)

} // namespace tst_feed_checker_check

#include "tst_feed_checker_check.moc"
