/*
 * Checks how a search hit is scored and how its name is held against a wanted resolution. A score
 * pairs a tier with a value: title and size set the tier, seeders and a bonus word set the value,
 * and comparison looks at the tier first. The resolution tests cover a strict yes-or-no match and
 * a rank that grades other resolutions. Matching and ranking disagree on some 4K names, and the
 * last test holds that difference in place.
 */
#include "support/fake_index_helpers.h"
#include "search/release_score.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_release_score {

using namespace ReleaseScoring;

class ReleaseScoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Tier 0 is for camera copies and screeners, tier 1 for files too small for their resolution,
    // tier 2 for the rest. The value is the seeder count, raised for a proper or repack.
    void scores_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("seeders");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("tier");
        QTest::addColumn<double>("value");

        // Neither 4 GB nor 5000 seeders lift a camera copy out of tier 0, and its value is not cut
        // either.
        QTest::newRow("camera copy of any size")
            << "Film.2024.HDCAM.x264" << 5000LL << 4'000'000'000LL << 0LL << 5000.0;
        QTest::newRow("ts as a word") << "Show.Name.TS.x264" << 7LL << 0LL << 0LL << 7.0;
        QTest::newRow("screener") << "Film.2024.DVDScr.XviD" << 3LL << 900'000'000LL << 0LL << 3.0;
        QTest::newRow("ts inside hdtv is no word") << "Show.S01E01.HDTV.x264" << 4LL << 0LL << 2LL << 4.0;
        // "Its" ends in "ts", but the mark counts as a whole word alone.
        QTest::newRow("ts inside its is no word") << "Its.Always.Sunny.S01E01" << 4LL << 0LL << 2LL << 4.0;
        QTest::newRow("1080p below the floor")
            << "Show.S01E01.1080p.WEB" << 9LL << 120'000'000LL << 1LL << 9.0;
        // The floor is inclusive: 150'000'000 bytes pass, and one byte less, in the next row,
        // drops to tier 1.
        QTest::newRow("1080p at the floor") << "Show.S01E01.1080p.WEB" << 9LL << 150'000'000LL << 2LL << 9.0;
        QTest::newRow("1080i uses the 1080p floor")
            << "Show.S01E01.1080i.HDTV" << 9LL << 149'999'999LL << 1LL << 9.0;
        // A size of 0 means unknown and skips the floor; a negative size is treated alike.
        QTest::newRow("size unknown") << "Show.S01E01.1080p.WEB" << 9LL << 0LL << 2LL << 9.0;
        QTest::newRow("negative size") << "Show.S01E01.1080p.WEB" << 9LL << -5LL << 2LL << 9.0;
        QTest::newRow("720p floor") << "Show.S01E01.720p" << 1LL << 79'999'999LL << 1LL << 1.0;
        QTest::newRow("4K floor") << "Film.2160p.x265" << 1LL << 499'999'999LL << 1LL << 1.0;
        // Counted in binary megabytes, 500 would be 524'288'000 bytes and this row would fall to
        // tier 1.
        QTest::newRow("4K floor is decimal") << "Film.2160p.x265" << 1LL << 500'000'000LL << 2LL << 1.0;
        QTest::newRow("480p has no floor") << "Show.S01E01.480p" << 2LL << 10LL << 2LL << 2.0;
        QTest::newRow("no label has no floor") << "Show.S01E01.HDTV" << 2LL << 10LL << 2LL << 2.0;
        // 20 seeders become 23, a gain of 15 percent. It scales the count, so 0 seeders stay at 0
        // below.
        QTest::newRow("proper boosts") << "Show.S01E01.PROPER.720p" << 20LL << 0LL << 2LL << 23.0;
        // Two bonus words count once; applied twice, the gain would give 26.45.
        QTest::newRow("repack boosts once") << "Show.S01E01.REPACK.PROPER.720p" << 20LL << 0LL << 2LL << 23.0;
        QTest::newRow("boost of nothing") << "Show.S01E01.PROPER.720p" << 0LL << 0LL << 2LL << 0.0;
        QTest::newRow("boost inside a word is none")
            << "Show.S01E01.IMPROPER.720p" << 20LL << 0LL << 2LL << 20.0;
    }
    void scores() {
        QFETCH(QString, title);
        QFETCH(qint64, seeders);
        QFETCH(qint64, size);
        QFETCH(qint64, tier);
        QFETCH(double, value);
        const ReleaseScore s = score(hit(title).seeders(seeders).size(size));
        QCOMPARE(s.tier, tier);
        // QCOMPARE allows doubles a small relative error, so the scaled value need not be exact to
        // the last bit.
        QCOMPARE(s.value, value);
    }

    // The tier decides before the value is looked at: {1, 10000} ranks below {2, 1}. The value
    // matters between equal tiers.
    void ordersByTierThenValue() {
        const ReleaseScore smallButPopular{1, 10000};
        const ReleaseScore plausible{2, 1};
        QVERIFY(smallButPopular < plausible);
        QVERIFY(plausible > smallButPopular);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // argument.
        QVERIFY((ReleaseScore{2, 5} > ReleaseScore{2, 4}));
        QVERIFY((ReleaseScore{2, 5} >= ReleaseScore{2, 5}));
        QVERIFY(!(ReleaseScore{2, 5} > ReleaseScore{2, 5}));
        QVERIFY((ReleaseScore{2, 5} == ReleaseScore{2, 5}));
        QVERIFY((ReleaseScore{2, 5} != ReleaseScore{1, 5}));
    }

    // The match is narrower than the quality label: for 4K it takes 2160p or the separate word 4K,
    // but not UHD, though qualityLabel labels UHD as 4K.
    void matchesResolution_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Quality>("wanted");
        QTest::addColumn<bool>("matches");

        QTest::newRow("480p") << "Show.S01E01.480p" << Quality::p480 << true;
        QTest::newRow("720p") << "Show.S01E01.720P" << Quality::p720 << true;
        QTest::newRow("1080i counts as 1080p") << "Film.1080i.HDTV" << Quality::p1080 << true;
        // The number needs its "p" or "i"; a bare 1080 is not taken as a resolution.
        QTest::newRow("bare 1080 is not enough") << "Film.1080.HDTV" << Quality::p1080 << false;
        QTest::newRow("2160p for 4K") << "Film.2160p.x265" << Quality::k4 << true;
        QTest::newRow("4k for 4K") << "Film.4K.HDR" << Quality::k4 << true;
        QTest::newRow("uhd is not enough") << "Film.UHD" << Quality::k4 << false;
        QTest::newRow("4k glued to a tag") << "Show.S01E01.NF4K.x265" << Quality::k4 << false;
        QTest::newRow("4k inside a word") << "Film.4KRemaster.1080p" << Quality::k4 << false;
        QTest::newRow("4k between underscores") << "Film_4k_HDR" << Quality::k4 << true;
        QTest::newRow("4k at the start") << "4K.Film" << Quality::k4 << true;
        QTest::newRow("4k beside a letter outside the BMP") << QStringLiteral("Film.\U0001D400" "4K") << Quality::k4 << false;
        QTest::newRow("other resolution") << "Show.S01E01.720p" << Quality::p1080 << false;
        QTest::newRow("no resolution") << "Show.S01E01.HDTV" << Quality::p480 << false;
    }
    void matchesResolution() {
        QFETCH(QString, name);
        QFETCH(Quality, wanted);
        QFETCH(bool, matches);
        QCOMPARE(matchesQuality(name, wanted), matches);
    }

    // Resolutions below the wanted one get their distance in steps; the wanted one gets 10, and
    // higher ones add their steps to that. 2160p is fixed at 50 unless 4K is wanted, and a name
    // without a resolution gets 100.
    void ranksResolutions_data() {
        QTest::addColumn<Quality>("wanted");
        QTest::addColumn<QList<int>>("ranks"); // for 480p, 720p, 1080p, 2160p, none

        QTest::newRow("480p") << Quality::p480 << QList<int>{10, 11, 12, 50, 100};
        QTest::newRow("720p") << Quality::p720 << QList<int>{1, 10, 11, 50, 100};
        // For 1080p, 480p lies two steps below and gets 2, 720p gets 1, and 1080p itself gets 10.
        QTest::newRow("1080p") << Quality::p1080 << QList<int>{2, 1, 10, 50, 100};
        QTest::newRow("4K") << Quality::k4 << QList<int>{3, 2, 1, 10, 100};
    }
    void ranksResolutions() {
        QFETCH(Quality, wanted);
        QFETCH(QList<int>, ranks);
        // The order must follow the ranks column, and each row needs five ranks, since the loop
        // indexes them by the position of the name.
        const QStringList names{"Film.480p", "Film.720p", "Film.1080p", "Film.2160p", "Film.DVDRip"};
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(qualityRank(names[i], wanted), ranks[i]);
    }
    void uhdRanksAsWantedForFourK() {
        // Labelled 4K but no match for a 4K wish: ranks behind every lower resolution.
        QCOMPARE(qualityRank("Film.2024.UHD.BluRay", Quality::k4), 10);
        // The rank follows the label, so UHD gets the same 50 as 2160p when 1080p is wanted,
        // although matchesQuality does not accept UHD as 4K.
        QCOMPARE(qualityRank("Film.2024.UHD.BluRay", Quality::p1080), 50);
    }
};

GF_TEST(ReleaseScoreTest)

} // namespace tst_release_score

#include "tst_release_score.moc"
