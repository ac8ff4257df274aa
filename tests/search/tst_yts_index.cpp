/*
 * Tests YtsIndex against a local fake web server, from the query that goes out to the hits read
 * from the reply. Films are the only kind it asks for; a series query must end before any request.
 * In the reply each film holds a list of torrents, and each usable torrent becomes one hit that
 * carries the film's title and IMDb id. Further tests cover replies that give no hits and replies
 * with a PHP notice in front of the JSON.
 */
#include "index_test_helpers.h"
#include "search/yts_index.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_yts_index {

using namespace IndexTest;

namespace {
// The index adds this path itself, so the tests hand it only the scheme, host and port.
const QString path = QStringLiteral("/api/v2/list_movies.json");

QString host(const FakeWebServer& server) {
    return QStringLiteral("http://127.0.0.1:%1").arg(server.port());
}
} // namespace

class YtsIndexTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The server is ready to answer with films, so an index that did send the query would fail
    // here. An IMDb id in the query makes no difference.
    void seriesQueriesSendNothing() {
        FakeWebServer server;
        server.on("GET", path, FakeResponse::fixture(QStringLiteral("indexes/yts_movies.json")));
        YtsIndex index(host(server));
        QVERIFY(run(index, query(QStringLiteral("Heat"), TorrentQuery::Kind::tv, 20, TorrentQuery::Order::seeders,
                                 QStringLiteral("tt0113277")))
                    .isEmpty());
        QVERIFY(server.requests().isEmpty());
    }

    // The expected items are compared as a whole list, so their order counts and no further item
    // may be sent.
    void sendsTheRequest_data() {
        QTest::addColumn<std::optional<QString>>("imdbID");
        QTest::addColumn<int>("size");
        QTest::addColumn<TorrentQuery::Order>("order");
        QTest::addColumn<QStringList>("items");
        // 150 is cut to 50, the largest limit sent. Without an id the query's text becomes the
        // search term.
        QTest::newRow("title, capped") << std::optional<QString>() << 150 << TorrentQuery::Order::seeders
                                       << QStringList{"query_term=Heat & Dust+", "limit=50", "sort_by=seeds"};
        // An id takes the place of the text, and "Heat & Dust+" is not sent at all.
        QTest::newRow("imdb id, by date") << std::optional<QString>(QStringLiteral("tt0113277")) << 20
                                          << TorrentQuery::Order::date
                                          << QStringList{"query_term=tt0113277", "limit=20", "sort_by=date_added"};
        // Only an absent id falls back to the text. One that is present but empty is still used,
        // and the term goes out empty.
        QTest::newRow("empty imdb id") << std::optional<QString>(QString()) << 50 << TorrentQuery::Order::seeders
                                       << QStringList{"query_term=", "limit=50", "sort_by=seeds"};
    }
    void sendsTheRequest() {
        QFETCH(std::optional<QString>, imdbID);
        QFETCH(int, size);
        QFETCH(TorrentQuery::Order, order);
        QFETCH(QStringList, items);
        FakeWebServer server;
        server.on("GET", path, FakeResponse::fixture(QStringLiteral("indexes/yts_movies.json")));
        YtsIndex index(host(server));
        // The text has an ampersand and a plus on purpose: unencoded, the first would start a new
        // query item and the second could be read as a space.
        QVERIFY(!run(index, query(QStringLiteral("Heat & Dust+"), TorrentQuery::Kind::movie, size, order, imdbID)).isEmpty());
        QCOMPARE(server.requests().size(), 1);
        const FakeRequest request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, path);
        QCOMPARE(request.header("User-Agent"), QByteArray("Glimmerfen/0.1"));
        QCOMPARE(itemTexts(request), items);
    }

    void readsFilmsAndTorrents() {
        FakeWebServer server;
        server.on("GET", path, FakeResponse::fixture(QStringLiteral("indexes/yts_movies.json")));
        YtsIndex index(host(server));
        const QList<RawHit> hits = run(index, query(QStringLiteral("Heat 1995"), TorrentQuery::Kind::movie, 20));

        // A torrent without a usable hash is skipped; a film without torrents gives nothing; a film
        // without a text title takes the query's text.
        QCOMPARE(titles(hits), (QStringList{"Heat (1995) [1080p] [BLURAY] [YTS]", "Heat (1995) [2160p] [WEB] [YTS]",
                                            "Heat (1995) [2160p] [WEB] [YTS]", "Pulp Fiction [YTS]",
                                            "Heat 1995 [720p] [YTS]"}));
        // The title comparison above leaves the function on a mismatch, so the indexes 0 to 4 used
        // below exist.
        const RawHit& first = hits[0];
        QVERIFY(linkIsComplete(first, hashA));
        // Brackets and spaces must be percent-encoded in the link. Ending the expected text with
        // "&tr=" also proves that the name stops there and that a tracker follows.
        QVERIFY(first.magnetURL.toString(QUrl::FullyEncoded)
                    .contains(QStringLiteral("&dn=Heat%20%281995%29%20%5B1080p%5D%20%5BBLURAY%5D%20%5BYTS%5D&tr=")));
        QCOMPARE(first.seeders, 250);
        QCOMPARE(first.leechers, 31);
        // 2684354560 is 2.5 * 1024^3, too large for a 32-bit integer.
        QCOMPARE(first.sizeBytes, Q_INT64_C(2684354560));
        QCOMPARE(first.date, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        QCOMPARE(first.source, QStringLiteral("YTS"));
        // The torrent's hash serves as its id at the source, whereas the IMDb id below belongs to
        // the film.
        QCOMPARE(first.sourceID, hashA);
        QCOMPARE(first.imdbID, QStringLiteral("tt0113277"));

        // Same quality and type: same name, different links.
        QVERIFY(linkIsComplete(hits[1], hashB));
        // Two torrents with equal names both stay, in the order of the reply; only their hashes
        // tell them apart.
        QVERIFY(linkIsComplete(hits[2], hashC));
        QCOMPARE(hits[1].seeders, 10); // 10.7 truncated
        QCOMPARE(hits[1].leechers, 0); // text
        QCOMPARE(hits[1].sizeBytes, Q_INT64_C(5500000000));
        // The half second is kept and not rounded to a whole one.
        QCOMPARE(hits[1].date, QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1700000000500), Qt::UTC));
        QCOMPARE(hits[2].seeders, 0); // text
        QVERIFY(!hits[2].date);

        // This film's title has no quality or type in brackets, only the closing source tag.
        QCOMPARE(hits[3].imdbID, QStringLiteral("tt0110912"));
        QVERIFY(!hits[4].imdbID);
    }

    void unusableRepliesGiveNoHits_data() {
        QTest::addColumn<FakeResponse>("response");
        // The raw string needs the delimiter j because the text itself contains a closing bracket
        // followed by a quote, which would end a plain one early.
        const QByteArray movies = R"j("movies": [{"title_long": "Heat (1995)", "torrents": [{"hash": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1"}]}])j";
        // The first two rows share the same films and differ only in the status, so the status
        // must be what empties the result. The braces added at the end close "data" and the
        // document.
        QTest::newRow("status not ok") << FakeResponse::json(R"({"status": "error", "data": {)" + movies + "}}");
        QTest::newRow("no status") << FakeResponse::json(R"({"data": {)" + movies + "}}");
        QTest::newRow("data not an object") << FakeResponse::json(R"({"status": "ok", "data": [1]})");
        QTest::newRow("no movies") << FakeResponse::json(R"({"status": "ok", "data": {"movie_count": 0}})");
        QTest::newRow("movies holding a non-object") << FakeResponse::json(R"({"status": "ok", "data": {"movies": [1]}})");
        QTest::newRow("top level array") << FakeResponse::json("[]");
        QTest::newRow("not json") << FakeResponse::text("Service Unavailable");
        QTest::newRow("503") << FakeResponse::withStatus(503);
        QTest::newRow("time-out") << silence();
        // readsFilmsAndTorrents gets five hits from this fixture; read through quickTransport it
        // has to give none.
        QTest::newRow("over the size cap") << FakeResponse::fixture(QStringLiteral("indexes/yts_movies.json"));
    }
    void unusableRepliesGiveNoHits() {
        QFETCH(FakeResponse, response);
        FakeWebServer server;
        server.on("GET", path, response);
        YtsIndex index(host(server), quickTransport(500));
        QVERIFY(run(index, query(QStringLiteral("Heat"), TorrentQuery::Kind::movie)).isEmpty());
        // The request was sent once and not repeated after the failure.
        QCOMPARE(server.requests().size(), 1);
    }

    void readsTheDocumentAfterANotice() {
        FakeWebServer server;
        FakeResponse notice = FakeResponse::fixture(QStringLiteral("indexes/yts_php_notice.txt"));
        // The reply is labelled as HTML, so the JSON has to be found by looking at the body and
        // not by trusting the content type.
        notice.contentType = "text/html; charset=UTF-8";
        server.on("GET", path, notice);
        YtsIndex index(host(server));
        const QList<RawHit> hits = run(index, query(QStringLiteral("Heat"), TorrentQuery::Kind::movie, 20));
        QCOMPARE(titles(hits), (QStringList{"Heat (1995) [1080p] [BLURAY] [YTS]"}));
        QCOMPARE(hits[0].imdbID, QStringLiteral("tt0113277"));
        QCOMPARE(hits[0].seeders, 97);
    }

    void noDocumentAfterANotice_data() {
        QTest::addColumn<QByteArray>("body");
        // QByteArray is spelled out because a bare literal would be stored as a QString and not
        // fit the column.
        QTest::newRow("notice alone") << QByteArray("<b>Notice</b>: Undefined index");
        // A document does start after the notice here, but it breaks off after a comma, so it
        // cannot be parsed and gives no hits.
        QTest::newRow("notice, then a broken document") << QByteArray("<b>Notice</b>\n{\"status\":\"ok\",");
    }
    void noDocumentAfterANotice() {
        QFETCH(QByteArray, body);
        FakeWebServer server;
        server.on("GET", path, FakeResponse::text(body));
        YtsIndex index(host(server));
        QVERIFY(run(index, query(QStringLiteral("Heat"), TorrentQuery::Kind::movie, 20)).isEmpty());
        QCOMPARE(server.requests().size(), 1);
    }
};

GF_TEST(YtsIndexTest)

} // namespace tst_yts_index

#include "tst_yts_index.moc"
