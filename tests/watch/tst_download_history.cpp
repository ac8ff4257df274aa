/*
 * Checks how WatchlistStore keeps its download history: updates by id, lookup by item, rebuilding
 * a show's episode list, trimming and clearing. Tests load records with setHistory, which fills
 * memory without writing the file, so a history file found later comes from the operation under
 * test. Lists run from newest to oldest, and many expectations rest on that order. Methods ending
 * in _data supply the rows for the test of the same name, which reads them with QFETCH.
 */
#include "seeding_test_helpers.h"
#include "support/test_registry.h"
#include "watch/watchlist_store.h"

#include <QTest>

namespace tst_download_history {

namespace {

// Fixed ids for two separate items, so that records of one can be told from records of the other.
const QUuid series = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid film = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));

using State = DownloadRecord::State;

// "id:S01E02:sorted:2010" style rows for seriesHistory; the year part is optional.
DownloadRecord recordFromText(const QString& text, const QString& name) {
    // Empty parts are kept by split, and value() gives an empty string past the end. So
    // "d::sorted" becomes id "d" with no episode and state sorted, not a row with its parts
    // shifted.
    const QStringList parts = text.split(u':');
    DownloadRecord r = makeRecord(parts.value(0), series, name, parts.value(1));
    const QString state = parts.value(2);
    // Any text other than the two tested here, even a missing one, means sorted.
    r.state = state == QLatin1String("error")         ? State::error
              : state == QLatin1String("downloading") ? State::downloading
                                                      : State::sorted;
    // Only a fourth part sets the year: "a:S01E01:sorted:2009" has one, while "b:S01E02:sorted"
    // leaves the field as makeRecord made it.
    if (parts.size() > 3)
        r.year = parts.value(3);
    return r;
}

} // namespace

class DownloadHistoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each update changes the newest record of the id only, and the file holds what memory holds.
    void recordUpdates_data() {
        // Each row names a store method and the state, detail and seeding flag its record must end
        // with. An empty detail means the text must stay as it was. The state travels as an int
        // and is cast back in the test.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("seeding");
        // The one row that ends with the seeding flag off; the other operations must leave it on,
        // even those that turn the record into an error.
        QTest::newRow("clear seeding flag") << "clearSeedingFlag" << int(State::sorted) << QString() << false;
        QTest::newRow("fail") << "failHistoryRecord" << int(State::error) << "Cancelled" << true;
        QTest::newRow("reject") << "rejectHistoryRecord" << int(State::error)
                                << "bad copy — cancelled, no video inside" << true;
        // Finishing with a path to an archived release ends in the error state, with the path kept
        // in the detail.
        QTest::newRow("archived") << "finishHistoryRecord" << int(State::error)
                                  << "archived release — in /root/Working/Show.S01E02" << true;
        QTest::newRow("filing error")
            << "failSortHistoryRecord" << int(State::error) << "no video file in download" << true;
        QTest::newRow("any change") << "updateHistoryRecord" << int(State::sorted) << "moved" << true;
    }
    void recordUpdates() {
        QFETCH(QString, operation);
        QFETCH(int, state);
        QFETCH(QString, detail);
        QFETCH(bool, seeding);
        SeedingFixture f;
        // The first two records share the id "aa" and differ in episode, so the test can tell
        // which of them an update touched.
        DownloadRecord newest =
            seedingRecord(QStringLiteral("aa"), series, QStringLiteral("Show"), QStringLiteral("S01E02"));
        DownloadRecord older =
            seedingRecord(QStringLiteral("aa"), series, QStringLiteral("Show"), QStringLiteral("S01E01"));
        DownloadRecord other =
            seedingRecord(QStringLiteral("bb"), series, QStringLiteral("Show"), QStringLiteral("S01E03"));
        f.store->setHistory({newest, older, other});

        // Turns the row's operation name into the matching call. Names not listed fall through to
        // updateHistoryRecord, so a new row for another method needs its own branch here.
        auto apply = [&](const QString& id) {
            if (operation == QLatin1String("clearSeedingFlag"))
                f.store->clearSeedingFlag(id);
            else if (operation == QLatin1String("failHistoryRecord"))
                f.store->failHistoryRecord(id, QStringLiteral("Cancelled"));
            else if (operation == QLatin1String("rejectHistoryRecord"))
                f.store->rejectHistoryRecord(id);
            else if (operation == QLatin1String("finishHistoryRecord"))
                f.store->finishHistoryRecord(id, QStringLiteral("/root/Working/Show.S01E02"));
            else if (operation == QLatin1String("failSortHistoryRecord"))
                f.store->failSortHistoryRecord(id, QStringLiteral("no video file in download"));
            else
                f.store->updateHistoryRecord(id,
                                             [](DownloadRecord& r) { r.detail = QStringLiteral("moved"); });
        };

        // An unknown id changes and writes nothing.
        apply(QStringLiteral("cc"));
        // Also shows that setHistory wrote nothing, so the file read further down can only come
        // from the second apply.
        QVERIFY(!f.historyOnDisk());
        QCOMPARE(f.store->history(), (QList<DownloadRecord>{newest, older, other}));

        apply(QStringLiteral("aa"));
        // Starts from the untouched newest record and changes just what the row states. Comparing
        // whole lists then also proves that the older "aa" record and "bb" kept their values and
        // places.
        DownloadRecord expected = newest;
        expected.state = State(state);
        if (!detail.isEmpty())
            expected.detail = detail;
        expected.isSeeding = seeding;
        const QList<DownloadRecord> after{expected, older, other};
        QCOMPARE(f.store->history(), after);
        // Lookup by id follows the same rule as the updates: with two "aa" records it returns
        // S01E02, the newer one.
        QCOMPARE(f.store->historyRecord(QStringLiteral("aa"))->episode, QStringLiteral("S01E02"));
        const auto disk = f.historyOnDisk();
        QVERIFY(disk);
        QCOMPARE(*disk, after);
    }

    // Records are picked by item id and keep their history order, so the series gives a and then
    // c, with the film's b left out. An id without records gives an empty list.
    void historyRecordsOfOneItem() {
        SeedingFixture f;
        const DownloadRecord a =
            makeRecord(QStringLiteral("a"), series, QStringLiteral("Show"), QStringLiteral("S01E03"));
        const DownloadRecord b =
            makeRecord(QStringLiteral("b"), film, QStringLiteral("Film (2020)"), QStringLiteral("Movie"));
        const DownloadRecord c =
            makeRecord(QStringLiteral("c"), series, QStringLiteral("Show"), QStringLiteral("S01E01"));
        f.store->setHistory({a, b, c});
        QCOMPARE(f.store->historyRecords(series), (QList<DownloadRecord>{a, c}));
        QCOMPARE(f.store->historyRecords(film), (QList<DownloadRecord>{b}));
        QVERIFY(f.store->historyRecords(QUuid::createUuid()).isEmpty());
    }

    void seriesHistory_data() {
        QTest::addColumn<QStringList>("records"); // newest first, all named "Show" unless noted
        QTest::addColumn<QString>("year");        // the series' first-air year; "-" for none
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // Read from the oldest end, the rows give S01E02, S01E03, S01E01 and S01E03 again. The
        // repeat is dropped, which leaves the three codes in that order.
        QTest::newRow("oldest filed first, each once")
            << QStringList{"a:S01E03:sorted", "b:S01E01:sorted", "c:S01E03:sorted", "d:S01E02:sorted"} << "-"
            << QStringList() << QStringList{"S01E02", "S01E03", "S01E01"};
        // S01E01 is filed and already held in second place. It moves ahead of S02E01, which has no
        // record and stays in the list behind it.
        QTest::newRow("codes already held move to the front")
            << QStringList{"a:S01E01:sorted"} << "-" << QStringList{"S02E01", "S01E01"}
            << QStringList{"S01E01", "S02E01"};
        // The error, the unfinished download, the code "Movie" and the empty code are all passed
        // over, so S01E05 is the only one left.
        QTest::newRow("only filed episodes count")
            << QStringList{"a:S01E01:error", "b:S01E02:downloading", "c:Movie:sorted", "d::sorted",
                           "e:S01E05:sorted"}
            << "-" << QStringList() << QStringList{"S01E05"};
        // Against 2010 the 2009 record is dropped and the one without a year counts. S01E03 is
        // older than S01E02, so it comes first.
        QTest::newRow("another year does not count, no year does")
            << QStringList{"a:S01E01:sorted:2009", "b:S01E02:sorted", "c:S01E03:sorted:2010"} << "2010"
            << QStringList() << QStringList{"S01E03", "S01E02"};
        QTest::newRow("a series without a year takes every year")
            << QStringList{"a:S01E01:sorted:2009", "b:S01E02:sorted:2010"} << "-" << QStringList()
            << QStringList{"S01E02", "S01E01"};
        QTest::newRow("an empty year takes every year")
            << QStringList{"a:S01E01:sorted:2009"} << "" << QStringList() << QStringList{"S01E01"};
    }
    void seriesHistory() {
        QFETCH(QStringList, records);
        QFETCH(QString, year);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        SeedingFixture f;
        QList<DownloadRecord> history;
        for (const QString& text : records)
            history.append(recordFromText(text, QStringLiteral("Show")));
        // Other names never count, not even by case.
        history.append(recordFromText(QStringLiteral("x:S09E09:sorted"), QStringLiteral("show")));
        // Both foreign names are appended last, as the oldest records. If either were counted, its
        // code would stand at the front of the result and the comparison would fail.
        history.append(recordFromText(QStringLiteral("y:S08E08:sorted"), QStringLiteral("Show 2")));
        f.store->setHistory(history);

        Show show;
        // A fresh id that no record carries, so the matches can only come from the name and the
        // year.
        show.id = QUuid::createUuid();
        show.name = QStringLiteral("Show");
        // Only "-" leaves firstAirYear unset. The empty-year row does assign its text, so both
        // forms of a missing year are covered.
        if (year != QLatin1String("-"))
            show.firstAirYear = year;
        show.downloadedEpisodes = before;
        // Rewrites the episode list of the Show passed in. The checks below confirm that the
        // history stays as it was and that the show is not added to the store.
        f.store->seriesHistory(show);
        QCOMPARE(show.downloadedEpisodes, after);
        QCOMPARE(f.store->history(), history);
        QVERIFY(f.store->shows().isEmpty());
    }

    void trimHistory_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("oldestKind"); // 0 plain, 1 seeding, 2 unfiled, 3 id of a newer record
        QTest::addColumn<int>("kept");
        QTest::newRow("500 plain") << 500 << 0 << 500;
        QTest::newRow("501 plain") << 501 << 0 << 500;
        QTest::newRow("501, oldest seeding") << 501 << 1 << 501;
        QTest::newRow("501, oldest unfiled") << 501 << 2 << 501;
        QTest::newRow("501, oldest shares a newer id") << 501 << 3 << 501;
        // Of the 200 records past the first 500, the 199 plain ones go and the seeding one stays,
        // which gives 501.
        QTest::newRow("700, oldest seeding") << 700 << 1 << 501;
        QTest::newRow("700, oldest shares a newer id") << 700 << 3 << 501;
    }
    void trimHistory() {
        QFETCH(int, count);
        QFETCH(int, oldestKind);
        QFETCH(int, kept);
        SeedingFixture f;
        QList<DownloadRecord> history;
        // Index 0 is the newest record, so h0 to h499 are the 500 within the limit and higher
        // numbers are candidates for removal.
        for (int i = 0; i < count; ++i)
            history.append(makeRecord(QStringLiteral("h%1").arg(i), series, QStringLiteral("Show"),
                                      QStringLiteral("S01E01")));
        // A reference into the list, so the changes below land in history itself. Appending after
        // this point could leave it dangling.
        DownloadRecord& oldest = history.last();
        if (oldestKind == 1)
            oldest.isSeeding = true;
        else if (oldestKind == 2)
            oldest.unfiled = true;
        else if (oldestKind == 3)
            oldest.id = QStringLiteral("h499");
        // The local list stays untrimmed and serves as the reference for the comparisons after the
        // trim.
        f.store->setHistory(history);
        f.store->trimHistory();

        QCOMPARE(f.store->history().size(), kept);
        // The newest 500 stay, in order; a kept older record follows them.
        QCOMPARE(f.store->history().mid(0, 500), history.mid(0, 500));
        if (kept == 501)
            QCOMPARE(f.store->history().last(), oldest);
        // The callers write the file.
        QVERIFY(!f.historyOnDisk());
    }

    // Seeding records stop and lose their torrents with the data; unfiled records lose their
    // torrents but keep the files; one activity line, an empty file.
    void clearHistory() {
        SeedingFixture f;
        DownloadRecord unfiled = makeRecord(QStringLiteral("u1"), series, QStringLiteral("Show"),
                                            QStringLiteral("S01E04"), State::error);
        unfiled.unfiled = true;
        f.store->setHistory({
            seedingRecord(QStringLiteral("s1"), series, QStringLiteral("Show"), QStringLiteral("S01E03")),
            makeRecord(QStringLiteral("p1"), series, QStringLiteral("Show"), QStringLiteral("S01E02")),
            unfiled,
            seedingRecord(QStringLiteral("s2"), film, QStringLiteral("Film (2020)"), QStringLiteral("Movie")),
        });
        // Taken before clearing, so that the check below can show exactly one new message placed
        // ahead of the old ones.
        const QStringList before = f.activityMessages();

        f.store->clearHistory();

        QVERIFY(f.store->history().isEmpty());
        // An optional that holds an empty list: the file must exist and contain no records. A
        // missing file would give an empty optional and fail.
        QCOMPARE(f.historyOnDisk(), std::optional<QList<DownloadRecord>>(QList<DownloadRecord>()));
        QCOMPARE(f.activityMessages(), QStringList{QStringLiteral("Cleared download history")} + before);
        QVERIFY(f.store->activity().first().kind == ActivityEntry::Kind::check);
        // The torrents are removed after clearHistory has returned, so the test waits for the
        // three expected ids first. The plain record p1 is neither seeding nor unfiled and causes
        // no removal.
        f.settleRemovals({QStringLiteral("s1"), QStringLiteral("u1"), QStringLiteral("s2")});
        QCOMPARE(f.removals(),
                 (QStringList{QStringLiteral("s1+data"), QStringLiteral("u1"), QStringLiteral("s2+data")}));
    }
};

GF_TEST(DownloadHistoryTest)

} // namespace tst_download_history

#include "tst_download_history.moc"
