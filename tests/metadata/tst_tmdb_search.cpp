#include "metadata/tmdb_client.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"
#include "tmdb_test_helpers.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

namespace {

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

        const QList<TMDBClient::SeriesResult> expected = {
            series(4107, QStringLiteral("Harbour Lights"), QStringLiteral("1999"),
                   QStringLiteral("A lighthouse keeper and her neighbours."), QStringLiteral("/hl4107.jpg")),
            series(52210, QStringLiteral("Harbour Lights (2021)"), std::nullopt, QString(), std::nullopt),
            series(77, QStringLiteral("Short Date"), QStringLiteral("202"), QString(), std::nullopt),
        };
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
        QVERIFY(!results.at(3).releaseDate);
    }

    void searchWithoutUsableResults_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no results member") << QByteArray(R"({"page":1})");
        QTest::newRow("results is an object") << QByteArray(R"({"results":{"id":1,"name":"x","title":"x"}})");
        QTest::newRow("results is null") << QByteArray(R"({"results":null})");
        QTest::newRow("results not all objects") << QByteArray(R"({"results":[{"id":1,"name":"x","title":"x"},"x"]})");
        QTest::newRow("nothing found") << QByteArray(R"({"results":[]})");
    }
    void searchWithoutUsableResults() {
        QFETCH(QByteArray, body);
        FakeWebServer server;
        server.setFallback([body](const FakeRequest&) { return FakeResponse::json(body); });
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        QVERIFY(QCoro::waitFor(client->searchTV(QStringLiteral("x"), key)).isEmpty());
        QVERIFY(QCoro::waitFor(client->searchMovie(QStringLiteral("x"), key)).isEmpty());
        QCOMPARE(server.requests().size(), 2);
    }

    void imdbID_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("present") << QByteArray(R"({"id":4107,"imdb_id":"tt0944947","tvdb_id":1})") << "tt0944947";
        QTest::newRow("empty text") << QByteArray(R"({"imdb_id":""})") << "";
        QTest::newRow("null") << QByteArray(R"({"imdb_id":null})") << "";
        QTest::newRow("missing") << QByteArray(R"({"id":4107})") << "";
        QTest::newRow("a number") << QByteArray(R"({"imdb_id":944947})") << "";
    }
    void imdbID() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/tv/4107/external_ids"), FakeResponse::json(body));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        const auto id = QCoro::waitFor(client->imdbID(4107, key));
        QCOMPARE(id.value_or(QString()), expected);
        QCOMPARE(id.has_value(), !expected.isEmpty());
    }

    void movieIdentityFiltersCountriesAndRepeats() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/movie/603311"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_movie_details.json")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        const auto identity = QCoro::waitFor(client->movieIdentity(603311, key));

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
        QTest::newRow("same original title")
            << QByteArray(R"({"title":"Nightjar","original_title":"NIGHTJAR"})") << QStringList{QStringLiteral("Nightjar")};
        QTest::newRow("alternative titles of another shape")
            << QByteArray(R"({"title":"Nightjar","alternative_titles":[{"iso_3166_1":"US","title":"Night Jar"}]})")
            << QStringList{QStringLiteral("Nightjar")};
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
        QVERIFY(!identity->imdbID);
        QCOMPARE(identity->titles, titles);
    }
};

GF_TEST(TmdbSearchTest)
#include "tst_tmdb_search.moc"
