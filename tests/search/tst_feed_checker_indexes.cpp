// The fan-out over the six real index clients, each pointed at the fake web server.
#include "search/default_indexes.h"
#include "search/feed_checker.h"
#include "search/apibay_index.h"
#include "search/knaben_index.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"

#include <QTest>

#include <vector>

namespace tst_feed_checker_indexes {

namespace {

QString hash(char c) {
    return QString(40, QLatin1Char(c));
}

QByteArray magnet(char c) {
    return "magnet:?xt=urn:btih:" + hash(c).toLatin1() + "&dn=x";
}

// Writes down the name of the index each time its search has answered.
class WatchedIndex : public TorrentIndex {
public:
    WatchedIndex(std::shared_ptr<TorrentIndex> inner, std::shared_ptr<QStringList> answered)
        : m_inner(std::move(inner)), m_answered(std::move(answered)) {}
    QString name() const override { return m_inner->name(); }
    QCoro::Task<QList<RawHit>> search(TorrentQuery query) override {
        QList<RawHit> hits = co_await m_inner->search(std::move(query));
        m_answered->append(m_inner->name());
        co_return hits;
    }

private:
    std::shared_ptr<TorrentIndex> m_inner;
    std::shared_ptr<QStringList> m_answered;
};

FakeResponse held(const QByteArray& body, const QByteArray& type = "application/json") {
    FakeResponse r = FakeResponse::json(body);
    r.contentType = type;
    r.held = true;
    return r;
}

} // namespace

class FeedCheckerIndexesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneQueryReachesEveryIndexAtOnceAndMergesInIndexOrder() {
        FakeWebServer server;
        server.on("POST", QStringLiteral("/v1"),
                  held("{\"hits\":[{\"id\":\"k1\",\"title\":\"Severance S02E03 1080p KNABEN\",\"magnetUrl\":\"" +
                       magnet('a') + "\",\"seeders\":120,\"peers\":3,\"bytes\":100,\"tracker\":\"1337x\"}]}"));
        server.on("GET", QStringLiteral("/q.php"), [](const FakeRequest& r) {
            const bool first = r.queryValue(QStringLiteral("cat")) == QLatin1String("205");
            return held(first ? "[{\"id\":\"501\",\"name\":\"Severance S02E03 720p TPB\",\"info_hash\":\"" +
                                    hash('b').toLatin1() + "\",\"seeders\":\"50\",\"leechers\":\"1\",\"size\":\"100\"}]"
                              : "[{\"id\":\"502\",\"name\":\"Severance S02E03 2160p TPB\",\"info_hash\":\"" +
                                    hash('a').toLatin1() + "\",\"seeders\":\"9\",\"leechers\":\"1\",\"size\":\"100\"}]");
        });
        server.on("GET", QStringLiteral("/api/get-torrents"),
                  held("{\"torrents\":[{\"id\":1,\"title\":\"Severance S02E03 480p EZTV\",\"magnet_url\":\"" + magnet('c') +
                       "\",\"seeds\":5,\"peers\":1,\"size_bytes\":\"100\",\"imdb_id\":\"11280740\"}]}"));
        server.on("GET", QStringLiteral("/service/search"),
                  held("{\"torrents\":[{\"id\":9,\"infohash\":\"" + hash('d').toLatin1() +
                       "\",\"name\":\"Severance S02E04 1080p CSV\",\"size_bytes\":100,\"seeders\":7,\"leechers\":1}]}"));
        server.on("GET", QStringLiteral("/nyaa/"),
                  held("<?xml version=\"1.0\"?><rss xmlns:nyaa=\"https://nyaa.si/xmlns/nyaa\" version=\"2.0\"><channel>"
                       "<item><title>Severance S02E03 1080p NYAA</title><guid>https://nyaa.si/view/1</guid>"
                       "<nyaa:seeders>4</nyaa:seeders><nyaa:leechers>0</nyaa:leechers><nyaa:infoHash>" +
                           hash('e').toLatin1() + "</nyaa:infoHash><nyaa:size>1.4 GiB</nyaa:size></item></channel></rss>",
                       "application/rss+xml"));
        server.setFallback([](const FakeRequest&) { return FakeResponse::withStatus(404); });

        IndexAddresses addresses;
        addresses.knaben = server.url(QStringLiteral("/v1"));
        addresses.apibay = server.url(QStringLiteral("/q.php")).toString();
        addresses.eztvMirrors = {server.url(QStringLiteral("")).toString()};
        addresses.torrentsCsv = server.url(QStringLiteral("/service/search")).toString();
        addresses.nyaa = server.url(QStringLiteral("/nyaa/"));
        addresses.yts = server.url(QStringLiteral("")).toString();
        const auto answered = std::make_shared<QStringList>();
        TorrentIndexList indexes;
        for (const auto& index : defaultIndexes(addresses))
            indexes.append(std::make_shared<WatchedIndex>(index, answered));
        FeedChecker checker(indexes, FeedChecker::defaultCompactEpisode());

        TorrentQuery query;
        query.text = QStringLiteral("Severance");
        query.kind = TorrentQuery::Kind::tv;
        query.order = TorrentQuery::Order::date;
        query.imdbID = QStringLiteral("tt11280740");
        QList<RawHit> hits;
        bool done = false;
        auto task = checker.search(query);
        task.then([&](QList<RawHit> result) {
            hits = std::move(result);
            done = true;
        });

