/*
 * Runs the Knaben client against a local fake web server and checks both what it sends and what it
 * makes of the reply. A typical test registers a reply for POST on one path, builds a KnabenIndex
 * on that address, runs a query, and then inspects the returned hits and the requests the server
 * recorded. The reply must be registered before the query runs. Text with apostrophes can lead to
 * two requests whose hits are merged, so several tests pick the reply by the query in the request
 * body.
 */
#include "index_test_helpers.h"
#include "search/knaben_index.h"
#include "model/magnet.h"
#include "support/hostile_magnet_links.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace tst_knaben_index {

using namespace IndexTest;

namespace {
// Used both to register replies and to build the client's address, so the two cannot drift apart.
const QString path = QStringLiteral("/v1");

// Qt's JSON classes turn a body that does not parse, or one without a text "query", into an empty
// string instead of an error.
QString bodyQuery(const FakeRequest& request) {
    return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("query")).toString();
}

// Only the exact spaced form selects the first reply; any other query, even an empty one, gets the
// joined reply. Tests using this therefore have to search for "Grey's Anatomy".
FakeResponse byVariant(const FakeRequest& request, const FakeResponse& spaced, const FakeResponse& joined) {
    return bodyQuery(request) == QLatin1String("Grey s Anatomy") ? spaced : joined;
}
} // namespace

