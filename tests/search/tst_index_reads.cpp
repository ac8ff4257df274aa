/*
 * Checks that index answers are read, and the checker's results worked out, on a thread pool while
 * the main event loop keeps running. The tests block the pool's threads, start a coroutine that
 * writes to a shared outcome, confirm that it is still waiting, then free the pool and compare the
 * result with the expected one. Anything that needs the pool to finish, such as a baseline run,
 * has to happen before the hold or after the release.
 */
#include "index_test_helpers.h"
#include "search/eztv_index.h"
#include "search/feed_checker.h"
#include "search/knaben_index.h"
#include "search/nyaa_index.h"
#include "search/torrents_csv_index.h"
#include "support/fake_index_helpers.h"
#include "support/test_registry.h"

#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

namespace tst_index_reads {

using namespace IndexTest;

namespace {

// Keeps every thread of the index read pool busy until released, so that reads queue behind it.
class HeldReadPool {
public:
    // Starts one blocking task per thread, each waiting for one permit of the empty gate. With a
    // limit of 4 threads, 4 tasks occupy them and a read started later stays queued. This relies
    // on the pool being idle at this point and on its thread limit staying the same until release.
    HeldReadPool() : m_pool(IndexSupport::readPool()) {
        for (int i = 0; i < m_pool->maxThreadCount(); ++i)
            m_pool->start([this] { m_gate.acquire(); });
    }
    // The tasks use m_gate through this, so the destructor has to wait until they have ended
    // before the semaphore goes. It also frees the pool when a failed check returns early from a
    // test.
    ~HeldReadPool() {
        release();
        m_pool->waitForDone();
    }
    void release() {
        // The exchange lets the permits out once, one per blocked task, so the destructor can call
        // this again after an explicit release without effect.
        if (!std::exchange(m_released, true))
            m_gate.release(m_pool->maxThreadCount());
    }

private:
    QThreadPool* m_pool;
    QSemaphore m_gate;
    bool m_released = false;
};

using MakeIndex = std::function<std::unique_ptr<TorrentIndex>(FakeWebServer&)>;

// What a coroutine under test brought, shared with it: one still waiting when a test fails
// writes to live memory when it ends.
template <typename T>
struct Outcome {
    // The coroutines write value before done, so a test that sees done set can read the finished
    // value.
    T value{};
    bool done = false;
};

// The query and the outcome are taken by value because a coroutine keeps its parameters in its
// frame, while a reference could dangle once it is suspended. The index is a plain pointer, so the
// caller has to keep it alive for the search.
QCoro::Task<> collectHits(TorrentIndex* index, TorrentQuery query, std::shared_ptr<Outcome<QList<RawHit>>> out) {
    out->value = co_await index->search(std::move(query));
    out->done = true;
}

QCoro::Task<> collectCheck(FeedChecker* checker, Show show, std::shared_ptr<Outcome<ShowCheckResult>> out) {
    out->value = co_await checker->checkShow(std::move(show), 3);
    out->done = true;
}

// What the checker does with the answers of its indexes: merging, matching, choosing.
enum class CheckerWork { search, episodeHits, findEpisode, alternates, filmReleases, seriesReleases, filmChoice };

// What the works ask for; made outside the coroutine, which may not build string literals.
struct WorkInput {
    Show show;
    QString code;
    QStringList codes;
    TorrentQuery query;
    QString film;
    QString year;
    QList<RawHit> filmHits;
};

WorkInput workInput() {
    WorkInput input;
    input.show.name = QStringLiteral("Show Name");
    input.show.quality = Quality::p1080;
    input.code = QStringLiteral("S01E01");
    input.codes = {input.code};
    input.query = query(QStringLiteral("Show Name"));
    input.film = QStringLiteral("Film Title");
    input.year = QStringLiteral("2020");
    input.filmHits = {hit(QStringLiteral("Film.Title.2020.1080p.BluRay.x264")).seeders(10)};
    return input;
}

// Reduces the result of each work to a number, so that one test body can compare them: lists give
// their size, and a single choice gives 1 if there is one and 0 if not. The two pointers stay
// valid across the waits because out, held in the coroutine's frame, shares ownership of the
// outcome.
QCoro::Task<> runWork(FeedChecker* checker, CheckerWork work, WorkInput in, std::shared_ptr<Outcome<qsizetype>> out) {
    qsizetype* found = &out->value;
    bool* done = &out->done;
    if (work == CheckerWork::search) {
        *found = (co_await checker->search(in.query)).size();
    } else if (work == CheckerWork::episodeHits) {
        *found = (co_await checker->searchEpisodes(in.show, in.codes, Quality::p1080)).size();
    } else if (work == CheckerWork::findEpisode) {
        *found = (co_await checker->findEpisode(in.show, in.code, std::nullopt)) ? 1 : 0;
    } else if (work == CheckerWork::alternates) {
        *found = (co_await checker->alternates(in.show, in.code, std::nullopt)).size();
    } else if (work == CheckerWork::filmReleases) {
        *found = (co_await checker->searchMovieReleases(in.film, in.year, Quality::p1080, false, std::nullopt,
                                                        QStringList()))
                     .size();
    } else if (work == CheckerWork::seriesReleases) {
        *found = (co_await checker->searchSeriesReleases(in.show.name, std::nullopt, Quality::p1080, false)).size();
    } else {
        // This work gets its hits from the input, so no index search comes before the choice.
        const auto choice = co_await checker->chooseMovieRelease(in.filmHits, in.film, in.year, Quality::p1080,
                                                                 QualityMode::strict, QSet<QString>(), std::nullopt,
                                                                 QStringList());
        *found = choice ? 1 : 0;
    }
    *done = true;
}

} // namespace

// Index answers are read on the read pool while the main loop goes on; the hits are the same as
// those of an unhindered search.
class IndexReadPoolTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answerWaitsForThePool_data() {
        QTest::addColumn<MakeIndex>("make");
        QTest::addColumn<TorrentQuery>("query");
        QTest::newRow("JSON") << MakeIndex([](FakeWebServer& server) -> std::unique_ptr<TorrentIndex> {
            server.on("GET", QStringLiteral("/service/search"),
                      FakeResponse::fixture(QStringLiteral("indexes/torrents_csv_search.json")));
            return std::make_unique<TorrentsCsvIndex>(server.url(QStringLiteral("/service/search")).toString());
        }) << query(QStringLiteral("The Expanse S06E01"));
        QTest::newRow("JSON, first mirror") << MakeIndex([](FakeWebServer& server) -> std::unique_ptr<TorrentIndex> {
            server.on("GET", QStringLiteral("/one/api/get-torrents"),
                      FakeResponse::fixture(QStringLiteral("indexes/eztv_torrents.json")));
            return std::make_unique<EztvIndex>(QStringList{server.url(QStringLiteral("/one")).toString()});
        }) << query(QStringLiteral("Breaking Bad"), TorrentQuery::Kind::tv, 20, TorrentQuery::Order::date,
                    QStringLiteral("tt0903747"));
        QTest::newRow("JSON, spelling variants") << MakeIndex([](FakeWebServer& server) -> std::unique_ptr<TorrentIndex> {
            server.on("POST", QStringLiteral("/v1"), FakeResponse::fixture(QStringLiteral("indexes/knaben_typical.json")));
            return std::make_unique<KnabenIndex>(server.url(QStringLiteral("/v1")));
        }) << query(QStringLiteral("Grey's Anatomy"));
        QTest::newRow("RSS") << MakeIndex([](FakeWebServer& server) -> std::unique_ptr<TorrentIndex> {
            server.on("GET", QStringLiteral("/"), FakeResponse::fixture(QStringLiteral("indexes/nyaa_feed.xml")));
            return std::make_unique<NyaaIndex>(server.url(QStringLiteral("/")));
        }) << query(QStringLiteral("Frieren"));
    }
    void answerWaitsForThePool() {
        QFETCH(MakeIndex, make);
        QFETCH(TorrentQuery, query);
        FakeWebServer server;
        const std::unique_ptr<TorrentIndex> index = make(server);
        // The baseline has to run before the pool is held, since its own reads need the pool. An
        // empty baseline would leave the comparisons at the end with nothing to compare, hence the
        // check after it.
        const QList<RawHit> expected = run(*index, query);
        QVERIFY(!expected.isEmpty());

        HeldReadPool held;
        const auto outcome = std::make_shared<Outcome<QList<RawHit>>>();
        const QList<RawHit>& hits = outcome->value;
        const bool& done = outcome->done;
        // The number of requests per search is measured, not assumed. If the baseline sent 1, the
        // second search has started its request when the total reaches 2.
        const qsizetype asked = server.requests().size();
        auto pending = collectHits(index.get(), query, outcome);
        QTRY_COMPARE(server.requests().size(), 2 * asked);
        // The answer comes; its read waits behind the held threads while timers still fire.
        int ticks = 0;
        // Twenty ticks of a 1 ms timer can only arrive if the main thread keeps returning to its
        // event loop. A read that blocked this thread would stop them, and one done outside the
        // pool could set done too early.
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        QTRY_VERIFY(ticks >= 20);
        QVERIFY(!done);

        held.release();
        QTRY_VERIFY(done);
        QCOMPARE(titles(hits), titles(expected));
        // The titles were compared first, and a failed comparison returns, so both lists have the
        // same length here and expected[i] is in range.
        for (qsizetype i = 0; i < hits.size(); ++i) {
            QCOMPARE(hits[i].magnetURL, expected[i].magnetURL);
            QCOMPARE(hits[i].seeders, expected[i].seeders);
            QCOMPARE(hits[i].date, expected[i].date);
            QCOMPARE(hits[i].sourceID, expected[i].sourceID);
        }
    }

