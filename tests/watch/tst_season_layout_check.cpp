/*
 * Exercises how a series gets its season layout, a list of splits that maps TMDB's seasons to the
 * ones releases use, once downloads carry codes beyond TMDB's counts. The table-driven check()
 * builds a store from one row, runs checkSeasonLayout against canned TMDB and TVmaze answers, and
 * compares the layout, anchor, activity line, saved file and exact order of requests. Other tests
 * hold or fail an answer to change or destroy the store in mid-check, or to count the requests of
 * an air-information refresh. The last one calls layoutFitsReleases directly, without web traffic.
 * Expected values rest on the shared helpers, so changing their counts or codes shifts many rows.
 */
#include "metadata/layout_test_helpers.h"
#include "watch/season_test_helpers.h"
#include "support/test_registry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <QCoroTask>

#include <limits>

namespace tst_season_layout_check {

using SeasonTest::StoreFixture;

namespace {

// The fixture's answer, given once the test releases it.
FakeResponse heldFixture(const QString& fixture) {
    // Setting held on the copy makes the request wait and count in heldCount() until release() is
    // called for its path. That gives a test a fixed point at which the check is known to be
    // suspended.
    FakeResponse held = FakeResponse::fixture(fixture);
    held.held = true;
    return held;
}

const QUuid seriesID(QStringLiteral("{3B241101-E2BB-4255-8CAF-4136C566A962}"));
// Used for downloads marked "film:", so they differ from the series' downloads in showID as well
// as in kind.
const QUuid filmID(QStringLiteral("{9A2D64F0-0C1B-4E4B-8D3D-2A7F3C7E1B55}"));
// Stands for a series that was not checked before. A small negative number would not do, because
// checkedAgo is signed and one row uses -60 for a check time in the future. Negating this minimum
// overflows qint64, so check() has to compare with it before it computes the earlier time.
constexpr qint64 never = std::numeric_limits<qint64>::min();

// A split holds the TMDB season, its first TMDB episode, the season in releases and an offset to
// subtract from the TMDB episode. {4, 11, 5, 10} turns S04E11 into S05E01 (11 - 10 = 1) and S04E15
// into S05E05. {4, 1, 4, 0} leaves season 4 unchanged up to E10, where the next split takes over.
const QList<SeasonLayout::Split> splitsA = {{4, 1, 4, 0}, {4, 11, 5, 10}};

// Lets a row name its starting layout as text. The layouts without a group id are still open to a
// later check, while "group" has one, which makes it final.
SeasonLayout layoutNamed(const QString& name) {
    if (name == QLatin1String("releases"))
        return SeasonLayout{splitsA, QString(), std::nullopt};
    // Also has a split for season 3, unlike the others here, so its text differs from theirs in
    // more than the source.
    if (name == QLatin1String("tvmaze"))
        return SeasonLayout{{{3, 1, 3, 0}, {4, 1, 4, 0}, {4, 11, 5, 10}}, QStringLiteral("TVmaze"), std::nullopt};
    // Starts season 5 one episode later than the codes in ahead() suggest: S05E01 is S04E12 (12 -
    // 11 = 1). The row that uses it can therefore tell a kept layout from a newly derived one,
    // which would start at 11.
    if (name == QLatin1String("releases from E12"))
        return SeasonLayout{{{4, 1, 4, 0}, {4, 12, 5, 11}}, QString(), std::nullopt};
    if (name == QLatin1String("group"))
        return SeasonLayout{splitsA, QStringLiteral("Release order"), QStringLiteral("a1")};
    // Ends the run on a mistyped name, which would otherwise look like a row with an empty layout.
    // The return after it is there for the compiler.
    qFatal("unknown layout");
    return {};
}

// Gives one comparable text of the form splits|source|group id, such as "4,1,4,0;4,11,5,10|Release
// order|a1". A layout derived from the releases has an empty source and no group id, so it ends in
// "||-". A missing layout is "none", which cannot be confused with one that has no splits.
QString describe(const std::optional<SeasonLayout>& layout) {
    if (!layout)
        return QStringLiteral("none");
    return splitsText(*layout) + u'|' + layout->source + u'|' + layout->groupID.value_or(QStringLiteral("-"));
}

QStringList codes(int season, int from, int to) {
    QStringList list;
    for (int e = from; e <= to; ++e)
        list.append(episodeCode(season, e));
    return list;
}

// S04E01 to S04E10, S05E01 and S05E02: the releases run ahead of TMDB's 20-episode season 4.
QStringList ahead() {
    // The last season 4 code is E10, so a season 5 derived from these codes starts at TMDB episode
    // 11, and S05E02 stands for S04E12. Both season 5 codes count as unlisted because airInfo()
    // has no season 5.
    return codes(4, 1, 10) + codes(5, 1, 2);
}

TMDBClient::AirInfo airInfo() {
    TMDBClient::AirInfo info;
    // Handed straight to checkSeasonLayout, so the tests that call it need no route for the series
    // itself. The 20 is also the end of the range in the expected lines, and the limit that the "L
    // equal to C" row runs into.
    info.seasonEpisodeCounts = {{3, 10}, {4, 20}};
    return info;
}

const QString seasons3 = QStringLiteral("/3/tv/5150/season/3");
const QString seasons4 = QStringLiteral("/3/tv/5150/season/4");
const QString groups = QStringLiteral("/3/tv/5150/episode_groups");
const QString groupA1 = QStringLiteral("/3/tv/episode_group/a1");
const QString groupA2 = QStringLiteral("/3/tv/episode_group/a2");
const QString groupB1 = QStringLiteral("/3/tv/episode_group/b1");
const QString externalIDs = QStringLiteral("/3/tv/5150/external_ids");
// TVmaze takes two requests: a lookup by IMDb id, then the episode list of the show it names.
// Without an IMDb id neither is made.
const QString tvmazeLookup = QStringLiteral("/lookup/shows");
const QString tvmazeEpisodes = QStringLiteral("/shows/77/episodes");

// The lines are compared as whole strings, so a change of wording or punctuation in the store has
// to be made here too. The range follows from the layout and the counts: offset 10 plus 1 gives
// 11, and season 4 has 20 episodes.
const QString releasesLine = QStringLiteral(
    "Lantern Bay \u2014 releases call this Season 5, which TMDB doesn’t list yet. Following the releases "
    "(Season 5 = TMDB episodes 11\u201320); will switch to TMDB’s layout when one appears");
const QString groupLine = QStringLiteral(
    "Lantern Bay \u2014 releases use different seasons from TMDB’s main listing. Switched to TMDB’s "
    "\u201CRelease order\u201D layout (Season 5 = TMDB episodes 11\u201320)");
const QString tvmazeLine = QStringLiteral(
    "Lantern Bay \u2014 releases use different seasons from TMDB. Following TVmaze’s seasons "
    "(Season 5 = TMDB episodes 11\u201320); will switch to a TMDB layout if one appears");
// Expected when the fitting groups have different splits and no layout is set yet. Groups with
// equal splits do not lead here, and with a layout already set nothing is logged.
const QString severalLine = QStringLiteral(
    "Lantern Bay \u2014 releases use different seasons from TMDB, and TMDB has 2 alternative layouts that fit; "
    "keeping TMDB’s numbering");

// Serves the group details and both TVmaze paths even to rows that should not ask for them. A
// needless request then shows up as an extra path in the compared list.
void serveLantern(StoreFixture& f, const QString& groupListing, bool externalIDsKnown) {
    f.route(seasons3, QStringLiteral("metadata/layout_season_3.json"));
    f.route(seasons4, QStringLiteral("metadata/layout_season_4.json"));
    // An empty name still gets an answer, a listing from layout_groups_none.json, so these rows
    // test a series without usable groups and not a failed request.
    f.route(groups, QStringLiteral("metadata/") + (groupListing.isEmpty() ? QStringLiteral("layout_groups_none.json") : groupListing));
    f.route(groupA1, QStringLiteral("metadata/layout_group_a1.json"));
    f.route(groupA2, QStringLiteral("metadata/layout_group_a2.json"));
    f.route(groupB1, QStringLiteral("metadata/layout_group_b1.json"));
    // Left without a route, the external ids request finds nothing, and a series with no IMDb id
    // of its own cannot be looked up at TVmaze.
    if (externalIDsKnown)
        f.route(externalIDs, QStringLiteral("metadata/layout_external_ids.json"));
    f.route(tvmazeLookup, QStringLiteral("metadata/layout_tvmaze_lookup.json"));
    f.route(tvmazeEpisodes, QStringLiteral("metadata/layout_tvmaze_episodes.json"));
}

Show lantern() {
    Show show;
    show.id = seriesID;
    show.name = QStringLiteral("Lantern Bay");
    show.tmdbID = 5150;
    return show;
}

// The id is random since no test looks a record up by it. No date is set here, so a record's place
// in the history list is what marks it as newer or older.
DownloadRecord record(const QUuid& showID, const QString& episode, const QString& title) {
    DownloadRecord r;
    r.id = QUuid::createUuid().toString(QUuid::Id128);
    r.showID = showID;
    r.episode = episode;
    r.title = title;
    return r;
}

} // namespace

// Qt Test runs each slot once per row added by the slot of the same name with _data. QFETCH finds
// a column by name, but the values of a row are matched to the columns by position, so a new
// column needs a value at the same place in each row.
class SeasonLayoutCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void check_data() {
        QTest::addColumn<QStringList>("downloaded");
        QTest::addColumn<QStringList>("active"); // "film:" marks a film's download
        QTest::addColumn<QString>("layoutBefore");
        QTest::addColumn<qint64>("checkedAgo");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("imdb");
        QTest::addColumn<QString>("groupListing");
        QTest::addColumn<bool>("externalIDsKnown");
        QTest::addColumn<QStringList>("titles"); // "code=title", newest first
        QTest::addColumn<QString>("layoutAfter");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("checkedNow");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("anchorAfter");
        QTest::addColumn<QStringList>("requests");

