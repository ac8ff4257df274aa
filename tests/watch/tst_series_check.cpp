/*
 * Covers the check of a single series and what the store does with the results of a check. The
 * first class runs searchNow and checkShowNow against the fixture's index and follows the status
 * from "Searching…" back to idle or on to a found episode, including changes made while the search
 * is still running. The second class skips the search: it hands ready-made results to
 * applyCheckResults and looks at which matches are grabbed, which pick is passed to the fixture's
 * miss handler, and what the call returns.
 */
#include "cycle_test_helpers.h"

#include "model/json_values.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QTest>

namespace tst_series_check {

using namespace std::chrono_literals;

namespace {

// Reads the first entry of the file, which is enough as the tests that use it have one series.
QJsonObject savedShow(CycleFixture& f, WatchlistStore& store) {
    return stateFile(store, f.state(QStringLiteral("shows.json"))).array().first().toObject();
}

// The alternate's title contains the code, so comparing alternates later shows that they came from
// the pick that was chosen and not from another one.
EpisodePick pickOf(const QString& code) {
    SearchResult alternate;
    alternate.title = QStringLiteral("alt ") + code;
    return EpisodePick{code, {alternate}};
}

} // namespace

// A nonzero index delay keeps a search open long enough to look at the store, or change it, before
// the answer arrives. Tests without a delay simply wait for the returned task.
class SeriesCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void disabledOrUnknownSeriesIsLeftAlone() {
        CycleFixture f;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Alpha"));
        show.isEnabled = false;
        store->setShows({show});
        QCoro::waitFor(store->searchNow(show.id));
        QCoro::waitFor(store->searchNow(QUuid::createUuid()));
        QCOMPARE(store->shows(), QList<Show>{show});
        QVERIFY(store->activity().isEmpty());
        QVERIFY(f.index->queries().isEmpty());
        // The file must not even exist: a skipped check saves nothing, and setShows alone does not
        // write either.
        QVERIFY(!QFile::exists(f.state(QStringLiteral("shows.json"))));
    }

    // When the next air date is far enough ahead, the check ends with a line about that date and
    // sends no query. It still counts as a check, so the time is saved.
    void nextEpisodeAWeekAwayIsNotSearched() {
        CycleFixture f;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Alpha"));
        show.nextAirDate = QDateTime(QDate(2026, 3, 17), QTime(0, 0), Qt::UTC);
        store->setShows({show});
        QList<ShowStatus> seen;
        // The "Searching…" status is gone by the time the task ends. Recording the status at each
        // change signal is how the test gets to see it.
        connect(store.get(), &WatchlistStore::showsChanged, this,
                [&] { seen.append(store->shows().first().status); });
        QCoro::waitFor(store->searchNow(show.id));
        QCOMPARE(seen.first().detail, QStringLiteral("Searching…"));
        QCOMPARE(store->shows().first().status, ShowStatus());
        QCOMPARE(messages(*store).size(), 1);
        QVERIFY(messages(*store).first().startsWith(QStringLiteral("Alpha — next episode airs ")));
        QVERIFY(f.index->queries().isEmpty());
        const QJsonObject saved = savedShow(f, *store);
        QCOMPARE(saved.value("status").toObject(), ShowStatus().toJson());
        QVERIFY(saved.contains(QStringLiteral("lastCheckedAt")));
    }

    void searchThatFindsNothing() {
        CycleFixture f;
        f.index->setDelay(50);
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Alpha"));
        store->setShows({show});
        // An arbitrary number that the check of one series must leave as it is; the countdown
        // belongs to the sweep over all series.
        store->setSecondsUntilNextCheck(77);
        // Started without waiting, so the lines below see the store in the middle of the search.
        // The "Searching…" status is expected in the file as well as in memory.
        store->searchNow(show.id);
        QCOMPARE(store->shows().first().status.detail, QStringLiteral("Searching…"));
        QCOMPARE(store->shows().first().status.lastEventDate, f.clock.now());
        QCOMPARE(savedShow(f, *store).value("status").toObject().value("detail").toString(), QStringLiteral("Searching…"));
        QTRY_COMPARE(messages(*store), QStringList{QStringLiteral("No release found yet for Alpha")});
        QCOMPARE(store->shows().first().status, ShowStatus());
        QCOMPARE(store->shows().first().lastCheckedAt, f.clock.now());
        const QJsonObject saved = savedShow(f, *store);
        QCOMPARE(saved.value("status").toObject(), ShowStatus().toJson());
        // A missing or unreadable date turns into an invalid QDateTime, which fails the comparison
        // instead of passing unnoticed.
        QCOMPARE(JsonValues::referenceDate(saved.value("lastCheckedAt")).value_or(QDateTime()), f.clock.now());
        // A one-series check leaves the sweep's state alone.
        QVERIFY(!store->isChecking());
        QCOMPARE(store->secondsUntilNextCheck(), 77);
    }