// Each test makes its own server and client, so recorded requests and registered replies do not
// carry over from one test or row to the next.
class KnabenIndexTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void postsTheSearchBody_data() {
        QTest::addColumn<TorrentQuery::Order>("order");
        QTest::addColumn<QString>("orderBy");
        QTest::newRow("by seeders") << TorrentQuery::Order::seeders << "seeders";
        QTest::newRow("by date") << TorrentQuery::Order::date << "date";
    }
    void postsTheSearchBody() {
        QFETCH(TorrentQuery::Order, order);
        QFETCH(QString, orderBy);
        FakeWebServer server;
        server.on("POST", path, FakeResponse::fixture(QStringLiteral("indexes/knaben_typical.json")));
        KnabenIndex index(server.url(path));

        // The extra spaces are deliberate: the body must carry "Severance S02E03", trimmed and
        // with inner runs reduced to one space. The size 150 must arrive unchanged.
        run(index, query(QStringLiteral("  Severance   S02E03 "), TorrentQuery::Kind::tv, 150, order));

        QCOMPARE(server.requests().size(), 1);
        const FakeRequest request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, path);
        // All parameters travel in the JSON body; nothing may be put in the address.
        QVERIFY(request.rawQuery.isEmpty());
        QCOMPARE(request.header("User-Agent"), QByteArray("Glimmerfen/0.1"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // Parsing is checked on its own, because a broken body would otherwise show up only as an
        // empty object in the last comparison.
        QJsonParseError error;
        const QJsonDocument body = QJsonDocument::fromJson(request.body, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject expected{
            {QStringLiteral("search_type"), QStringLiteral("100%")},
            {QStringLiteral("search_field"), QStringLiteral("title")},
            {QStringLiteral("query"), QStringLiteral("Severance S02E03")},
            {QStringLiteral("order_by"), orderBy},
            {QStringLiteral("order_direction"), QStringLiteral("desc")},
            {QStringLiteral("size"), 150},
            {QStringLiteral("hide_unsafe"), true},
            {QStringLiteral("hide_xxx"), true},
        };
        // Comparing whole objects makes an additional member fail as well as a missing or changed
        // one. The order of members does not matter. A new request field has to be added to the
        // expected object too.
        QCOMPARE(body.object(), expected);
    }

    void readsTypicalHits() {
        FakeWebServer server;
        server.on("POST", path, FakeResponse::fixture(QStringLiteral("indexes/knaben_typical.json")));
        KnabenIndex index(server.url(path));
        const QList<RawHit> hits = run(index, query(QStringLiteral("Severance S02E03")));

        // Hits come back in the order of the reply; the indexed checks below rely on that.
        QCOMPARE(titles(hits), (QStringList{"Severance S02E03 1080p WEB H264-GRP", "Severance S02E03 720p HDTV",
                                            "Severance S02E03 2160p"}));
        const RawHit& first = hits[0];
        QVERIFY(linkIsComplete(first, hashA));
        // The tracker the link already carried (percent-encoded) is not added again.
        QCOMPARE(first.magnetURL.toString(QUrl::FullyEncoded).count(QStringLiteral("tracker.opentrackr.org")), 1);
        QCOMPARE(first.seeders, 120);
        QCOMPARE(first.leechers, 14);
        // This is 2 to the power 31, one more than a signed 32-bit integer can hold, so it fails
        // if the size is narrowed anywhere on the way.
        QCOMPARE(first.sizeBytes, Q_INT64_C(2147483648));
        QCOMPARE(first.date, QDateTime(QDate(2025, 1, 31), QTime(2, 0), Qt::UTC));
        // Credited to the index the program asked, not the site Knaben found it on.
        QCOMPARE(first.source, QStringLiteral("Knaben"));
        QCOMPARE(first.sourceID, QStringLiteral("k-101"));
        QVERIFY(!first.imdbID);

        const RawHit& second = hits[1];
        QVERIFY(linkIsComplete(second, hashB));
        QCOMPARE(second.sizeBytes, Q_INT64_C(1200000000));
        // The half second is kept as 500 ms.
        QCOMPARE(second.date, QDateTime(QDate(2025, 1, 31), QTime(2, 15, 0, 500), Qt::UTC));
        // A site name that matches another client's name is no credit for that client.
        QCOMPARE(second.source, QStringLiteral("Knaben"));

        const RawHit& third = hits[2];
        QVERIFY(linkIsComplete(third, hashC));
        QCOMPARE(third.seeders, 0);
        QCOMPARE(third.leechers, 0);
        QCOMPARE(third.sizeBytes, 0);
        // An absent date stays unset rather than becoming some default moment, and a hit with zero
        // counts and zero size is still returned.
        QVERIFY(!third.date);
        QCOMPARE(third.source, QStringLiteral("Knaben"));
    }

    void readsMissingAndMistypedFields() {
        FakeWebServer server;
        server.on("POST", path, FakeResponse::fixture(QStringLiteral("indexes/knaben_fields.json")));
        KnabenIndex index(server.url(path));
        const QList<RawHit> hits = run(index, query(QStringLiteral("fields")));

        // Hits without a text title or an acceptable magnet link are skipped.
        QCOMPARE(titles(hits), (QStringList{"whole number with zero fraction", "fractional and text numbers",
                                            "text seeders, truncated bytes", "numeric id"}));
        // The titles in the fixture say what each hit tries. A number written with a zero fraction
        // still counts as whole, while the hit with fractional and text numbers gets zeros and is
        // kept.
        QCOMPARE(hits[0].seeders, 12);
        QCOMPARE(hits[0].leechers, 3);
        QCOMPARE(hits[0].sizeBytes, Q_INT64_C(1500000000));
        QCOMPARE(hits[1].seeders, 0);
        QCOMPARE(hits[1].leechers, 0);
        QCOMPARE(hits[1].sizeBytes, 0);
        QVERIFY(!hits[1].date); // a bare date is no date-time
        QCOMPARE(hits[1].source, QStringLiteral("Knaben"));
        QCOMPARE(hits[2].seeders, 0);
        // For a size, a fraction is cut off instead of making the value zero, unlike for the peer
        // counts.
        QCOMPARE(hits[2].sizeBytes, 1234);
        QVERIFY(!hits[2].date);
        // An id sent as a number is not turned into text; the hit stays, without a sourceID.
        QVERIFY(!hits[3].sourceID);
        // The expected hash is read from the link itself, so this loop checks that each link is
        // complete but not which hash belongs to which hit. Reading it with * relies on hits
        // without an acceptable link having been dropped already.
        for (const RawHit& h : hits)
            QVERIFY(linkIsComplete(h, *infoHash(h.magnetURL)));
    }

    // The shared internetDate refuses a date-time without a zone, as its own rows show, yet this
    // client must take one as UTC. Making the shared helper lenient instead would break those
    // rows.
    void readsDatesWithoutOffsetAsUTC() {
        FakeWebServer server;
        server.on("POST", path, FakeResponse::fixture(QStringLiteral("indexes/knaben_zoneless_dates.json")));
        KnabenIndex index(server.url(path));
        const QList<RawHit> hits = run(index, query(QStringLiteral("Severance S02E04")));
        // The size comes first because a failed QCOMPARE leaves the test before the indexed reads
        // below.
        QCOMPARE(hits.size(), 4);
        QCOMPARE(hits[0].date, QDateTime(QDate(2025, 2, 7), QTime(1, 4, 11), Qt::UTC));
        QCOMPARE(hits[1].date, QDateTime(QDate(2025, 2, 7), QTime(1, 9, 30, 250), Qt::UTC));
        // An offset, where sent, still counts.
        QCOMPARE(hits[2].date, QDateTime(QDate(2025, 2, 7), QTime(1, 0), Qt::UTC));
        // Without seconds it is no internet date, offset or not.
        QVERIFY(!hits[3].date);
    }

    // The rows come from a shared list of links, each paired with the form it should be rebuilt
    // to, so a new case belongs in that list.
    void linksKeepOnlyTheirSafeParts_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("rebuilt"); // empty: refused
        for (const HostileMagnetLink& row : hostileMagnetLinks())
            QTest::newRow(row.label) << row.link << row.rebuilt;
    }
    void linksKeepOnlyTheirSafeParts() {
        QFETCH(QString, link);
        QFETCH(QString, rebuilt);
        // Only id, title and link are set. That is enough for a hit, so whether one comes back
        // depends on the link alone.
        const QJsonObject hit{{QStringLiteral("id"), QStringLiteral("k-1")},
                              {QStringLiteral("title"), QStringLiteral("Show S01E01 1080p")},
                              {QStringLiteral("magnetUrl"), link}};
        FakeWebServer server;
        server.on("POST", path,
                  FakeResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("hits"), QJsonArray{hit}}}).toJson()));
        KnabenIndex index(server.url(path));
        const QList<RawHit> hits = run(index, query(QStringLiteral("Show")));
        // A refused link costs the whole hit; it is not returned with an empty link.
        QCOMPARE(hits.size(), rebuilt.isEmpty() ? 0 : 1);
        // The client also adds trackers to a link it accepts, so the rebuilt form goes through the
        // same step before comparing. Both sides are compared fully encoded, so a difference in
        // percent-encoding counts.
        if (!rebuilt.isEmpty())
            QCOMPARE(hits[0].magnetURL.toString(QUrl::FullyEncoded),
                     addingMissingTrackers(QUrl(rebuilt)).toString(QUrl::FullyEncoded));
    }

    void queryVariants_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("variants");
        QTest::newRow("no apostrophe") << "  The   Office\tUS " << QStringList{"The Office US"};
        // An apostrophe gives two forms, first with a space in its place, then with it removed.
        // The order matters, since requests are sent in it and the earlier reply wins when hits
        // are merged.
        QTest::newRow("apostrophe") << "Grey's Anatomy" << QStringList{"Grey s Anatomy", "Greys Anatomy"};
        QTest::newRow("right quotation mark") << QString::fromUtf8("Bob\u2019s Burgers")
                                              << QStringList{"Bob s Burgers", "Bobs Burgers"};
        QTest::newRow("left mark and grave") << QString::fromUtf8("a\u2018b`c") << QStringList{"a b c", "abc"};
        // No-break and other Unicode spaces are trimmed and collapsed like plain ones.
        QTest::newRow("no-break spaces") << QString::fromUtf8("\u00a0Grey's\u00a0\u2003Anatomy\u00a0")
                                         << QStringList{"Grey s Anatomy", "Greys Anatomy"};
        // Replacing the mark gives "Dogs " and removing it gives "Dogs"; after trimming both are
        // equal, so only one variant is left. The next row ends the same way, once its double
        // space is collapsed.
        QTest::newRow("trailing apostrophe") << "Dogs'" << QStringList{"Dogs"};
        QTest::newRow("apostrophe between words") << "Rock ' Roll" << QStringList{"Rock Roll"};
        // A variant with nothing left in it is dropped, so the list can be empty.
        QTest::newRow("only apostrophes") << QString::fromUtf8(" ' \u2019\n` ") << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void queryVariants() {
        QFETCH(QString, text);
        QFETCH(QStringList, variants);
        QCOMPARE(KnabenIndex::queryVariants(text), variants);
    }

    void searchesBothVariantsInTurnAndMerges() {
        FakeWebServer server;
        const FakeResponse spaced = FakeResponse::fixture(QStringLiteral("indexes/knaben_variant_spaced.json"));
        const FakeResponse joined = FakeResponse::fixture(QStringLiteral("indexes/knaben_variant_joined.json"));
        // The lambda holds both replies by reference, so they have to outlive the server's use of
        // them.
        server.on("POST", path, [&](const FakeRequest& r) { return byVariant(r, spaced, joined); });
        KnabenIndex index(server.url(path));
        const QList<RawHit> hits = run(index, query(QStringLiteral("Grey's Anatomy")));

        // One request per variant, the spaced form first.
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(bodyQuery(server.requests()[0]), QStringLiteral("Grey s Anatomy"));
        QCOMPARE(bodyQuery(server.requests()[1]), QStringLiteral("Greys Anatomy"));
        // Equal id or equal hash: the first reply's form and place win. The empty key of a hit
        // with none of id, hash and title is claimed once, and that hit has no title to keep.
        QCOMPARE(titles(hits), (QStringList{"Grey's Anatomy S21E01 1080p", "Grey's Anatomy S21E02 1080p",
                                            "Greys Anatomy S21E04 720p", "Greys Anatomy S21E05 720p"}));
        // The seeder counts come from the first reply's copies. The joined reply has its own
        // entries for these two episodes, titled "(again)", which show up in the next test, where
        // the first request fails.
        QCOMPARE(hits[0].seeders, 10);
        QCOMPARE(hits[1].seeders, 8);
    }

    void aFailedVariantCostsOnlyItsHits() {
        FakeWebServer server;
        const FakeResponse joined = FakeResponse::fixture(QStringLiteral("indexes/knaben_variant_joined.json"));
        // The spaced query gets a 503, yet the second variant must still be asked.
        server.on("POST", path, [&](const FakeRequest& r) { return byVariant(r, FakeResponse::withStatus(503), joined); });
        KnabenIndex index(server.url(path));
        const QList<RawHit> hits = run(index, query(QStringLiteral("Grey's Anatomy")));
        QCOMPARE(server.requests().size(), 2);
        // With no hits from the first reply to win over them, the joined reply's own entries for
        // episodes 1 and 2 are now kept.
        QCOMPARE(titles(hits), (QStringList{"Greys Anatomy S21E01 1080p (again)", "Greys Anatomy S21E02 (again)",
                                            "Greys Anatomy S21E04 720p", "Greys Anatomy S21E05 720p"}));
    }

    // Text that leaves no variant must not reach the network; no reply is registered because none
    // may be asked for.
    void noVariantNoRequest() {
        FakeWebServer server;
        KnabenIndex index(server.url(path));
        QVERIFY(run(index, query(QStringLiteral(" ' "))).isEmpty());
        QVERIFY(server.requests().isEmpty());
    }

    void failuresGiveNoHits_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("503") << FakeResponse::withStatus(503);
        QTest::newRow("not json") << FakeResponse::text("<html>busy</html>");
        QTest::newRow("array") << FakeResponse::json("[]");
        QTest::newRow("no hits member") << FakeResponse::json(R"({"total": 0})");
        QTest::newRow("hits not an array") << FakeResponse::json(R"({"hits": {"id": "1"}})");
        QTest::newRow("hits holding a non-object") << FakeResponse::json(R"({"hits": [1]})");
        QTest::newRow("empty hits") << FakeResponse::json(R"({"hits": []})");
        QTest::newRow("time-out") << silence();
        // In readsTypicalHits this very fixture gives three hits. Here it must give none, so the
        // difference lies in the transport handed to the client below, not in the content.
        QTest::newRow("over the size cap") << FakeResponse::fixture(QStringLiteral("indexes/knaben_typical.json"));
    }
    void failuresGiveNoHits() {
        QFETCH(FakeResponse, response);
        FakeWebServer server;
        server.on("POST", path, response);
        KnabenIndex index(server.url(path), quickTransport(400));
        QVERIFY(run(index, query(QStringLiteral("Severance"))).isEmpty());
        // One request also after a failure or a time-out, so nothing is retried. The count holds
        // because "Severance" has a single variant; a text with an apostrophe would make two.
        QCOMPARE(server.requests().size(), 1);
    }
};

GF_TEST(KnabenIndexTest)

} // namespace tst_knaben_index

#include "tst_knaben_index.moc"
