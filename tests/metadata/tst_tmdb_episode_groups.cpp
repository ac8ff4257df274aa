/*
 * Tests how TMDBClient turns TMDB's episode groups into season layouts: over the fake server,
 * where episodeGroupLayouts fetches the listing and then one group after another, and directly
 * through parseEpisodeGroup with groups built in memory. Expected layouts are written as text,
 * with splits parted by semicolons. A split holds TMDB season, first TMDB episode, season shown
 * and the number to subtract: 1,11,2,10 says that episode 11 of TMDB's season 1 starts season 2,
 * as episode 11 - 10 = 1. The server tests share routeFixtures, whose routes have to agree with
 * the ids in the listing fixture.
 */
#include "metadata/tmdb_client.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"
#include "layout_test_helpers.h"
#include "tmdb_test_helpers.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QTest>

#include <limits>
#include <memory>

namespace tst_tmdb_episode_groups {

using namespace std::chrono_literals;

namespace {

const QString key = QStringLiteral("k3y");

// Episodes tmdbSeason/from..to, with "order" 0, 1, 2, ...
QJsonArray run(int tmdbSeason, int from, int to) {
    // Both ends are included: run(1, 11, 13) gives episodes 11, 12 and 13 with order 0, 1 and 2.
    // With to below from the array is empty.
    QJsonArray episodes;
    for (int e = from; e <= to; ++e)
        episodes.append(QJsonObject{{QStringLiteral("season_number"), tmdbSeason},
                                    {QStringLiteral("episode_number"), e},
                                    {QStringLiteral("order"), e - from}});
    return episodes;
}

QJsonObject group(const QJsonValue& name, const QJsonValue& order, const QJsonArray& episodes) {
    QJsonObject g{{QStringLiteral("episodes"), episodes}};
    if (!name.isUndefined())
        g.insert(QStringLiteral("name"), name);
    if (!order.isUndefined())
        g.insert(QStringLiteral("order"), order);
    return g;
}

QJsonObject episode(int tmdbSeason, int number, int order) {
    return QJsonObject{{QStringLiteral("season_number"), tmdbSeason},
                       {QStringLiteral("episode_number"), number},
                       {QStringLiteral("order"), order}};
}

// QJsonArray has its own + that takes a single value, and would add b as one nested array. This
// overload is the better match for two arrays and appends b's entries one by one.
QJsonArray operator+(QJsonArray a, const QJsonArray& b) {
    for (const QJsonValue& v : b)
        a.append(v);
    return a;
}

// held: every group's reply waits until the test releases it.
void routeFixtures(FakeWebServer& server, bool held = false) {
    // The listing isn't held even when held is true, so a client can get as far as the first group
    // before a test has to release anything.
    server.on("GET", QStringLiteral("/3/tv/4107/episode_groups"),
              FakeResponse::fixture(QStringLiteral("metadata/tmdb_episode_groups.json")));
    auto route = [&server, held](const char* id, FakeResponse response) {
        response.held = held;
        server.on("GET", QStringLiteral("/3/tv/episode_group/") + QLatin1String(id), response);
    };
    for (const char* id : {"aa01", "dd04", "ee05", "ff06"})
        route(id, FakeResponse::fixture(QStringLiteral("metadata/tmdb_episode_group_%1.json").arg(QLatin1String(id))));
    route("bb02", FakeResponse::withStatus(404));
    route("cc03", FakeResponse::json(R"({"id":"cc03","groups":{}})"));
}

const QStringList groupIDs = {QStringLiteral("aa01"), QStringLiteral("bb02"), QStringLiteral("cc03"),
                              QStringLiteral("dd04"), QStringLiteral("ee05"), QStringLiteral("ff06")};

} // namespace

class TmdbEpisodeGroupsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutsFromTheListedGroups() {
        FakeWebServer server;
        routeFixtures(server);
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        const QList<SeasonLayout> layouts = QCoro::waitFor(client->episodeGroupLayouts(4107, key));

        // aa01 keeps TMDB's numbering, bb02 fails, cc03 has no list of groups, ee05 has a gap;
        // the numeric and the path-like ids are never asked for.
        QCOMPARE(layouts.size(), 2);
        QCOMPARE(splitsText(layouts.at(0)), QStringLiteral("1,1,1,0;1,11,2,10"));
        QCOMPARE(layouts.at(0).source, QStringLiteral("Production seasons")); // the listing's name
        QCOMPARE(layouts.at(0).groupID, std::optional<QString>(QStringLiteral("dd04")));
        QCOMPARE(splitsText(layouts.at(1)), QStringLiteral("2,1,1,0;2,7,2,6"));
        QCOMPARE(layouts.at(1).source, QString());
        QCOMPARE(layouts.at(1).groupID, std::optional<QString>(QStringLiteral("ff06")));

