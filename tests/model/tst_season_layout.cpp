/*
 * Tests the mapping between TMDB episode numbers and the numbering used by releases, described by
 * a list of splits. A split says that from a given episode of a TMDB season on, episodes belong to
 * a release season, and the release number is the TMDB number minus the offset. Rows write layouts
 * as compact text that layoutOf turns into splits, and the same layout L serves most slots. The
 * mapping is checked in both directions, followed by the season lists, the two text forms, and
 * JSON decoding, encoding and equality.
 */
#include "model/season_layout.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace tst_season_layout {

namespace {

// "1,1,1,0; 1,13,2,12": splits as tmdbSeason,fromEpisode,season,offset.
SeasonLayout layoutOf(const QString& text, const QString& source = {}) {
    SeasonLayout layout;
    layout.source = source;
    // Skipping empty parts makes an empty text yield a layout without splits, not one malformed
    // item.
    for (const QString& item : text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList n = item.split(u',');
        Q_ASSERT(n.size() == 4);
        // The order must match the member order of a split, since this is aggregate-style
        // initialization of four ints. A swapped pair would still compile.
        layout.splits.append(
            {n[0].trimmed().toInt(), n[1].trimmed().toInt(), n[2].trimmed().toInt(), n[3].trimmed().toInt()});
    }
    return layout;
}

// Episodes 1 to 12 of TMDB season 1 keep their numbers, and episode 13 becomes season 2 episode 1,
// because 13 - 12 = 1.
const QString L = QStringLiteral("1,1,1,0; 1,13,2,12");

QString listText(const QList<int>& values) {
    QStringList items;
    for (int v : values)
        items.append(QString::number(v));
    return items.join(u',');
}

// The array wrapper allows a bare value at the top level, which the row passing a plain string
// instead of an object depends on.
QJsonValue parsed(const char* json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + json + "]", &error);
    Q_ASSERT(error.error == QJsonParseError::NoError);
    return doc.array().at(0);
}

} // namespace

class SeasonLayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toRelease_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");
        QTest::addColumn<int>("releaseSeason");
        QTest::addColumn<int>("releaseEpisode");
        QTest::newRow("identity piece") << L << 1 << 5 << 1 << 5;
        QTest::newRow("first of the new season") << L << 1 << 13 << 2 << 1;
        // A split has no end of its own, so it reaches on through the season: 24 - 12 = 12.
        QTest::newRow("last of the new season") << L << 1 << 24 << 2 << 12;
        QTest::newRow("unsplit season") << L << 2 << 3 << 2 << 3;
        // No split starts at or before episode 5, so the number passes through unchanged.
        QTest::newRow("before the only split") << "1,13,2,12" << 1 << 5 << 1 << 5;
        // Both splits start at episode 5. The first one applies and gives 6 - 4 = 2 in season 2.
        QTest::newRow("tie: first in list wins") << "1,5,2,4; 1,5,3,4" << 1 << 6 << 2 << 2;
        // The split with the largest start not above the episode is used, wherever it stands in
        // the list: 17 beats 9, and 20 - 16 = 4.
        QTest::newRow("largest start wins over list order") << "1,17,3,16; 1,9,2,8" << 1 << 20 << 3 << 4;
        QTest::newRow("empty layout") << "" << 4 << 7 << 4 << 7;
        // A stored layout may hold any int: the result saturates instead of overflowing.
        QTest::newRow("offset at the int limit") << "1,1,2,-2147483648" << 1 << 5 << 2 << 2147483647;
    }
    void toRelease() {
        QFETCH(QString, layout);
        QFETCH(int, season);
        QFETCH(int, episode);
        QFETCH(int, releaseSeason);
        QFETCH(int, releaseEpisode);
        const EpisodeNumber got = layoutOf(layout).toRelease(season, episode);
        QCOMPARE(got.season, releaseSeason);
        QCOMPARE(got.episode, releaseEpisode);
    }

    // The reverse direction adds the offset and then checks that the sum falls within that split's
    // own stretch of the TMDB season. If no split fits, the number passes through unchanged only
    // when the season is not itself a split TMDB season.
    void toTMDB_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("releaseSeason");
        QTest::addColumn<int>("releaseEpisode");
        QTest::addColumn<int>("season"); // -1: none
        QTest::addColumn<int>("episode");
        QTest::newRow("new season start") << L << 2 << 1 << 1 << 13;
        QTest::newRow("inside new season") << L << 2 << 3 << 1 << 15;
        QTest::newRow("identity piece") << L << 1 << 5 << 1 << 5;
        // The identity split would give episode 15, but episodes from 13 on belong to season 2, so
        // no TMDB episode answers to this number.
        QTest::newRow("covered by a later split") << L << 1 << 15 << -1 << 0;
        QTest::newRow("unsplit season") << L << 3 << 4 << 3 << 4;
        // Not a mirror of toRelease, which leaves season 1 episode 5 as it is for this same
        // layout. Season 1 is split here and no split leads back to it, so the answer is none.
        QTest::newRow("split season without identity piece") << "1,13,2,12" << 1 << 5 << -1 << 0;
        // 0 + 12 = 12 lies below the start at 13, so the split does not fit. TMDB season 2 has no
        // splits, so the input is returned as it came.
        QTest::newRow("below the split's start, season not split") << "1,13,2,12" << 2 << 0 << 2 << 0;
        QTest::newRow("three pieces, middle") << "1,1,1,0; 1,9,2,8; 1,17,3,16" << 2 << 8 << 1 << 16;
        // 9 + 8 = 17 already belongs to the third piece. The middle split is rejected, and season
        // 2 falls back to its own number.
        QTest::newRow("three pieces, past the middle") << "1,1,1,0; 1,9,2,8; 1,17,3,16" << 2 << 9 << 2 << 9;
        // Both splits fit: 14 + 12 = 26 in season 1, and 14 - 12 = 2 in season 2. List order
        // decides.
        QTest::newRow("first fitting split in list order") << "1,13,2,12; 2,1,2,-12" << 2 << 14 << 1 << 26;
        // The sum 5 + 2147483647 does not fit an int. Unlike toRelease, which holds at the limit,
        // this direction reports no episode.
        QTest::newRow("no TMDB episode past the int limit") << "2,1,2,2147483647" << 2 << 5 << -1 << 0;
    }
    void toTMDB() {
        QFETCH(QString, layout);
        QFETCH(int, releaseSeason);
        QFETCH(int, releaseEpisode);
        QFETCH(int, season);
        QFETCH(int, episode);
        const auto got = layoutOf(layout).toTMDB(releaseSeason, releaseEpisode);
        if (season < 0) {
            // The conditionals keep the message from reading an empty optional, since its
            // arguments may be evaluated even when the check passes.
            QVERIFY2(!got,
                     qPrintable(
                         QStringLiteral("got %1,%2").arg(got ? got->season : 0).arg(got ? got->episode : 0)));
            return;
        }
        QVERIFY(got);
        QCOMPARE(got->season, season);
        QCOMPARE(got->episode, episode);
    }

    // The two lists look in opposite directions. releaseSeasonSet takes a release season and gives
    // the TMDB seasons that feed it; releaseSeasons takes a TMDB season and gives the release
    // seasons it is spread over. For L and 2 that is 1 for the first and 2 for the second.
    void seasonLists_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("season");
        QTest::addColumn<QString>("releaseSeasonSet");
        QTest::addColumn<QString>("releaseSeasons");
        QTest::newRow("L, 1") << L << 1 << "1"
                              << "1,2";
        QTest::newRow("L, 2") << L << 2 << "1"
                              << "2";
        QTest::newRow("L, 5") << L << 5 << "5"
                              << "5";
        // The rules name TMDB season 2 before season 1, yet the set comes out as 1,2.
        QTest::newRow("two TMDB seasons into one") << "2,1,2,-12; 1,13,2,12" << 2 << "1,2"
                                                   << "2";
        // No rule leads to release season 1, so the set falls back to the season itself. The other
        // list has one entry per rule, which is why 3 appears twice.
        QTest::newRow("repeats kept in rule order") << "1,1,3,0; 1,5,2,4; 1,9,3,8" << 1 << "1"
                                                    << "3,2,3";
    }
    void seasonLists() {
        QFETCH(QString, layout);
        QFETCH(int, season);
        QFETCH(QString, releaseSeasonSet);
        QFETCH(QString, releaseSeasons);
        const SeasonLayout l = layoutOf(layout);
        QCOMPARE(listText(l.releaseSeasonSet(season)), releaseSeasonSet);
        QCOMPARE(listText(l.releaseSeasons(season)), releaseSeasons);
    }

    void compactDescription_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("text");
        // Each split prints as TMDB season, dot, first episode, > and release season. The offset
        // is left out, so layouts that differ only in offsets share one text.
        QTest::newRow("L") << L << "1.1>1,1.13>2";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("negative offset not shown") << "2,1,2,-12"
                                                   << "2.1>2";
    }
    void compactDescription() {
        QFETCH(QString, layout);
        QFETCH(QString, text);
        QCOMPARE(layoutOf(layout).compactDescription(), text);
    }

    void summaryText_data() {
        QTest::addColumn<QString>("layout");
        // The counts are keyed by TMDB season and supply the last episode of a range that no later
        // split closes.
        QTest::addColumn<QString>("counts"); // "season:count" pairs
        QTest::addColumn<QString>("text");
        // No split follows the one at 13, so the count of 24 provides the end of the range.
        QTest::newRow("L, counted") << L << "1:24" << QStringLiteral("Season 2 = TMDB episodes 13\u201324");
        QTest::newRow("L, no counts") << L << ""
                                      << "Season 2 = TMDB episodes 13 on";
        // A count for season 2 says nothing about where TMDB season 1 ends, so the range stays
        // open.
        QTest::newRow("L, other season counted") << L << "2:10"
                                                 << "Season 2 = TMDB episodes 13 on";
        // The middle range ends one before the next split starts, 17 - 1 = 16; only the last one
        // needs the count.
        QTest::newRow("three pieces") << "1,1,1,0; 1,9,2,8; 1,17,3,16"
                                      << "1:24"
                                      << QStringLiteral("Season 2 = TMDB episodes 9\u201316, "
                                                        "Season 3 = TMDB episodes 17\u201324");
        // The split at 17 returns to season 1 with offset 0. It gets no text of its own, but it
        // still ends the range before it at 16.
        QTest::newRow("identity split closes a range")
            << "1,9,2,8; 1,17,1,0"
            << "" << QStringLiteral("Season 2 = TMDB episodes 9\u201316");
        QTest::newRow("identity only") << "1,1,1,0; 2,1,2,0"
                                       << "1:10,2:10"
                                       << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void summaryText() {
        QFETCH(QString, layout);
        QFETCH(QString, counts);
        QFETCH(QString, text);
        QMap<int, int> map;
        // An empty counts column leaves the map empty, which is how the rows without counts are
        // expressed.
        for (const QString& pair : counts.split(u',', Qt::SkipEmptyParts))
            map.insert(pair.section(u':', 0, 0).toInt(), pair.section(u':', 1, 1).toInt());
        QCOMPARE(layoutOf(layout).summaryText(map), text);
    }

    void decoding_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("decodes");
        auto row = [](const char* name, const char* json, bool decodes) {
            QTest::newRow(name) << QString::fromUtf8(json) << decodes;
        };
        row("full",
            R"({"splits":[{"tmdbSeason":1,"fromEpisode":13,"season":2,"offset":12}],"source":"TVmaze"})",
            true);
        row("no splits, empty source", R"({"splits":[],"source":""})", true);
        // JSON has a single number type, so 1.0 and -12.0 are whole numbers and must decode.
        row("whole numbers written with .0",
            R"({"splits":[{"tmdbSeason":1.0,"fromEpisode":13,"season":2,"offset":-12.0}],"source":""})",
            true);
        // Null is accepted for groupID, which is optional, whereas the row further down shows that
        // a null source is refused.
        row("null groupID", R"({"splits":[],"source":"","groupID":null})", true);
        row("unknown keys ignored",
            R"({"splits":[{"tmdbSeason":1,"fromEpisode":1,"season":1,"offset":0,"x":1}],)"
            R"("source":"","extra":[1,2]})",
            true);
        row("no source", R"({"splits":[]})", false);
        row("null source", R"({"splits":[],"source":null})", false);
        row("no splits", R"({"source":"TVmaze"})", false);
        row("splits a number", R"({"splits":3,"source":""})", false);
        row("split without offset",
            R"({"splits":[{"tmdbSeason":1,"fromEpisode":13,"season":2}],"source":""})", false);
        row("fractional split number",
            R"({"splits":[{"tmdbSeason":1,"fromEpisode":13.5,"season":2,"offset":12}],"source":""})", false);
        row("split number as text",
            R"({"splits":[{"tmdbSeason":"1","fromEpisode":13,"season":2,"offset":12}],"source":""})", false);
        // 1e12 is whole but does not fit an int; refusing it prevents a silently altered season
        // number.
        row("split number out of range",
            R"({"splits":[{"tmdbSeason":1e12,"fromEpisode":13,"season":2,"offset":12}],"source":""})", false);
        row("split not an object", R"({"splits":[[1,13,2,12]],"source":""})", false);
        row("source a number", R"({"splits":[],"source":5})", false);
        row("groupID a number", R"({"splits":[],"source":"","groupID":5})", false);
        row("not an object", R"("1.1>1")", false);
    }
    void decoding() {
        QFETCH(QString, json);
        QFETCH(bool, decodes);
        QString error;
        const auto layout = SeasonLayout::fromJson(parsed(json.toUtf8().constData()), &error);
        QVERIFY2(bool(layout) == decodes, qPrintable(error));
        // The error text must be filled exactly when decoding fails, so that callers can show it.
        QCOMPARE(error.isEmpty(), decodes);
    }

    void decodedFields() {
        const auto layout = SeasonLayout::fromJson(parsed(
            R"({"splits":[{"tmdbSeason":1,"fromEpisode":1,"season":1,"offset":0},)"
            R"({"tmdbSeason":1,"fromEpisode":13,"season":2,"offset":12}],"source":"Production order"})"));
        QVERIFY(layout);
        // Equality depends on the order of splits, so this also proves that decoding keeps the
        // order of the array.
        QCOMPARE(*layout, layoutOf(L, QStringLiteral("Production order")));
        QVERIFY(!layout->groupID);
    }

    void encoding() {
        SeasonLayout tvmaze = layoutOf(L, QStringLiteral("TVmaze"));
        const QJsonObject plain = tvmaze.toJson();
        QCOMPARE(plain.keys(), QStringList({"source", "splits"}));
        // QJsonObject sorts its keys, which makes the compact bytes predictable. The array keeps
        // the order of the splits, and zero offsets are written out.
        QCOMPARE(QJsonDocument(plain.value(u"splits").toArray()).toJson(QJsonDocument::Compact),
                 QByteArray(R"([{"fromEpisode":1,"offset":0,"season":1,"tmdbSeason":1},)"
                            R"({"fromEpisode":13,"offset":12,"season":2,"tmdbSeason":1}])"));
        QCOMPARE(SeasonLayout::fromJson(plain), tvmaze);

        SeasonLayout group = layoutOf("1,1,1,0; 1,9,2,8; 1,17,3,-16", QString());
        group.groupID = QStringLiteral("5b11e5c7c3a36845ea00a8c4");
        // The groupID key appears once a value is set; the layout above, without one, has just
        // source and splits.
        QCOMPARE(group.toJson().value(u"groupID").toString(), *group.groupID);
        QCOMPARE(SeasonLayout::fromJson(group.toJson()), group);
    }

    void equality() {
        const SeasonLayout a = layoutOf(L);
        QCOMPARE(a, layoutOf(L));
        // Order is part of a layout's identity because list order settles ties in toRelease, so
        // the same splits rearranged are not equal.
        QVERIFY(a != layoutOf("1,13,2,12; 1,1,1,0"));
        QVERIFY(a != layoutOf("1,1,1,0; 1,13,2,11"));
        QVERIFY(a != layoutOf(L, QStringLiteral("TVmaze")));
        SeasonLayout withEmptyGroup = a;
        // A groupID that is present but empty is different from one that is absent.
        withEmptyGroup.groupID = QString();
        QVERIFY(a != withEmptyGroup);
    }
};

GF_TEST(SeasonLayoutTest)

} // namespace tst_season_layout

#include "tst_season_layout.moc"