    // A check that ends puts the status back to idle only if it is still the one the check had
    // set. An error that arrived in the meantime must not be wiped.
    void statusChangedMeanwhileIsKept() {
        CycleFixture f;
        f.index->setDelay(50);
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Alpha"));
        store->setShows({show});
        store->searchNow(show.id);
        // Edits a copy and sets it back while the search is open, which stands for another part of
        // the program changing the status.
        QList<Show> shows = store->shows();
        shows.first().status.state = ShowStatus::State::error;
        shows.first().status.detail = QStringLiteral("engine unreachable");
        store->setShows(shows);
        QTRY_COMPARE(messages(*store).size(), 1);
        QCOMPARE(store->shows().first().status.detail, QStringLiteral("engine unreachable"));
    }

    void searchThatFindsAnEpisode() {
        CycleFixture f;
        f.index->setHits({hit(QStringLiteral("Alpha.S01E02.1080p.WEB.x264")).seeders(40).source(QStringLiteral("Knaben"))});
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Alpha"));
        // With S01E01 downloaded, S01E02 is the next episode, so the hit is grabbed and its code
        // stays in the status in place of idle.
        show.downloadedEpisodes = {QStringLiteral("S01E01")};
        store->setShows({show});
        QCoro::waitFor(store->searchNow(show.id));
        QCOMPARE(messages(*store), QStringList{QStringLiteral("Found: Alpha S01E02 via Knaben (40 seeders)")});
        QCOMPARE(store->shows().first().status.episode, QStringLiteral("S01E02"));
        QTRY_COMPARE(store->activeDownloads().size(), 1);
    }

    // A search must look up its series again when it finishes. The series is gone by then, so it
    // may neither log a line nor write the series back to the file.
    void seriesRemovedDuringTheSearch() {
        CycleFixture f;
        f.index->setDelay(50);
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Alpha"));
        store->setShows({show});
        store->searchNow(show.id);
        store->setShows({});
        store->saveShows();
        // Well past the index's delay of 50 ms, so the search has had time to finish before its
        // lack of effect is checked.
        QTest::qWait(200);
        QVERIFY(store->activity().isEmpty());
        QCOMPARE(stateFile(*store, f.state(QStringLiteral("shows.json"))).array(), QJsonArray());
    }

    void checkShowNowRefreshesFirst_data() {
        QTest::addColumn<bool>("check");
        QTest::newRow("refresh only") << false;
        QTest::newRow("refresh and check") << true;
    }
    void checkShowNowRefreshesFirst() {
        QFETCH(bool, check);
        CycleFixture f;
        auto store = f.make();
        Show show = makeShow(QStringLiteral("Alpha"));
        show.tmdbID = 4242;
        show.airInfoRefreshedAt = f.clock.now().addSecs(-60); // fresh, yet forced
        store->setShows({show});
        QCoro::waitFor(store->checkShowNow(show.id, check));
        // The air info is refreshed in both rows, although it is only a minute old. The query to
        // the index is made just in the row that asks for a check.
        QCOMPARE(f.web.requestsTo(QStringLiteral("/3/tv/4242")).size(), 1);
        QCOMPARE(f.index->queries().size(), check ? 1 : 0);
    }
};