    // The checker goes while its choice waits for the pool: the check ends with nothing chosen,
    // and the read touches nothing of the checker (the sanitizers watch).
    void checkerGoneWhileItsChoiceWaits() {
        Show show;
        show.name = QStringLiteral("Show Name");
        show.quality = Quality::p1080;
        const IndexLog log = std::make_shared<QStringList>();
        const auto index = fakeIndex(QStringLiteral("Index"), {hit(QStringLiteral("Show.Name.S01E01.1080p"))}, 0, log);
        auto checker = std::make_unique<FeedChecker>(TorrentIndexList{index}, FeedChecker::defaultCompactEpisode());

        HeldReadPool held;
        const auto outcome = std::make_shared<Outcome<ShowCheckResult>>();
        const ShowCheckResult& result = outcome->value;
        const bool& done = outcome->done;
        auto pending = collectCheck(checker.get(), show, outcome);
        QTRY_VERIFY(log->contains(QStringLiteral("end Index: Show Name")));
        // The log shows that the index has answered; this short wait runs the event loop so that
        // the checker can take the answer and queue its choice. Destroying the checker sooner
        // would test a different moment.
        QTest::qWait(20);
        QVERIFY(!done);
        checker.reset();

        held.release();
        QTRY_VERIFY(done);
        QCOMPARE(result.showID, show.id);
        QVERIFY(result.grabs.isEmpty());
        QVERIFY(result.picks.isEmpty());

        // Unhindered, the same check grabs the release.
        FeedChecker again(TorrentIndexList{index}, FeedChecker::defaultCompactEpisode());
        // The same index and show now give one grab, so the empty result above comes from the
        // checker's end and not from a release that does not match.
        QCOMPARE(QCoro::waitFor(again.checkShow(show, 3)).grabs.size(), 1);
    }

