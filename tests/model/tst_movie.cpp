/*
 * Checks that a movie record survives the trip to JSON and back, that missing keys fall back to
 * defaults, and that values of the wrong kind are refused with an error naming the key. A fully
 * populated record is the common starting point: the round trip encodes it whole, and the refusal
 * rows damage one key of its JSON at a time. Absent and null optional keys mean the same on
 * reading, and absent values are left out on writing. The display title is tested apart from JSON.
 */
#include "model/movie.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace tst_movie {

namespace {

// QJsonDocument reads only an object or an array at the top level, so the text is wrapped in an
// array and its single element returned. That lets rows supply bare values such as 42 or "yes".
QJsonValue parsed(const QString& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json.toUtf8() + "]", &error);
    Q_ASSERT(error.error == QJsonParseError::NoError);
    return doc.array().at(0);
}

// Includes escapes that a URL class could decode or rewrite, such as %28 and %2F, so a change of
// spelling during storage becomes visible.
const QString magnetText = QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn="
                                          "Dune%20Part%20Two%20%282024%29%20%26%20More"
                                          "&tr=udp%3A%2F%2Ftracker.example.org%3A1337%2Fannounce&tr=https%3A%"
                                          "2F%2Ft.example.net%2Fannounce%3Fk%3Dv");

// Every field away from its default.
Movie fullMovie() {
    // A field left at its default would pass the round trip even if it were never written or read,
    // so a new field of Movie needs a line here too.
    Movie movie;
    movie.id = QUuid::fromString(QStringLiteral("9b2f1c44-6a0e-4d8f-8f0e-2a7c5d1b3e90"));
    movie.name = QStringLiteral("Dune");
    movie.year = QStringLiteral("2021");
    movie.quality = Show::Quality::p720;
    movie.isEnabled = false;
    movie.monitor = false;
    movie.anyQuality = true;
    movie.fallbackAnyQuality = false;
    movie.tmdbID = 438631;
    movie.posterPath = QStringLiteral("/d5NXSklXo0qyIYkgV94XAgMIckC.jpg");
    movie.releaseDate = QDateTime(QDate(2021, 10, 22), QTime(0, 0), Qt::UTC);
    movie.rejectedHashes = {"fedcba9876543210fedcba9876543210fedcba98"};
    movie.status.state = ShowStatus::State::error;
    movie.status.detail = QStringLiteral("No release at 720p");
    movie.downloaded = true;
    movie.searchAlias = QStringLiteral("Dune Part One");
    movie.pendingMagnet = QUrl(magnetText);
    movie.imdbID = QStringLiteral("tt1160419");
    movie.altTitles = {"Dune: Part One", "Dune 2021"};
    movie.identityFetched = true;
    return movie;
}

} // namespace

class MovieTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaults_data() {
        QTest::addColumn<QString>("json"); // empty: a fresh record
        QTest::newRow("fresh") << QString();
        QTest::newRow("only name") << R"({"name":"Dune"})";
        // Null is treated as a missing key for each of these, including the flags whose default is
        // true.
        QTest::newRow("other keys null")
            << R"({"name":"Dune","id":null,"year":null,"quality":null,"isEnabled":null,"monitor":null,)"
               R"("anyQuality":null,"fallbackAnyQuality":null,"tmdbID":null,"posterPath":null,)"
               R"("releaseDate":null,"rejectedHashes":null,"status":null,"downloaded":null,"searchAlias":null,)"
               R"("pendingMagnet":null,"imdbID":null,"altTitles":null,"identityFetched":null})";
    }
    // One set of expectations covers a default-constructed record and the two decoded ones, so the
    // defaults in the type and those in the decoder cannot drift apart.
    void defaults() {
        QFETCH(QString, json);
        Movie movie;
        movie.name = QStringLiteral("Dune");
        if (!json.isEmpty()) {
            QString error;
            const auto decoded = Movie::fromJson(parsed(json), &error);
            QVERIFY2(decoded, qPrintable(error));
            movie = *decoded;
        }
        QVERIFY(!movie.id.isNull());
        QCOMPARE(toString(movie.quality), QStringLiteral("1080p"));
        QVERIFY(movie.isEnabled);
        QVERIFY(movie.monitor);
        QVERIFY(!movie.anyQuality);
        QVERIFY(movie.fallbackAnyQuality);
        QVERIFY(!movie.downloaded);
        QVERIFY(!movie.identityFetched);
        QCOMPARE(movie.status, ShowStatus());
        QVERIFY(movie.rejectedHashes.isEmpty());
        QVERIFY(movie.altTitles.isEmpty());
        // QJsonObject returns its keys sorted, hence the alphabetical list. The seven optional
        // values that are unset, such as year and tmdbID, must have no key at all, not a null one.
        QCOMPARE(movie.toJson().keys(),
                 QStringList({"altTitles", "anyQuality", "downloaded", "fallbackAnyQuality", "id",
                              "identityFetched", "isEnabled", "monitor", "name", "quality", "rejectedHashes",
                              "status"}));
    }

    // An id missing from the JSON is generated on each decode, so reading the same text twice
    // gives two different records.
    void freshIdsDiffer() {
        const auto a = Movie::fromJson(parsed(R"({"name":"Dune"})"));
        const auto b = Movie::fromJson(parsed(R"({"name":"Dune"})"));
        QVERIFY(a && b);
        QVERIFY(a->id != b->id);
    }

    void roundTrip() {
        const Movie movie = fullMovie();
        const QJsonObject json = movie.toJson();
        // Twelve keys that are always written plus the seven optional ones, all set in this
        // record.
        QCOMPARE(json.size(), 19);
        QCOMPARE(json.value(u"id").toString(), QStringLiteral("9B2F1C44-6A0E-4D8F-8F0E-2A7C5D1B3E90"));
        // From 2001-01-01 to 2021-10-22 is 7599 days, and 7599 times 86400 is 656553600.
        QCOMPARE(json.value(u"releaseDate").toDouble(), 656553600.0);
        QCOMPARE(json.value(u"quality").toString(), QStringLiteral("720p"));
        // The link is written as it was given: no escape is undone or added.
        QCOMPARE(json.value(u"pendingMagnet").toString(), magnetText);
        QString error;
        // Going through serialized bytes, not just the object, also covers what the JSON writer
        // and parser do to numbers and escapes.
        const auto decoded =
            Movie::fromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object(), &error);
        QVERIFY2(decoded, qPrintable(error));
        QCOMPARE(*decoded, movie);
        QCOMPARE(decoded->pendingMagnet->toString(QUrl::FullyEncoded), magnetText);
    }

    void withoutYear() {
        Movie movie = fullMovie();
        movie.year.reset();
        const QJsonObject json = movie.toJson();
        QVERIFY(!json.contains(u"year"));
        QCOMPARE(Movie::fromJson(json), movie);
    }

    void wrongKinds_data() {
        QTest::addColumn<QString>("key");
        // The empty marker is tested before parsing. It differs from the row holding "" in quotes,
        // which is two characters of JSON and inserts an empty string.
        QTest::addColumn<QString>("value"); // JSON text; empty: remove the key
        QTest::newRow("no name") << "name"
                                 << "";
        QTest::newRow("null name") << "name"
                                   << "null";
        QTest::newRow("monitor as text") << "monitor"
                                         << R"("yes")";
        // Numbers do not stand in for booleans, so 0 is an error here and not false.
        QTest::newRow("identityFetched as 0") << "identityFetched"
                                              << "0";
        QTest::newRow("pendingMagnet a number") << "pendingMagnet"
                                                << "42";
        QTest::newRow("pendingMagnet empty") << "pendingMagnet"
                                             << R"("")";
        QTest::newRow("quality uhd") << "quality"
                                     << R"("uhd")";
        QTest::newRow("year a number") << "year"
                                       << "2021";
        QTest::newRow("tmdbID as text") << "tmdbID"
                                        << R"("438631")";
        QTest::newRow("releaseDate as text") << "releaseDate"
                                             << R"("2021-10-22")";
        QTest::newRow("altTitles holds a number") << "altTitles"
                                                  << R"(["Dune",1])";
        QTest::newRow("id lacks a group") << "id"
                                          << R"("9B2F1C44-6A0E-4D8F-8F0E")";
        // The fault lies inside the nested object, yet the message must still mention the outer
        // key "status".
        QTest::newRow("status with unknown state") << "status"
                                                   << R"({"state":"seeding"})";
        QTest::newRow("status an array") << "status"
                                         << R"([])";
    }
    void wrongKinds() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Starting from a complete, valid object leaves the damaged key as the sole reason for a
        // failure.
        QJsonObject json = fullMovie().toJson();
        if (value.isEmpty())
            json.remove(key);
        else
            json.insert(key, parsed(value));
        QString error;
        QVERIFY(!Movie::fromJson(json, &error));
        // Failing is not enough: the message has to name the key, so an error about some other
        // field is caught.
        QVERIFY2(error.contains(key), qPrintable(error));
    }

    void displayTitle_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("year"); // invalid: absent
        QTest::addColumn<QString>("title");
        QTest::newRow("with year") << "Dune" << QVariant("2021") << "Dune (2021)";
        QTest::newRow("no year") << "Dune" << QVariant() << "Dune";
        // A year that is present but empty must not leave a pair of empty brackets behind the
        // name.
        QTest::newRow("empty year") << "Dune" << QVariant("") << "Dune";
        // Chained QString::arg calls would put the year into the %1 or %2 that came in with the
        // name; the title has to keep them as plain text.
        QTest::newRow("placeholders in name") << "%1 %2" << QVariant("2021") << "%1 %2 (2021)";
    }
    void displayTitle() {
        QFETCH(QString, name);
        QFETCH(QVariant, year);
        QFETCH(QString, title);
        Movie movie;
        movie.name = name;
        // An invalid QVariant leaves the year unset, while a valid empty one sets it to an empty
        // string, which keeps those two rows different.
        if (year.isValid())
            movie.year = year.toString();
        QCOMPARE(movie.displayTitle(), title);
    }
};

GF_TEST(MovieTest)

} // namespace tst_movie

#include "tst_movie.moc"
