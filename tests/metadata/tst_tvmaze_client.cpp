/*
 * Checks how TVmazeClient turns TVmaze's episode list into a season layout for a show whose TMDB
 * episode counts are given. The network tests put canned replies on a FakeWebServer, point a
 * client at its address, wait for the seasonLayout coroutine and then check the result, the
 * requests the server recorded, or both. The walk table needs no server: it hands layoutFromWalk
 * the inputs that episodes() and counts() parse from short texts. Layouts are compared in the text
 * form splitsText gives, one group of four numbers per split.
 */
#include "build_config.h"
#include "metadata/tvmaze_client.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"
#include "layout_test_helpers.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace tst_tvmaze_client {

using namespace std::chrono_literals;

namespace {

// "1:1-10,2:1-10" as TVmaze pairs, in the order written.
QList<EpisodeNumber> episodes(const QString& text) {
    QList<EpisodeNumber> pairs;
    for (const QString& run : text.split(u',', Qt::SkipEmptyParts)) {
        const int season = run.section(u':', 0, 0).toInt();
        const QString range = run.section(u':', 1, 1);
        const int from = range.section(u'-', 0, 0).toInt();
        // A run without a dash names one episode, so "1:7" gives from = to = 7. An empty text
        // yields no runs and so an empty list, which the "nothing from TVmaze" row relies on.
        const int to = range.contains(u'-') ? range.section(u'-', 1, 1).toInt() : from;
        for (int n = from; n <= to; ++n)
            pairs.append(EpisodeNumber{season, n});
    }
    return pairs;
}

// "1:20,2:0" as episode counts per TMDB season.
QMap<int, int> counts(const QString& text) {
    QMap<int, int> map;
    // A season written twice keeps its last count, since insert replaces the value of a key
    // already there.
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts))
        map.insert(item.section(u':', 0, 0).toInt(), item.section(u':', 1, 1).toInt());
    return map;
}

