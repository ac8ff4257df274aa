/*
 * Checks the factory that builds the full list of index clients, first with its built-in addresses
 * and then with every address pointed at one local fake server. The built-in case only inspects
 * the clients and sends nothing. The other tests take their routes and addresses from
 * fakeAddresses and send a series query and a film query, which differ only in kind, through the
 * whole list. The server has to live as long as the searches that use its port.
 */
#include "index_test_helpers.h"
#include "search/default_indexes.h"
#include "support/test_registry.h"

#include <QTest>

#include <vector>

namespace tst_default_indexes {

using namespace IndexTest;

class DefaultIndexesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sixClientsInOrderWithPublicAddresses() {
        const TorrentIndexList indexes = defaultIndexes();
        QStringList names;
        for (const auto& index : indexes)
            names.append(index->name());
        // The order is part of what is checked, and the casts below rely on it by taking each
        // client by position.
        QCOMPARE(names, (QStringList{"Knaben", "The Pirate Bay", "EZTV", "Torrents-CSV", "Nyaa", "YTS"}));

        const auto* knaben = dynamic_cast<const KnabenIndex*>(indexes[0].get());
        const auto* apibay = dynamic_cast<const ApibayIndex*>(indexes[1].get());
        const auto* eztv = dynamic_cast<const EztvIndex*>(indexes[2].get());
        const auto* csv = dynamic_cast<const TorrentsCsvIndex*>(indexes[3].get());
        const auto* nyaa = dynamic_cast<const NyaaIndex*>(indexes[4].get());
        const auto* yts = dynamic_cast<const YtsIndex*>(indexes[5].get());
        // dynamic_cast gives null when a position holds another type, so this check must come
        // before the pointers are used.
        QVERIFY(knaben && apibay && eztv && csv && nyaa && yts);

        QCOMPARE(knaben->apiURL().scheme(), QStringLiteral("https"));
        QCOMPARE(knaben->apiURL().path(), QStringLiteral("/v1"));
        QCOMPARE(QUrl(apibay->base()).scheme(), QStringLiteral("https"));
        QCOMPARE(QUrl(apibay->base()).path(), QStringLiteral("/q.php"));
        QCOMPARE(QUrl(csv->base()).scheme(), QStringLiteral("https"));
        QCOMPARE(QUrl(csv->base()).path(), QStringLiteral("/service/search"));
        QCOMPARE(nyaa->root().scheme(), QStringLiteral("https"));
        QCOMPARE(nyaa->root().path(), QStringLiteral("/"));
        QCOMPARE(QUrl(yts->host()).scheme(), QStringLiteral("https"));
        // This client takes a bare host and appends its own API path, as the mirrors below do.
        // Even a trailing slash would count as a path here and fail, while the earlier addresses
        // name their full endpoint.
        QVERIFY(QUrl(yts->host()).path().isEmpty());
        QCOMPARE(eztv->mirrors().size(), 2);
        for (const QString& mirror : eztv->mirrors()) {
            QCOMPARE(QUrl(mirror).scheme(), QStringLiteral("https"));
            QVERIFY(QUrl(mirror).path().isEmpty());
        }
    }

    void everyAddressCanBeGiven() {
        FakeWebServer server;
        const TorrentIndexList indexes = defaultIndexes(fakeAddresses(server));

        // A series query with an IMDb id reaches every index but YTS; a film query every index but EZTV.
        for (const auto& index : indexes)
            QCOMPARE(run(*index, seriesQuery()).isEmpty(), index->name() == QLatin1String("YTS"));
        // Six requests from five clients: The Pirate Bay's client asks two categories, the other
        // four ask once, and YTS sends nothing.
        QCOMPARE(server.requests().size(), 6);
        QVERIFY(server.requestsTo(QStringLiteral("/api/v2/list_movies.json")).isEmpty());

        // Without this reset the film round would be counted on top of the series round, giving
        // 12.
        server.clearRequests();
        for (const auto& index : indexes)
            QCOMPARE(run(*index, filmQuery()).isEmpty(), index->name() == QLatin1String("EZTV"));
        // Six again, with YTS now asking once and EZTV silent, although the film query still
        // carries an IMDb id.
        QCOMPARE(server.requests().size(), 6);
        QVERIFY(server.requestsTo(QStringLiteral("/eztv/api/get-torrents")).isEmpty());
    }

    void searchesOutliveTheirClients() {
        FakeWebServer server;
        TorrentIndexList indexes = defaultIndexes(fakeAddresses(server));
        // Tasks are collected without waiting, so the searches are still pending when their
        // clients go away.
        std::vector<QCoro::Task<QList<RawHit>>> tasks;
        for (const auto& index : indexes) {
            tasks.push_back(index->search(seriesQuery()));
            tasks.push_back(index->search(filmQuery()));
        }
        // Destroys the clients while replies are outstanding. A search must therefore own whatever
        // it needs after its first suspension and not reach back into its client; the query
        // temporaries above are gone by now as well.
        indexes.clear();
        int withHits = 0;
        for (auto& task : tasks)
            withHits += QCoro::waitFor(std::move(task)).isEmpty() ? 0 : 1;
        // Six clients with two queries each make 12 searches; YTS skips the series and EZTV the
        // film, which leaves 10 with hits.
        QCOMPARE(withHits, 10);
    }

private:
    static TorrentQuery seriesQuery() {
        return query(QStringLiteral("Show"), TorrentQuery::Kind::tv, 50, TorrentQuery::Order::seeders,
                     QStringLiteral("tt0903747"));
    }
    static TorrentQuery filmQuery() {
        TorrentQuery q = seriesQuery();
        q.kind = TorrentQuery::Kind::movie;
        return q;
    }

    // Registers one route per service and returns addresses that match them, so a path changed in
    // one half must be changed in the other. EZTV and YTS get only a prefix here, since their
    // clients add the rest of the path.
    static IndexAddresses fakeAddresses(FakeWebServer& server) {
        server.on("POST", QStringLiteral("/v1"), FakeResponse::fixture(QStringLiteral("indexes/knaben_typical.json")));
        server.on("GET", QStringLiteral("/q.php"), FakeResponse::fixture(QStringLiteral("indexes/apibay_tv_205.json")));
        server.on("GET", QStringLiteral("/eztv/api/get-torrents"), FakeResponse::fixture(QStringLiteral("indexes/eztv_torrents.json")));
        server.on("GET", QStringLiteral("/service/search"), FakeResponse::fixture(QStringLiteral("indexes/torrents_csv_search.json")));
        server.on("GET", QStringLiteral("/"), FakeResponse::fixture(QStringLiteral("indexes/nyaa_feed.xml")));
        server.on("GET", QStringLiteral("/api/v2/list_movies.json"), FakeResponse::fixture(QStringLiteral("indexes/yts_movies.json")));
        const QString root = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

        IndexAddresses addresses;
        addresses.knaben = QUrl(root + QStringLiteral("/v1"));
        addresses.apibay = root + QStringLiteral("/q.php");
        // The second mirror has no route of its own; it would be asked only if the first one
        // failed.
        addresses.eztvMirrors = {root + QStringLiteral("/eztv"), root + QStringLiteral("/eztv-second")};
        addresses.torrentsCsv = root + QStringLiteral("/service/search");
        addresses.nyaa = QUrl(root + QStringLiteral("/"));
        addresses.yts = root;
        // Every request here is answered; the built-in time-out keeps a busy machine from failing them.
        addresses.transport = IndexTransport();
        return addresses;
    }
};

GF_TEST(DefaultIndexesTest)

} // namespace tst_default_indexes

#include "tst_default_indexes.moc"