    // The checker's own work on what the indexes gave waits for the pool too, while the main
    // loop goes on; released, it gives what it gives unhindered.
    void checkerWorkWaitsForThePool_data() {
        QTest::addColumn<CheckerWork>("work");
        QTest::addColumn<qsizetype>("expected");
        // The two indexes send 3 hits each, and merging the 6 leaves 3. Alternates counts both
        // S01E01 releases, 1080p and 720p, while the series search asks for 1080p and finds one of
        // them.
        QTest::newRow("search") << CheckerWork::search << qsizetype(3);
        QTest::newRow("episode search") << CheckerWork::episodeHits << qsizetype(3);
        QTest::newRow("one episode") << CheckerWork::findEpisode << qsizetype(1);
        QTest::newRow("alternates") << CheckerWork::alternates << qsizetype(2);
        QTest::newRow("film releases") << CheckerWork::filmReleases << qsizetype(1);
        QTest::newRow("series releases") << CheckerWork::seriesReleases << qsizetype(1);
        QTest::newRow("film choice") << CheckerWork::filmChoice << qsizetype(1);
    }
    void checkerWorkWaitsForThePool() {
        QFETCH(CheckerWork, work);
        QFETCH(qsizetype, expected);
        const QList<RawHit> hits{hit(QStringLiteral("Show.Name.S01E01.1080p.WEB.x264")).seeders(10),
                                 hit(QStringLiteral("Show.Name.S01E01.720p.HDTV.x264")).seeders(10),
                                 hit(QStringLiteral("Film.Title.2020.1080p.BluRay.x264")).seeders(10)};
        // Two indexes with the same torrents: the merge keeps one of each.
        FeedChecker checker(TorrentIndexList{fakeIndex(QStringLiteral("One"), hits), fakeIndex(QStringLiteral("Two"), hits)},
                            FeedChecker::defaultCompactEpisode());

        // The optional lets the test end the hold midway: reset runs the destructor, which frees
        // the threads and waits for the queued work as well.
        std::optional<HeldReadPool> held(std::in_place);
        const auto outcome = std::make_shared<Outcome<qsizetype>>();
        // No work gives a negative count, so a result that was not written cannot pass for 0.
        outcome->value = -1;
        const qsizetype& found = outcome->value;
        const bool& done = outcome->done;
        auto pending = runWork(&checker, work, workInput(), outcome);
        QTest::qWait(30);
        QVERIFY(!done);
        held.reset();
        QTRY_VERIFY(done);
        QCOMPARE(found, expected);
    }
};

GF_TEST(IndexReadPoolTest)

} // namespace tst_index_reads

#include "tst_index_reads.moc"
