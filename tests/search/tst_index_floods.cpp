/*
 * Sends index clients replies that are too long, too large, damaged or very slow from a local fake
 * web server, and checks which hits survive. A table maps the name of an index to its request, its
 * constructor and a builder for its reply format, so that one test body serves several clients. A
 * test registers the reply at the client's method and path, makes the client with the server's
 * address, runs a query and compares the hits with what was sent. The last test puts the clients
 * behind one checker and measures time as well.
 */
#include "index_test_helpers.h"
#include "search/default_indexes.h"
#include "search/feed_checker.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace tst_index_floods {

using namespace std::chrono_literals;
using namespace IndexTest;

namespace {

// rightJustified pads on the left, so 26 gives 38 zeros and then 1a. Different small numbers give
// different hashes of 40 hex digits, which keeps the records of one reply distinct.
QByteArray hashOf(int n) {
    return QByteArray::number(n, 16).rightJustified(40, '0');
}

// The release names of the records a fake index sends, as raw bytes so that a test can put a
// byte that is not UTF-8 into one.
QList<QByteArray> names(int count) {
    QList<QByteArray> out;
    for (int i = 1; i <= count; ++i)
        out.append("Show S01E" + QByteArray::number(i) + " 1080p");
    return out;
}

// One index client against the fake server: where it asks, and how its replies are shaped.
struct Client {
    // Method and path have to match the request that the client from make sends, because the
    // server's reply is registered under this pair.
    QByteArray method;
    QString path;
    TorrentQuery::Kind kind = TorrentQuery::Kind::tv;
    std::function<std::shared_ptr<TorrentIndex>(const FakeWebServer&, IndexTransport)> make;
    // A reply holding one record per name, in order, and `padding` blanks after the document.
    std::function<QByteArray(const QList<QByteArray>&, qsizetype padding)> reply;
};

// The record builder gets numbers from 1 while the list counts from 0, so the first name goes with
// hashOf(1). Names go in without JSON escaping: a damaged byte passes unchanged, but a quote or
// backslash in a name would break the document.
QByteArray joined(const QList<QByteArray>& names, const std::function<QByteArray(int, const QByteArray&)>& record) {
    QList<QByteArray> records;
    for (int i = 0; i < names.size(); ++i)
        records.append(record(i + 1, names.at(i)));
    return records.join(',');
}

QByteArray magnetOf(int n) {
    return "magnet:?xt=urn:btih:" + hashOf(n) + "&dn=x";
}

// Built once, on first use. Lookups go through QMap::value, which returns a copy; callers bind it
// to a const reference, which keeps that copy alive to the end of their scope. A misspelt name
// gives a default Client whose empty functions throw when called, so names used in the tests have
// to match these keys.
const QMap<QString, Client>& clients() {
    static const QMap<QString, Client> all = [] {
        QMap<QString, Client> map;
        // Padding stands after the closing brace, where JSON allows white space, so it changes the
        // size of a reply but not its meaning.
        map.insert(QStringLiteral("Knaben"),
                   Client{"POST", QStringLiteral("/v1"), TorrentQuery::Kind::tv,
                          [](const FakeWebServer& s, IndexTransport t) {
                              return std::make_shared<KnabenIndex>(s.url(QStringLiteral("/v1")), t);
                          },
                          [](const QList<QByteArray>& titles, qsizetype padding) {
                              return "{\"hits\":[" + joined(titles, [](int n, const QByteArray& title) {
                                         return "{\"id\":\"k" + QByteArray::number(n) + "\",\"title\":\"" + title +
                                                "\",\"magnetUrl\":\"" + magnetOf(n) +
                                                "\",\"seeders\":1,\"peers\":0,\"bytes\":100,\"tracker\":\"t\"}";
                                     }) + "]}" + QByteArray(padding, ' ');
                          }});
        map.insert(QStringLiteral("The Pirate Bay"),
                   Client{"GET", QStringLiteral("/q.php"), TorrentQuery::Kind::tv,
                          [](const FakeWebServer& s, IndexTransport t) {
                              return std::make_shared<ApibayIndex>(s.url(QStringLiteral("/q.php")).toString(), t);
                          },
                          [](const QList<QByteArray>& titles, qsizetype padding) {
                              return "[" + joined(titles, [](int n, const QByteArray& title) {
                                         return "{\"id\":\"" + QByteArray::number(n) + "\",\"name\":\"" + title +
                                                "\",\"info_hash\":\"" + hashOf(n) +
                                                "\",\"seeders\":\"1\",\"leechers\":\"0\",\"size\":\"100\",\"added\":\"0\"}";
                                     }) + "]" + QByteArray(padding, ' ');
                          }});
        // EztvIndex takes a list of mirror roots and adds the API path itself, so it gets the bare
        // server address while the reply is registered under the full path. The count field equals
        // the number of records sent.
        map.insert(QStringLiteral("EZTV"),
                   Client{"GET", QStringLiteral("/api/get-torrents"), TorrentQuery::Kind::tv,
                          [](const FakeWebServer& s, IndexTransport t) {
                              return std::make_shared<EztvIndex>(QStringList{s.url(QStringLiteral("")).toString()}, t);
                          },
                          [](const QList<QByteArray>& titles, qsizetype padding) {
                              return "{\"torrents_count\":" + QByteArray::number(titles.size()) + ",\"torrents\":[" +
                                     joined(titles, [](int n, const QByteArray& title) {
                                         return "{\"id\":" + QByteArray::number(n) + ",\"title\":\"" + title +
                                                "\",\"magnet_url\":\"" + magnetOf(n) +
                                                "\",\"seeds\":1,\"peers\":0,\"size_bytes\":\"100\"}";
                                     }) +
                                     "]}" + QByteArray(padding, ' ');
                          }});
        map.insert(QStringLiteral("Torrents-CSV"),
                   Client{"GET", QStringLiteral("/service/search"), TorrentQuery::Kind::tv,
                          [](const FakeWebServer& s, IndexTransport t) {
                              return std::make_shared<TorrentsCsvIndex>(s.url(QStringLiteral("/service/search")).toString(), t);
                          },
                          [](const QList<QByteArray>& titles, qsizetype padding) {
                              return "{\"torrents\":[" + joined(titles, [](int n, const QByteArray& title) {
                                         return "{\"id\":" + QByteArray::number(n) + ",\"infohash\":\"" + hashOf(n) +
                                                "\",\"name\":\"" + title +
                                                "\",\"size_bytes\":100,\"seeders\":1,\"leechers\":0}";
                                     }) + "]}" + QByteArray(padding, ' ');
                          }});
        map.insert(QStringLiteral("YTS"),
                   Client{"GET", QStringLiteral("/api/v2/list_movies.json"), TorrentQuery::Kind::movie,
                          [](const FakeWebServer& s, IndexTransport t) {
                              return std::make_shared<YtsIndex>(s.url(QStringLiteral("")).toString(), t);
                          },
                          [](const QList<QByteArray>& titles, qsizetype padding) {
                              return "{\"status\":\"ok\",\"data\":{\"movies\":[" +
                                     joined(titles, [](int n, const QByteArray& title) {
                                         return "{\"title_long\":\"" + title + "\",\"torrents\":[{\"hash\":\"" +
                                                hashOf(n) + "\",\"quality\":\"1080p\",\"type\":\"web\"}]}";
                                     }) +
                                     "]}}" + QByteArray(padding, ' ');
                          }});
        // The reply is an RSS feed, so joined, which puts commas between records, does not fit and
        // the items are put together here. The hash uses i + 1 to keep the numbering of the other
        // formats.
        map.insert(QStringLiteral("Nyaa"),
                   Client{"GET", QStringLiteral("/nyaa/"), TorrentQuery::Kind::tv,
                          [](const FakeWebServer& s, IndexTransport t) {
                              return std::make_shared<NyaaIndex>(s.url(QStringLiteral("/nyaa/")), t);
                          },
                          [](const QList<QByteArray>& titles, qsizetype padding) {
                              QByteArray items;
                              for (int i = 0; i < titles.size(); ++i)
                                  items += "<item><title>" + titles.at(i) + "</title><nyaa:infoHash>" + hashOf(i + 1) +
                                           "</nyaa:infoHash><nyaa:seeders>1</nyaa:seeders></item>";
                              // The nyaa prefix has to be declared on the root, or a
                              // namespace-aware XML reader would reject the nyaa:infoHash
                              // elements. XML allows blanks after the closing rss tag, so padding
                              // works here as well.
                              return "<?xml version=\"1.0\"?><rss xmlns:nyaa=\"https://nyaa.si/xmlns/nyaa\" "
                                     "version=\"2.0\"><channel>" +
                                     items + "</channel></rss>" + QByteArray(padding, ' ');
                          }});
        return map;
    }();
    return all;
}

TorrentQuery queryFor(const Client& client, int size) {
    return query(QStringLiteral("Show"), client.kind, size, TorrentQuery::Order::seeders, QStringLiteral("tt0123456"));
}

// Every request is answered here; a generous time-out keeps a busy machine from failing them.
IndexTransport patientTransport() {
    // Changes only the timeout; the size cap stays at the default that replyOverTheCapGivesNoHits
    // reads from a fresh IndexTransport.
    IndexTransport transport;
    transport.timeout = 20s;
    return transport;
}

QStringList releaseNames(const QList<QByteArray>& names) {
    QStringList out;
    for (const QByteArray& name : names)
        out.append(QString::fromUtf8(name));
    return out;
}

// The release names the hits carry; YTS adds its quality, type and name to the film's title.
QStringList hitNames(const QList<RawHit>& hits) {
    // Keeps the text before the first blank and bracket: Show S01E1 1080p [x] becomes Show S01E1
    // 1080p. A title without that mark comes back whole, so the same helper serves the other
    // indexes.
    QStringList out;
    for (const RawHit& hit : hits)
        out.append(hit.title.section(QStringLiteral(" ["), 0, 0));
    return out;
}

void addClientRows(const std::function<void(const QString&)>& add) {
    for (const QString& name : clients().keys())
        add(name);
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row it added. A test body makes its own server, so requests and replies do not carry over
// between rows.
class IndexFloodsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A reply with far more records than asked for is read only as far as the query's limit.
    void searchKeepsAtMostItsLimit_data() {
        QTest::addColumn<QString>("client");
        addClientRows([](const QString& name) { QTest::newRow(qPrintable(name)) << name; });
    }
    void searchKeepsAtMostItsLimit() {
        QFETCH(QString, client);
        const Client& shape = clients().value(client);
        FakeWebServer server;
        // 150 lies between the two limits used below: 60 cuts the reply short and 200 does not,
        // which shows that the shorter result is the limit's doing.
        const QList<QByteArray> sent = names(150);
        server.on(shape.method, shape.path, FakeResponse::json(shape.reply(sent, 0)));
        const auto index = shape.make(server, patientTransport());

        const QList<RawHit> hits = run(*index, queryFor(shape, 60));
        QCOMPARE(hitNames(hits), releaseNames(sent.mid(0, 60)));

        // A smaller answer is kept whole.
        QCOMPARE(run(*index, queryFor(shape, 200)).size(), 150);
    }

    // Real replies are tens of kilobytes; anything past 4 MiB is refused, however well formed.
    void replyOverTheCapGivesNoHits_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<qint64>("extra");
        QTest::addColumn<int>("hits");
        addClientRows([](const QString& name) {
            QTest::newRow(qPrintable(name + QStringLiteral(", at the cap"))) << name << qint64(0) << 3;
            QTest::newRow(qPrintable(name + QStringLiteral(", one byte over"))) << name << qint64(1) << 0;
        });
    }
    void replyOverTheCapGivesNoHits() {
        QFETCH(QString, client);
        QFETCH(qint64, extra);
        QFETCH(int, hits);
        const Client& shape = clients().value(client);
        const qint64 cap = IndexTransport().maxReplyBytes;
        // Built once without padding to learn its length, then again with blanks filling the rest.
        // A document of 400 bytes gets cap - 400 + extra blanks, so the reply is exactly cap +
        // extra bytes long and stays well formed.
        const QByteArray document = shape.reply(names(3), 0);
        FakeWebServer server;
        server.on(shape.method, shape.path, FakeResponse::json(shape.reply(names(3), cap - document.size() + extra)));
        const auto index = shape.make(server, patientTransport());

        QCOMPARE(run(*index, queryFor(shape, 100)).size(), hits);
        // The client did ask: no hits is the cap's doing.
        QVERIFY(!server.requests().isEmpty());
    }

