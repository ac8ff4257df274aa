/*
 * Checks how TMDBClient turns search, external id and movie detail answers into values, and how it
 * reports a call that brought none. Each test function starts its own FakeWebServer, sets the
 * answer, builds a client and blocks on the returned coroutine with QCoro::waitFor. The answer has
 * to be set before the call, because the request runs while the test waits. Functions ending in
 * _data fill a table, and Qt Test runs the function of the same name without that ending once per
 * row.
 */
#include "metadata/tmdb_client.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"
#include "tmdb_test_helpers.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace tst_tmdb_search {

namespace {

// Must not be empty: with an empty key the client reports noKey and sends no request, so the tests
// that count requests or expect results would fail.
const QString key = QStringLiteral("k3y");

TMDBClient::SeriesResult series(int id, const QString& name, std::optional<QString> year, const QString& overview,
                                std::optional<QString> poster) {
    return TMDBClient::SeriesResult{id, name, std::move(year), overview, std::move(poster)};
}

} // namespace

class TmdbSearchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void searchTVReadsTheUsableEntriesInOrder() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/search/tv"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_search_tv.json")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        const auto results = QCoro::waitFor(client->searchTV(QStringLiteral("Harbour Lights"), key));

        // The second and third entries pin the sparse cases: a missing year or poster is nullopt
        // while a missing overview is an empty text, and a year shorter than four characters
        // ("202") is kept as it is.
        const QList<TMDBClient::SeriesResult> expected = {
            series(4107, QStringLiteral("Harbour Lights"), QStringLiteral("1999"),
                   QStringLiteral("A lighthouse keeper and her neighbours."), QStringLiteral("/hl4107.jpg")),
            series(52210, QStringLiteral("Harbour Lights (2021)"), std::nullopt, QString(), std::nullopt),
            series(77, QStringLiteral("Short Date"), QStringLiteral("202"), QString(), std::nullopt),
        };
        // The sizes are compared first because QCOMPARE leaves the function on a mismatch, which
        // keeps at(i) below within range.
        QCOMPARE(results.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(results.at(i) == expected.at(i), qPrintable(results.at(i).name));
    }

    void searchMovieReadsYearsAndReleaseDates() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/search/movie"),
                  FakeResponse::fixture(QStringLiteral("metadata/tmdb_search_movie.json")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        const auto results = QCoro::waitFor(client->searchMovie(QStringLiteral("The Copper Orchard"), key));

        QCOMPARE(results.size(), 4);
        QCOMPARE(results.at(0).id, 603311);
        QCOMPARE(results.at(0).title, QStringLiteral("The Copper Orchard"));
        QCOMPARE(results.at(0).year, std::optional<QString>(QStringLiteral("2010")));
        // The date is expected as midnight UTC. QDateTime compares points in time, so a date read
        // as local midnight would differ wherever the local offset is not zero.
        QCOMPARE(results.at(0).releaseDate, std::optional(QDateTime(QDate(2010, 7, 16), QTime(0, 0), Qt::UTC)));
        QCOMPARE(results.at(0).overview, QStringLiteral("Two sisters inherit an orchard."));
        QCOMPARE(results.at(0).posterPath, std::optional<QString>(QStringLiteral("/copper.jpg")));
        // An empty and a null release date give neither a year nor a date.
        QCOMPARE(results.at(1).id, 603312);
        QVERIFY(!results.at(1).year && !results.at(1).releaseDate);
        QCOMPARE(results.at(2).id, 603313);
        QVERIFY(!results.at(2).year && !results.at(2).releaseDate);
        QCOMPARE(results.at(2).overview, QStringLiteral("Longer."));
        // A text that is no date still gives its first four characters as the year.
        QCOMPARE(results.at(3).id, 603315);
        QCOMPARE(results.at(3).year, std::optional<QString>(QStringLiteral("some")));
        // Year and date are read independently: the same text yields the year "some" but no
        // release date.
        QVERIFY(!results.at(3).releaseDate);
    }

    void searchWithoutUsableResults_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no results member") << QByteArray(R"({"page":1})");
        // The object holds what would be a valid entry, yet it is not unwrapped: results has to be
        // a list.
        QTest::newRow("results is an object") << QByteArray(R"({"results":{"id":1,"name":"x","title":"x"}})");
        QTest::newRow("results is null") << QByteArray(R"({"results":null})");
        // One element that is not an object empties the whole answer, so the valid entry before it
        // is lost too.
        QTest::newRow("results not all objects") << QByteArray(R"({"results":[{"id":1,"name":"x","title":"x"},"x"]})");
        QTest::newRow("nothing found") << QByteArray(R"({"results":[]})");
    }
    void searchWithoutUsableResults() {
        // QFETCH looks a column up by name and type, so both must match the addColumn call in the
        // _data function.
        QFETCH(QByteArray, body);
        FakeWebServer server;
        // The fallback gives the same body whatever the path, so one row serves both searches.
        // Each body has both a name and a title where it has an entry, so neither search is empty
        // merely for lack of its own field.
        server.setFallback([body](const FakeRequest&) { return FakeResponse::json(body); });
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        QVERIFY(QCoro::waitFor(client->searchTV(QStringLiteral("x"), key)).isEmpty());
        QVERIFY(QCoro::waitFor(client->searchMovie(QStringLiteral("x"), key)).isEmpty());
        // One request per search shows that the empty lists came from reading the answer and not
        // from a call that was never sent.
        QCOMPARE(server.requests().size(), 2);
    }

    // Why a search or a season list came back empty: a real empty answer reports nothing.
    void reportsWhyThereIsNoAnswer_data() {
        QTest::addColumn<QString>("callKey");
        QTest::addColumn<int>("status"); // 0: nothing listens; -1: no answer at all
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind"); // -1: no failure
        QTest::addColumn<QString>("reason");
        using Kind = TMDBClient::Failure::Kind;
        const QByteArray empty = R"({"results":[]})";
        QTest::newRow("empty answer") << key << 200 << empty << -1 << "";
        // The server would answer well here, so the failure can come only from the missing key.
        QTest::newRow("no key") << "" << 200 << empty << int(Kind::noKey) << "";
        // A refused key has a kind of its own and an empty reason; the server's status_message is
        // not passed on.
        QTest::newRow("refused key") << key << 401
                                     << QByteArray(R"({"status_code":7,"status_message":"Invalid API key"})")
                                     << int(Kind::refusedKey) << "";
        // Still refused after the waits it asked for: busy, never unreachable.
        QTest::newRow("rate limit") << key << 429 << QByteArray(R"({"status_code":25})") << int(Kind::busy)
                                    << "too many requests (HTTP 429)";
        // The reason carries the HTTP status, while the kind is the same as for a refused
        // connection or a timeout.
        QTest::newRow("server error") << key << 503 << QByteArray() << int(Kind::unreachable) << "HTTP 503";
        QTest::newRow("not JSON") << key << 200 << QByteArray("<html>busy</html>") << int(Kind::unreachable)
                                  << "unreadable answer";
        QTest::newRow("connection refused") << key << 0 << QByteArray() << int(Kind::unreachable)
                                            << "connection refused";
        QTest::newRow("no answer in time") << key << -1 << QByteArray() << int(Kind::unreachable)
                                           << "no answer in time";
    }
    void reportsWhyThereIsNoAnswer() {
        QFETCH(QString, callKey);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        FakeWebServer server;
        server.setFallback([status, body](const FakeRequest&) {
            // The special values 0 and -1 are no HTTP statuses, so qMax lifts them to 200; 401,
            // 429 and 503 pass through unchanged.
            FakeResponse response = FakeResponse::json(body, qMax(status, 200));
            response.hang = status < 0;
            return response;
        });
        // Declared after the server, so the client is destroyed first and does not outlive the
        // server it talks to.
        std::unique_ptr<TMDBClient> client;
        // To get a port where nothing listens, a probe binds to port 0, which lets the system pick
        // a free one, and then closes. The port must be read before close(), because a QTcpServer
        // that is not listening reports 0.
        if (status == 0) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            const quint16 port = probe.serverPort();
            probe.close();
            client = std::make_unique<TMDBClient>(QStringLiteral("http://127.0.0.1:%1/3").arg(port));
        } else {
            client.reset(TmdbTest::clientFor(server, std::chrono::milliseconds(300)));
        }
        // The table holds the kind as an int so that -1 can stand for no failure; other values are
        // cast back to the enum and paired with the reason.
        const std::optional<TMDBClient::Failure> expected =
            kind < 0 ? std::nullopt : std::optional(TMDBClient::Failure{TMDBClient::Failure::Kind(kind), reason});

        // The two searches and the season list are held to the same expected failure, so a change
        // to how one of them reports errors has to be made for the others as well.
        const auto tv = QCoro::waitFor(client->searchTVReported(QStringLiteral("Harbour Lights"), callKey));
        QVERIFY(tv.value.isEmpty());
        QCOMPARE(tv.failure, expected);
        const auto films = QCoro::waitFor(client->searchMovieReported(QStringLiteral("Copper"), callKey));
        QVERIFY(films.value.isEmpty());
        QCOMPARE(films.failure, expected);
        const auto seasons = QCoro::waitFor(client->seriesSeasonsReported(4107, callKey));
        QVERIFY(!seasons.value);
        // A season list's empty answer is an object without a name: nothing to read, no failure.
        QCOMPARE(seasons.failure, expected);
        // The empty key is caught before anything is sent, for all three calls.
        if (callKey.isEmpty())
            QVERIFY(server.requests().isEmpty());
    }

    // A 404 counts as an answer: the value is absent, but no failure is reported, unlike with 401,
    // 429 or 503.
    void aSeriesTMDBDoesNotKnowIsNoFailure() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/tv/4107"),
                  FakeResponse::json(R"({"status_code":34,"status_message":"Not found"})", 404));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        const auto seasons = QCoro::waitFor(client->seriesSeasonsReported(4107, key));
        QVERIFY(!seasons.value);
        QVERIFY(!seasons.failure);
    }

    void imdbID_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("present") << QByteArray(R"({"id":4107,"imdb_id":"tt0944947","tvdb_id":1})") << "tt0944947";
        QTest::newRow("empty text") << QByteArray(R"({"imdb_id":""})") << "";
        QTest::newRow("null") << QByteArray(R"({"imdb_id":null})") << "";
        QTest::newRow("missing") << QByteArray(R"({"id":4107})") << "";
        // A number is not converted to text; it counts as no id.
        QTest::newRow("a number") << QByteArray(R"({"imdb_id":944947})") << "";
    }
    void imdbID() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/tv/4107/external_ids"), FakeResponse::json(body));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        const auto id = QCoro::waitFor(client->imdbID(4107, key));
        // An absent id and an empty one look the same after value_or, so the next check is needed
        // to prove that an empty text comes back as nullopt.
        QCOMPARE(id.value_or(QString()), expected);
        QCOMPARE(id.has_value(), !expected.isEmpty());
    }

    void movieIdentityFiltersCountriesAndRepeats() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/movie/603311"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_movie_details.json")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        const auto identity = QCoro::waitFor(client->movieIdentity(603311, key));

        // Has to come before the dereferences below, since QVERIFY leaves the function when the
        // identity is absent.
        QVERIFY(identity);
        QCOMPARE(identity->imdbID, std::optional<QString>(QStringLiteral("tt7700110")));
        // The GB, NZ and CA titles repeat earlier ones in another case; FR, lower-case "us",
        // no country and an empty title are passed over.
        QCOMPARE(identity->titles, (QStringList{QStringLiteral("The Copper Orchard"), QStringLiteral("Le Verger de cuivre"),
                                                QStringLiteral("Copper Orchard"), QStringLiteral("Orchard of Copper")}));
    }

    void movieIdentityOfSparseDetails_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("nothing known") << QByteArray("{}") << QStringList();
        QTest::newRow("empty texts") << QByteArray(R"({"imdb_id":"","title":"","original_title":""})") << QStringList();
        // Titles are compared without regard to case and the first spelling wins: "Nightjar" and
        // "NIGHTJAR" leave just "Nightjar".
        QTest::newRow("same original title")
            << QByteArray(R"({"title":"Nightjar","original_title":"NIGHTJAR"})") << QStringList{QStringLiteral("Nightjar")};
        // Here the list stands directly under alternative_titles, without the object holding a
        // titles member, so "Night Jar" is not picked up. The main title is still kept.
        QTest::newRow("alternative titles of another shape")
            << QByteArray(R"({"title":"Nightjar","alternative_titles":[{"iso_3166_1":"US","title":"Night Jar"}]})")
            << QStringList{QStringLiteral("Nightjar")};
        // The reverse case: the outer object is right, but titles is a single object instead of a
        // list.
        QTest::newRow("titles not a list")
            << QByteArray(R"({"title":"Nightjar","alternative_titles":{"titles":{"iso_3166_1":"US","title":"Night Jar"}}})")
            << QStringList{QStringLiteral("Nightjar")};
    }
    void movieIdentityOfSparseDetails() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, titles);
        FakeWebServer server;
        server.setFallback([body](const FakeRequest&) { return FakeResponse::json(body); });
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        const auto identity = QCoro::waitFor(client->movieIdentity(9, key));
        QVERIFY(identity); // present whenever the request worked
        // An empty imdb_id, as in the "empty texts" row, reads as none, just like a missing one.
        QVERIFY(!identity->imdbID);
        QCOMPARE(identity->titles, titles);
    }
};

GF_TEST(TmdbSearchTest)

} // namespace tst_tmdb_search

#include "tst_tmdb_search.moc"