// Results are built by hand, so the choice between grabs and picks can be tested without an index.
class ApplyCheckResultsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Grabs already downloading for the same series are dropped first. If one remains, the grabs
    // go ahead and the answer is true. Otherwise the pick with the highest episode goes to the
    // miss handler, whose "missAnswer" becomes the answer; with no pick either, the answer is
    // false.
    void apply_data() {
        QTest::addColumn<QStringList>("active");      // codes downloading for the series
        QTest::addColumn<QStringList>("otherActive"); // codes downloading for another series
        QTest::addColumn<QStringList>("grabs");
        QTest::addColumn<QStringList>("picks");
        QTest::addColumn<bool>("missAnswer");
        QTest::addColumn<QStringList>("grabbed");
        QTest::addColumn<QString>("missed"); // empty: no quality miss handled
        QTest::addColumn<bool>("answer");

        const QStringList none;
        QTest::newRow("nothing") << none << none << none << none << true << none << "" << false;
        QTest::newRow("grabs in order") << none << none << QStringList{"S01E03", "S01E04"} << none << false
                                        << QStringList{"S01E03", "S01E04"} << "" << true;
        QTest::newRow("grabs win over picks") << none << none << QStringList{"S01E02"} << QStringList{"S01E05"} << true
                                              << QStringList{"S01E02"} << "" << true;
        // S01E02 is already downloading, so no grab is left and the picks get their turn. S02E01
        // beats S01E10 and S01E09 because the season counts first, and the answer is the handler's
        // true.
        QTest::newRow("active match dropped, pick handed on")
            << QStringList{"S01E02"} << none << QStringList{"S01E02"} << QStringList{"S01E09", "S02E01", "S01E10"}
            << true << none << "S02E01" << true;
        QTest::newRow("pick not yet due") << none << none << none << QStringList{"S01E09"} << false << none << "S01E09"
                                          << false;
        // Dropping S01E02 still leaves S01E03 to grab, so the pick for S01E04 is not handed on.
        QTest::newRow("only the active one dropped")
            << QStringList{"S01E02"} << none << QStringList{"S01E02", "S01E03"} << QStringList{"S01E04"} << true
            << QStringList{"S01E03"} << "" << true;
        QTest::newRow("another series' download does not count")
            << none << QStringList{"S01E02"} << QStringList{"S01E02"} << none << true << QStringList{"S01E02"} << ""
            << true;
        // Unreadable codes rank equal, and a later pick replaces an earlier one only if it is
        // strictly higher, so "special" stays.
        QTest::newRow("unreadable codes, the first stays")
            << none << none << none << QStringList{"special", "extras"} << true << none << "special" << true;
        QTest::newRow("unreadable below any episode")
            << none << none << none << QStringList{"special", "S01E01"} << true << none << "S01E01" << true;
        // The two codes differ just in letter case and rank equal, so the one listed first is
        // kept, in its own spelling.
        QTest::newRow("tie keeps the earlier") << none << none << none << QStringList{"S01E05", "s01e05"} << true
                                               << none << "S01E05" << true;
    }
    void apply() {
        QFETCH(QStringList, active);
        QFETCH(QStringList, otherActive);
        QFETCH(QStringList, grabs);
        QFETCH(QStringList, picks);
        QFETCH(bool, missAnswer);
        QFETCH(QStringList, grabbed);
        QFETCH(QString, missed);
        QFETCH(bool, answer);

        CycleFixture f;
        // What is checked are the "Found:" lines, the return value and the recorded misses, none
        // of which needs a daemon that answers.
        f.daemonUp = false;
        f.missAnswer = missAnswer;
        auto store = f.make();
        const Show show = makeShow(QStringLiteral("Alpha"));
        const Show other = makeShow(QStringLiteral("Bravo"));
        store->setShows({show, other});
        QMap<QString, ActiveDownload> downloads;
        auto addActive = [&](const Show& owner, const QString& code) {
            ActiveDownload download;
            download.showID = owner.id;
            download.episodeCode = code;
            // The key includes the series' name, so the same episode downloading for two series
            // gives two entries instead of one overwriting the other.
            downloads.insert(hashOf(owner.name + code + QStringLiteral("running")), download);
        };
        for (const QString& code : active)
            addActive(show, code);
        for (const QString& code : otherActive)
            addActive(other, code);
        store->setActiveDownloads(downloads);

        ShowCheckResult result;
        result.showID = show.id;
        for (const QString& code : grabs)
            result.grabs.append(makeMatch(show, code));
        for (const QString& code : picks)
            result.picks.append(pickOf(code));

        QCOMPARE(store->applyCheckResults({result}), answer);
        QStringList found;
        // In "Found: Alpha S01E03 via …" the code is field 2, counting from 0. This works because
        // the series' name is a single word.
        for (const QString& line : messages(*store))
            if (line.startsWith(QStringLiteral("Found: ")))
                found.append(line.section(u' ', 2, 2));
        QCOMPARE(found, grabbed);
        if (missed.isEmpty()) {
            QVERIFY(f.misses.isEmpty());
        } else {
            QCOMPARE(f.misses.size(), 1);
            QCOMPARE(f.misses.first().code, missed);
            QCOMPARE(f.misses.first().showID, show.id);
            // The alternates have to travel with the chosen code, as they are what can be offered
            // for it.
            QCOMPARE(f.misses.first().alternates, pickOf(missed).alternates);
        }
    }

    // The highest pick is chosen per result, not across the whole call: Alpha passes on S01E02 and
    // Bravo S03E01, in the order of the results. Both misses are handled even though the first one
    // was answered with false.
    void onePickPerResult() {
        CycleFixture f;
        auto store = f.make();
        const Show a = makeShow(QStringLiteral("Alpha"));
        const Show b = makeShow(QStringLiteral("Bravo"));
        store->setShows({a, b});
        const ShowCheckResult first{a.id, {}, {pickOf(QStringLiteral("S01E01")), pickOf(QStringLiteral("S01E02"))}, false, {}};
        const ShowCheckResult second{b.id, {}, {pickOf(QStringLiteral("S03E01"))}, false, {}};
        QVERIFY(!store->applyCheckResults({first, second}));
        QCOMPARE(f.misses.size(), 2);
        QCOMPARE(f.misses[0].code, QStringLiteral("S01E02"));
        QCOMPARE(f.misses[0].showID, a.id);
        QCOMPARE(f.misses[1].code, QStringLiteral("S03E01"));
        QCOMPARE(f.misses[1].showID, b.id);
    }
};

GF_TEST(SeriesCheckTest)
GF_TEST(ApplyCheckResultsTest)

} // namespace tst_series_check

#include "tst_series_check.moc"