        const QString none = QStringLiteral("none");
        const QString releases = QStringLiteral("4,1,4,0;4,11,5,10||-");
        const QString group = QStringLiteral("4,1,4,0;4,11,5,10|Release order|a1");
        const QString tvmaze = QStringLiteral("3,1,3,0;4,1,4,0;4,11,5,10|TVmaze|-");
        const QStringList seasonLists = {seasons3, seasons4};
        // The order matters, as the paths are compared as a list: both TMDB seasons, the groups,
        // then the external ids needed for TVmaze. With no IMDb id found the requests stop there,
        // and a layout can come from the releases alone.
        const QStringList derivedAsks = seasonLists + QStringList{groups, externalIDs};
        const QString check = QStringLiteral("check");
        const QString error = QStringLiteral("error");
        const QStringList noTitles;

        // With S04E10 inside the count of 20 nothing is unlisted, so the check asks nothing, and
        // leaves the check time unset and the file unwritten.
        QTest::newRow("all within counts") << codes(4, 1, 10) << QStringList() << QString() << never << QString() << QString()
                                           << QString() << false << noTitles << none << QString() << QString() << false << false
                                           << QString() << QStringList();
        // A listing with another group is on offer, yet no request is expected: a layout with a
        // group id is not checked again.
        QTest::newRow("group layout is final") << ahead() << QStringList() << QStringLiteral("group") << never << QString()
                                               << QString() << QStringLiteral("layout_groups_b.json") << false << noTitles
                                               << group << QString() << QString() << false << false << QString() << QStringList();
        // A check is repeated after 24 hours, and this row and the next sit on either side of the
        // limit: 86399 s is too early, 86400 s is enough. The cast is needed because Qt Test
        // requires a value's type to match its column's exactly.
        QTest::newRow("checked 86399 s ago") << ahead() << QStringList() << QString() << qint64(86399) << QString() << QString()
                                             << QString() << false << noTitles << none << QString() << QString() << false
                                             << false << QString() << QStringList();
        QTest::newRow("checked 86400 s ago") << ahead() << QStringList() << QString() << qint64(86400) << QString() << QString()
                                             << QString() << false << noTitles << releases << releasesLine << check << true
                                             << true << QString() << derivedAsks;
        // A time 60 s ahead counts as recent, so a clock that was set back does not trigger a
        // check, and the stored time stays as it was.
        QTest::newRow("check time in the future") << ahead() << QStringList() << QString() << qint64(-60) << QString()
                                                  << QString() << QString() << false << noTitles << none << QString() << QString()
                                                  << false << false << QString() << QStringList();
        // The date and the season 0 code must not count as unlisted episodes, though TMDB's counts
        // hold neither. S04E03 is within the count.
        QTest::newRow("dated and season-0 codes only")
            << QStringList{QStringLiteral("2026.02.14"), QStringLiteral("S00E05"), QStringLiteral("S04E03")} << QStringList()
            << QString() << never << QString() << QString() << QString() << false << noTitles << none << QString() << QString()
            << false << false << QString() << QStringList();
        // The finished downloads alone would give no reason to check, as the first row shows. The
        // active S05E01 supplies the unlisted code, and E10 still puts the start at 11.
        QTest::newRow("active download counts") << codes(4, 1, 10) << QStringList{QStringLiteral("S05E01")} << QString() << never
                                                << QString() << QString() << QString() << false << noTitles << releases
                                                << releasesLine << check << true << true << QString() << derivedAsks;
        QTest::newRow("film download does not count")
            << codes(4, 1, 10) << QStringList{QStringLiteral("film:S05E01")} << QString() << never << QString() << QString()
            << QString() << false << noTitles << none << QString() << QString() << false << false << QString() << QStringList();
        QTest::newRow("derived S04 to S05") << ahead() << QStringList() << QString() << never << QString() << QString()
                                            << QString() << false << noTitles << releases << releasesLine << check << true << true
                                            << QString() << derivedAsks;
        // Groups a1 and a2 are both fetched but come to the same splits, so there is no conflict
        // and the first one's id is kept. External ids are not asked for, since a fitting group
        // settles the matter before TVmaze.
        QTest::newRow("two equal groups") << ahead() << QStringList() << QString() << never << QString() << QString()
                                          << QStringLiteral("layout_groups_aa.json") << false << noTitles << group << groupLine
                                          << check << true << true << QString()
                                          << seasonLists + QStringList{groups, groupA1, groupA2};
        // The external ids are known here, so TVmaze could have been used. Their absence from the
        // requests shows that a conflict between groups ends the check without falling back. The
        // check time is still saved, which keeps the error line from being logged again within a
        // day.
        QTest::newRow("two different groups") << ahead() << QStringList() << QString() << never << QString() << QString()
                                              << QStringLiteral("layout_groups_ab.json") << true << noTitles << none
                                              << severalLine << error << true << true << QString()
                                              << seasonLists + QStringList{groups, groupA1, groupB1};
        QTest::newRow("two different groups, layout set")
            << ahead() << QStringList() << QStringLiteral("releases") << never << QString() << QString()
            << QStringLiteral("layout_groups_ab.json") << true << noTitles << releases << QString() << QString() << true << true
            << QString() << seasonLists + QStringList{groups, groupA1, groupB1};
        // The series brings its own IMDb id, so the external ids request is skipped. An equal
        // answer changes nothing but the check time and logs no line.
        QTest::newRow("TVmaze equal to current") << ahead() << QStringList() << QStringLiteral("tvmaze") << never << QString()
                                                 << QStringLiteral("tt7700001") << QString() << true << noTitles << tvmaze
                                                 << QString() << QString() << true << true << QString()
                                                 << seasonLists + QStringList{groups, tvmazeLookup, tvmazeEpisodes};
        QTest::newRow("TVmaze with an IMDb id fetched for the check")
            << ahead() << QStringList() << QString() << never << QString() << QString() << QString() << true << noTitles << tvmaze
            << tvmazeLine << check << true << true << QString()
            << seasonLists + QStringList{groups, externalIDs, tvmazeLookup, tvmazeEpisodes};
        // The last season 4 code equals the count, 20. Season 5 would have to start at episode 21,
        // which TMDB does not have, so no layout is made.
        QTest::newRow("L equal to C") << codes(4, 1, 20) + codes(5, 1, 1) << QStringList() << QString() << never << QString()
                                      << QString() << QString() << false << noTitles << none << QString() << QString() << true
                                      << true << QString() << derivedAsks;
        // With S05E01 missing, the last season 4 code is not taken as the place where season 5
        // begins.
        QTest::newRow("first unlisted is S05E02") << codes(4, 1, 10) + codes(5, 2, 2) << QStringList() << QString() << never
                                                  << QString() << QString() << QString() << false << noTitles << none << QString()
                                                  << QString() << true << true << QString() << derivedAsks;
        // The codes are those of "derived S04 to S05", which gives a layout. The title alone makes
        // the difference, so the start it points to wins over the one counted from the codes, and
        // a start too low to split the season gives none.
        QTest::newRow("title start below 2")
            << ahead() << QStringList() << QString() << never << QString() << QString() << QString() << false
            << QStringList{QStringLiteral("S05E01=Lantern.Bay.S05E01.Pilot.Light.1080p.WEB")} << none << QString() << QString()
            << true << true << QString() << derivedAsks;
        // The last season 4 code is E08, so counting would put the start at 9. The expected split
        // starts at 11, which comes from the episode named in the title.
        QTest::newRow("start from a title")
            << codes(4, 1, 8) + codes(5, 1, 1) << QStringList() << QString() << never << QString() << QString() << QString()
            << false << QStringList{QStringLiteral("S05E01=Lantern.Bay.S05E01.The.Lighthouse.Keeper.1080p")} << releases
            << releasesLine << check << true << true << QString() << derivedAsks;
        // The anchor was set in TMDB's numbering, as there was no layout yet, and has to move
        // along when one is adopted: 15 - 10 = 5 in season 5. Left alone it would point at another
        // episode.
        QTest::newRow("anchor S04E15 becomes S05E05")
            << ahead() << QStringList() << QString() << never << QStringLiteral("S04E15") << QString() << QString() << false
            << noTitles << releases << releasesLine << check << true << true << QStringLiteral("S05E05") << derivedAsks;
        // Episode 0 lies before the first split, which starts at 1, so there is nothing to
        // translate it with.
        QTest::newRow("anchor S04E00 stays") << ahead() << QStringList() << QString() << never << QStringLiteral("S04E00")
                                             << QString() << QString() << false << noTitles << releases << releasesLine << check
                                             << true << true << QStringLiteral("S04E00") << derivedAsks;
        // The group passes on its counts but not on the title, so the check goes on past the
        // groups. External ids are unknown, which leaves the layout from the releases.
        QTest::newRow("group contradicted by a title")
            << ahead() << QStringList() << QString() << never << QString() << QString() << QStringLiteral("layout_groups_b.json")
            << false << QStringList{QStringLiteral("S05E01=Lantern.Bay.S05E01.The.Lighthouse.Keeper.720p")} << releases
            << releasesLine << check << true << true << QString()
            << seasonLists + QStringList{groups, groupB1, externalIDs};
        // Both titles are for S05E01 and name different episodes. Group a1 is expected, in line
        // with the first title, so the newest one for a code decides.
        QTest::newRow("a title picks one of two groups")
            << ahead() << QStringList() << QString() << never << QString() << QString() << QStringLiteral("layout_groups_ab.json")
            << false
            << QStringList{QStringLiteral("S05E01=Lantern.Bay.S05E01.The.Lighthouse.Keeper.720p"),
                           QStringLiteral("S05E01=Lantern.Bay.S05E01.Undertow.1080p")}
            << group << groupLine << check << true << true << QString() << seasonLists + QStringList{groups, groupA1, groupB1};
        // The anchor stays S04E15, unlike in the row where it becomes S05E05. A layout was already
        // set, so the anchor is already in the numbering of the releases, and translating it again
        // would move it wrongly.
        QTest::newRow("group replaces a layout from the releases")
            << ahead() << QStringList() << QStringLiteral("releases") << never << QStringLiteral("S04E15") << QString()
            << QStringLiteral("layout_groups_a.json") << false << noTitles << group << groupLine << check << true << true
            << QStringLiteral("S04E15") << seasonLists + QStringList{groups, groupA1};
        QTest::newRow("TVmaze replaces a layout from the releases")
            << ahead() << QStringList() << QStringLiteral("releases") << never << QStringLiteral("S05E02")
            << QStringLiteral("tt7700001") << QString() << false << noTitles << tvmaze << tvmazeLine << check << true << true
            << QStringLiteral("S05E02") << seasonLists + QStringList{groups, tvmazeLookup, tvmazeEpisodes};
        // The codes point to a start at 11, but the layout that starts at 12 is kept. A layout
        // derived from the releases fills an empty place and does not replace one, whereas a group
        // or TVmaze can.
        QTest::newRow("no new layout from the releases while one is set")
            << ahead() << QStringList() << QStringLiteral("releases from E12") << never << QString() << QString() << QString()
            << false << noTitles << QStringLiteral("4,1,4,0;4,12,5,11||-") << QString() << QString() << true << true
            << QString() << derivedAsks;
        // The line's kind goes by the source before the group id.
        QTest::newRow("group named TVmaze")
            << ahead() << QStringList() << QString() << never << QString() << QString()
            << QStringLiteral("layout_groups_named_tvmaze.json") << false << noTitles
            << QStringLiteral("4,1,4,0;4,11,5,10|TVmaze|a1") << tvmazeLine << check << true << true << QString()
            << seasonLists + QStringList{groups, groupA1};
    }

