/*
 * Runs the watch list store's sharing rules against scripted daemon answers: how the switch and
 * the limit become a rule, how that rule turns a ratio into text, and how a stop passes through
 * history, file, activity and daemon. A test builds its own fixture, and most load a history
 * before calling the store. Flags and activity are checked straight after the call. The removal
 * itself comes later, so tests settle or wait before they look at what the daemon was asked to
 * remove.
 */
#include "seeding_test_helpers.h"
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"
#include "watch/watchlist_store.h"

#include <QCoroTask>
#include <QTest>
#include <cstdio>

namespace tst_seeding {

namespace {

const QUuid series = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid film = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));

// Takes the expected digits from the C library, so the ratio text is held against a reference
// outside the store.
QString printed(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return QString::fromLatin1(buffer);
}

} // namespace

class SeedingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The limit only counts while the switch is on. Below 1 it means stop at once, from 1 up it is
    // a real ratio, and only that last kind carries a ratio other than 0.
    void seedRatioLimit_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("limit");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("ratio");
        using Kind = SeedingLimit::Kind;
        QTest::newRow("switch off, ratio 0") << false << 0.0 << int(Kind::unlimited) << 0.0;
        QTest::newRow("switch off, ratio 3") << false << 3.0 << int(Kind::unlimited) << 0.0;
        QTest::newRow("switch on, ratio 0") << true << 0.0 << int(Kind::stopAtOnce) << 0.0;
        // Sits just under the border: 0.99 gives stopAtOnce with ratio 0, while 1.0 in the next
        // row is kept as a limit.
        QTest::newRow("switch on, ratio 0.99") << true << 0.99 << int(Kind::stopAtOnce) << 0.0;
        QTest::newRow("switch on, ratio 1") << true << 1.0 << int(Kind::ratio) << 1.0;
        QTest::newRow("switch on, ratio 2") << true << 2.0 << int(Kind::ratio) << 2.0;
    }
    void seedRatioLimit() {
        QFETCH(bool, enabled);
        QFETCH(double, limit);
        QFETCH(int, kind);
        QFETCH(double, ratio);
        SeedingFixture f;
        f.setSeeding(enabled, limit);
        QCOMPARE(f.store->seedRatioLimit(), (SeedingLimit{SeedingLimit::Kind(kind), ratio}));
    }

    // With a real limit the text is the record's ratio as a share of that limit, in whole percent;
    // the other two kinds print the ratio itself. An empty optional means no text at all, which
    // differs from an empty string.
    void sharingText_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("limit");
        QTest::addColumn<bool>("seeding");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("unlimited") << false << 0.0 << true << 3.4
                                   << std::optional<QString>("Sharing · ratio 3.40");
        QTest::newRow("stop at once")
            << true << 0.0 << true << 0.0 << std::optional<QString>("Sharing · ratio 0.00");
        QTest::newRow("quarter of 2") << true << 2.0 << true << 0.5 << std::optional<QString>("Sharing 25%");
        // 0.5 of 4.0 is 0.125, so 12.5 percent, which goes up to 13. Rounding halves to the even
        // neighbour would give 12 and fail here.
        QTest::newRow("half up: 12.5 of 100")
            << true << 4.0 << true << 0.5 << std::optional<QString>("Sharing 13%");
        QTest::newRow("at the limit") << true << 2.0 << true << 2.0 << std::optional<QString>("Sharing 100%");
        QTest::newRow("beyond the limit")
            << true << 2.0 << true << 7.5 << std::optional<QString>("Sharing 100%");
        QTest::newRow("not seeding") << false << 0.0 << false << 3.4 << std::optional<QString>();
        QTest::newRow("not seeding, ratio limit") << true << 2.0 << false << 1.0 << std::optional<QString>();
    }
    void sharingText() {
        QFETCH(bool, enabled);
        QFETCH(double, limit);
        QFETCH(bool, seeding);
        QFETCH(double, ratio);
        QFETCH(std::optional<QString>, text);
        // A decimal comma in the user's locale must not reach the text.
        ScopedTimeZone pinned("UTC", QLocale(QLocale::German, QLocale::Germany));
        SeedingFixture f;
        f.setSeeding(enabled, limit);
        // The record never enters the history: sharingText has to work from its argument and the
        // settings alone.
        DownloadRecord record =
            makeRecord(QStringLiteral("aa"), series, QStringLiteral("Show"), QStringLiteral("S01E01"));
        record.isSeeding = seeding;
        record.seedRatio = ratio;
        QCOMPARE(f.store->sharingText(record), text);
    }

    // Two decimals exactly as printf gives them, also where binary halves round down.
    void ratioDecimalsFollowPrintf_data() {
        QTest::addColumn<double>("ratio");
        // 2.675 is stored slightly below its decimal form and so prints as 2.67. 0.125 is an exact
        // half: scaling by 100 and rounding half up would make it 0.13, where a printf that rounds
        // ties to even gives 0.12. 1e-9 has to come out as 0.00 and not with an exponent,
        // 1234.5678 as 1234.57 without a group separator.
        for (double ratio : {0.125, 1.005, 2.675, 0.994999, 0.995, 12.345, 1e-9, 1234.5678})
            QTest::addRow("%g", ratio) << ratio;
    }
    void ratioDecimalsFollowPrintf() {
        QFETCH(double, ratio);
        SeedingFixture f;
        f.setSeeding(false, 0);
        DownloadRecord record = seedingRecord(QStringLiteral("aa"), series, QStringLiteral("Show"),
                                              QStringLiteral("S01E01"), ratio);
        QCOMPARE(f.store->sharingText(record),
                 std::optional<QString>(QStringLiteral("Sharing · ratio ") + printed(ratio)));
    }

    // With limit 2 the shares are 25 percent for 0.5 and, once capped, 100 for 3.0; their mean of
    // 62.5 rounds up to 63. Capping only after the mean would give 1.75 of 2, or 88. Without a
    // real limit the plain ratios are averaged.
    void sharingSummary_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("limit");
        QTest::addColumn<std::optional<QString>>("text");
        // Seeding records of the series at 0.5 and 3.0; others must not count.
        QTest::newRow("each capped before the mean") << true << 2.0 << std::optional<QString>("Sharing 63%");
        QTest::newRow("mean ratio") << false << 0.0 << std::optional<QString>("Sharing · ratio 1.75");
        QTest::newRow("mean ratio, stop at once")
            << true << 0.0 << std::optional<QString>("Sharing · ratio 1.75");
    }
    void sharingSummary() {
        QFETCH(bool, enabled);
        QFETCH(double, limit);
        QFETCH(std::optional<QString>, text);
        SeedingFixture f;
        f.setSeeding(enabled, limit);
        DownloadRecord stopped =
            makeRecord(QStringLiteral("cc"), series, QStringLiteral("Show"), QStringLiteral("S01E03"));
        // A high ratio on a record that is not seeding makes a mistake visible: counted in, it
        // would lift the mean from 1.75 to about 4.17.
        stopped.seedRatio = 9;
        // The film seeds at 0.0 for the same purpose: taken in with the series, it would pull the
        // mean down to about 1.17.
        f.store->setHistory({
            seedingRecord(QStringLiteral("aa"), series, QStringLiteral("Show"), QStringLiteral("S01E01"),
                          0.5),
            seedingRecord(QStringLiteral("ff"), film, QStringLiteral("Film (2020)"), QStringLiteral("Movie"),
                          0.0),
            stopped,
            seedingRecord(QStringLiteral("bb"), series, QStringLiteral("Show"), QStringLiteral("S01E02"),
                          3.0),
        });
        QCOMPARE(f.store->sharingSummary(series), text);
        QCOMPARE(f.store->seedingRecords(series).size(), 2);
        QCOMPARE(f.store->seedingRecords(series).first().id, QStringLiteral("aa"));
        QCOMPARE(f.store->sharingSummary(QUuid::createUuid()), std::optional<QString>());
    }

    // An empty line stands for no new activity entry, which is what a stop without a reason gives.
    // A film's entry leaves out its episode field, here Movie, while a series entry names the
    // episode.
    void stopSeeding_data() {
        QTest::addColumn<bool>("isFilm");
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::addColumn<QString>("line");
        QTest::newRow("episode with reason")
            << false << std::optional<QString>("done") << "Show S01E02 — done";
        QTest::newRow("film with reason") << true << std::optional<QString>("done") << "Film (2020) — done";
        QTest::newRow("no reason") << false << std::optional<QString>() << "";
    }
    void stopSeeding() {
        QFETCH(bool, isFilm);
        QFETCH(std::optional<QString>, reason);
        QFETCH(QString, line);
        SeedingFixture f;
        const DownloadRecord record =
            isFilm ? seedingRecord(QStringLiteral("aa"), film, QStringLiteral("Film (2020)"),
                                   QStringLiteral("Movie"))
                   : seedingRecord(QStringLiteral("aa"), series, QStringLiteral("Show"),
                                   QStringLiteral("S01E02"));
        // Shares the id aa with the first record and is seeding too. A stop by id must change only
        // the first match in the history and ask for a single removal.
        DownloadRecord older = record;
        older.episode = QStringLiteral("S01E01");
        f.store->setHistory({record, older});
        const QStringList before = f.activityMessages();

        f.store->stopSeeding(QStringLiteral("aa"), reason);
        // Counted from the start, so that an add of the same torrent waits for the removal.
        QVERIFY(f.store->isRemovalInFlight(QStringLiteral("aa")));
        QVERIFY(!f.store->history().at(0).isSeeding);
        QVERIFY(f.store->history().at(1).isSeeding);
        // The file is read before the removal is settled, so the cleared flag must not wait for
        // the daemon to be done.
        const auto disk = f.historyOnDisk();
        QVERIFY(disk && disk->size() == 2);
        QVERIFY(!disk->at(0).isSeeding);
        QCOMPARE(f.activityMessages(), line.isEmpty() ? before : QStringList{line} + before);
        if (!line.isEmpty())
            QVERIFY(f.store->activity().first().kind == ActivityEntry::Kind::check);
        // The removal runs in the background; comparing the list before it settles would race with
        // it.
        f.settleRemovals({QStringLiteral("aa")});
        QCOMPARE(f.removals(), QStringList{QStringLiteral("aa+data")});
    }

    // Covers a known record whose flag is already clear and an id, zz, that the history lacks.
    // Neither may lead to a write, an entry or a removal; the wait at the end gives a late removal
    // time to show up.
    void stopSeedingOfARecordNotSeedingDoesNothing() {
        SeedingFixture f;
        f.store->setHistory(
            {makeRecord(QStringLiteral("aa"), series, QStringLiteral("Show"), QStringLiteral("S01E02"))});
        const QStringList before = f.activityMessages();
        f.store->stopSeeding(QStringLiteral("aa"), QStringLiteral("done"));
        f.store->stopSeeding(QStringLiteral("zz"), QStringLiteral("done"));
        QVERIFY(!f.store->isRemovalInFlight(QStringLiteral("aa")));
        // Loading a history by setHistory does not write it, so a file here could only come from
        // the stop.
        QVERIFY(!f.historyOnDisk());
        QCOMPARE(f.activityMessages(), before);
        QTest::qWait(50);
        QVERIFY(f.removals().isEmpty());
    }

    void stopSeedingForItem() {
        SeedingFixture f;
        // Mixes the two seeding records of the series with a film and with a2, which is not
        // seeding. Only a1 and a3 may be removed, and without a reason no activity entry is added.
        f.store->setHistory({
            seedingRecord(QStringLiteral("a1"), series, QStringLiteral("Show"), QStringLiteral("S01E03")),
            seedingRecord(QStringLiteral("f1"), film, QStringLiteral("Film (2020)"), QStringLiteral("Movie")),
            makeRecord(QStringLiteral("a2"), series, QStringLiteral("Show"), QStringLiteral("S01E02")),
            seedingRecord(QStringLiteral("a3"), series, QStringLiteral("Show"), QStringLiteral("S01E01")),
        });
        const QStringList before = f.activityMessages();
        f.store->stopSeedingForItem(series);
        QVERIFY(f.store->seedingRecords(series).isEmpty());
        QCOMPARE(f.store->seedingRecords(film).size(), 1);
        QCOMPARE(f.activityMessages(), before);
        f.settleRemovals({QStringLiteral("a1"), QStringLiteral("a3")});
        QCOMPARE(f.removals(), (QStringList{QStringLiteral("a1+data"), QStringLiteral("a3+data")}));
    }

    void ratioCheck_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("limit");
        QTest::addColumn<double>("reported");
        QTest::addColumn<QString>("line"); // empty: keeps seeding
        QTest::newRow("limit 2, at 1.99") << true << 2.0 << 1.99 << "";
        QTest::newRow("limit 2, at 2.00")
            << true << 2.0 << 2.0 << "Show S01E02 — finished sharing (ratio 2.00) — working copy removed";
        QTest::newRow("limit 2, at 2.3456")
            << true << 2.0 << 2.3456 << "Show S01E02 — finished sharing (ratio 2.35) — working copy removed";
        // 2.125 is an exact binary half and goes to the even digit, 2.12; rounding half up would
        // print 2.13.
        QTest::newRow("limit 2, at 2.125, printf's rounding")
            << true << 2.0 << 2.125 << "Show S01E02 — finished sharing (ratio 2.12) — working copy removed";
        QTest::newRow("stop at once")
            << true << 0.0 << 0.01 << "Show S01E02 — sharing turned off in Settings — working copy removed";
        QTest::newRow("unlimited, far beyond any limit") << false << 2.0 << 50.0 << "";
    }
    void ratioCheck() {
        QFETCH(bool, enabled);
        QFETCH(double, limit);
        QFETCH(double, reported);
        QFETCH(QString, line);
        ScopedTimeZone pinned("UTC", QLocale(QLocale::German, QLocale::Germany));
        SeedingFixture f;
        f.setSeeding(enabled, limit);
        // Both start at 0.5, which no row reports, so a changed ratio proves that the answer was
        // used. bb is reported below the limit of 2 and therefore stops only when sharing is
        // turned off.
        f.store->setHistory({
            seedingRecord(QStringLiteral("aa"), series, QStringLiteral("Show"), QStringLiteral("S01E02"),
                          0.5),
            seedingRecord(QStringLiteral("bb"), series, QStringLiteral("Show"), QStringLiteral("S01E01"),
                          0.5),
        });
        f.report(QStringLiteral("AA"), reported); // the daemon's case does not matter
        f.report(QStringLiteral("bb"), 0.75);
        const QStringList before = f.activityMessages();

        QCoro::waitFor(f.store->enforceSeedRatios());

        const QList<QJsonObject> gets = f.requests(QStringLiteral("torrent-get"));
        QCOMPARE(gets.size(), 1);
        QCOMPARE(gets.first().value(QLatin1String("ids")).toArray(), (QJsonArray{"aa", "bb"}));
        // Only what the check reads: it runs every 2 s over every seeding torrent.
        QCOMPARE(gets.first().value(QLatin1String("fields")).toArray(),
                 (QJsonArray{"hashString", "uploadRatio"}));

        // Same border as in seedRatioLimit: switched on with a limit under 1, any reported torrent
        // stops, so bb goes along with aa.
        const bool stopsAtOnce = enabled && limit < 1;
        QCOMPARE(f.store->history().at(0).seedRatio, reported);
        QCOMPARE(f.store->history().at(1).seedRatio, 0.75);
        QCOMPARE(f.store->history().at(0).isSeeding, line.isEmpty());
        QCOMPARE(f.store->history().at(1).isSeeding, !stopsAtOnce);

        // aa is handled first, but a new entry goes to the front of the log, so the line of bb
        // ends up above it. The removals below keep the order aa, bb.
        QStringList lines;
        if (stopsAtOnce)
            lines.append(
                QStringLiteral("Show S01E01 — sharing turned off in Settings — working copy removed"));
        if (!line.isEmpty())
            lines.append(line);
        QCOMPARE(f.activityMessages(), lines + before);

        QStringList removed;
        if (!line.isEmpty())
            removed.append(QStringLiteral("aa+data"));
        if (stopsAtOnce)
            removed.append(QStringLiteral("bb+data"));
        f.settleRemovals({QStringLiteral("aa"), QStringLiteral("bb")});
        QCOMPARE(f.removals(), removed);
        if (!line.isEmpty()) {
            // The new ratio reaches the file with the stop's write.
            const auto disk = f.historyOnDisk();
            QVERIFY(disk && disk->size() == 2);
            QCOMPARE(disk->at(0).seedRatio, reported);
            QVERIFY(!disk->at(0).isSeeding);
        }
    }

    // The daemon gives -1 for a torrent without a ratio yet: it reads as 0 and stops nothing.
    void ratioCheckReadsAMissingRatioAsZero() {
        SeedingFixture f;
        f.setSeeding(true, 1);
        f.store->setHistory({seedingRecord(QStringLiteral("aa"), series, QStringLiteral("Show"),
                                           QStringLiteral("S01E02"), 0.5)});
        f.report(QStringLiteral("aa"), -1);
        QCoro::waitFor(f.store->enforceSeedRatios());
        // The earlier 0.5 is overwritten and not kept. The limit is 1 here, and 0 is still short
        // of it.
        QCOMPARE(f.store->history().at(0).seedRatio, 0.0);
        QVERIFY(f.store->history().at(0).isSeeding);
        QVERIFY(!f.store->isRemovalInFlight(QStringLiteral("aa")));
    }

    // Without a seeding record there is nothing to ask, so the check must end without a request;
    // the short wait would catch one sent late.
    void ratioCheckWithoutSeedingAsksNothing() {
        SeedingFixture f;
        f.setSeeding(true, 2);
        f.store->setHistory(
            {makeRecord(QStringLiteral("aa"), series, QStringLiteral("Show"), QStringLiteral("S01E02"))});
        QCoro::waitFor(f.store->enforceSeedRatios());
        QTest::qWait(50);
        QVERIFY(f.rpc.requests().isEmpty());
    }

    // A torrent the daemon no longer has loses its flag without a line or a removal, once it has
    // been missing from three answers over 10 s: a daemon still loading lists none for a moment.
    void ratioCheckDropsTorrentsTheDaemonLost() {
        SeedingFixture f;
        f.setSeeding(true, 0); // would stop any torrent the daemon reports
        // Only bb is reported, so the answers lack aa. The first check stops bb; its single entry
        // and removal show that the two later checks do not stop it again.
        f.store->setHistory({
            seedingRecord(QStringLiteral("aa"), series, QStringLiteral("Show"), QStringLiteral("S01E02"),
                          0.5),
            seedingRecord(QStringLiteral("bb"), film, QStringLiteral("Film (2020)"), QStringLiteral("Movie"),
                          0.5),
        });
        f.report(QStringLiteral("bb"), 0.25);
        const QStringList before = f.activityMessages();
        QCoro::waitFor(f.store->enforceSeedRatios());
        QVERIFY(f.store->history().at(0).isSeeding);
        // The misses fall at 0, 5 and 10 s. Only the third meets both conditions, the count and
        // the time, so the flag must survive the first two.
        f.clock.advance(5);
        QCoro::waitFor(f.store->enforceSeedRatios());
        QVERIFY(f.store->history().at(0).isSeeding);
        f.clock.advance(5);
        QCoro::waitFor(f.store->enforceSeedRatios());
        QVERIFY(!f.store->history().at(0).isSeeding);
        QCOMPARE(f.store->history().at(0).seedRatio, 0.5);
        QVERIFY(!f.store->isRemovalInFlight(QStringLiteral("aa")));
        QCOMPARE(f.activityMessages(),
                 QStringList{
                     QStringLiteral("Film (2020) — sharing turned off in Settings — working copy removed")} +
                     before);
        f.settleRemovals({QStringLiteral("bb")});
        QCOMPARE(f.removals(), QStringList{QStringLiteral("bb+data")});
        const auto disk = f.historyOnDisk();
        QVERIFY(disk && disk->size() == 2);
        QVERIFY(!disk->at(0).isSeeding && !disk->at(1).isSeeding);
    }

    // No answer from the daemon: nothing changes until the next tick.
    void ratioCheckWithoutAnAnswerChangesNothing() {
        SeedingFixture f;
        // A limit of 0 stops whatever the daemon reports, so a failed answer taken for a real one
        // would show.
        f.setSeeding(true, 0);
        const QList<DownloadRecord> history{seedingRecord(
            QStringLiteral("aa"), series, QStringLiteral("Show"), QStringLiteral("S01E02"), 0.5)};
        f.store->setHistory(history);
        f.getStatus = 503;
        QCoro::waitFor(f.store->enforceSeedRatios());
        QCOMPARE(f.store->history(), history);
        QVERIFY(!f.historyOnDisk());
        QTest::qWait(50);
        QVERIFY(f.removals().isEmpty());
    }

    // The newest record of an id takes the ratio; a record stopped while the daemon answered stays
    // stopped and is not removed twice.
    void ratioCheckLooksRecordsUpAfterTheAnswer() {
        SeedingFixture f;
        f.setSeeding(true, 2);
        // Has the same id as the first record, so a ratio written to every match would change it
        // from 0.1.
        DownloadRecord older = seedingRecord(QStringLiteral("aa"), series, QStringLiteral("Show"),
                                             QStringLiteral("S01E01"), 0.1);
        f.store->setHistory({
            seedingRecord(QStringLiteral("aa"), series, QStringLiteral("Show"), QStringLiteral("S01E02"),
                          0.1),
            older,
            seedingRecord(QStringLiteral("bb"), series, QStringLiteral("Show"), QStringLiteral("S01E03"),
                          0.1),
        });
        f.report(QStringLiteral("aa"), 1.5);
        f.report(QStringLiteral("bb"), 3.0);
        // The check is started but not awaited yet, so the stop below falls between question and
        // answer. Both act on the same history, which is why the check must look its records up
        // again instead of relying on what it saw before.
        auto check = f.store->enforceSeedRatios();
        f.store->stopSeeding(QStringLiteral("bb")); // the user removes the series meanwhile
        QCoro::waitFor(std::move(check));
        QCOMPARE(f.store->history().at(0).seedRatio, 1.5);
        QCOMPARE(f.store->history().at(1), older);
        QVERIFY(!f.store->history().at(2).isSeeding);
        f.settleRemovals({QStringLiteral("bb")});
        QCOMPARE(f.removals(), QStringList{QStringLiteral("bb+data")});
        // bb came back at 3.0, over the limit, and would get this entry if the check ignored the
        // cleared flag. aa at 1.5 is still below it.
        QVERIFY(f.activityMessages().filter(QStringLiteral("finished sharing")).isEmpty());
    }
};

GF_TEST(SeedingTest)

} // namespace tst_seeding

#include "tst_seeding.moc"