    // One byte that is not UTF-8 costs the JSON indexes nothing but that byte.
    void oneBadByteKeepsTheOtherHits_data() {
        QTest::addColumn<QString>("client");
        addClientRows([](const QString& name) {
            // Left out because its reply is XML, where a byte that is illegal in the encoding is a
            // fatal error for the whole document.
            if (name != QLatin1String("Nyaa"))
                QTest::newRow(qPrintable(name)) << name;
        });
    }
    void oneBadByteKeepsTheOtherHits() {
        QFETCH(QString, client);
        const Client& shape = clients().value(client);
        QList<QByteArray> sent = names(3);
        // The byte ff cannot occur in UTF-8. The blank after it also ends the hex escape, which
        // would otherwise take in the digits of 1080. The damage sits in the middle record, so the
        // test sees whether the records on both sides survive.
        sent[1] = "Show S01E2 \xff 1080p";
        FakeWebServer server;
        server.on(shape.method, shape.path, FakeResponse::json(shape.reply(sent, 0)));
        const auto index = shape.make(server, patientTransport());

        const QList<RawHit> hits = run(*index, queryFor(shape, 100));
        QCOMPARE(hitNames(hits), (QStringList{QStringLiteral("Show S01E1 1080p"), QStringLiteral(u"Show S01E2 \uFFFD 1080p"),
                                              QStringLiteral("Show S01E3 1080p")}));
    }