    void check() {
        QFETCH(QStringList, downloaded);
        QFETCH(QStringList, active);
        QFETCH(QString, layoutBefore);
        QFETCH(qint64, checkedAgo);
        QFETCH(QString, anchor);
        QFETCH(QString, imdb);
        QFETCH(QString, groupListing);
        QFETCH(bool, externalIDsKnown);
        QFETCH(QStringList, titles);
        QFETCH(QString, layoutAfter);
        QFETCH(QString, line);
        QFETCH(QString, kind);
        QFETCH(bool, checkedNow);
        QFETCH(bool, written);
        QFETCH(QString, anchorAfter);
        QFETCH(QStringList, requests);

        StoreFixture f;
        serveLantern(f, groupListing, externalIDsKnown);
        Show show = lantern();
        show.downloadedEpisodes = downloaded;
        if (!layoutBefore.isEmpty())
            show.seasonLayout = layoutNamed(layoutBefore);
        // The earlier time is taken from the fixture's clock, the same one the store's stamp is
        // compared with below, so the 86400 s limit can be hit exactly.
        const std::optional<QDateTime> checkedBefore =
            checkedAgo == never ? std::nullopt : std::optional(f.clock.now().addSecs(-checkedAgo));
        show.seasonLayoutCheckedAt = checkedBefore;
        if (!anchor.isEmpty())
            show.monitorAnchor = anchor;
        if (!imdb.isEmpty())
            show.imdbID = imdb;
        // The store gets its own series and the check is also handed one. The results below are
        // read back from the store.
        f.store->setShows({show});

        QMap<QString, ActiveDownload> downloads;
        for (const QString& entry : active) {
            ActiveDownload d;
            const bool film = entry.startsWith(QLatin1String("film:"));
            d.kind = film ? ActiveDownload::Kind::movie : ActiveDownload::Kind::episode;
            d.showID = film ? filmID : seriesID;
            d.episodeCode = film ? entry.mid(5) : entry;
            // The map's size before the insert makes the key unique: hash0, hash1 and so on.
            downloads.insert(QStringLiteral("hash%1").arg(downloads.size()), d);
        }
        f.store->setActiveDownloads(downloads);
        QList<DownloadRecord> history;
        for (const QString& entry : titles)
            history.append(record(seriesID, entry.section(u'=', 0, 0), entry.section(u'=', 1)));
        // Another series' title under the same code never counts.
        history.prepend(record(QUuid::createUuid(), QStringLiteral("S05E01"), QStringLiteral("Other.S05E01.Pilot.Light")));
        f.store->setHistory(history);

        const std::optional<SeasonLayout> result = QCoro::waitFor(f.store->checkSeasonLayout(show, 5150, airInfo()));

        // The returned value is the layout now in force and not just a new one: it equals the
        // stored layout also in rows where the check changes nothing or does not run.
        QCOMPARE(describe(result), layoutAfter);
        const Show* stored = f.show(seriesID);
        QVERIFY(stored);
        QCOMPARE(describe(stored->seasonLayout), layoutAfter);
        QCOMPARE(stored->monitorAnchor.value_or(QString()), anchorAfter);
        QCOMPARE(stored->seasonLayoutCheckedAt, checkedNow ? std::optional(f.clock.now()) : checkedBefore);
        // An IMDb id fetched for the check is not kept.
        QCOMPARE(stored->imdbID, show.imdbID);
        // Compares order as well as content, so a repeated, missing or reordered request fails the
        // row.
        QCOMPARE(f.requestedPaths(), requests);
        for (const FakeRequest& r : f.web.requests()) {
            if (r.path.startsWith(QLatin1String("/3/")))
                QCOMPARE(r.queryValue(QStringLiteral("api_key")), QStringLiteral("testkey"));
            if (r.path == tvmazeLookup)
                QCOMPARE(r.queryValue(QStringLiteral("imdb")), QStringLiteral("tt7700001"));
        }

        if (line.isEmpty()) {
            QVERIFY(f.store->activity().isEmpty());
        } else {
            // Exactly one line is allowed, so a check that logs a conflict and then goes on to
            // another source would fail here.
            QCOMPARE(f.store->activity().size(), 1);
            QCOMPARE(f.store->activity().first().message, line);
            QCOMPARE(toString(f.store->activity().first().kind), kind);
        }

        f.store->flushStateFiles();
        // setShows() by itself leaves no file behind, as the rows with written set to false prove.
        // A file after the flush therefore comes from the check.
        QCOMPARE(QFile::exists(f.state(QStringLiteral("shows.json"))), written);
        if (written) {
            QFile file(f.state(QStringLiteral("shows.json")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const auto onDisk = Show::fromJson(QJsonDocument::fromJson(file.readAll()).array().first());
            QVERIFY(onDisk);
            QCOMPARE(describe(onDisk->seasonLayout), layoutAfter);
            QCOMPARE(onDisk->seasonLayoutCheckedAt, stored->seasonLayoutCheckedAt);
        }
    }

    // Changes made to the series while the check waited survive; a series removed meanwhile gets
    // nothing written, though the line is logged and the layout returned.
    void writesOnTheSeriesAsItIsNow() {
        StoreFixture f;
        serveLantern(f, QString(), false);
        // Replaces the route set by serveLantern for this path, so it has to come after that call.
        f.web.on("GET", seasons4, heldFixture(QStringLiteral("metadata/layout_season_4.json")));
        Show show = lantern();
        show.downloadedEpisodes = ahead();
        f.store->setShows({show});

        auto task = f.store->checkSeasonLayout(show, 5150, airInfo());
        // Runs the event loop until the request for season 4 is waiting. Changing the series
        // before that point would not prove that the check rereads it after a wait.
        QTRY_COMPARE(f.web.heldCount(), 1);
        QList<Show> changed = f.store->shows();
        changed[0].name = QStringLiteral("Lantern Bay (renamed)");
        changed[0].downloadedEpisodes.prepend(QStringLiteral("S05E03"));
        f.store->setShows(changed);
        f.web.release(seasons4);
        // The task can be moved but not copied. It can finish only because the held answer was
        // released above.
        const auto result = QCoro::waitFor(std::move(task));
        QCOMPARE(describe(result), QStringLiteral("4,1,4,0;4,11,5,10||-"));
        const Show* stored = f.show(seriesID);
        QCOMPARE(stored->name, QStringLiteral("Lantern Bay (renamed)"));
        QCOMPARE(stored->downloadedEpisodes.first(), QStringLiteral("S05E03"));
        QCOMPARE(describe(stored->seasonLayout), QStringLiteral("4,1,4,0;4,11,5,10||-"));
        // The line names the series as the caller passed it.
        QCOMPARE(f.store->activity().first().message, releasesLine);

        // A second fixture starts with an empty activity log and no state file, so nothing from
        // the first half can satisfy the checks below.
        StoreFixture g;
        serveLantern(g, QString(), false);
        g.web.on("GET", seasons4, heldFixture(QStringLiteral("metadata/layout_season_4.json")));
        g.store->setShows({show});
        auto gone = g.store->checkSeasonLayout(show, 5150, airInfo());
        QTRY_COMPARE(g.web.heldCount(), 1);
        g.store->setShows({});
        g.web.release(seasons4);
        QCOMPARE(describe(QCoro::waitFor(std::move(gone))), QStringLiteral("4,1,4,0;4,11,5,10||-"));
        QVERIFY(g.store->shows().isEmpty());
        QCOMPARE(g.store->activity().first().message, releasesLine);
        g.store->flushStateFiles();
        QVERIFY(!QFile::exists(g.state(QStringLiteral("shows.json"))));
    }

    // An air-information refresh that runs the check reads its current season from what the
    // check fetched: each TMDB season is asked once. A season the check could not get is asked
    // again by the refresh, not taken as empty.
    void oneRefreshAsksEachSeasonOnce_data() {
        QTest::addColumn<bool>("firstAskFails");
        QTest::addColumn<int>("season4Asks");
        QTest::newRow("all answered") << false << 1;
        QTest::newRow("season 4 fails in the check") << true << 2;
    }
    void oneRefreshAsksEachSeasonOnce() {
        QFETCH(bool, firstAskFails);
        QFETCH(int, season4Asks);
        StoreFixture f;
        serveLantern(f, QString(), false);
        // serveLantern has no route for the series itself. The refresh needs it, because here
        // nobody hands the check its episode counts.
        f.route(QStringLiteral("/3/tv/5150"), QStringLiteral("metadata/calendar_tv_5150.json"));
        // Shared so that copies of the handler count together. The increment comes first in the
        // condition, so it happens for each request, whether or not the first one is meant to
        // fail.
        auto asked = std::make_shared<int>(0);
        f.web.on("GET", seasons4, [asked, firstAskFails](const FakeRequest&) {
            if ((*asked)++ == 0 && firstAskFails)
                return FakeResponse::withStatus(500);
            return FakeResponse::fixture(QStringLiteral("metadata/layout_season_4.json"));
        });
        Show show = lantern();
        show.downloadedEpisodes = ahead();
        show.monitorAnchor = QStringLiteral("S05E02");
        f.store->setShows({show});

        QCoro::waitFor(f.store->refreshAirInfo(true));

        const Show* stored = f.show(seriesID);
        QVERIFY(stored->airInfoRefreshedAt);
        // Expected in both rows: with season 4 failing in the check, the codes and counts are
        // still enough to derive the layout.
        QCOMPARE(describe(stored->seasonLayout), QStringLiteral("4,1,4,0;4,11,5,10||-"));
        QCOMPARE(f.web.requestsTo(seasons3).size(), 1);
        QCOMPARE(f.web.requestsTo(seasons4).size(), season4Asks);
        // Season 5 to the releases is TMDB's season 4 from episode 11: S05E03 is TMDB's S04E13.
        QCOMPARE(stored->nextAirDate, std::optional(QDateTime(QDate(2025, 4, 1), QTime(0, 0), Qt::UTC)));
    }

    // A series without an IMDb id whose check asked TMDB for it: the refresh running the check
    // takes that answer, also when TMDB had none, rather than asking again.
    void oneRefreshAsksExternalIDsOnce_data() {
        QTest::addColumn<bool>("externalIDsKnown");
        QTest::addColumn<QString>("imdbAfter");
        QTest::newRow("answered") << true << "tt7700001";
        QTest::newRow("not found") << false << "";
    }
    void oneRefreshAsksExternalIDsOnce() {
        QFETCH(bool, externalIDsKnown);
        QFETCH(QString, imdbAfter);
        StoreFixture f;
        serveLantern(f, QString(), externalIDsKnown);
        f.route(QStringLiteral("/3/tv/5150"), QStringLiteral("metadata/calendar_tv_5150.json"));
        Show show = lantern();
        show.downloadedEpisodes = ahead();
        f.store->setShows({show});

        QCoro::waitFor(f.store->refreshAirInfo(true));

        const Show* stored = f.show(seriesID);
        QVERIFY(stored->airInfoRefreshedAt);
        // Proves that the check ran. Without that, a single external ids request could be the
        // refresh's own and the count would show nothing.
        QVERIFY(stored->seasonLayoutCheckedAt);
        QCOMPARE(f.web.requestsTo(externalIDs).size(), 1);
        // The refresh keeps the IMDb id it took over from the check, whereas a check called on its
        // own leaves the series without it.
        QCOMPARE(stored->imdbID.value_or(QString()), imdbAfter);
    }

    // The store may go away while a check waits for TMDB.
    void storeDestroyedWhileWaiting() {
        StoreFixture f;
        serveLantern(f, QString(), false);
        // Season 3 is the first thing a check asks for, so the store goes away before any answer
        // has arrived.
        f.web.on("GET", seasons3, heldFixture(QStringLiteral("metadata/layout_season_3.json")));
        Show show = lantern();
        show.downloadedEpisodes = ahead();
        f.store->setShows({show});
        auto task = f.store->checkSeasonLayout(show, 5150, airInfo());
        QTRY_COMPARE(f.web.heldCount(), 1);
        // The task outlives the store and resumes after this, so it must notice the loss before it
        // uses the store again. It then ends with no layout.
        f.store.reset();
        f.web.release(seasons3);
        QCOMPARE(describe(QCoro::waitFor(std::move(task))), QStringLiteral("none"));
    }

    void fits_data() {
        QTest::addColumn<QString>("splits"); // "t,f,s,o;..."
        QTest::addColumn<QStringList>("unlisted");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("fits");
        const QStringList s5 = {QStringLiteral("S05E01"), QStringLiteral("S05E02")};
        // There is nothing to contradict, so even a layout for a season without a count fits.
        QTest::newRow("nothing unlisted") << QStringLiteral("9,1,9,0") << QStringList() << QStringList() << true;
        QTest::newRow("inside the counts") << QStringLiteral("4,1,4,0;4,11,5,10") << s5 << QStringList() << true;
        // S05E01 becomes S04E20 (1 + 19), the last one listed, but S05E02 becomes S04E21, past the
        // count of 20. One episode out of range is enough to reject the layout.
        QTest::newRow("past the count") << QStringLiteral("4,1,4,0;4,20,5,19") << s5 << QStringList() << false;
        QTest::newRow("season without a count") << QStringLiteral("6,1,5,0") << s5 << QStringList() << false;
        QTest::newRow("no TMDB counterpart") << QStringLiteral("5,1,6,0") << s5 << QStringList() << false;
        QTest::newRow("title agrees") << QStringLiteral("4,1,4,0;4,11,5,10") << s5
                                      << QStringList{QStringLiteral("S05E02=LB.S05E02.Salt.and.Iron")} << true;
        // S05E02 maps to S04E12, "Salt and Iron", while the title names S04E13. This is the one
        // kind of title that rejects a layout; a title that is unclear or lacks the code is
        // ignored, as the rows below show.
        QTest::newRow("title names another episode")
            << QStringLiteral("4,1,4,0;4,11,5,10") << s5 << QStringList{QStringLiteral("S05E02=LB.S05E02.Undertow")} << false;
        QTest::newRow("title without the code") << QStringLiteral("4,1,4,0;4,11,5,10") << s5
                                                << QStringList{QStringLiteral("S05E02=LB.5x02.Undertow")} << true;
        QTest::newRow("title before the code only")
            << QStringLiteral("4,1,4,0;4,11,5,10") << s5 << QStringList{QStringLiteral("S05E02=Undertow.LB.S05E02.720p")} << true;
        QTest::newRow("title naming two episodes")
            << QStringLiteral("4,1,4,0;4,11,5,10") << s5 << QStringList{QStringLiteral("S05E02=LB.S05E02.Undertow.Spindrift")}
            << true;
    }
    void fits() {
        QFETCH(QString, splits);
        QFETCH(QStringList, unlisted);
        QFETCH(QStringList, titles);
        QFETCH(bool, fits);
        QList<SeasonLayout::Split> list;
        for (const QString& item : splits.split(u';')) {
            const QStringList n = item.split(u',');
            list.append({n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()});
        }
        QList<EpisodeNumber> pairs;
        // The result is dereferenced unchecked, so the rows must hold valid episode codes.
        for (const QString& code : unlisted)
            pairs.append(*parseEpisodeCode(code));
        QHash<QString, QString> releaseTitles;
        for (const QString& entry : titles)
            releaseTitles.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        WatchlistStore::EpisodesBySeason episodes;
        QList<TMDBClient::Episode> season4;
        const QStringList names = {QStringLiteral("The Lighthouse Keeper"), QStringLiteral("Salt and Iron"),
                                   QStringLiteral("Undertow"), QStringLiteral("Wreckers' Moon"), QStringLiteral("Spindrift")};
        for (int i = 0; i < names.size(); ++i)
            season4.append({4, 11 + i, names[i], std::nullopt});
        episodes.insert(4, season4);
        QCOMPARE(WatchlistStore::layoutFitsReleases(list, pairs, {{4, 20}}, releaseTitles, episodes), fits);
    }
};

GF_TEST(SeasonLayoutCheckTest)

} // namespace tst_season_layout_check

#include "tst_season_layout_check.moc"