// The episodes path carries id 82 because that is the show the lookup fixture leads to; the two
// fixtures have to agree on it. Tests that need another reply call on() for the same path after
// this, and count on the later route taking effect.
void routeFixtures(FakeWebServer& server) {
    server.on("GET", QStringLiteral("/lookup/shows"), FakeResponse::fixture(QStringLiteral("metadata/tvmaze_lookup.json")));
    server.on("GET", QStringLiteral("/shows/82/episodes"), FakeResponse::fixture(QStringLiteral("metadata/tvmaze_episodes.json")));
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data", so each row
// of the network tests gets a fresh server and client and request counts start at zero.
class TVmazeClientTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void proposesALayoutWhereTVmazeCutsATMDBSeason() {
        FakeWebServer server;
        routeFixtures(server);
        const TVmazeClient client(server.url(QStringLiteral("")).toString(), 5s);

        // The fixture lists season 2 before season 1, a special and an unnumbered episode.
        const auto layout = QCoro::waitFor(client.seasonLayout(QStringLiteral("tt4107000"), counts(QStringLiteral("1:20"))));

        QVERIFY(layout);
        // Each group reads: TMDB season, first TMDB episode of the split, TVmaze season, and the
        // number to subtract from the TMDB episode. So "1,11,2,10" sends TMDB 1x11 to TVmaze
        // season 2, episode 11 - 10 = 1.
        QCOMPARE(splitsText(*layout), QStringLiteral("1,1,1,0;1,11,2,10"));
        QCOMPARE(layout->source, QStringLiteral("TVmaze"));
        QVERIFY(!layout->groupID);

        // The order is fixed: the lookup has to answer first, because the path of the episode list
        // is built from the id it returns.
        QCOMPARE(server.requests().size(), 2);
        const FakeRequest lookup = server.requests().at(0);
        QCOMPARE(lookup.method, QByteArray("GET"));
        QCOMPARE(lookup.path, QStringLiteral("/lookup/shows"));
        QCOMPARE(lookup.rawQuery, QStringLiteral("imdb=tt4107000"));
        const FakeRequest list = server.requests().at(1);
        QCOMPARE(list.path, QStringLiteral("/shows/82/episodes"));
        QVERIFY(list.rawQuery.isEmpty());
        // Both requests must name the program and its version. The expected value relies on
        // GLIMMERFEN_VERSION being a string literal, as the compiler joins it to the text before
        // it.
        for (const FakeRequest& request : server.requests())
            QCOMPARE(request.header("User-Agent"), QByteArray("Glimmerfen/" GLIMMERFEN_VERSION));
    }

    // TVmaze answers a lookup by sending the client on to the show's own address.
    void followsTheLookupRedirect() {
        FakeWebServer server;
        routeFixtures(server);
        FakeResponse moved = FakeResponse::withStatus(301);
        moved.headers.append(qMakePair(QByteArray("Location"), server.url(QStringLiteral("/shows/82")).toEncoded()));
        // Takes the place of the lookup reply that routeFixtures set, so the show's data can be
        // reached only by following the Location header.
        server.on("GET", QStringLiteral("/lookup/shows"), moved);
        server.on("GET", QStringLiteral("/shows/82"), FakeResponse::fixture(QStringLiteral("metadata/tvmaze_lookup.json")));
        const TVmazeClient client(server.url(QStringLiteral("")).toString(), 5s);

        const auto layout = QCoro::waitFor(client.seasonLayout(QStringLiteral("tt4107000"), counts(QStringLiteral("1:20"))));

        QVERIFY(layout);
        QCOMPARE(splitsText(*layout), QStringLiteral("1,1,1,0;1,11,2,10"));
        // One request more than without the redirect: the lookup, the show's own address, then the
        // episode list.
        QCOMPARE(server.requests().size(), 3);
    }

    void idsNotStartingWithTTSendNothing_data() {
        QTest::addColumn<QString>("imdbID");
        QTest::newRow("empty") << "";
        // The "tt" prefix is matched with regard to case.
        QTest::newRow("upper case") << "TT4107000";
        QTest::newRow("a person") << "nm0000001";
        QTest::newRow("digits only") << "4107000";
    }
    void idsNotStartingWithTTSendNothing() {
        QFETCH(QString, imdbID);
        FakeWebServer server;
        routeFixtures(server);
        const TVmazeClient client(server.url(QStringLiteral("")).toString(), 5s);
        QVERIFY(!QCoro::waitFor(client.seasonLayout(imdbID, counts(QStringLiteral("1:20")))));
        // The routes would have answered, so a count of zero shows that the id is turned down
        // before anything is sent, not that a request failed.
        QCOMPARE(server.requests().size(), 0);
    }

    // Each row replaces one of the two routes and leaves the other with its good fixture, so the
    // failure can come only from the step named.
    void failuresGiveNone_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<FakeResponse>("response");
        FakeResponse hang;
        hang.hang = true;
        QTest::newRow("lookup 404") << "/lookup/shows" << FakeResponse::withStatus(404);
        QTest::newRow("lookup 429") << "/lookup/shows" << FakeResponse::withStatus(429);
        // The id must be a JSON number; the same digits as text are not converted.
        QTest::newRow("lookup id as text") << "/lookup/shows" << FakeResponse::json(R"({"id":"82"})");
        QTest::newRow("lookup without id") << "/lookup/shows" << FakeResponse::json(R"({"name":"Harbour Lights"})");
        QTest::newRow("lookup is a list") << "/lookup/shows" << FakeResponse::json(R"([{"id":82}])");
        QTest::newRow("lookup not JSON") << "/lookup/shows" << FakeResponse::text("<html></html>");
        QTest::newRow("lookup hangs") << "/lookup/shows" << hang;
        QTest::newRow("episodes 500") << "/shows/82/episodes" << FakeResponse::withStatus(500);
        QTest::newRow("episodes an object") << "/shows/82/episodes" << FakeResponse::json(R"({"season":1,"number":1})");
        // A single item that is no object spoils the whole reply here, although tvmazeEpisodes
        // skips such items. Were the 7 just dropped, the two good episodes would still cut TMDB
        // season 1 and a layout would come back.
        QTest::newRow("episodes not all objects")
            << "/shows/82/episodes" << FakeResponse::json(R"([{"season":1,"number":1},{"season":2,"number":1},7])");
        QTest::newRow("episodes not JSON") << "/shows/82/episodes" << FakeResponse::text("[{");
        QTest::newRow("episodes hang") << "/shows/82/episodes" << hang;
    }
    void failuresGiveNone() {
        QFETCH(QString, path);
        QFETCH(FakeResponse, response);
        FakeWebServer server;
        routeFixtures(server);
        server.on("GET", path, response);
        // A short time-out only where it is meant to end a request; elsewhere a busy machine must not.
        const TVmazeClient client(server.url(QStringLiteral("")).toString(), response.hang ? 300ms : 5s);
        // A 429 is asked again after waits of milliseconds here.
        client.pace().setLimits(RequestPace::Limits{20, 10s, 2ms});
        QVERIFY(!QCoro::waitFor(client.seasonLayout(QStringLiteral("tt4107000"), counts(QStringLiteral("1:20")))));
        // Only a 429 is repeated, so other failures cost one request. A failing episode list comes
        // after one good lookup: "episodes 500" gives 1 + 1 = 2 requests, "lookup 404" gives 1.
        const int tries = response.status == 429 ? 1 + RequestPace::retriesAfterBusy : 1;
        QCOMPARE(server.requests().size(), path == QLatin1String("/lookup/shows") ? tries : 1 + tries);
    }

    void walk_data() {
        QTest::addColumn<QString>("tvmaze");
        QTest::addColumn<QString>("episodeCounts");
        QTest::addColumn<QString>("splits"); // empty: none

        QTest::newRow("one TMDB season, two TVmaze seasons") << "1:1-10,2:1-10" << "1:20" << "1,1,1,0;1,11,2,10";
        // TMDB 2x01 falls on TVmaze 1x11, in the middle of a TVmaze season, so there is no layout
        // at all rather than a partial one.
        QTest::newRow("TVmaze season runs across TMDB seasons") << "1:1-20" << "1:10,2:10" << "";
        // Both sides number every episode alike, so a layout would change nothing and none is
        // given.
        QTest::newRow("same seasons") << "1:1-10,2:1-8" << "1:10,2:8" << "";
        QTest::newRow("TVmaze longer than TMDB") << "1:1-10,2:1-10,3:1-5" << "1:20" << "1,1,1,0;1,11,2,10";
        // TVmaze's 8 episodes run out before TMDB's 20. The last split stays open-ended and no
        // further one is added.
        QTest::newRow("TMDB longer than TVmaze") << "1:1-5,2:1-3" << "1:20" << "1,1,1,0;1,6,2,5";
        // Season 2 takes no episodes from the walk, so TMDB 3x01 meets TVmaze 2x01. Five episodes
        // later 3x06 meets TVmaze 3x01, which gives the offset 5.
        QTest::newRow("a season counted 0 is left out") << "1:1-10,2:1-5,3:1-5" << "1:10,2:0,3:10" << "1,1,1,0;3,1,2,0;3,6,3,5";
        QTest::newRow("specials counted by TMDB are left out") << "1:1-10,2:1-10" << "0:4,1:20" << "1,1,1,0;1,11,2,10";
        // No TMDB season is cut here, yet the season numbers differ, and that alone is enough for
        // a layout.
        QTest::newRow("renumbered at a TMDB season start") << "1:1-10,3:1-10" << "1:10,2:10" << "1,1,1,0;2,1,3,0";
        QTest::newRow("TVmaze season not starting at 1") << "1:1-10,2:2-11" << "1:20" << "";
        QTest::newRow("first season not starting at 1") << "1:2-10,2:1-5" << "1:20" << "";
        QTest::newRow("a gap inside a TVmaze season") << "1:1-5,1:7-10,2:1-10" << "1:20" << "";
        QTest::newRow("a repeat inside a TVmaze season") << "1:1-5,1:5-10,2:1-10" << "1:20" << "";
        QTest::newRow("nothing from TVmaze") << "" << "1:20" << "";
        QTest::newRow("nothing from TMDB") << "1:1-10,2:1-10" << "" << "";
        // Two counts of the largest int would overflow if added as ints. The expected splits come
        // from the 20 listed episodes alone.
        QTest::newRow("a count far beyond TVmaze's list") << "1:1-10,2:1-10" << "1:2147483647,2:2147483647"
                                                          << "1,1,1,0;1,11,2,10";
    }
    void walk() {
        QFETCH(QString, tvmaze);
        QFETCH(QString, episodeCounts);
        QFETCH(QString, splits);
        const auto layout = TVmazeClient::layoutFromWalk(episodes(tvmaze), counts(episodeCounts));
        // An empty splits text stands for "no layout", so presence is compared first and the
        // contents only when there are any.
        QCOMPARE(layout.has_value(), !splits.isEmpty());
        if (layout) {
            QCOMPARE(splitsText(*layout), splits);
            QCOMPARE(layout->source, QStringLiteral("TVmaze"));
            QVERIFY(!layout->groupID);
        }
    }

    void episodeListIsFilteredAndSorted() {
        const QJsonArray list = QJsonDocument::fromJson(R"([
            {"season":2,"number":1},{"season":1,"number":2},{"season":0,"number":1},{"season":1,"number":null},
            {"season":1},{"season":1,"number":1},"junk",{"season":1.5,"number":3},{"season":"1","number":3}])")
                                    .array();
        // Left out are season 0, a null or missing number, the bare string, the fractional season
        // and the season given as text. The outer parentheses keep the commas in the braces from
        // splitting the macro's arguments.
        QCOMPARE(TVmazeClient::tvmazeEpisodes(list), (QList<EpisodeNumber>{{1, 1}, {1, 2}, {2, 1}}));
    }
};

GF_TEST(TVmazeClientTest)

} // namespace tst_tvmaze_client

#include "tst_tvmaze_client.moc"
