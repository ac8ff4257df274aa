/*
 * Runs TMDBClient against a fake web server and checks which requests it sends, what it yields
 * when an answer is unusable, and how it reads dates. The network tests program the server's
 * replies, build a client, run operations to their end and then compare the server's record of
 * requests with what was expected. Table-driven tests take their rows from the function of the
 * same name ending in _data.
 */
#include "metadata/tmdb_client.h"
#include "support/fake_web_server.h"
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"
#include "tmdb_test_helpers.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

namespace tst_tmdb_client {

using namespace std::chrono_literals;

namespace {

// At namespace scope because a Qt message handler is a plain function and can't carry state of its
// own. It keeps growing from row to row unless cleared.
QStringList capturedMessages;

// Doesn't pass messages on to the earlier handler, so they aren't printed while it is installed.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    capturedMessages.append(message);
}

} // namespace

class TmdbClientTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The raw query is compared as text, so the order of the parameters counts as well as their
    // encoding. The ids and the season number in the paths aren't columns; the helper that runs
    // the operation has to use the same ones.
    void requests_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("rawQuery");

        QTest::newRow("searchTV") << "searchTV" << "/3/search/tv" << "api_key=k3y&query=Harbour%20Lights";
        QTest::newRow("searchMovie") << "searchMovie" << "/3/search/movie"
                                     << "api_key=k3y&query=The%20Copper%20Orchard&include_adult=true";
        QTest::newRow("seriesSeasons") << "seriesSeasons" << "/3/tv/4107" << "api_key=k3y";
        QTest::newRow("imdbID") << "imdbID" << "/3/tv/4107/external_ids" << "api_key=k3y";
        QTest::newRow("movieIdentity") << "movieIdentity" << "/3/movie/603311"
                                       << "api_key=k3y&append_to_response=alternative_titles";
        QTest::newRow("airInfo") << "airInfo" << "/3/tv/4107" << "api_key=k3y";
        QTest::newRow("seasonEpisodes") << "seasonEpisodes" << "/3/tv/4107/season/3" << "api_key=k3y";
        QTest::newRow("episodeGroupLayouts") << "episodeGroupLayouts" << "/3/tv/4107/episode_groups" << "api_key=k3y";
    }
    void requests() {
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(QString, rawQuery);
        FakeWebServer server;
        // An empty object is valid JSON with nothing to follow up, so an operation that could go
        // on to further requests, such as episodeGroupLayouts, stops after its first and the count
        // of 1 holds.
        server.setFallback([](const FakeRequest&) { return FakeResponse::json("{}"); });
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        TmdbTest::runGivesEmpty(*client, operation, QStringLiteral("k3y"));

        QCOMPARE(server.requests().size(), 1);
        const FakeRequest request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, path);
        QCOMPARE(request.rawQuery, rawQuery);
        QVERIFY(request.body.isEmpty());
    }

    // Titles carry characters that mean something in a query; they must arrive as typed.
    void queryTextIsEncodedWhole() {
        FakeWebServer server;
        server.setFallback([](const FakeRequest&) { return FakeResponse::json(R"({"results":[]})"); });
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        // Left raw, & would start a new parameter, # would end the query and + could be read as a
        // blank. The é goes out as its two UTF-8 bytes, %C3%A9.
        const QString title = QStringLiteral("Love + Death & Co=1/é?#");

        QVERIFY(QCoro::waitFor(client->searchTV(title, QStringLiteral("k3y"))).isEmpty());

        QCOMPARE(server.requests().size(), 1);
        const FakeRequest request = server.requests().first();
        QCOMPARE(request.rawQuery,
                 QStringLiteral("api_key=k3y&query=Love%20%2B%20Death%20%26%20Co%3D1%2F%C3%A9%3F%23"));
        QCOMPARE(request.queryItems.size(), 2);
        QCOMPARE(request.queryValue(QStringLiteral("query")), title);
    }

    // Only an empty key stops a request. Three blanks aren't trimmed: they are sent as %20%20%20,
    // and it is the server's 401 that leaves the result without a value.
    void keyOfBlanksIsStillAKey() {
        FakeWebServer server;
        server.setFallback([](const FakeRequest&) { return FakeResponse::withStatus(401); });
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        QVERIFY(!QCoro::waitFor(client->airInfo(4107, QStringLiteral("   "))).has_value());

        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().rawQuery, QStringLiteral("api_key=%20%20%20"));
    }

    void emptyKeySendsNothing() {
        FakeWebServer server;
        // Answers that would give results, had anything been asked.
        server.on("GET", QStringLiteral("/3/search/tv"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_search_tv.json")));
        server.on("GET", QStringLiteral("/3/tv/4107"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_tv_airing.json")));
        server.on("GET", QStringLiteral("/3/tv/4107/external_ids"), FakeResponse::json(R"({"imdb_id":"tt0000001"})"));
        server.setFallback([](const FakeRequest&) { return FakeResponse::json("{}"); });
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        for (const QString& operation : TmdbTest::operations())
            QVERIFY2(TmdbTest::runGivesEmpty(*client, operation, QString()), qPrintable(operation));

        QCOMPARE(server.requests().size(), 0);
    }

    // Every way a request can fail gives every operation its empty result, and nothing the
    // client or the network layer prints shows the key.
    void failuresGiveTheEmptyResult_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("401") << FakeResponse::json(R"({"status_code":7,"status_message":"Invalid API key"})", 401);
        QTest::newRow("404") << FakeResponse::json(R"({"status_code":34})", 404);
        QTest::newRow("429") << FakeResponse::json(R"({"status_code":25})", 429);
        QTest::newRow("500") << FakeResponse::withStatus(500);
        QTest::newRow("not JSON") << FakeResponse::text("<html>busy</html>");
        QTest::newRow("empty body") << FakeResponse::text("");
        // The array wraps an object that looks like a good search reply, so the row fails if the
        // client searches inside it instead of requiring an object at the top.
        QTest::newRow("top-level array") << FakeResponse::json(R"([{"results":[{"id":1,"name":"x"}]}])");
        QTest::newRow("top-level scalar") << FakeResponse::json("42");
        FakeResponse cut = FakeResponse::fixture(QStringLiteral("metadata/tmdb_tv_airing.json"));
        cut.truncate = true;
        QTest::newRow("cut short") << cut;
        FakeResponse hang;
        hang.hang = true;
        QTest::newRow("no answer") << hang;
    }
    void failuresGiveTheEmptyResult() {
        QFETCH(FakeResponse, response);
        FakeWebServer server;
        server.setFallback([response](const FakeRequest&) { return response; });
        // A short time-out only where it is meant to end the request; elsewhere a busy machine must not.
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server, response.hang ? 300ms : 5s));
        const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");

        capturedMessages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        // Failures are gathered rather than checked in the loop, because a failing QVERIFY returns
        // at once and would leave the capturing handler installed for later tests.
        QStringList notEmpty;
        for (const QString& operation : TmdbTest::operations())
            if (!TmdbTest::runGivesEmpty(*client, operation, key))
                notEmpty.append(operation);
        qInstallMessageHandler(previous);

        // On 429 an operation counts once for its first request and once for each retry: with
        // retriesAfterBusy at 2, that would be 3 requests per operation.
        QCOMPARE(notEmpty, QStringList());
        // Qt's network layer may send a request again once when the server closes the
        // connection in the middle of a reply; that resend is not the client's.
        if (QByteArray(QTest::currentDataTag()) == "cut short")
            QVERIFY(server.requests().size() >= TmdbTest::operations().size());
        else if (response.status == 429) // asked again after each wait TMDB asked for
            QCOMPARE(server.requests().size(), TmdbTest::operations().size() * (1 + RequestPace::retriesAfterBusy));
        else
            QCOMPARE(server.requests().size(), TmdbTest::operations().size());
        for (const QString& message : capturedMessages)
            QVERIFY2(!message.contains(key), qPrintable(message));
    }

    // Adding 100000 puts the port above the limit of 65535: port 40000 becomes 140000. A base that
    // can't be used gives the ordinary empty result.
    void unusableBaseSendsNothing() {
        FakeWebServer server;
        server.setFallback([](const FakeRequest&) { return FakeResponse::json("{}"); });
        // The port is out of range, so the address does not parse.
        TMDBClient client(QStringLiteral("http://127.0.0.1:%1/3").arg(100000 + server.port()));
        QVERIFY(QCoro::waitFor(client.searchTV(QStringLiteral("x"), QStringLiteral("k3y"))).isEmpty());
        // Names no scheme or host, so there is nowhere to send to.
        TMDBClient relative(QStringLiteral("/3"));
        QVERIFY(!QCoro::waitFor(relative.airInfo(1, QStringLiteral("k3y"))).has_value());
        QCOMPARE(server.requests().size(), 0);
    }

    // Zone names follow the POSIX form, where the sign is reversed: EST5 is five hours behind UTC
    // and UTC-14 is fourteen ahead. An invalid QDateTime as the expected value means that the text
    // has to be refused.
    void parseDate_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime fifthOfMarch(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);
        QTest::newRow("west of UTC") << QByteArray("EST5") << "2024-03-05" << fifthOfMarch;
        QTest::newRow("far east of UTC") << QByteArray("UTC-14") << "2024-03-05" << fifthOfMarch;
        QTest::newRow("leap day") << QByteArray("UTC") << "2024-02-29" << QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC);
        QTest::newRow("empty") << QByteArray("UTC") << "" << QDateTime();
        QTest::newRow("no such day") << QByteArray("UTC") << "2023-02-29" << QDateTime();
        QTest::newRow("short fields") << QByteArray("UTC") << "2024-3-5" << QDateTime();
        QTest::newRow("with a time") << QByteArray("UTC") << "2024-03-05T10:00:00Z" << QDateTime();
        QTest::newRow("day first") << QByteArray("UTC") << "05-03-2024" << QDateTime();
    }
    void parseDate() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // Has to be set before the parse and stay alive until the end of the test, as the zone is
        // what could shift the result.
        ScopedTimeZone pinned(zone);
        const auto date = TMDBClient::parseDate(text);
        QCOMPARE(date.has_value(), expected.isValid());
        if (date) {
            // Equality compares moments, so the next two lines read the time and date in UTC. Had
            // midnight been taken in the pinned zone, UTC-14 would give 10:00 on 4 March and EST5
            // 05:00 on 5 March.
            QCOMPARE(*date, expected);
            QCOMPARE(date->toUTC().time(), QTime(0, 0));
            QCOMPARE(date->toUTC().date(), expected.date());
        }
    }
};

GF_TEST(TmdbClientTest)

} // namespace tst_tmdb_client

#include "tst_tmdb_client.moc"