    // An index that sends a byte a second would hold up every later check; its deadline ends it
    // and the search goes on with what the other indexes found.
    void tricklingIndexEndsTheSearchByItsDeadline() {
        FakeWebServer server;
        QStringList expected;
        const QList<QString> answering = {QStringLiteral("Knaben"), QStringLiteral("EZTV"), QStringLiteral("Torrents-CSV"),
                                          QStringLiteral("Nyaa")};
        int n = 0;
        for (const QString& name : answering) {
            const Client& shape = clients().value(name);
            // Titles run from S01E01 to S01E04 in the order of the list, so expected is already
            // sorted and can be compared with the sorted result.
            const QByteArray title = "Show S01E0" + QByteArray::number(++n) + " 1080p " + name.toLatin1();
            // Distinct hashes, so that the merge keeps every index's hit.
            QByteArray reply = shape.reply({title}, 0);
            // The reply holds one record, numbered 1, so just that hash needs replacing; for the
            // first index n is 1 and nothing changes.
            reply.replace(hashOf(1), hashOf(n));
            server.on(shape.method, shape.path, FakeResponse::json(reply));
            expected.append(QString::fromLatin1(title));
        }
        const Client& tpb = clients().value(QStringLiteral("The Pirate Bay"));
        server.on(tpb.method, tpb.path, FakeResponse::trickle(tpb.reply(names(3), 0), 1000));

        IndexAddresses addresses;
        addresses.knaben = server.url(QStringLiteral("/v1"));
        addresses.apibay = server.url(QStringLiteral("/q.php")).toString();
        addresses.eztvMirrors = {server.url(QStringLiteral("")).toString()};
        addresses.torrentsCsv = server.url(QStringLiteral("/service/search")).toString();
        addresses.nyaa = server.url(QStringLiteral("/nyaa/"));
        addresses.yts = server.url(QStringLiteral("")).toString();
        // A byte a second never runs into this inactivity limit; the whole request has twice it.
        addresses.transport.timeout = 2500ms;
        FeedChecker checker(defaultIndexes(addresses), FeedChecker::defaultCompactEpisode());

        QElapsedTimer clock;
        clock.start();
        const QList<RawHit> hits = QCoro::waitFor(checker.search(queryFor(clients().value(QStringLiteral("EZTV")), 100)));
        // The deadline is twice 2500 ms, so a search that waits it out takes about 5000 ms. The
        // check below accepts 4000 ms or more, which is still well past the inactivity limit, and
        // less than 30000 ms, far below the length of the trickle.
        const qint64 elapsed = clock.elapsed();

        // The qualifier is needed because the new variable hides the function of the same name.
        // Sorting takes the merge order out of the comparison.
        QStringList titles = IndexTest::titles(hits);
        titles.sort();
        QCOMPARE(titles, expected);
        QCOMPARE(server.requestsTo(QStringLiteral("/q.php")).size(), 2);
        // The trickle alone would take minutes.
        QVERIFY2(elapsed >= 4000 && elapsed < 30000, qPrintable(QString::number(elapsed)));
    }
};

GF_TEST(IndexFloodsTest)

} // namespace tst_index_floods

#include "tst_index_floods.moc"
