/*
 * Checks the index client that sends one request per category and merges the JSON replies into a
 * single hit list. Each test starts a local fake server, routes the query path to canned replies,
 * runs one search to its end and then looks at the hits, the recorded requests or both. The cases
 * cover the request format, merging, reading of fields, the "no results" record, and replies that
 * fail. The client is given its address, and where needed its limits, through the constructor, so
 * no request leaves the machine.
 */
#include "index_test_helpers.h"
#include "search/apibay_index.h"
#include "model/magnet.h"
#include "support/test_registry.h"

#include <QTest>

#include <algorithm>

namespace tst_apibay_index {

using namespace IndexTest;

namespace {
const QString path = QStringLiteral("/q.php");

// One record standing for an empty result: the reply is a filled array, not [], so a client that
// took it at face value would report one hit. Its name and its hash both mark it.
const QByteArray placeholder =
    R"([{"id":"0","name":"No results returned","info_hash":"0000000000000000000000000000000000000000",)"
    R"("leechers":"0","seeders":"0","num_files":"0","size":"0","username":"","added":"0","status":"member",)"
    R"("category":"0","imdb":""}])";

FakeResponse delayed(FakeResponse response, int ms) {
    response.delayMs = ms;
    return response;
}

// Routes each category's request to its own response.
void routeCategories(FakeWebServer& server, const FakeResponse& first, const FakeResponse& second,
                     const QString& firstCategory = QStringLiteral("205")) {
    // The handler runs after this function has returned, so it captures copies. A category other
    // than firstCategory gets the second response; with the default, 205 gets the first and 208
    // the second. A film query would have to pass 201 or 207.
    server.on("GET", path, [first, second, firstCategory](const FakeRequest& r) {
        return r.queryValue(QStringLiteral("cat")) == firstCategory ? first : second;
    });
}
} // namespace

class ApibayIndexTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void asksTwoCategories_data() {
        QTest::addColumn<TorrentQuery::Kind>("kind");
        QTest::addColumn<QStringList>("categories");
        QTest::newRow("series") << TorrentQuery::Kind::tv << QStringList{"205", "208"};
        QTest::newRow("film") << TorrentQuery::Kind::movie << QStringList{"201", "207"};
    }
    void asksTwoCategories() {
        QFETCH(TorrentQuery::Kind, kind);
        QFETCH(QStringList, categories);
        FakeWebServer server;
        server.on("GET", path, FakeResponse::json(placeholder));
        // Any query of the base address is replaced.
        ApibayIndex index(server.url(path + QStringLiteral("?old=1")).toString());
        // The text holds characters with a meaning in a URL: a bare & would start a new query
        // item, # would cut the query off, and + may be read as a space. It has to come back
        // unchanged on the server side.
        const QString text = QStringLiteral("Law & Order: SVU +1 #2");
        // Size, order and IMDb id are set to show that they are not sent: below, each request
        // holds just q and cat.
        QVERIFY(run(index, query(text, kind, 150, TorrentQuery::Order::date, QStringLiteral("tt0203259"))).isEmpty());

        QCOMPARE(server.requests().size(), 2);
        QStringList sent;
        for (const FakeRequest& r : server.requests()) {
            QCOMPARE(r.method, QByteArray("GET"));
            QCOMPARE(r.path, path);
            QCOMPARE(r.header("User-Agent"), QByteArray("Glimmerfen/0.1"));
            QCOMPARE(r.queryItems.size(), 2);
            QCOMPARE(r.queryItems[0], (QPair<QString, QString>(QStringLiteral("q"), text)));
            QCOMPARE(r.queryItems[1].first, QStringLiteral("cat"));
            sent.append(r.queryItems[1].second);
        }
        // The order in which the two requests arrive is not part of the contract, so the
        // categories are sorted before comparing.
        std::sort(sent.begin(), sent.end());
        QCOMPARE(sent, categories);
    }

