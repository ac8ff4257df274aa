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

using namespace IndexTest;

namespace {

// Keeps every thread of the index read pool busy until released, so that reads queue behind it.
class HeldReadPool {
public:
    HeldReadPool() : m_pool(IndexSupport::readPool()) {
        for (int i = 0; i < m_pool->maxThreadCount(); ++i)
            m_pool->start([this] { m_gate.acquire(); });
    }
    ~HeldReadPool() {
        release();
        m_pool->waitForDone();
    }
    void release() {
        if (!std::exchange(m_released, true))
            m_gate.release(m_pool->maxThreadCount());
    }

private:
    QThreadPool* m_pool;
    QSemaphore m_gate;
    bool m_released = false;
};

using MakeIndex = std::function<std::unique_ptr<TorrentIndex>(FakeWebServer&)>;

QCoro::Task<> collectHits(TorrentIndex* index, TorrentQuery query, QList<RawHit>* out, bool* done) {
    *out = co_await index->search(std::move(query));
    *done = true;
}

QCoro::Task<> collectCheck(FeedChecker* checker, Show show, ShowCheckResult* out, bool* done) {
    *out = co_await checker->checkShow(std::move(show), 3);
    *done = true;
}

} // namespace

Q_DECLARE_METATYPE(MakeIndex)
Q_DECLARE_METATYPE(TorrentQuery)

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
        const QList<RawHit> expected = run(*index, query);
        QVERIFY(!expected.isEmpty());

        HeldReadPool held;
        QList<RawHit> hits;
        bool done = false;
        const qsizetype asked = server.requests().size();
        auto pending = collectHits(index.get(), query, &hits, &done);
        QTRY_COMPARE(server.requests().size(), 2 * asked);
        // The answer comes; its read waits behind the held threads while timers still fire.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        QTRY_VERIFY(ticks >= 20);
        QVERIFY(!done);

        held.release();
        QTRY_VERIFY(done);
        QCOMPARE(titles(hits), titles(expected));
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
        ShowCheckResult result;
        bool done = false;
        auto pending = collectCheck(checker.get(), show, &result, &done);
        QTRY_VERIFY(log->contains(QStringLiteral("end Index: Show Name")));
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
        QCOMPARE(QCoro::waitFor(again.checkShow(show, 3)).grabs.size(), 1);
    }
};

GF_TEST(IndexReadPoolTest)
#include "tst_index_reads.moc"