        // Failing groups don't end the walk: bb02 and cc03 give nothing, yet the ones after them
        // are still asked for, in the order checked below.
        QStringList paths;
        for (const FakeRequest& request : server.requests()) {
            paths.append(request.path);
            QCOMPARE(request.rawQuery, QStringLiteral("api_key=k3y"));
        }
        QCOMPARE(paths, (QStringList{QStringLiteral("/3/tv/4107/episode_groups"), QStringLiteral("/3/tv/episode_group/aa01"),
                                     QStringLiteral("/3/tv/episode_group/bb02"), QStringLiteral("/3/tv/episode_group/cc03"),
                                     QStringLiteral("/3/tv/episode_group/dd04"), QStringLiteral("/3/tv/episode_group/ee05"),
                                     QStringLiteral("/3/tv/episode_group/ff06")}));
    }

    // The next group is asked for only once the one before has been answered: no request
    // arrives while another is held.
    void groupsAreAskedForOneAfterAnother() {
        FakeWebServer server;
        routeFixtures(server, true);
        // Filled as each request arrives, with the number of replies held at that moment. Were two
        // groups asked for together, the second would find the first still held and record 1.
        QList<int> heldOnArrival;
        connect(&server, &FakeWebServer::requestReceived, this,
                [&server, &heldOnArrival](const FakeRequest&) { heldOnArrival.append(server.heldCount()); });
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        QCoro::Task<QList<SeasonLayout>> pending = client->episodeGroupLayouts(4107, key);
        for (int i = 0; i < groupIDs.size(); ++i) {
            const QString path = QStringLiteral("/3/tv/episode_group/") + groupIDs.at(i);
            // The listing comes first, so group i is request i + 2: aa01 brings the total to 2,
            // ff06 to 7.
            QVERIFY(server.waitForRequests(i + 2));
            QCOMPARE(server.requests().last().path, path);
            QCOMPARE(server.release(path), 1);
        }

        const QList<SeasonLayout> layouts = QCoro::waitFor(std::move(pending));
        QCOMPARE(layouts.size(), 2);
        QCOMPARE(server.requests().size(), 7);
        QCOMPARE(heldOnArrival, QList<int>(7, 0));
    }

    // Deleting the client while a group is asked for ends the call without another request.
    void clientDeletedWhileAGroupIsAskedFor() {
        FakeWebServer server;
        routeFixtures(server, true);
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        QCoro::Task<QList<SeasonLayout>> pending = client->episodeGroupLayouts(4107, key);
        // Two requests mean that the listing has been answered and aa01 is under way, so the
        // client is deleted in the middle of a group and not before.
        QVERIFY(server.waitForRequests(2));
        client.reset();
        QCOMPARE(server.release(QStringLiteral("/3/tv/episode_group/aa01")), 1);

        // The task outlives the client, so it has to finish by itself, with an empty list, and
        // must not use the client again.
        QVERIFY(QCoro::waitFor(std::move(pending)).isEmpty());
        QCOMPARE(server.requests().size(), 2);
    }

    void listingFailures_data() {
        QTest::addColumn<FakeResponse>("listing");
        QTest::newRow("404") << FakeResponse::withStatus(404);
        QTest::newRow("no results") << FakeResponse::json(R"({"id":4107})");
        QTest::newRow("results not a list") << FakeResponse::json(R"({"results":{"id":"dd04"}})");
        // One entry that isn't an object voids the whole listing: dd04 would give a layout, yet it
        // isn't even asked for.
        QTest::newRow("results not all objects") << FakeResponse::json(R"({"results":[{"id":"dd04","name":"x"},"x"]})");
        QTest::newRow("top-level array") << FakeResponse::json(R"([{"id":"dd04"}])");
    }
    void listingFailures() {
        QFETCH(FakeResponse, listing);
        FakeWebServer server;
        routeFixtures(server);
        // Has to follow routeFixtures, as it takes the place of the listing set there. The group
        // routes stay, so a client that went on would show up in the count.
        server.on("GET", QStringLiteral("/3/tv/4107/episode_groups"), listing);
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        QVERIFY(QCoro::waitFor(client->episodeGroupLayouts(4107, key)).isEmpty());
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(QCoro::waitFor(client->episodeGroupLayouts(4107, QString())).isEmpty());
        QCOMPARE(server.requests().size(), 1);
    }

