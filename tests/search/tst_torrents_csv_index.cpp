/*
 * Runs TorrentsCsvIndex against a local fake web server and checks both the request it sends and
 * the hits it makes of the reply. Each test sets a reply for the search path, builds the index on
 * the server's address and calls run(), then looks at the returned hits and the recorded requests.
 * Bad replies of several kinds have to end in an empty list after a single request.
 */
#include "index_test_helpers.h"
#include "search/torrents_csv_index.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_torrents_csv_index {

using namespace IndexTest;

namespace {
// The fake server answers on this path, and the recorded request is compared with it.
const QString path = QStringLiteral("/service/search");
} // namespace

class TorrentsCsvIndexTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The size is cut to 100 at most, so 150 is sent as 100 while 60 goes out unchanged. The kind
    // of query does not change the request.
    void sendsTheRequest_data() {
        QTest::addColumn<TorrentQuery::Kind>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("sentSize");
        QTest::newRow("series, capped") << TorrentQuery::Kind::tv << 150 << "100";
        QTest::newRow("series") << TorrentQuery::Kind::tv << 60 << "60";
        QTest::newRow("film") << TorrentQuery::Kind::movie << 100 << "100";
    }
    void sendsTheRequest() {
        QFETCH(TorrentQuery::Kind, kind);
        QFETCH(int, size);
        QFETCH(QString, sentSize);
        FakeWebServer server;
        server.on("GET", path, FakeResponse::fixture(QStringLiteral("indexes/torrents_csv_search.json")));
        // Any query of the base address is replaced.
        TorrentsCsvIndex index(server.url(path + QStringLiteral("?q=old&size=1")).toString());
        // The colon and the plus have to arrive intact. A bare plus in a query is often read as a
        // space, so it needs encoding.
        const QString text = QStringLiteral("The Expanse: S06E01 + extras");
        QVERIFY(!run(index, query(text, kind, size, TorrentQuery::Order::date, QStringLiteral("tt3230854"))).isEmpty());
        QCOMPARE(server.requests().size(), 1);
        const FakeRequest request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, path);
        QCOMPARE(request.header("User-Agent"), QByteArray("Glimmerfen/0.1"));
        // The whole list is compared, so nothing else may be sent: neither the date order nor the
        // IMDb id of the query, nor the old q and size of the base address.
        QCOMPARE(itemTexts(request), (QStringList{QStringLiteral("q=") + text, QStringLiteral("size=") + sentSize}));
    }

    void readsRecords() {
        FakeWebServer server;
        server.on("GET", path, FakeResponse::fixture(QStringLiteral("indexes/torrents_csv_search.json")));
        TorrentsCsvIndex index(server.url(path).toString());
        const QList<RawHit> hits = run(index, query(QStringLiteral("The Expanse S06E01")));

        // Records without a name or a usable hash are skipped; the others still come back.
        QCOMPARE(titles(hits), (QStringList{"The Expanse S06E01 1080p WEB H264-GRP", "The Expanse S06E01 720p",
                                            "The Expanse S06E01 2160p", "The Expanse S06E01 480p"}));
        // Indexing is within bounds because the comparison above leaves the function unless there
        // are exactly four hits.
        const RawHit& first = hits[0];
        QVERIFY(linkIsComplete(first, hashA));
        QVERIFY(first.magnetURL.toString(QUrl::FullyEncoded).contains(QStringLiteral("&dn=The%20Expanse%20S06E01%201080p")));
        QCOMPARE(first.seeders, 95);
        QCOMPARE(first.leechers, 7);
        // 3221225472 is 3 * 1024^3 and too large for a 32-bit integer.
        QCOMPARE(first.sizeBytes, Q_INT64_C(3221225472));
        QCOMPARE(first.date, QDateTime::fromSecsSinceEpoch(1639094400, Qt::UTC));
        QCOMPARE(first.source, QStringLiteral("Torrents-CSV"));
        QCOMPARE(first.sourceID, QStringLiteral("987"));
        QVERIFY(!first.imdbID);

        const RawHit& second = hits[1];
        QCOMPARE(second.seeders, 0); // text
        QCOMPARE(second.leechers, 2);
        QCOMPARE(second.sizeBytes, Q_INT64_C(1100000000));
        // This lies 250 milliseconds after the first record's time, so the part below a second
        // must survive.
        QCOMPARE(second.date, QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1639094400250), Qt::UTC));
        QCOMPARE(second.sourceID, QStringLiteral("988"));

        const RawHit& third = hits[2];
        QVERIFY(!third.date);
        // An unknown size becomes 0, while an unknown date or id stays unset.
        QCOMPARE(third.sizeBytes, 0);
        QVERIFY(!third.sourceID);
        QVERIFY(!hits[3].sourceID); // an id sent as text
    }

    void unusableRepliesGiveNoHits_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("no torrents member") << FakeResponse::json(R"({"next": 0})");
        QTest::newRow("torrents not an array") << FakeResponse::json(R"({"torrents": {}})");
        QTest::newRow("torrents holding a non-object") << FakeResponse::json(R"({"torrents": ["x"]})");
        QTest::newRow("top level array") << FakeResponse::json("[]");
        QTest::newRow("not json") << FakeResponse::text("Internal error");
        QTest::newRow("503") << FakeResponse::withStatus(503);
        QTest::newRow("time-out") << silence();
        // This fixture gives four hits in readsRecords. Here the index uses quickTransport, and
        // the same body has to be refused.
        QTest::newRow("over the size cap") << FakeResponse::fixture(QStringLiteral("indexes/torrents_csv_search.json"));
    }
    void unusableRepliesGiveNoHits() {
        QFETCH(FakeResponse, response);
        FakeWebServer server;
        server.on("GET", path, response);
        TorrentsCsvIndex index(server.url(path).toString(), quickTransport(500));
        QVERIFY(run(index, query(QStringLiteral("x"))).isEmpty());
        // One request shows that the index did ask, and that it did not try again after the bad
        // reply.
        QCOMPARE(server.requests().size(), 1);
    }
};

GF_TEST(TorrentsCsvIndexTest)

} // namespace tst_torrents_csv_index

#include "tst_torrents_csv_index.moc"