        // Every request is out while none has been answered: Knaben once, The Pirate Bay twice
        // (two categories), EZTV, Torrents-CSV and Nyaa once each; YTS serves films only.
        QTRY_COMPARE(server.heldCount(), 6);
        QCOMPARE(server.requests().size(), 6);
        QVERIFY(server.requestsTo(QStringLiteral("/api/v2/list_movies.json")).isEmpty());
        QVERIFY(!done);

        // YTS answered at once without a request; each other index is answered only after the
        // one before it has finished, so the finishing order is fixed.
        QCOMPARE(answered->size(), 1);
        for (const char* path : {"/nyaa/", "/api/get-torrents", "/service/search", "/q.php", "/v1"}) {
            const qsizetype before = answered->size();
            QVERIFY(server.release(QString::fromLatin1(path)) > 0);
            QTRY_COMPARE(answered->size(), before + 1);
        }
        QTRY_VERIFY(done);

        QStringList titles;
        for (const RawHit& hit : hits)
            titles.append(hit.title);
        // Merged in the order of the indexes, however they finished; hash a goes to Knaben's
        // listing, which has more seeders than The Pirate Bay's, and is credited to Knaben.
        QCOMPARE(titles, (QStringList{QStringLiteral("Severance S02E03 1080p KNABEN"),
                                      QStringLiteral("Severance S02E03 720p TPB"),
                                      QStringLiteral("Severance S02E03 480p EZTV"),
                                      QStringLiteral("Severance S02E04 1080p CSV"),
                                      QStringLiteral("Severance S02E03 1080p NYAA")}));
        QCOMPARE(hits.first().source, QStringLiteral("Knaben"));
        QCOMPARE(hits.first().seeders, 120);
        for (const RawHit& hit : hits)
            QCOMPARE(hit.magnetURL.toString().count(QStringLiteral("&tr=")) >= 14, true);
    }

    // Many series' searches wait for the connections of the same two sites; then one more series
    // is checked. Never searched (just added), each of its requests goes ahead of all that wait at
    // each site: only those under way when it asked, and those that went out beside it, come
    // before. Searched before, it waits its turn behind them.
    void seriesNeverSearchedGoesAheadOfWaitingSearches_data() {
        QTest::addColumn<bool>("neverSearched");
        QTest::newRow("never searched") << true;
        QTest::newRow("searched before") << false;
    }
    void seriesNeverSearchedGoesAheadOfWaitingSearches() {
        QFETCH(bool, neverSearched);
        constexpr int others = 20;
        // What one site serves at once, as the transfer thread connects to one host.
        constexpr int connectionsPerSite = 6;
        const QString added = QStringLiteral("Added Series");
        const auto isAdded = [&](const FakeRequest& request) {
            return request.body.contains(added.toUtf8()) || request.queryValue(QStringLiteral("q")) == added;
        };
        FakeWebServer knaben;
        FakeWebServer apibay;
        for (FakeWebServer* site : {&knaben, &apibay})
            site->setFallback([&, site](const FakeRequest& request) {
                FakeResponse answer = FakeResponse::json(site == &knaben ? "{\"hits\":[]}" : "[]");
                answer.held = !isAdded(request);
                return answer;
            });
        IndexTransport transport;
        transport.timeout = std::chrono::seconds(10);
        FeedChecker checker(TorrentIndexList{std::make_shared<KnabenIndex>(knaben.url(QStringLiteral("/v1")), transport),
                                             std::make_shared<ApibayIndex>(apibay.url(QStringLiteral("/q.php")).toString(),
                                                                           transport)},
                            FeedChecker::defaultCompactEpisode());

        int ended = 0;
        std::vector<QCoro::Task<ShowCheckResult>> checks;
        const auto check = [&](const QString& name, bool searchedBefore) {
            Show show;
            show.name = name;
            if (searchedBefore)
                show.lastCheckedAt = QDateTime::currentDateTimeUtc().addSecs(-7200);
            checks.push_back(checker.checkShow(show, FeedChecker::episodesPerCheck));
            checks.back().then([&ended](const ShowCheckResult&) { ++ended; });
        };
        for (int i = 1; i <= others; ++i)
            check(QStringLiteral("Other Series %1").arg(i), true);
        QTRY_COMPARE(knaben.heldCount() + apibay.heldCount(), 2 * connectionsPerSite);
        check(added, !neverSearched);

        QVERIFY(QTest::qWaitFor(
            [&] {
                knaben.release(QStringLiteral("/v1"));
                apibay.release(QStringLiteral("/q.php"));
                return ended == others + 1;
            },
            10000));

        // Knaben once per series, The Pirate Bay twice (two categories).
        for (FakeWebServer* site : {&knaben, &apibay}) {
            const QList<FakeRequest> log = site->requests();
            QStringList order;
            int othersBefore = 0;
            int othersSeen = 0;
            for (const FakeRequest& request : log) {
                order.append(isAdded(request) ? QStringLiteral("added") : QStringLiteral("other"));
                if (isAdded(request))
                    othersBefore = othersSeen;
                else
                    ++othersSeen;
            }
            QCOMPARE(log.size(), (others + 1) * (site == &knaben ? 1 : 2));
            if (neverSearched)
                QVERIFY2(othersBefore <= 2 * connectionsPerSite, qPrintable(order.join(u' ')));
            else
                QVERIFY2(othersBefore >= othersSeen - connectionsPerSite, qPrintable(order.join(u' ')));
        }
    }
};

GF_TEST(FeedCheckerIndexesTest)

} // namespace tst_feed_checker_indexes

#include "tst_feed_checker_indexes.moc"