    // A group's season comes from a name of the form Season N, else from its order; below 1 the
    // group is passed over. The first episode, after arranging, gives the split's start, and the
    // rest have to follow on one by one. Some faults drop a single group, others the whole layout;
    // rows of the first kind carry a second, good group to show that it survives.
    void parseEpisodeGroup_data() {
        QTest::addColumn<QJsonArray>("groups");
        QTest::addColumn<QString>("splits"); // empty: no layout

        const QJsonValue none = QJsonValue::Undefined;
        QTest::newRow("one TMDB season cut in two")
            << QJsonArray{group(QStringLiteral("Season 1"), 1, run(1, 1, 10)), group(QStringLiteral("Season 2"), 2, run(1, 11, 20))}
            << "1,1,1,0;1,11,2,10";
        QTest::newRow("splits sorted by TMDB season and episode")
            << QJsonArray{group(QStringLiteral("Season 3"), 1, run(2, 1, 4)), group(QStringLiteral("Season 2"), 2, run(1, 11, 20)),
                          group(QStringLiteral("Season 1"), 3, run(1, 1, 10))}
            << "1,1,1,0;1,11,2,10;2,1,3,0";
        QTest::newRow("the name wins over the order")
            << QJsonArray{group(QStringLiteral("Season 5"), 1, run(1, 1, 4))} << "1,1,5,0";
        QTest::newRow("lower case, two blanks, trailing blank")
            << QJsonArray{group(QStringLiteral("season  4 "), 1, run(3, 1, 3))} << "3,1,4,0";
        QTest::newRow("tabs trimmed") << QJsonArray{group(QStringLiteral("SEASON \t6\t"), 1, run(3, 1, 3))} << "3,1,6,0";
        QTest::newRow("signed number") << QJsonArray{group(QStringLiteral("Season +7"), 1, run(3, 1, 3))} << "3,1,7,0";
        // The text after the word doesn't read as a number as a whole, so its leading 2 is ignored
        // and order 3 is the season.
        QTest::newRow("not a plain number: the order counts")
            << QJsonArray{group(QStringLiteral("Season 2 Part 1"), 3, run(2, 1, 5))} << "2,1,3,0";
        QTest::newRow("no such word: the order counts")
            << QJsonArray{group(QStringLiteral("Seasons 9"), 2, run(1, 1, 5))} << "1,1,2,0";
        // A name that gives 0 settles it: falling back to order 3 would add the split 1,1,3,0.
        QTest::newRow("Season 0 passed over whatever its order")
            << QJsonArray{group(QStringLiteral("Season 0"), 3, run(1, 1, 2)), group(QStringLiteral("Season 2"), 1, run(1, 3, 4))}
            << "1,3,2,2";
        QTest::newRow("Specials with order 0 passed over")
            << QJsonArray{group(QStringLiteral("Specials"), 0, run(0, 1, 3)), group(QStringLiteral("Part Two"), 2, run(1, 5, 6))}
            << "1,5,2,4";
        QTest::newRow("no name and no order passed over")
            << QJsonArray{group(none, none, run(1, 1, 3)), group(QStringLiteral("Season 2"), 2, run(1, 4, 6))} << "1,4,2,3";
        QTest::newRow("negative season passed over")
            << QJsonArray{group(QStringLiteral("Season -1"), 4, run(1, 1, 3)), group(QStringLiteral("Season 2"), 2, run(1, 4, 6))}
            << "1,4,2,3";
        // Listed as 13, 11, 12 with order 2, 0, 1. Without arranging, 13 would be taken as the
        // start and 11 would break the run.
        QTest::newRow("episodes arranged by their order first")
            << QJsonArray{group(QStringLiteral("Season 2"), 1,
                                QJsonArray{episode(1, 13, 2), episode(1, 11, 0), episode(1, 12, 1)})}
            << "1,11,2,10";
        QTest::newRow("an episode without order counts as 0")
            << QJsonArray{group(QStringLiteral("Season 2"), 1,
                                QJsonArray{episode(1, 12, 1),
                                           QJsonObject{{QStringLiteral("season_number"), 1}, {QStringLiteral("episode_number"), 11}}})}
            << "1,11,2,10";
        QTest::newRow("empty group passed over")
            << QJsonArray{group(QStringLiteral("Season 1"), 1, QJsonArray()), group(QStringLiteral("Season 2"), 2, run(1, 4, 6))}
            << "1,4,2,3";
        // The empty object and episode 1 of season 2 both count as order 0, so ties have to keep
        // their listed order. With the episode moved to the front, the empty object would be a
        // later entry without numbers and spoil the layout.
        QTest::newRow("first entry an empty object: group passed over")
            << QJsonArray{group(QStringLiteral("Season 3"), 1, QJsonArray{QJsonObject()} + run(2, 1, 2)),
                          group(QStringLiteral("Season 2"), 2, run(1, 4, 6))}
            << "1,4,2,3";
        // The number to subtract is the first episode less 1, which would overflow for the lowest
        // int, so such a start has to be refused before the subtraction.
        QTest::newRow("first episode the lowest int: group passed over")
            << QJsonArray{group(QStringLiteral("Season 3"), 1, QJsonArray{episode(2, std::numeric_limits<int>::min(), 0)}),
                          group(QStringLiteral("Season 2"), 2, run(1, 4, 6))}
            << "1,4,2,3";
        QTest::newRow("first entry of season 0: group passed over")
            << QJsonArray{group(QStringLiteral("Season 3"), 1, run(0, 1, 2)), group(QStringLiteral("Season 2"), 2, run(1, 4, 6))}
            << "1,4,2,3";
        // The stray 7 costs only its own group, while a gap or a repeat among proper episodes
        // costs the whole layout.
        QTest::newRow("episodes not all objects: group passed over")
            << QJsonArray{group(QStringLiteral("Season 3"), 1, run(2, 1, 2) + QJsonArray{7}),
                          group(QStringLiteral("Season 2"), 2, run(1, 4, 6))}
            << "1,4,2,3";
        QTest::newRow("a gap spoils everything")
            << QJsonArray{group(QStringLiteral("Season 2"), 1, run(1, 11, 20)),
                          group(QStringLiteral("Season 3"), 2, run(2, 1, 5) + QJsonArray{episode(2, 7, 5)})}
            << "";
        QTest::newRow("a repeat spoils everything")
            << QJsonArray{group(QStringLiteral("Season 2"), 1, run(1, 11, 20)),
                          group(QStringLiteral("Season 3"), 2, run(2, 1, 3) + QJsonArray{episode(2, 3, 3)})}
            << "";
        QTest::newRow("another TMDB season inside a group")
            << QJsonArray{group(QStringLiteral("Season 2"), 1, run(1, 11, 13) + QJsonArray{episode(2, 1, 3)})} << "";
        // As the first entry this would only get the group passed over; after a good start it
        // breaks the run.
        QTest::newRow("a later entry without numbers")
            << QJsonArray{group(QStringLiteral("Season 2"), 1,
                                run(1, 11, 13) + QJsonArray{QJsonObject{{QStringLiteral("order"), 3}}})}
            << "";
        // The splits would be 1,1,1,0 and 2,1,2,0, which put each episode where TMDB already has
        // it, so there is no layout to offer.
        QTest::newRow("whole TMDB seasons change nothing")
            << QJsonArray{group(QStringLiteral("Season 1"), 1, run(1, 1, 10)), group(QStringLiteral("Season 2"), 2, run(2, 1, 8))}
            << "";
        QTest::newRow("no groups") << QJsonArray() << "";
    }
    void parseEpisodeGroup() {
        QFETCH(QJsonArray, groups);
        QFETCH(QString, splits);
        QList<QJsonObject> objects;
        for (const QJsonValue& g : groups)
            objects.append(g.toObject());

        const auto layout = TMDBClient::parseEpisodeGroup(objects, QStringLiteral("5f0a"), QStringLiteral("DVD order"));

        // An empty text expects no value at all, rather than a layout without splits.
        QCOMPARE(layout.has_value(), !splits.isEmpty());
        if (layout) {
            QCOMPARE(splitsText(*layout), splits);
            // Source and group id are the arguments handed in; the names inside the groups don't
            // reach them.
            QCOMPARE(layout->source, QStringLiteral("DVD order"));
            QCOMPARE(layout->groupID, std::optional<QString>(QStringLiteral("5f0a")));
        }
    }
};

GF_TEST(TmdbEpisodeGroupsTest)

} // namespace tst_tmdb_episode_groups

#include "tst_tmdb_episode_groups.moc"
