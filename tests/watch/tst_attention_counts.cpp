/*
 * Builds a watchlist store holding one series and one film, fills its history with stuck
 * downloads, and checks how many the store reports as needing attention on each side. Records are
 * dated back from the store's own clock, so a test sets a download's stuck time to the second. The
 * table test varies one condition per row, while the second test moves the clock and empties the
 * series list after the history is set.
 */
#include "support/quiet_store.h"
#include "support/test_registry.h"
#include "watch/watchlist_store.h"

#include <QTest>

namespace tst_attention_counts {

namespace {

enum class Owner { series, film, unfollowed };

struct Fixture {
    QuietStore store;
    Show show;
    Movie movie;

    explicit Fixture(qint64 nudgeDays) {
        show.name = QStringLiteral("Severance");
        movie.name = QStringLiteral("Arrival");
        store->setShows({show});
        store->setMovies({movie});
        // The settings are read, changed and written back whole, so only the nudge days differ
        // from what the store had.
        AppSettings settings = store->settings();
        settings.staleNudgeDays = nudgeDays;
        store->setSettings(settings);
    }

    DownloadRecord record(Owner owner, qint64 stuckSeconds) {
        DownloadRecord r;
        r.id = QUuid::createUuid().toString(QUuid::Id128);
        // An unfollowed record gets a fresh id that matches neither the series nor the film in the
        // store.
        r.showID = owner == Owner::series ? show.id : owner == Owner::film ? movie.id : QUuid::createUuid();
        r.episode = owner == Owner::film ? QStringLiteral("Movie") : QStringLiteral("S01E01");
        r.addedAt = store.clock.now().addDays(-30);
        r.state = DownloadRecord::State::downloading;
        // Fixed at the moment of the call: advancing the clock afterwards makes the record stuck
        // for longer.
        r.stuckSince = store.clock.now().addSecs(-stuckSeconds);
        return r;
    }
};

constexpr qint64 day = 86400;

} // namespace

class AttentionCountsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void counts_data() {
        QTest::addColumn<int>("owner");
        QTest::addColumn<int>("records");
        QTest::addColumn<qint64>("stuckSeconds");
        QTest::addColumn<qint64>("nudgeDays");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("series");
        QTest::addColumn<int>("films");
        // The owner travels through the table as an int and is cast back in the test body. Values
        // must match their column's type exactly, hence qint64(3) rather than 3 for the days.
        const int s = int(Owner::series), f = int(Owner::film), u = int(Owner::unfollowed);
        // The limit is inclusive: 3 days are 259200 seconds, which count, while the next row's
        // 259199 do not.
        QTest::newRow("series stuck exactly the days") << s << 1 << 3 * day << qint64(3) << "" << 1 << 0;
        QTest::newRow("a second short of the days") << s << 1 << 3 * day - 1 << qint64(3) << "" << 0 << 0;
        QTest::newRow("film stuck the days") << f << 1 << 3 * day << qint64(3) << "" << 0 << 1;
        QTest::newRow("snoozed until tomorrow") << f << 1 << 5 * day << qint64(3) << "snoozed" << 0 << 0;
        QTest::newRow("snooze ended") << f << 1 << 5 * day << qint64(3) << "snooze ended" << 0 << 1;
        QTest::newRow("nudge days 0: never") << s << 1 << 400 * day << qint64(0) << "" << 0 << 0;
        QTest::newRow("given up") << s << 1 << 5 * day << qint64(3) << "abandoned" << 0 << 0;
        QTest::newRow("sorted") << s << 1 << 5 * day << qint64(3) << "sorted" << 0 << 0;
        QTest::newRow("not stuck at all") << s << 1 << 5 * day << qint64(3) << "moving" << 0 << 0;
        QTest::newRow("series no longer followed") << u << 1 << 5 * day << qint64(3) << "" << 0 << 0;
        QTest::newRow("three stuck downloads count three") << s << 3 << 5 * day << qint64(3) << "" << 3 << 0;
    }
    void counts() {
        QFETCH(int, owner);
        QFETCH(int, records);
        QFETCH(qint64, stuckSeconds);
        QFETCH(qint64, nudgeDays);
        QFETCH(QString, change);
        QFETCH(int, series);
        QFETCH(int, films);
        Fixture f(nudgeDays);
        QList<DownloadRecord> history;
        // A filed record of the same item around it never counts.
        DownloadRecord filed = f.record(Owner(owner), 10 * day);
        // At ten days stuck it is past the three-day limit most rows use, so there its state alone
        // keeps it out of a followed item's count.
        filed.state = DownloadRecord::State::sorted;
        history << filed;
        for (int i = 0; i < records; ++i) {
            DownloadRecord r = f.record(Owner(owner), stuckSeconds);
            // An empty change matches no branch and leaves the record plainly stuck. A snooze
            // ending exactly now is already over, so that row expects a count of one.
            if (change == QLatin1String("snoozed"))
                r.staleSnoozedUntil = f.store.clock.now().addDays(1);
            else if (change == QLatin1String("snooze ended"))
                r.staleSnoozedUntil = f.store.clock.now();
            else if (change == QLatin1String("abandoned"))
                r.staleAbandoned = true;
            else if (change == QLatin1String("sorted"))
                r.state = DownloadRecord::State::sorted;
            else if (change == QLatin1String("moving"))
                r.stuckSince.reset();
            history << r;
        }
        f.store->setHistory(history);
        // Both sides are checked in every row, so a record counted under the wrong kind fails too.
        QCOMPARE(f.store->seriesAttentionCount(), series);
        QCOMPARE(f.store->moviesAttentionCount(), films);
    }

    // The store's clock decides: a download crosses its day count as time passes, and a removed
    // series takes its records' marks with it.
    void followsClockAndList() {
        Fixture f(2);
        // Stuck for 172790 of the 172800 seconds in two days; advancing by 10 lands exactly on the
        // limit, with no new history set.
        f.store->setHistory({f.record(Owner::series, 2 * day - 10)});
        QCOMPARE(f.store->seriesAttentionCount(), 0);
        f.store.clock.advance(10);
        QCOMPARE(f.store->seriesAttentionCount(), 1);
        // The history stays as it was, so the count must drop because the record's series is gone,
        // and must not move to the films.
        f.store->setShows({});
        QCOMPARE(f.store->seriesAttentionCount(), 0);
        QCOMPARE(f.store->moviesAttentionCount(), 0);
    }
};

GF_TEST(AttentionCountsTest)

} // namespace tst_attention_counts

#include "tst_attention_counts.moc"
