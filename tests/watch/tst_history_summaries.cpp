// What the list rows read of the history per series or film (its records, those that seed, the
// sharing line) always matches the history as it is, whatever changed it and however it changed.

#include "cycle_test_helpers.h"
#include "model/magnet.h"
#include "seeding_test_helpers.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstdio>

namespace tst_history_summaries {

namespace {

// Fixed ids, so that the records of the static baseline() and the shows made in a test refer to
// the same series.
const QUuid seriesA = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid seriesB = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
const QUuid film = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
// No record here carries this id; it checks that an item without history gets empty answers.
const QUuid unknown = QUuid::fromString(QStringLiteral("A8098C1A-F86E-11DA-BD1A-00112444BE1E"));
// Absent from baseline(); the "assigned" write brings in its first record, after the store has
// already been asked about it once.
const QUuid newcomer = QUuid::fromString(QStringLiteral("B1A2C3D4-0000-4000-8000-000000000001"));
const QList<QUuid> items{seriesA, seriesB, film, unknown, newcomer};

// A torrent hash made of one short tag, so that a release can carry a record's id.
QString h(const char* tag) {
    // A tag of two characters is repeated 20 times to give the 40 digits of a hash. The tag has to
    // consist of hex digits, and its length has to divide 40: three characters would give 39.
    return QString::fromLatin1(tag).repeated(40 / int(qstrlen(tag)));
}

// A store whose daemon RPC accepts every add (answering with the link's hash) and reports the
// upload ratios the test sets.
struct SummaryFixture {
    // The store is declared last and so is destroyed first, while the folders, the fake daemon and
    // the clock it uses still exist.
    TestFolders folders;
    FakeWebServer rpc;
    TestClock clock;
    // What the daemon lists in answer to torrent-get. It is read at the time of the request, so
    // report() may add to it after the store was made.
    QJsonArray torrents;
    std::unique_ptr<WatchlistStore> store;

    SummaryFixture() {
        // The handler keeps a pointer to this fixture, so the fixture must stay where it was
        // built.
        rpc.on("POST", QStringLiteral("/transmission/rpc"), [this](const FakeRequest& request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString method = body.value(QLatin1String("method")).toString();
            QJsonObject arguments;
            if (method == QLatin1String("torrent-get"))
                arguments.insert(QStringLiteral("torrents"), torrents);
            if (method == QLatin1String("torrent-add")) {
                const QUrl link(body.value(QLatin1String("arguments"))
                                    .toObject()
                                    .value(QLatin1String("filename"))
                                    .toString());
                // The store files a download under the hash in this answer, so it has to be the
                // one from the link. A link without a readable hash gets an empty string.
                arguments.insert(
                    QStringLiteral("torrent-added"),
                    QJsonObject{{QStringLiteral("hashString"), infoHash(link).value_or(QString())},
                                {QStringLiteral("id"), 1}});
            }
            // A method not handled above, such as torrent-remove, also gets "success", with empty
            // arguments.
            const QJsonObject answer{{QStringLiteral("arguments"), arguments},
                                     {QStringLiteral("result"), QStringLiteral("success")}};
            return FakeResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        });
        WatchlistStore::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.root();
        o.clock = clock.clock();
        o.sources = TorrentIndexList{};
        // Both lookup services point at the fake server, so a test does not depend on the network.
        o.tmdbBase = rpc.url(QStringLiteral("/3")).toString();
        o.tvmazeBase = rpc.url(QStringLiteral("")).toString();
        o.rpc.port = rpc.port();
        o.rpc.timeout = std::chrono::milliseconds(2000);
        // An hour is far longer than a test runs, so the timers don't fire and the history changes
        // just when a test changes it.
        o.pollInterval = std::chrono::hours(1);
        o.countdownInterval = std::chrono::hours(1);
        // The background work the store would start by itself is replaced with empty steps.
        // pollDownloads() and enforceSeedRatios() called on the store directly, as the tests below
        // do, still do their work.
        o.operations.pollDownloads = [] {
            return SeedingFixture::noOp();
        };
        o.operations.removeLeftoverTorrents = [](int) {
            return SeedingFixture::noOp();
        };
        o.operations.pauseEngine = [](int, bool) {
            return SeedingFixture::noOp();
        };
        o.operations.refreshAirInfoNow = [] {
            return SeedingFixture::noOp();
        };
        o.operations.refreshCalendar = [](bool) {
        };
        o.operations.startCheckCycle = [](bool) {
        };
        o.operations.huntMovies = [] {
        };
        store = std::make_unique<WatchlistStore>(nullptr, std::move(o));
    }

