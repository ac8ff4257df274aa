/*
 * Exercises the Nyaa client and its RSS parser. Most tests serve a feed, from a fixture or built
 * in the test, through a local fake server and check the hits that NyaaIndex returns; a few call
 * the parser's static functions directly. The parser and the client differ in what they keep: the
 * parser lists items even without a hash, while the client cuts that list to the wanted size and
 * only then drops items whose hash is unusable. Broken, oddly encoded or oversized feeds make up
 * the rest.
 */
#include "index_test_helpers.h"
#include "search/nyaa_index.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_nyaa_index {

using namespace IndexTest;

namespace {
// The feed is served from the root; what is searched for goes entirely into the query string.
const QString path = QStringLiteral("/");

// A feed of `count` items; the items whose (1-based) number is in `withoutHash` carry none.
QByteArray generatedFeed(int count, const QList<int>& withoutHash) {
    QByteArray feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss xmlns:nyaa="https://nyaa.si/xmlns/nyaa" version="2.0"><channel><title>generated</title>)";
    for (int i = 1; i <= count; ++i) {
        feed += "<item><title>Item " + QByteArray::number(i) + "</title>";
        // Item 7 gets 39 zeros and a 7. Decimal digits are also hex digits, so each such hash is
        // well formed, and it is different for each item, so no two could be taken for the same
        // torrent.
        if (!withoutHash.contains(i))
            feed += "<nyaa:infoHash>" + QByteArray::number(i).rightJustified(40, '0') + "</nyaa:infoHash>";
        feed += "</item>\n";
    }
    return feed + "</channel></rss>";
}
} // namespace

