/*
 * Drives each of the three web clients against a local fake server and inspects the requests it
 * received. The row's name selects the client; the two coroutine clients are waited on directly,
 * while the poster loader is polled until it reports failure. All branches then meet in the same
 * header checks.
 */
#include "build_config.h"
#include "metadata/tmdb_client.h"
#include "search/apibay_index.h"
#include "views/shared/poster_loader.h"

#include "support/fake_web_server.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QTest>

namespace tst_request_identity {

// Every request of the program names it the same way, with its version, whichever client asks.
class RequestIdentityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyRequestSendsTheProgramsUserAgent_data() {
        QTest::addColumn<QString>("client");
        QTest::newRow("index") << QStringLiteral("index");
        QTest::newRow("TMDB") << QStringLiteral("TMDB");
        QTest::newRow("poster") << QStringLiteral("poster");
    }
    void everyRequestSendsTheProgramsUserAgent() {
        QFETCH(QString, client);
        FakeWebServer server;
        // Each request gets a 404, since only what the client sends matters and no valid reply
        // body has to be built.
        server.setFallback([](const FakeRequest&) { return FakeResponse::withStatus(404); });
        const QString base = server.url(QStringLiteral("")).toString();

        if (client == QLatin1String("index")) {
            ApibayIndex index(base + QStringLiteral("/q.php"));
            TorrentQuery query;
            query.text = QStringLiteral("Show");
            (void)QCoro::waitFor(index.search(query));
        } else if (client == QLatin1String("TMDB")) {
            TMDBClient tmdb(base + QStringLiteral("/3"));
            (void)QCoro::waitFor(tmdb.searchTV(QStringLiteral("Show"), QStringLiteral("k3y")));
        } else {
            PosterLoader loader(base);
            const auto url = loader.posterUrl(QStringLiteral("/poster.jpg"));
            QVERIFY(url);
            loader.image(*url);
            // The image call returns before the exchange is over; waiting for the failure ensures
            // that the server has seen the request.
            QTRY_VERIFY(loader.hasFailed(*url));
        }

        // Without this, a client that sent nothing would pass, as the loop below would have
        // nothing to check.
        QVERIFY(!server.requests().isEmpty());
        for (const FakeRequest& request : server.requests()) {
            // The version macro must be a string literal, because it is joined to the name at
            // compile time.
            QCOMPARE(request.header("User-Agent"), QByteArray("Glimmerfen/" GLIMMERFEN_VERSION));
            // One header, not the transport's and the client's side by side.
            int count = 0;
            // Header names ignore case in HTTP, so a second copy spelled "user-agent" is counted
            // too.
            for (const auto& [name, value] : request.headers)
                count += name.compare("User-Agent", Qt::CaseInsensitive) == 0 ? 1 : 0;
            QCOMPARE(count, 1);
        }
    }
};

GF_TEST(RequestIdentityTest)

} // namespace tst_request_identity

#include "tst_request_identity.moc"