    // The body runs before the members are destroyed, so the store and the daemon are both still
    // there to finish a removal.
    ~SummaryFixture() {
        // No removal is left on its way to the fake when it goes.
        for (const DownloadRecord& record : baseline())
            QTRY_VERIFY_WITH_TIMEOUT(!store->isRemovalInFlight(record.id), 5000);
    }

    // Sets both values in one step. With enabled false the limit is still stored, but it no longer
    // shapes the sharing line.
    void setSeeding(bool enabled, double limit) {
        AppSettings settings = store->settings();
        settings.seedRatioEnabled = enabled;
        settings.seedRatioLimit = limit;
        store->setSettings(settings);
    }

    // Appends without looking for an earlier entry, so report a hash once per test.
    void report(const QString& hash, double ratio) {
        torrents.append(
            QJsonObject{{QStringLiteral("hashString"), hash}, {QStringLiteral("uploadRatio"), ratio}});
    }

    // Newest first: two series and a film, seeding and not, one download stuck.
    static QList<DownloadRecord> baseline() {
        DownloadRecord downloading = makeRecord(h("a1"), seriesA, QStringLiteral("Alpha"),
                                                QStringLiteral("S01E03"), DownloadRecord::State::downloading);
        // Gives the snooze something to change: that case must leave a history that differs from
        // the one before.
        downloading.stuckSince = QDateTime(QDate(2026, 1, 30), QTime(8, 0), Qt::UTC);
        // Filed last: Beta leads the list by the latest download.
        DownloadRecord beta = makeRecord(h("b1"), seriesB, QStringLiteral("Beta"), QStringLiteral("S01E01"));
        beta.addedAt = beta.addedAt.addDays(1);
        // Alpha seeds at 0.5 and 3.0, one below and one above the limit of 2 that the tests set,
        // so its line shows whether a share is capped: (0.25 + 1) / 2 gives 63%.
        return {
            downloading,
            seedingRecord(h("a2"), seriesA, QStringLiteral("Alpha"), QStringLiteral("S01E02"), 0.5),
            seedingRecord(h("f1"), film, QStringLiteral("Film"), QStringLiteral("Movie"), 1.5),
            beta,
            seedingRecord(h("a3"), seriesA, QStringLiteral("Alpha"), QStringLiteral("S01E01"), 3.0),
            makeRecord(h("b2"), seriesB, QStringLiteral("Beta"), QStringLiteral("S01E02"),
                       DownloadRecord::State::error),
        };
    }
};

// The plain answer the store's own is measured against: one pass over the history, which keeps its
// order. It holds on to nothing between calls, so it can't be out of date.
QList<DownloadRecord> scan(const QList<DownloadRecord>& history, const QUuid& id, bool seedingOnly) {
    QList<DownloadRecord> found;
    for (const DownloadRecord& record : history)
        if (record.showID == id && (!seedingOnly || record.isSeeding))
            found.append(record);
    return found;
}

// The sharing line worked out from scratch: each share capped at the limit before the mean, or
// the mean ratio when no ratio limit applies.
std::optional<QString> scanSummary(const WatchlistStore& store, const QUuid& id) {
    const QList<DownloadRecord> seeding = scan(store.history(), id, true);
    // No line at all without a seeding record; this also keeps the mean below from dividing by
    // zero.
    if (seeding.isEmpty())
        return std::nullopt;
    const SeedingLimit limit = store.seedRatioLimit();
    // A limit switched off or set to 0 is not of this kind, so the division by limit.ratio below
    // doesn't meet a zero.
    const bool byShare = limit.kind == SeedingLimit::Kind::ratio;
    double sum = 0;
    // Capping comes before the mean. At limit 2, a ratio of 3.0 counts as 1.0 and not 1.5, so one
    // generous torrent can't hide another that has barely begun.
    for (const DownloadRecord& record : seeding)
        sum += byShare ? std::min(record.seedRatio / limit.ratio, 1.0) : record.seedRatio;
    const double mean = sum / double(seeding.size());
    // lround rounds halves up here: a mean of 0.625 gives 62.5 and is shown as 63%.
    if (byShare)
        return QStringLiteral("Sharing %1%").arg(std::lround(mean * 100));
    char printed[64];
    // Two decimals, so ratios of 0.5 and 3.0 give "1.75".
    std::snprintf(printed, sizeof printed, "%.2f", mean);
    return QStringLiteral("Sharing · ratio ") + QString::fromLatin1(printed);
}

QStringList ids(const QList<DownloadRecord>& records) {
    QStringList out;
    for (const DownloadRecord& record : records)
        out.append(record.id);
    return out;
}

// The series in list order.
QList<QUuid> listed(const QList<SeriesSection>& sections) {
    // Flattens the sections, so two lists compare equal if the series come in the same order,
    // whatever section they stand in.
    QList<QUuid> out;
    for (const SeriesSection& section : sections)
        for (const Show& show : section.shows)
            out.append(show.id);
    return out;
}

// Every item's answers, and the series list's order, against a scan of the history as it is now.
void compareWithScan(const WatchlistStore& store) {
    // The static overload works from the shows, history, sort and time passed to it, so it serves
    // as the fresh result for the store's own list.
    QCOMPARE(listed(store.seriesSections()),
             listed(WatchlistStore::seriesSections(store.shows(), store.history(),
                                                   store.settings().seriesSort, store.now())));
    for (const QUuid& item : items) {
        const QList<DownloadRecord> records = store.historyRecords(item);
        const QList<DownloadRecord> seeding = store.seedingRecords(item);
        const QList<DownloadRecord> expectedRecords = scan(store.history(), item, false);
        const QList<DownloadRecord> expectedSeeding = scan(store.history(), item, true);
        // The ids are compared first because a failure then prints something readable. The full
        // comparison after it catches records that kept their id but changed in a field, such as
        // the ratio.
        QCOMPARE(ids(records), ids(expectedRecords));
        QVERIFY2(records == expectedRecords, qPrintable(item.toString()));
        QCOMPARE(ids(seeding), ids(expectedSeeding));
        QVERIFY2(seeding == expectedSeeding, qPrintable(item.toString()));
        QCOMPARE(store.sharingSummary(item), scanSummary(store, item));
    }
}

// The ways in which the answers can change, one per row of the test. The last three alter the
// settings and leave the history as it is.
enum class Write {
    assigned,
    grabbed,
    grabbedAgain,
    seedingFlagCleared,
    seedingStopped,
    itemSeedingStopped,
    failed,
    snoozed,
    ratiosChecked,
    ratioReached,
    trimmed,
    cleared,
    seriesRemoved,
    limitRaised,
    limitOff,
    limitStopsAtOnce,
};

// A release of series A with the same hash as a history record.
QUrl magnetWithHash(const QString& hash) {
    // The hash goes into the link as it stands, so it must already be in a form that infoHash()
    // can read.
    return QUrl(QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&dn=Alpha.S01E02.1080p"));
}

} // namespace

// Both tests compare what the store answers with a scan of its present history, after having asked
// once before the change. An answer kept too long therefore shows up as a difference.
class HistorySummariesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersFollowEveryWrite_data() {
        QTest::addColumn<Write>("write");
        QTest::newRow("history assigned") << Write::assigned;
        QTest::newRow("grab of a new release") << Write::grabbed;
        QTest::newRow("grab of a release already in the history") << Write::grabbedAgain;
        QTest::newRow("seeding flag cleared") << Write::seedingFlagCleared;
        QTest::newRow("seeding stopped") << Write::seedingStopped;
        QTest::newRow("seeding of a series stopped") << Write::itemSeedingStopped;
        QTest::newRow("record failed") << Write::failed;
        QTest::newRow("stale download snoozed") << Write::snoozed;
        QTest::newRow("ratio check, nothing reached") << Write::ratiosChecked;
        QTest::newRow("ratio check, one reached") << Write::ratioReached;
        QTest::newRow("history trimmed") << Write::trimmed;
        QTest::newRow("history cleared") << Write::cleared;
        QTest::newRow("series removed") << Write::seriesRemoved;
        QTest::newRow("seed limit raised") << Write::limitRaised;
        QTest::newRow("seed limit off") << Write::limitOff;
        QTest::newRow("seed limit stops at once") << Write::limitStopsAtOnce;
    }
    // Asks for the answers, makes one write, and asks again. The comparison with the scan covers
    // the listed items; the fixed texts at the end check the scan's own arithmetic for series A.
    void answersFollowEveryWrite() {
        QFETCH(Write, write);
        SummaryFixture f;
        f.setSeeding(true, 2);
        AppSettings settings = f.store->settings();
        // Sorting by latest download makes the order of the series depend on the history, so a
        // write can change that order too.
        settings.seriesSort = SeriesSort::latestDownload;
        f.store->setSettings(settings);
        Show alpha = makeShow(QStringLiteral("Alpha"));
        alpha.id = seriesA;
        Show beta = makeShow(QStringLiteral("Beta"));
        beta.id = seriesB;
        f.store->setShows({alpha, beta});

        QList<DownloadRecord> history = SummaryFixture::baseline();
        if (write == Write::trimmed) {
            // Older than the newest 500: what does not seed goes.
            QList<DownloadRecord> newer;
            for (int i = 0; i < 500; ++i)
                newer.append(makeRecord(QStringLiteral("n%1").arg(i), seriesB, QStringLiteral("Beta"),
                                        QStringLiteral("S02E%1").arg(i)));
            // The history runs from newest to oldest, so the 500 records go in front and push the
            // whole baseline past the mark.
            history = newer + history;
        }
        f.store->setHistory(history);
        // Every answer asked once before the change, so that one kept from before would show.
        compareWithScan(*f.store);
        QCOMPARE(listed(f.store->seriesSections()), (QList<QUuid>{seriesB, seriesA}));
        // A copy of the values before the write, to tell afterwards whether the history changed.
        const QList<DownloadRecord> before = f.store->history();

        switch (write) {
        case Write::assigned: {
            QList<DownloadRecord> next = before;
            // Removes b1 and b2, which leaves a1, a2, f1, a3. Index 1 on the next line is
            // therefore a2.
            next.removeIf([](const DownloadRecord& r) { return r.showID == seriesB; });
            next[1].seedRatio = 1.8;
            next.prepend(
                seedingRecord(h("c1"), newcomer, QStringLiteral("Gamma"), QStringLiteral("S01E01"), 0.2));
            f.store->setHistory(next);
            break;
        }
        case Write::grabbed: {
            const FeedMatch match = makeMatch(alpha, QStringLiteral("S01E04"));
            f.store->grab(match);
            // The record appears when the daemon has answered the add, so the comparison further
            // down has to wait for it.
            QTRY_COMPARE(f.store->history().size(), before.size() + 1);
            break;
        }
        case Write::grabbedAgain: {
            // Its hash is a2's: the old record goes, a downloading one leads.
            FeedMatch match = makeMatch(alpha, QStringLiteral("S01E02"));
            match.magnetURL = magnetWithHash(h("a2"));
            f.store->grab(match);
            // The size stays the same in this case, so the wait looks for a2 at the front, where
            // it was second before.
            QTRY_COMPARE(f.store->history().first().id, h("a2"));
            QCOMPARE(f.store->history().size(), before.size());
            break;
        }
        case Write::seedingFlagCleared:
            f.store->clearSeedingFlag(h("a2"));
            break;
        case Write::seedingStopped:
            // Stops the film, so the line of series A has to stay at 63%.
            f.store->stopSeeding(h("f1"));
            break;
        case Write::itemSeedingStopped:
            f.store->stopSeedingForItem(seriesA);
            break;
        case Write::failed:
            f.store->failHistoryRecord(h("a1"), QStringLiteral("went wrong"));
            break;
        case Write::snoozed:
            f.store->snoozeStaleDownload(h("a1"));
            break;
        case Write::ratiosChecked:
            f.report(h("a2"), 1.25);
            f.report(h("a3"), 3.5);
            f.report(h("f1"), 0.25);
            // Raised before the check, since at the limit of 2 the ratio 3.5 reported for a3 would
            // count as reached.
            f.setSeeding(true, 10);
            QCoro::waitFor(f.store->enforceSeedRatios());
            break;
        case Write::ratioReached:
            // 2.5 is past the limit of 2, so a2 stops seeding. The report for a3 replaces its
            // stored 3.0 with 1.0, which leaves 1.0 / 2, or 50%, for series A.
            f.report(h("a2"), 2.5);
            f.report(h("a3"), 1.0);
            f.report(h("f1"), 1.5);
            QCoro::waitFor(f.store->enforceSeedRatios());
            break;
        case Write::trimmed:
            f.store->trimHistory();
            // Of the six older records a2, f1 and a3 seed and are kept; a1, b1 and b2 go.
            QCOMPARE(f.store->history().size(), 500 + 3);
            break;
        case Write::cleared:
            f.store->clearHistory();
            break;
        case Write::seriesRemoved:
            f.store->removeShow(seriesA);
            break;
        case Write::limitRaised:
            f.setSeeding(true, 4);
            break;
        case Write::limitOff:
            f.setSeeding(false, 2);
            break;
        case Write::limitStopsAtOnce:
            f.setSeeding(true, 0);
            break;
        }

        const bool settingsOnly =
            write == Write::limitRaised || write == Write::limitOff || write == Write::limitStopsAtOnce;
        // A change of the limit must leave the records alone, and the other writes must really
        // alter them, or their comparison would prove nothing.
        QCOMPARE(f.store->history() != before, !settingsOnly);
        compareWithScan(*f.store);
        // A failed QCOMPARE inside compareWithScan() returns from that function alone, so the test
        // has to stop itself here.
        if (QTest::currentTestFailed())
            return;
        if (write == Write::assigned || write == Write::cleared)
            QCOMPARE(listed(f.store->seriesSections()), (QList<QUuid>{seriesA, seriesB})); // Beta undated

        // Spot checks of what a row shows for series A after the write.
        const std::optional<QString> alphaLine = f.store->sharingSummary(seriesA);
        switch (write) {
        case Write::assigned:
            QCOMPARE(alphaLine, std::optional<QString>(QStringLiteral("Sharing 95%"))); // (0.9 + 1) / 2
            break;
        case Write::grabbedAgain:
        case Write::seedingFlagCleared:
            // Just a3 still seeds, since a2 was replaced by a downloading record or lost its flag.
            // Its 3.0 is capped at the limit of 2, so the share is full.
            QCOMPARE(alphaLine, std::optional<QString>(QStringLiteral("Sharing 100%")));
            break;
        case Write::itemSeedingStopped:
        case Write::seriesRemoved:
        case Write::cleared:
            QCOMPARE(alphaLine, std::optional<QString>());
            break;
        case Write::ratiosChecked:
            QCOMPARE(alphaLine, std::optional<QString>(QStringLiteral("Sharing 24%"))); // (0.125 + 0.35) / 2
            break;
        case Write::ratioReached:
            QCOMPARE(alphaLine, std::optional<QString>(QStringLiteral("Sharing 50%")));
            break;
        case Write::limitRaised:
            QCOMPARE(alphaLine, std::optional<QString>(QStringLiteral("Sharing 44%"))); // (0.125 + 0.75) / 2
            break;
        case Write::limitOff:
        case Write::limitStopsAtOnce:
            QCOMPARE(alphaLine, std::optional<QString>(QStringLiteral("Sharing · ratio 1.75")));
            break;
        // The remaining writes don't touch the two seeding records of series A: a new grab, the
        // film stopped, a1 failed or snoozed, and the trim.
        default:
            QCOMPARE(alphaLine, std::optional<QString>(QStringLiteral("Sharing 63%"))); // (0.25 + 1) / 2
            break;
        }
    }

