/*
 * Checks the client that looks up series by IMDb id and tries its mirrors one after another. Both
 * mirrors live on a single fake server under different path prefixes, so the request log shows
 * which was asked and in what order. The tests follow a query along its way: whether it is sent at
 * all, what the request looks like, when the second mirror is used, and how records and their
 * magnet links become hits. A reply that is valid but empty is an answer, and only a failed one
 * leads to the next mirror.
 */
#include "index_test_helpers.h"
#include "model/magnet.h"
#include "search/eztv_index.h"
#include "support/hostile_magnet_links.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace tst_eztv_index {

using namespace IndexTest;

namespace {
// The client appends /api/get-torrents to a mirror's address, so these two paths belong to the
// prefixes /one and /two that mirrors() returns.
const QString firstPath = QStringLiteral("/one/api/get-torrents");
const QString secondPath = QStringLiteral("/two/api/get-torrents");

// The port is known only from the running server, so the addresses are built per test. Their order
// is the order in which they are tried.
QStringList mirrors(const FakeWebServer& server) {
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    return {root + QStringLiteral("/one"), root + QStringLiteral("/two")};
}

TorrentQuery seriesQuery(std::optional<QString> imdbID) {
    return query(QStringLiteral("Breaking Bad"), TorrentQuery::Kind::tv, 20, TorrentQuery::Order::date, std::move(imdbID));
}
} // namespace

class EztvIndexTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unservedQueriesSendNothing_data() {
        QTest::addColumn<TorrentQuery::Kind>("kind");
        QTest::addColumn<std::optional<QString>>("imdbID");
        using Id = std::optional<QString>;
        QTest::newRow("film") << TorrentQuery::Kind::movie << Id(QStringLiteral("tt0113277"));
        // An absent id and, in the next row, a present but empty one are separate states of the
        // optional; neither may lead to a request.
        QTest::newRow("no imdb id") << TorrentQuery::Kind::tv << Id();
        QTest::newRow("empty imdb id") << TorrentQuery::Kind::tv << Id(QString());
        // Ids that are not "tt" and digits never reach the request.
        QTest::newRow("extra query item") << TorrentQuery::Kind::tv << Id(QStringLiteral("tt0903747&limit=1"));
        QTest::newRow("space") << TorrentQuery::Kind::tv << Id(QStringLiteral("tt 0903747"));
        QTest::newRow("trailing space") << TorrentQuery::Kind::tv << Id(QStringLiteral("0903747 "));
        QTest::newRow("tt alone") << TorrentQuery::Kind::tv << Id(QStringLiteral("tt"));
        QTest::newRow("letters") << TorrentQuery::Kind::tv << Id(QStringLiteral("tt09x3747"));
        QTest::newRow("path") << TorrentQuery::Kind::tv << Id(QStringLiteral("../../admin"));
        QTest::newRow("capital TT") << TorrentQuery::Kind::tv << Id(QStringLiteral("TT0903747"));
        // These are Arabic-Indic digits. A check that accepts Unicode digits would let them
        // through; only 0 to 9 count.
        QTest::newRow("other digits") << TorrentQuery::Kind::tv << Id(QString::fromUtf8("tt\u0660\u0661\u0662"));
    }
    void unservedQueriesSendNothing() {
        QFETCH(TorrentQuery::Kind, kind);
        QFETCH(std::optional<QString>, imdbID);
        FakeWebServer server;
        // The fallback would answer a stray request with real hits, so a query that slipped
        // through would show up both in the result and in the log.
        server.setFallback([](const FakeRequest&) { return FakeResponse::fixture(QStringLiteral("indexes/eztv_torrents.json")); });
        EztvIndex index(mirrors(server));
        TorrentQuery q = seriesQuery(imdbID);
        q.kind = kind;
        QVERIFY(run(index, q).isEmpty());
        QVERIFY(server.requests().isEmpty());
    }

    void sendsTheRequest_data() {
        QTest::addColumn<QString>("imdbID");
        // The prefix is optional on input and is removed for the request, while the leading zero
        // stays: both rows send imdb_id=0903747.
        QTest::newRow("with tt") << "tt0903747";
        QTest::newRow("digits only") << "0903747";
    }
    void sendsTheRequest() {
        QFETCH(QString, imdbID);
        FakeWebServer server;
        server.on("GET", firstPath, FakeResponse::fixture(QStringLiteral("indexes/eztv_torrents.json")));
        EztvIndex index(mirrors(server));
        QVERIFY(!run(index, seriesQuery(imdbID)).isEmpty());
        QCOMPARE(server.requests().size(), 1);
        const FakeRequest request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, firstPath);
        // Compared as raw text, so the order of the items counts too. The limit is 100 although
        // the query asks for 20, and neither the search text nor the sort order is sent.
        QCOMPARE(request.rawQuery, QStringLiteral("imdb_id=0903747&limit=100&page=1"));
        QCOMPARE(request.header("User-Agent"), QByteArray("Glimmerfen/0.1"));
    }

    void readsTorrents() {
        FakeWebServer server;
        server.on("GET", firstPath, FakeResponse::fixture(QStringLiteral("indexes/eztv_torrents.json")));
        EztvIndex index(mirrors(server));
        const QList<RawHit> hits = run(index, seriesQuery(QStringLiteral("tt0903747")));

        // No title, no link, or a link other than a single-topic magnet: skipped.
        QCOMPARE(titles(hits), (QStringList{"Breaking Bad S05E16 1080p WEB x264-GRP", "Breaking Bad S05E15 720p HDTV",
                                            "Breaking Bad S05E14 480p"}));
        const RawHit& first = hits[0];
        QVERIFY(linkIsComplete(first, hashA));
        // Completing the tracker list must not repeat a tracker, so this one may occur just once
        // in the finished link.
        QCOMPARE(first.magnetURL.toString(QUrl::FullyEncoded).count(QStringLiteral("open.stealth.si")), 1);
        QCOMPARE(first.seeders, 310);
        QCOMPARE(first.leechers, 22);
        QCOMPARE(first.sizeBytes, Q_INT64_C(1503238553));
        QCOMPARE(first.date, QDateTime::fromSecsSinceEpoch(1380000000, Qt::UTC));
        QCOMPARE(first.source, QStringLiteral("EZTV"));
        QCOMPARE(first.sourceID, QStringLiteral("1234"));
        QCOMPARE(first.imdbID, QStringLiteral("tt0903747"));

        const RawHit& second = hits[1];
        QVERIFY(linkIsComplete(second, hashB));
        QCOMPARE(second.seeders, 12);
        QCOMPARE(second.leechers, 0);
        // Text and number are not interchangeable in this reply: a value of the wrong JSON type is
        // treated as absent, which gives 0 here and an empty sourceID below. The hit itself is
        // kept.
        QCOMPARE(second.sizeBytes, 0); // a number where text is sent
        QVERIFY(!second.date);
        QVERIFY(!second.sourceID); // a text where a number is sent
        QCOMPARE(second.imdbID, QStringLiteral("tttt0903747"));

        QVERIFY(!hits[2].imdbID);
        QCOMPARE(hits[2].seeders, 0);
    }

    void secondMirrorOnlyWhenTheFirstFails_data() {
        QTest::addColumn<FakeResponse>("first");
        QTest::addColumn<bool>("secondAsked");
        QTest::addColumn<int>("hitCount");
        QTest::newRow("first answers") << FakeResponse::fixture(QStringLiteral("indexes/eztv_torrents.json")) << false << 3;
        // An empty list is a proper answer. Asking the second mirror here would turn "none" into
        // three hits.
        QTest::newRow("first answers with none") << FakeResponse::json(R"({"torrents": []})") << false << 0;
        QTest::newRow("503") << FakeResponse::withStatus(503) << true << 3;
        QTest::newRow("time-out") << silence() << true << 3;
        // The service's own "none": no list, a count of nothing.
        QTest::newRow("no torrents member, counted")
            << FakeResponse::fixture(QStringLiteral("indexes/eztv_no_torrents.json")) << false << 0;
        // Without a torrents member, only a usable count makes the reply an answer. A count that
        // is missing, negative, fractional or sent as text makes it a failure, and the second
        // mirror is asked.
        QTest::newRow("no torrents member, no count") << FakeResponse::json(R"({"imdb_id": "0903747"})") << true << 3;
        QTest::newRow("no torrents member, negative count")
            << FakeResponse::json(R"({"torrents_count": -1})") << true << 3;
        QTest::newRow("no torrents member, fractional count")
            << FakeResponse::json(R"({"torrents_count": 0.5})") << true << 3;
        QTest::newRow("no torrents member, count as text")
            << FakeResponse::json(R"({"torrents_count": "0"})") << true << 3;
        // A torrents member that is present but not a list is a failure, even beside a count of 0;
        // the count matters only when the member is absent.
        QTest::newRow("torrents null") << FakeResponse::json(R"({"torrents": null, "torrents_count": 0})") << true << 3;
        QTest::newRow("torrents holding a non-object") << FakeResponse::json(R"({"torrents": [1]})") << true << 3;
        QTest::newRow("top level array") << FakeResponse::json("[]") << true << 3;
        QTest::newRow("not json") << FakeResponse::text("<html>Cloudflare</html>") << true << 3;
        // The body is a well-formed empty list of 20016 bytes. Under the cap it would count as
        // "none" and end the search, so the three hits show that the cap of 10000 turned it into a
        // failure.
        QTest::newRow("over the size cap") << FakeResponse::json(R"({"torrents": [)" + QByteArray(20000, ' ') + "]}") << true << 3;
    }
    void secondMirrorOnlyWhenTheFirstFails() {
        QFETCH(FakeResponse, first);
        QFETCH(bool, secondAsked);
        QFETCH(int, hitCount);
        FakeWebServer server;
        server.on("GET", firstPath, first);
        server.on("GET", secondPath, FakeResponse::fixture(QStringLiteral("indexes/eztv_torrents.json")));
        // The fixture has to fit the 10000 bytes as well, since both mirrors share this transport.
        EztvIndex index(mirrors(server), quickTransport(10000));
        const QList<RawHit> hits = run(index, seriesQuery(QStringLiteral("tt0903747")));
        QCOMPARE(hits.size(), hitCount);
        // A failed mirror is asked once and not retried. The last check confirms that the first
        // mirror in the list was tried first.
        QCOMPARE(server.requestsTo(firstPath).size(), 1);
        QCOMPARE(server.requestsTo(secondPath).size(), secondAsked ? 1 : 0);
        QCOMPARE(server.requests().first().path, firstPath);
    }

    void zeroImdbIdIsNoId() {
        FakeWebServer server;
        server.on("GET", firstPath, FakeResponse::fixture(QStringLiteral("indexes/eztv_imdb_zero.json")));
        EztvIndex index(mirrors(server));
        const QList<RawHit> hits = run(index, seriesQuery(QStringLiteral("tt0903747")));
        QCOMPARE(titles(hits), (QStringList{"Local News 2025 02 07 720p HDTV x264-GRP EZTV", "Breaking Bad S01E01 720p"}));
        // A zero id only leaves the field empty; the record stays in the list, and the one after
        // it keeps its own id.
        QVERIFY(!hits[0].imdbID);
        QCOMPARE(hits[1].imdbID, QStringLiteral("tt0903747"));
    }

    void linksKeepOnlyTheirSafeParts_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("rebuilt"); // empty: refused
        // The table gives, for each link, the form it should be reduced to. An empty text means
        // that the link is refused and its record gives no hit.
        for (const HostileMagnetLink& row : hostileMagnetLinks())
            QTest::newRow(row.label) << row.link << row.rebuilt;
    }
    void linksKeepOnlyTheirSafeParts() {
        QFETCH(QString, link);
        QFETCH(QString, rebuilt);
        // The title and id are ordinary, so whether the record survives depends on the link alone.
        // Building the reply through QJsonDocument escapes quotes and backslashes in the link, so
        // it reaches the client's parser intact.
        const QJsonObject torrent{{QStringLiteral("id"), 1},
                                  {QStringLiteral("title"), QStringLiteral("Show S01E01 1080p")},
                                  {QStringLiteral("magnet_url"), link}};
        const QJsonObject reply{{QStringLiteral("torrents_count"), 1},
                                {QStringLiteral("torrents"), QJsonArray{torrent}}};
        FakeWebServer server;
        server.on("GET", firstPath, FakeResponse::json(QJsonDocument(reply).toJson()));
        EztvIndex index(mirrors(server));
        const QList<RawHit> hits = run(index, seriesQuery(QStringLiteral("tt0903747")));
        QCOMPARE(hits.size(), rebuilt.isEmpty() ? 0 : 1);
        // Known trackers are added after the link has been rebuilt, so the expected text goes
        // through the same step. Both sides are compared fully encoded, which makes differences in
        // escaping count.
        if (!rebuilt.isEmpty())
            QCOMPARE(hits[0].magnetURL.toString(QUrl::FullyEncoded),
                     addingMissingTrackers(QUrl(rebuilt)).toString(QUrl::FullyEncoded));
    }

    void bothMirrorsFail() {
        FakeWebServer server;
        server.on("GET", firstPath, FakeResponse::withStatus(503));
        server.on("GET", secondPath, FakeResponse::text("down"));
        EztvIndex index(mirrors(server));
        // With no mirror left the search ends with an empty list. Two different failures are used,
        // a status code and a body that is not JSON, and the log shows one request for each mirror
        // in list order.
        QVERIFY(run(index, seriesQuery(QStringLiteral("tt0903747"))).isEmpty());
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests()[1].path, secondPath);
    }

    void anUnusableMirrorAddressCountsAsFailed() {
        FakeWebServer server;
        server.on("GET", secondPath, FakeResponse::fixture(QStringLiteral("indexes/eztv_torrents.json")));
        // The space makes the host invalid, so the first address can't yield a usable URL. The
        // search must move on to the second mirror and return its three hits, just as after a
        // failed reply.
        EztvIndex index({QStringLiteral("http://bad host"), mirrors(server)[1]});
        QCOMPARE(run(index, seriesQuery(QStringLiteral("tt0903747"))).size(), 3);
    }
};

GF_TEST(EztvIndexTest)

} // namespace tst_eztv_index

#include "tst_eztv_index.moc"