    void mergesInCompletionOrder_data() {
        QTest::addColumn<int>("delay205");
        QTest::addColumn<int>("delay208");
        // Two hits from each category with one release in common leave three. The first reply's
        // hits lead in their own order, and the later copy of the shared release is dropped, which
        // shows in its title: "720p HDTV" or "720p HDTV (HD shows)".
        QTest::addColumn<QStringList>("expected");
        // The release listed in both categories comes from whichever reply arrived first.
        QTest::newRow("205 first") << 0 << 400
                                   << QStringList{"Severance S02E03 1080p WEB H264-GRP", "Severance S02E03 720p HDTV",
                                                  "Severance S02E03 2160p HDR"};
        QTest::newRow("208 first") << 400 << 0
                                   << QStringList{"Severance S02E03 2160p HDR", "Severance S02E03 720p HDTV (HD shows)",
                                                  "Severance S02E03 1080p WEB H264-GRP"};
    }
    void mergesInCompletionOrder() {
        QFETCH(int, delay205);
        QFETCH(int, delay208);
        QFETCH(QStringList, expected);
        FakeWebServer server;
        routeCategories(server, delayed(FakeResponse::fixture(QStringLiteral("indexes/apibay_tv_205.json")), delay205),
                        delayed(FakeResponse::fixture(QStringLiteral("indexes/apibay_tv_208.json")), delay208));
        // This index keeps the default transport, because quickTransport gives up after 300 ms and
        // would lose the reply delayed by 400 ms.
        ApibayIndex index(server.url(path).toString());
        const QList<RawHit> hits = run(index, query(QStringLiteral("Severance S02E03")));
        QCOMPARE(titles(hits), expected);
    }

    void readsTypicalRecords() {
        FakeWebServer server;
        // The second category answers with an empty array, so both hits come from the first
        // fixture and their positions are fixed.
        routeCategories(server, FakeResponse::fixture(QStringLiteral("indexes/apibay_tv_205.json")),
                        FakeResponse::json("[]"));
        ApibayIndex index(server.url(path).toString());
        const QList<RawHit> hits = run(index, query(QStringLiteral("Severance S02E03")));
        QCOMPARE(hits.size(), 2);
        const RawHit& h = hits[0];
        QVERIFY(linkIsComplete(h, hashA));
        // Spaces in the name must be written as %20, not as a plus sign.
        QVERIFY(h.magnetURL.toString(QUrl::FullyEncoded).contains(QStringLiteral("&dn=Severance%20S02E03%201080p")));
        QCOMPARE(h.seeders, 120);
        QCOMPARE(h.leechers, 14);
        // 2147483648 is 2^31, one more than a 32-bit int can hold, so the size needs a 64-bit path
        // from text to field.
        QCOMPARE(h.sizeBytes, Q_INT64_C(2147483648));
        QCOMPARE(h.date, QDateTime(QDate(2025, 1, 31), QTime(2, 0), Qt::UTC));
        QCOMPARE(h.source, QStringLiteral("The Pirate Bay"));
        QCOMPARE(h.sourceID, QStringLiteral("501"));
        QCOMPARE(h.imdbID, QStringLiteral("tt11280740"));
    }

    void readsEveryValueAsText() {
        FakeWebServer server;
        routeCategories(server, FakeResponse::fixture(QStringLiteral("indexes/apibay_fields.json")), FakeResponse::json("[]"));
        ApibayIndex index(server.url(path).toString());
        const QList<RawHit> hits = run(index, query(QStringLiteral("fields")));

        // A record needs only a name and a hash to become a hit. Other values that are absent or
        // can't be read leave a zero or an empty optional and don't drop the record.
        QCOMPARE(titles(hits), (QStringList{"text values", "numeric values", "malformed texts", "nothing but name and hash"}));
        const RawHit& text = hits[0];
        QCOMPARE(text.seeders, 12);
        QCOMPARE(text.leechers, 3);
        QCOMPARE(text.sizeBytes, 1000);
        // This is 1000000000 seconds after the Unix epoch, in UTC.
        QCOMPARE(text.date, QDateTime(QDate(2001, 9, 9), QTime(1, 46, 40), Qt::UTC));
        QVERIFY(!text.imdbID);
        // The hash keeps its capitals inside the link.
        QVERIFY(text.magnetURL.toString(QUrl::FullyEncoded).startsWith(
            QStringLiteral("magnet:?xt=urn:btih:ABCDEF0123456789ABCDEF0123456789ABCDEF01&dn=")));
        QVERIFY(linkIsComplete(text, QStringLiteral("abcdef0123456789abcdef0123456789abcdef01")));

        const RawHit& numeric = hits[1];
        // Counts and size are read from JSON text only; a value sent as a number gives 0 and is
        // not converted.
        QCOMPARE(numeric.seeders, 0);
        QCOMPARE(numeric.leechers, 0);
        QCOMPARE(numeric.sizeBytes, 0);
        QVERIFY(!numeric.date);
        QVERIFY(!numeric.sourceID);
        QCOMPARE(numeric.imdbID, QStringLiteral("tt0903747"));

        const RawHit& malformed = hits[2];
        QCOMPARE(malformed.seeders, 0);
        QCOMPARE(malformed.leechers, 0);
        QCOMPARE(malformed.sizeBytes, 0);
        QVERIFY(!malformed.date);
        QVERIFY(!malformed.imdbID);
        QCOMPARE(malformed.sourceID, QStringLiteral("703"));

        QVERIFY(!hits[3].date);
        QVERIFY(!hits[3].imdbID);
    }