    // A poll tells the views of its history changes once, when it ends. What reacts to another
    // signal in between (a row redrawn on an activity line) already reads the records as they are.
    void readsDuringAPollSeeItsWrites() {
        SummaryFixture f;
        f.setSeeding(true, 2);
        f.store->setHistory({
            seedingRecord(QStringLiteral("aa"), seriesA, QStringLiteral("Alpha"), QStringLiteral("S01E02"),
                          0.5),
            seedingRecord(QStringLiteral("bb"), seriesA, QStringLiteral("Alpha"), QStringLiteral("S01E01"),
                          0.5),
        });
        // Two ratios of 0.5 against the limit of 2 give 25%. Asking now makes the store work out
        // its answers before the poll changes the records.
        QCOMPARE(f.store->sharingSummary(seriesA), std::optional<QString>(QStringLiteral("Sharing 25%")));
        compareWithScan(*f.store);
        f.report(QStringLiteral("aa"), 2.5); // reaches the limit: stopped, with a line in the log
        // Stays below the limit and goes on seeding. Alone it gives 0.75 / 2, which is 37.5 and is
        // shown as 38%.
        f.report(QStringLiteral("bb"), 0.75);

        // Set up after setHistory(), so that it counts just the signals of the poll.
        QSignalSpy historyChanges(f.store.get(), &WatchlistStore::historyChanged);
        int reads = 0;
        // Sender and receiver live in the same thread, so this runs inside the emit, in the middle
        // of the poll and before its closing historyChanged.
        QObject::connect(f.store.get(), &WatchlistStore::activityChanged, f.store.get(), [&] {
            ++reads;
            QCOMPARE(historyChanges.count(), 0); // still held
            QCOMPARE(f.store->seedingRecords(seriesA).size(), 1);
            // The stopped record stays in the history, still first, and already has the ratio the
            // daemon reported.
            QCOMPARE(f.store->historyRecords(seriesA).first().seedRatio, 2.5);
            QCOMPARE(f.store->sharingSummary(seriesA), std::optional<QString>(QStringLiteral("Sharing 38%")));
            compareWithScan(*f.store);
        });

        QCoro::waitFor(f.store->pollDownloads());

        // Shows that the checks in the handler did run; without the signal they would be skipped
        // in silence.
        QCOMPARE(reads, 1);
        QCOMPARE(historyChanges.count(), 1);
        // The handler asked for the answers midway, so they are compared once more now that the
        // poll is over.
        compareWithScan(*f.store);
    }
};

GF_TEST(HistorySummariesTest)

} // namespace tst_history_summaries

#include "tst_history_summaries.moc"