// As the feeds are plain bytes, tests can write malformed or differently encoded ones by hand and
// still send them the whole way through the client.
class NyaaIndexTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Both kinds must lead to the same request, which is why the expected items in the test do not
    // depend on the row.
    void sendsTheRequest_data() {
        QTest::addColumn<TorrentQuery::Kind>("kind");
        QTest::newRow("series") << TorrentQuery::Kind::tv;
        QTest::newRow("film") << TorrentQuery::Kind::movie;
    }
    void sendsTheRequest() {
        QFETCH(TorrentQuery::Kind, kind);
        FakeWebServer server;
        server.on("GET", path, FakeResponse::fixture(QStringLiteral("indexes/nyaa_feed.xml")));
        NyaaIndex index(server.url(path));
        // The & and + would split or change the query if sent bare, so the text has to survive
        // encoding and decoding.
        const QString text = QStringLiteral("Frieren & Fern +1");
        // Asking for hits makes sure that the reply was read too, not just that a request went
        // out.
        QVERIFY(!run(index, query(text, kind, 20, TorrentQuery::Order::date, QStringLiteral("tt22248376"))).isEmpty());
        QCOMPARE(server.requests().size(), 1);
        const FakeRequest request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, path);
        QCOMPARE(request.header("User-Agent"), QByteArray("Glimmerfen/0.1"));
        // The whole list is compared in order, so the wanted size, the sort order and the IMDb id
        // given above must not appear in the request.
        QCOMPARE(itemTexts(request), (QStringList{"page=rss", QStringLiteral("q=") + text, "c=1_2", "f=0"}));
    }

    void readsTheFeed() {
        FakeWebServer server;
        server.on("GET", path, FakeResponse::fixture(QStringLiteral("indexes/nyaa_feed.xml")));
        NyaaIndex index(server.url(path));
        const QList<RawHit> hits = run(index, query(QStringLiteral("Frieren")));

        // Items without a usable hash give no hit; a title given only as CDATA stays empty.
        QCOMPARE(titles(hits), (QStringList{"[SubGroup] Frieren - 28 (1080p) [ABCD1234].mkv", "", "Tom & Jerry - 01",
                                            "Without space in size"}));
        const RawHit& first = hits[0];
        QVERIFY(linkIsComplete(first, hashA));
        QCOMPARE(first.seeders, 250);
        QCOMPARE(first.leechers, 12);
        // 1.4 times 1073741824 is 1503238553.6, and the fraction is cut, not rounded.
        QCOMPARE(first.sizeBytes, Q_INT64_C(1503238553)); // 1.4 GiB
        QCOMPARE(first.date, QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(first.source, QStringLiteral("Nyaa"));
        QCOMPARE(first.sourceID, QStringLiteral("https://nyaa.si/view/1800001"));
        QVERIFY(!first.imdbID);

        const RawHit& cdata = hits[1];
        QVERIFY(linkIsComplete(cdata, hashB));
        QCOMPARE(cdata.seeders, 5);
        // A negative count is passed on as the feed gives it, not raised to zero.
        QCOMPARE(cdata.leechers, -3);
        QCOMPARE(cdata.sizeBytes, Q_INT64_C(734003200)); // 700 MiB
        QVERIFY(!cdata.date); // not the feed's date form

        const RawHit& third = hits[2];
        QCOMPARE(third.seeders, 0);
        QCOMPARE(third.leechers, 0);
        QCOMPARE(third.sizeBytes, 12);
        QCOMPARE(third.date, QDateTime(QDate(2024, 3, 1), QTime(23, 45, 30), Qt::UTC));

        // The title names the cause: a size without a space between number and unit is not split,
        // so it reads as 0. The item is still a hit, and it also has no sourceID.
        QCOMPARE(hits[3].sizeBytes, 0);
        QVERIFY(!hits[3].sourceID);
    }

    void cutsBeforeCheckingHashes_data() {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("hitCount");
        const QByteArray fixture = readFixture(QStringLiteral("indexes/nyaa_feed.xml"));
        QTest::newRow("fixture, 2") << fixture << 2 << 2;
        // Asking for three gives no more hits than asking for two, so the third item is the one
        // without a usable hash, and no later item takes its place.
        QTest::newRow("fixture, 3") << fixture << 3 << 2;
        // All five items without a hash are among the first 60, the last of them exactly at the
        // edge. Cutting first leaves 60 - 5 = 55 hits; checking hashes first would have filled up
        // to 60 from items 61 to 75.
        QTest::newRow("60 of 75, 5 without hash") << generatedFeed(75, {3, 17, 30, 44, 60}) << 60 << 55;
        QTest::newRow("fewer items than wanted") << generatedFeed(10, {}) << 60 << 10;
    }
    void cutsBeforeCheckingHashes() {
        QFETCH(QByteArray, feed);
        QFETCH(int, size);
        QFETCH(int, hitCount);
        FakeWebServer server;
        server.on("GET", path, FakeResponse::text(feed));
        NyaaIndex index(server.url(path));
        const QList<RawHit> hits = run(index, query(QStringLiteral("x"), TorrentQuery::Kind::tv, size));
        QCOMPARE(hits.size(), hitCount);
    }

    // The parser hands over what it had finished when the XML broke off, instead of discarding the
    // feed; an item still open at that point is not returned.
    void keepsItemsClosedBeforeABreak() {
        FakeWebServer server;
        server.on("GET", path, FakeResponse::fixture(QStringLiteral("indexes/nyaa_broken.xml")));
        NyaaIndex index(server.url(path));
        const QList<RawHit> hits = run(index, query(QStringLiteral("Frieren")));
        QCOMPARE(titles(hits), (QStringList{"Frieren - 01 (1080p)", "Frieren - 02 (1080p)"}));
        QCOMPARE(hits[0].sizeBytes, Q_INT64_C(1073741824));
    }

    // One title that is not UTF-8 costs only its own text, before or after the good item.
    void aTitleThatIsNotUtf8KeepsTheRest_data() {
        QTest::addColumn<QByteArrayList>("items");
        const QByteArray good = "<item><title>Good name S01E01</title><nyaa:infoHash>" + QByteArray(40, 'a') +
                                "</nyaa:infoHash></item>";
        // The bytes FF and FE occur nowhere in valid UTF-8. The item has no hash either, so it can
        // never become a hit, and the client's result is the same in all three rows.
        const QByteArray bad = "<item><title>Bad\xff\xfe name S01E02</title></item>";
        QTest::newRow("one good item") << QByteArrayList{good};
        QTest::newRow("a bad title before it") << QByteArrayList{bad, good};
        QTest::newRow("a bad title after it") << QByteArrayList{good, bad};
    }
    void aTitleThatIsNotUtf8KeepsTheRest() {
        QFETCH(QByteArrayList, items);
        const QByteArray feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss xmlns:nyaa="https://nyaa.si/xmlns/nyaa" version="2.0"><channel><title>mixed</title>)" +
                                items.join('\n') + "</channel></rss>";
        FakeWebServer server;
        server.on("GET", path, FakeResponse::text(feed));
        NyaaIndex index(server.url(path));
        // The client's answer shows that the good item survives. The direct call to the parser
        // further down is needed to see the bad one at all.
        const QList<RawHit> hits = run(index, query(QStringLiteral("x")));
        QCOMPARE(titles(hits), QStringList{"Good name S01E01"});
        QVERIFY(linkIsComplete(hits[0], QString(40, u'a')));

        // The bad bytes read as replacement characters.
        const QList<NyaaRSSParser::Item> parsed = NyaaRSSParser::parse(feed);
        // Items without a hash are still in the parser's list, in feed order, which lets the loop
        // match both lists by position.
        QCOMPARE(parsed.size(), items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Each of the two bad bytes becomes one U+FFFD, and the text around them is untouched.
            if (items[i].contains("Bad"))
                QCOMPARE(parsed[i].title, QStringLiteral("Bad\uFFFD\uFFFD name S01E02"));
        }
    }

    // A feed in another encoding that says so in its declaration reads in that encoding; one
    // whose declared encoding is unknown reads as UTF-8, bad bytes as replacement characters.
    void aDeclaredEncodingIsHonoured_data() {
        QTest::addColumn<QByteArray>("declaration");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QString>("expected");
        // E9 alone is é in ISO-8859-1 but an incomplete sequence in UTF-8, so the row fails if the
        // declaration is ignored.
        QTest::newRow("ISO-8859-1") << QByteArray(R"(<?xml version="1.0" encoding="ISO-8859-1"?>)")
                                    << QByteArray("Caf\xe9 \xc9t\xe9 S01E01") << QStringLiteral("Café Été S01E01");
        QTest::newRow("single quotes, lower case")
            << QByteArray("<?xml version='1.0' encoding='iso-8859-1' standalone='yes'?>")
            << QByteArray("Na\xefve S01E02") << QStringLiteral("Naïve S01E02");
        // The bytes 93 and 94 are curly quotes in windows-1252 and control characters in
        // ISO-8859-1, which tells the two apart. The literal is split after \x93 because C, a and
        // f are hex digits and would otherwise be read as part of the escape.
        QTest::newRow("windows-1252") << QByteArray(R"(<?xml version="1.0" encoding="windows-1252"?>)")
                                      << QByteArray("\x93" "Caf\xe9\x94 S01E03") << QStringLiteral("“Café” S01E03");
        QTest::newRow("an encoding nobody knows") << QByteArray(R"(<?xml version="1.0" encoding="x-nobody"?>)")
                                                  << QByteArray("Caf\xe9 S01E04") << QStringLiteral("Caf\uFFFD S01E04");
        // Without a declaration XML falls back to UTF-8, so the lone E9 turns into a replacement
        // character.
        QTest::newRow("no declaration") << QByteArray() << QByteArray("Caf\xe9 S01E05")
                                        << QStringLiteral("Caf\uFFFD S01E05");
    }
    void aDeclaredEncodingIsHonoured() {
        QFETCH(QByteArray, declaration);
        QFETCH(QByteArray, title);
        QFETCH(QString, expected);
        // An XML declaration counts only at the very start of a document, so it comes first and
        // the line break follows it. When it is empty the feed begins with that line break, which
        // XML allows before the root element.
        const QByteArray feed = declaration + R"(
<rss xmlns:nyaa="https://nyaa.si/xmlns/nyaa" version="2.0"><channel><title>declared</title><item><title>)" +
                                title + "</title><nyaa:infoHash>" + QByteArray(40, 'a') +
                                "</nyaa:infoHash></item></channel></rss>";
        FakeWebServer server;
        server.on("GET", path, FakeResponse::text(feed));
        NyaaIndex index(server.url(path));
        const QList<RawHit> hits = run(index, query(QStringLiteral("x")));
        QCOMPARE(titles(hits), QStringList{expected});
    }

    // A feed in UTF-16 with its byte-order mark reads as it always did: the mark names it.
    void aUtf16FeedReads() {
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                            "<rss xmlns:nyaa=\"https://nyaa.si/xmlns/nyaa\" version=\"2.0\"><channel>"
                                            "<title>wide</title><item><title>Café S01E06</title><nyaa:infoHash>") +
                             QString(40, u'a') + QStringLiteral("</nyaa:infoHash></item></channel></rss>");
        // FF FE is the byte-order mark for little-endian UTF-16.
        QByteArray feed("\xff\xfe");
        // The length is given explicitly, two bytes per code unit, because the ASCII letters put
        // zero bytes into the data and a plain C string would end at the first one. The units are
        // copied in the machine's own byte order, which matches the mark on little-endian
        // machines.
        feed += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        FakeWebServer server;
        server.on("GET", path, FakeResponse::text(feed));
        NyaaIndex index(server.url(path));
        const QList<RawHit> hits = run(index, query(QStringLiteral("x")));
        QCOMPARE(titles(hits), QStringList{QStringLiteral("Café S01E06")});
    }

    void sizes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes");
        // Units are powers of 1024: 1.5 times 1073741824 is 1610612736.
        QTest::newRow("GiB") << "1.5 GiB" << qint64(1610612736);
        QTest::newRow("MiB") << "700 MiB" << qint64(734003200);
        QTest::newRow("KiB") << "2 KiB" << qint64(2048);
        QTest::newRow("TiB") << "1 TiB" << qint64(1099511627776);
        QTest::newRow("unit case") << "1 gib" << qint64(1073741824);
        QTest::newRow("Bytes") << "12 Bytes" << qint64(12);
        // KB is not one of the known units, so the number is taken as plain bytes, just as with
        // "Bytes" above.
        QTest::newRow("decimal unit") << "3 KB" << qint64(3);
        QTest::newRow("truncated") << "1.9 B" << qint64(1);
        QTest::newRow("extra spaces") << "  2   MiB " << qint64(2097152);
        // The text must split into exactly two pieces, number and unit. Anything else gives 0,
        // which a caller cannot tell from a real size of zero.
        QTest::newRow("no space") << "1.5GiB" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("three pieces") << "1 GiB x" << qint64(0);
        QTest::newRow("not a number") << "many GiB" << qint64(0);
        // 1e30 times 2 to the power 40 is about 1.1e42, while a qint64 ends near 9.2e18.
        // Converting such a double to an integer is undefined in C++, so the range has to be
        // checked before the conversion.
        QTest::newRow("beyond 64 bits") << "1e30 TiB" << qint64(0);
    }
    void sizes() {
        QFETCH(QString, text);
        QFETCH(qint64, bytes);
        QCOMPARE(NyaaRSSParser::parseSize(text), bytes);
    }

    void unusableRepliesGiveNoHits_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("503") << FakeResponse::withStatus(503);
        QTest::newRow("not xml") << FakeResponse::json(R"({"torrents": []})");
        QTest::newRow("time-out") << silence();
        // readsTheFeed gets four hits from this fixture, so here the transport given to the client
        // must be what stops it.
        QTest::newRow("over the size cap") << FakeResponse::fixture(QStringLiteral("indexes/nyaa_feed.xml"));
    }
    void unusableRepliesGiveNoHits() {
        QFETCH(FakeResponse, response);
        FakeWebServer server;
        server.on("GET", path, response);
        NyaaIndex index(server.url(path), quickTransport(1000));
        QVERIFY(run(index, query(QStringLiteral("x"))).isEmpty());
        // A failed or silent reply is not asked for again.
        QCOMPARE(server.requests().size(), 1);
    }
};

GF_TEST(NyaaIndexTest)

} // namespace tst_nyaa_index

#include "tst_nyaa_index.moc"