    void skipsThePlaceholder_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("both marks") << placeholder;
        // Either mark is enough: this row pairs the marked name with an ordinary hash, and the
        // next pairs an ordinary name with the marked hash.
        QTest::newRow("by name") << QByteArray(R"([{"id":"0","name":"No results returned","info_hash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1"}])");
        QTest::newRow("by hash") << QByteArray(R"([{"id":"0","name":"Something","info_hash":"0000000000000000000000000000000000000000"}])");
    }
    void skipsThePlaceholder() {
        QFETCH(QByteArray, reply);
        FakeWebServer server;
        server.on("GET", path, FakeResponse::json(reply));
        ApibayIndex index(server.url(path).toString());
        QVERIFY(run(index, query(QStringLiteral("nothing"), TorrentQuery::Kind::movie)).isEmpty());
        // An empty first category does not end the search; both are still asked.
        QCOMPARE(server.requests().size(), 2);
    }

    void oneFailingCategoryKeepsTheOther_data() {
        QTest::addColumn<FakeResponse>("failing");
        QTest::newRow("503") << FakeResponse::withStatus(503);
        QTest::newRow("not json") << FakeResponse::text("Database maintenance");
        QTest::newRow("object") << FakeResponse::json(R"({"error": "busy"})");
        // One element that is not an object spoils the whole reply, including the objects before
        // it.
        QTest::newRow("array holding a non-object") << FakeResponse::json(R"([{"id":"1"}, "x"])");
        QTest::newRow("time-out") << silence();
        // The body is 3002 bytes long, against the cap of 2000 set in the test.
        QTest::newRow("over the size cap") << FakeResponse::json("[" + QByteArray(3000, ' ') + "]");
    }
    void oneFailingCategoryKeepsTheOther() {
        QFETCH(FakeResponse, failing);
        FakeWebServer server;
        routeCategories(server, failing, FakeResponse::fixture(QStringLiteral("indexes/apibay_tv_208.json")));
        // The cap applies to the good category too, so its fixture has to stay within 2000 bytes.
        // The short time-out lets the silent row finish after about 300 ms.
        ApibayIndex index(server.url(path).toString(), quickTransport(2000));
        const QList<RawHit> hits = run(index, query(QStringLiteral("Severance S02E03")));
        QCOMPARE(titles(hits), (QStringList{"Severance S02E03 2160p HDR", "Severance S02E03 720p HDTV (HD shows)"}));

        // When both categories fail the search still ends normally with an empty list, after
        // asking each of them once.
        FakeWebServer both;
        both.on("GET", path, failing);
        ApibayIndex broken(both.url(path).toString(), quickTransport(2000));
        QVERIFY(run(broken, query(QStringLiteral("Severance S02E03"))).isEmpty());
        QCOMPARE(both.requests().size(), 2);
    }
};

GF_TEST(ApibayIndexTest)

} // namespace tst_apibay_index

#include "tst_apibay_index.moc"
