/*
 * Checks what TMDBClient makes of series details: air status, season lists, the episodes of a
 * season, and seasons appended to a details request. Tests of whole calls go through a
 * FakeWebServer and wait for the coroutine, while the rule tables feed JSON straight to the static
 * parse functions. The remapping test builds an AirInfo by hand and needs neither. References such
 * as 2.10 mean season and episode, and the tables write them as text so that an empty cell can
 * mean none.
 */
#include "metadata/tmdb_client.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"
#include "tmdb_test_helpers.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>

#include <memory>

namespace tst_tmdb_series {

namespace {

// Its text also stands inside the query strings expected by appendedSeasons and
// appendedSeasonsNoneOrFailed, so a change here must be made there too.
const QString key = QStringLiteral("k3y");

// Malformed JSON gives an empty object and no error, so a typing slip in a table row shows up as
// details with nothing in them.
QJsonObject object(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

// Midnight UTC, the form in which air dates are expected; a local midnight would be another point
// in time.
QDateTime utcDay(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

} // namespace

class TmdbSeriesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void airInfoOfAnAiringSeries() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/tv/4107"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_tv_airing.json")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        const auto info = QCoro::waitFor(client->airInfo(4107, key));

        QVERIFY(info);
        QCOMPARE(info->status, std::optional<QString>(QStringLiteral("Returning Series")));
        QCOMPARE(info->currentSeason, std::optional<int>(2));
        // The current reference is the episode to come, 2.8, one ahead of the last aired 2.7.
        QCOMPARE(info->currentRef, std::optional(EpisodeNumber{2, 8}));
        QCOMPARE(info->lastAiredRef, std::optional(EpisodeNumber{2, 7}));
        QCOMPARE(info->lastAiredCode, std::optional<QString>(QStringLiteral("S02E07")));
        // The extra parentheses keep the commas of the braced list from being taken as separators
        // of macro arguments.
        QCOMPARE(info->originCountries, (QStringList{QStringLiteral("GB"), QStringLiteral("IE")}));
        // Specials are not counted, a text or missing count is passed over, a repeated season keeps its later count.
        QCOMPARE(info->seasonEpisodeCounts, (QMap<int, int>{{1, 10}, {2, 9}}));
    }

    void airInfoOfAnEndedSeries() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/tv/52210"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_tv_ended.json")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        const auto info = QCoro::waitFor(client->airInfo(52210, key));

        QVERIFY(info);
        QCOMPARE(info->status, std::optional<QString>(QStringLiteral("Ended")));
        QCOMPARE(info->currentSeason, std::optional<int>(5));
        // With the series ended, the current reference falls back to the last aired episode, so it
        // agrees with the code S05E13 below.
        QCOMPARE(info->currentRef, std::optional(EpisodeNumber{5, 13}));
        QCOMPARE(info->lastAiredCode, std::optional<QString>(QStringLiteral("S05E13")));
    }

    // The current season and the current reference fall back separately. The season comes from the
    // next episode if that has a season number, else from the last one; the reference comes from
    // the next episode only if both its numbers are there, else from the last one.
    void airInfoRules_data() {
        QTest::addColumn<QByteArray>("details");
        QTest::addColumn<int>("currentSeason"); // -1: none
        QTest::addColumn<QString>("currentRef"); // "s.e", empty: none
        QTest::addColumn<QString>("lastAiredCode"); // empty: none
        QTest::addColumn<QString>("lastAiredRef");

        QTest::newRow("nothing aired yet") << QByteArray(R"({"status":"In Production","next_episode_to_air":null})")
                                           << -1 << "" << "" << "";
        // Season and reference may therefore disagree: the next entry gives season 3, but without
        // an episode number the reference stays at the last aired 2.10.
        QTest::newRow("next season known, its episode not")
            << QByteArray(R"({"next_episode_to_air":{"season_number":3,"episode_number":null},
                              "last_episode_to_air":{"season_number":2,"episode_number":10}})")
            << 3 << "2.10" << "S02E10" << "2.10";
        // An episode number without a season is of no use, so both values come from the last aired
        // entry.
        QTest::newRow("next without a season")
            << QByteArray(R"({"next_episode_to_air":{"episode_number":4},
                              "last_episode_to_air":{"season_number":2,"episode_number":10}})")
            << 2 << "2.10" << "S02E10" << "2.10";
        // A next episode alone sets the current values but leaves the last aired ones empty.
        QTest::newRow("next only") << QByteArray(R"({"next_episode_to_air":{"season_number":1,"episode_number":1}})")
                                   << 1 << "1.1" << "" << "";
        // A text in place of the object is treated as if there were no next episode.
        QTest::newRow("next is not an object")
            << QByteArray(R"({"next_episode_to_air":"soon","last_episode_to_air":{"season_number":4,"episode_number":2}})")
            << 4 << "4.2" << "S04E02" << "4.2";
        // The episode number is a text and does not count, so there is neither a reference nor a
        // code, yet season 4 is still used.
        QTest::newRow("last without an episode number")
            << QByteArray(R"({"last_episode_to_air":{"season_number":4,"episode_number":"2"}})") << 4 << "" << "" << "";
        // Two digits are the least width and not a limit: 105 is written in full.
        QTest::newRow("episode numbers above 99")
            << QByteArray(R"({"last_episode_to_air":{"season_number":12,"episode_number":105}})")
            << 12 << "12.105" << "S12E105" << "12.105";
    }
    void airInfoRules() {
        QFETCH(QByteArray, details);
        QFETCH(int, currentSeason);
        QFETCH(QString, currentRef);
        QFETCH(QString, lastAiredCode);
        QFETCH(QString, lastAiredRef);
        // Turns a reference into the table's form, so {2, 10} becomes "2.10" and none becomes an
        // empty text.
        auto refText = [](const std::optional<EpisodeNumber>& ref) {
            return ref ? QStringLiteral("%1.%2").arg(ref->season).arg(ref->episode) : QString();
        };

        const TMDBClient::AirInfo info = TMDBClient::parseAirInfo(object(details));

        QCOMPARE(info.currentSeason.value_or(-1), currentSeason);
        QCOMPARE(refText(info.currentRef), currentRef);
        QCOMPARE(info.lastAiredCode.value_or(QString()), lastAiredCode);
        QCOMPARE(refText(info.lastAiredRef), lastAiredRef);
    }

    void airInfoOfSparseDetails() {
        // Empty details are valid input: they give an AirInfo without values, not an error.
        const TMDBClient::AirInfo empty = TMDBClient::parseAirInfo(QJsonObject());
        QVERIFY(!empty.status);
        QVERIFY(empty.originCountries.isEmpty());
        QVERIFY(empty.seasonEpisodeCounts.isEmpty());

        // One element of another type spoils the whole country list; a status of another type is none.
        const TMDBClient::AirInfo mixed = TMDBClient::parseAirInfo(
            object(R"({"status":5,"origin_country":["US",1],"seasons":{"season_number":1,"episode_count":3}})"));
        QVERIFY(!mixed.status);
        QVERIFY(mixed.originCountries.isEmpty());
        // A single object in place of the seasons list is not taken as one season.
        QVERIFY(mixed.seasonEpisodeCounts.isEmpty());

        // A zero means different things in the two fields: season number 0 is dropped, while an
        // episode count of 0 is kept, as for season 3.
        const TMDBClient::AirInfo counted = TMDBClient::parseAirInfo(object(
            R"({"seasons":[{"season_number":0,"episode_count":6},{"season_number":1,"episode_count":10},
                           {"season_number":2,"episode_count":8},{"season_number":3,"episode_count":0}]})"));
        QCOMPARE(counted.seasonEpisodeCounts, (QMap<int, int>{{1, 10}, {2, 8}, {3, 0}}));
    }

    // The remapped season follows the current reference and the remapped code follows the last
    // aired one, each looked up in the layout by itself.
    void remapped_data() {
        QTest::addColumn<bool>("withLayout");
        QTest::addColumn<int>("currentSeason"); // -1: none
        QTest::addColumn<QString>("currentRef"); // "s.e", empty: none
        QTest::addColumn<QString>("lastAiredRef");
        QTest::addColumn<int>("remappedSeason");
        QTest::addColumn<QString>("remappedCode"); // empty: none

        // The second split starts at 1.11 and takes off 10, so the last aired 1.11 becomes S02E01,
        // and the current 1.12 moves the season to 2.
        QTest::newRow("into the second release season") << true << 1 << "1.12" << "1.11" << 2 << "S02E01";
        // At the border the two results part: the next episode 1.11 already lies in season 2,
        // while the last aired 1.10 is still S01E10.
        QTest::newRow("next episode opens the second release season") << true << 1 << "1.11" << "1.10" << 2 << "S01E10";
        QTest::newRow("still in the first part") << true << 1 << "1.10" << "1.9" << 1 << "S01E09";
        QTest::newRow("season without splits") << true << 2 << "2.3" << "2.2" << 2 << "S02E02";
        // Without a current reference the season is not derived from the last aired one: it stays
        // 3, although 1.20 becomes S02E10 (20 - 10).
        QTest::newRow("no current reference keeps the season") << true << 3 << "" << "1.20" << 3 << "S02E10";
        QTest::newRow("nothing aired") << true << -1 << "" << "" << -1 << "";
        QTest::newRow("no layout") << false << 1 << "1.12" << "1.11" << 1 << "S01E11";
    }
    void remapped() {
        QFETCH(bool, withLayout);
        QFETCH(int, currentSeason);
        QFETCH(QString, currentRef);
        QFETCH(QString, lastAiredRef);
        QFETCH(int, remappedSeason);
        QFETCH(QString, remappedCode);
        // The reverse of refText in airInfoRules: "1.12" becomes season 1, episode 12, and an
        // empty text becomes none.
        auto ref = [](const QString& text) -> std::optional<EpisodeNumber> {
            if (text.isEmpty())
                return std::nullopt;
            return EpisodeNumber{text.section(u'.', 0, 0).toInt(), text.section(u'.', 1, 1).toInt()};
        };

        TMDBClient::AirInfo info;
        info.status = QStringLiteral("Returning Series");
        info.originCountries = {QStringLiteral("JP")};
        info.seasonEpisodeCounts = {{1, 24}, {2, 6}};
        // A -1 leaves the season unset, which is not the same as storing -1.
        if (currentSeason >= 0)
            info.currentSeason = currentSeason;
        info.currentRef = ref(currentRef);
        info.lastAiredRef = ref(lastAiredRef);
        // The code starts out in TMDB's numbering, so the "no layout" row can show that it comes
        // back unchanged as S01E11.
        if (info.lastAiredRef)
            info.lastAiredCode = episodeCode(info.lastAiredRef->season, info.lastAiredRef->episode);
        // Stays empty for the "no layout" row; remapped() then has to return season and code as
        // they were.
        std::optional<SeasonLayout> layout;
        // The splits give a TMDB season and first episode, then the release season and the number
        // to subtract. From 1.1 on nothing is taken off; from 1.11 on it is season 2 with 10 taken
        // off. TMDB season 2 has no split and keeps its numbers.
        if (withLayout)
            layout = SeasonLayout{{{1, 1, 1, 0}, {1, 11, 2, 10}}, QStringLiteral("Production seasons"), QStringLiteral("dd04")};

        const TMDBClient::AirInfo out = info.remapped(layout);

        QCOMPARE(out.currentSeason.value_or(-1), remappedSeason);
        QCOMPARE(out.lastAiredCode.value_or(QString()), remappedCode);
        // The references stay in TMDB's numbering; the rest is copied.
        QCOMPARE(out.currentRef, info.currentRef);
        QCOMPARE(out.lastAiredRef, info.lastAiredRef);
        QCOMPARE(out.status, info.status);
        QCOMPARE(out.originCountries, info.originCountries);
        QCOMPARE(out.seasonEpisodeCounts, info.seasonEpisodeCounts);
    }

    void seriesSeasonsSortsAndKeepsRepeats() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/tv/52210"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_tv_ended.json")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        const auto seasons = QCoro::waitFor(client->seriesSeasons(52210, key));

        QVERIFY(seasons);
        QCOMPARE(seasons->id, 52210);
        QCOMPARE(seasons->name, QStringLiteral("Quiet Ridge"));
        // A season listed twice stays twice here, unlike in seasonEpisodeCounts, where the map
        // keeps one count per season.
        QCOMPARE(seasons->seasons, (QList<int>{1, 1, 2, 3, 4, 5}));
    }

    void seasonList_data() {
        QTest::addColumn<QByteArray>("details");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QList<int>>("seasons");
        // Season 0 is dropped and the rest are sorted upwards, so 2, 0, 1 gives 1, 2.
        QTest::newRow("out of order") << QByteArray(R"({"name":"X","seasons":[{"season_number":2},{"season_number":0},{"season_number":1}]})")
                                      << true << QList<int>{1, 2};
        // A series with nothing but specials is still present, with an empty list.
        QTest::newRow("specials only") << QByteArray(R"({"name":"X","seasons":[{"season_number":0}]})") << true << QList<int>{};
        QTest::newRow("no seasons member") << QByteArray(R"({"name":"X"})") << true << QList<int>{};
        // The name decides whether there is a list at all: without it the result is nullopt, even
        // though a season is given.
        QTest::newRow("no name") << QByteArray(R"({"seasons":[{"season_number":1}]})") << false << QList<int>{};
        QTest::newRow("name not a text") << QByteArray(R"({"name":7,"seasons":[{"season_number":1}]})") << false << QList<int>{};
    }
    void seasonList() {
        QFETCH(QByteArray, details);
        QFETCH(bool, present);
        QFETCH(QList<int>, seasons);
        // The rows hold no id, so the 31 checked below can come only from this argument.
        const auto list = TMDBClient::parseSeasonList(object(details), 31);
        QCOMPARE(list.has_value(), present);
        // For absent rows the seasons column is just a filler and is not compared.
        if (list) {
            QCOMPARE(list->id, 31);
            QCOMPARE(list->seasons, seasons);
        }
    }

    void seasonEpisodesNamesAndDates() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/tv/4107/season/3"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_season_3.json")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        const auto episodes = QCoro::waitFor(client->seasonEpisodes(4107, 3, key));

        // The entry without a number is left out; the season is the one asked for; TMDB's order stays.
        const QList<TMDBClient::Episode> expected = {
            {3, 1, QStringLiteral("Low Tide"), utcDay(2024, 3, 5)},
            {3, 2, QStringLiteral("Beacon"), std::nullopt},
            {3, 7, QStringLiteral("Episode 7"), utcDay(2024, 3, 26)},
            {3, 8, QString(), std::nullopt},
            {3, 9, QStringLiteral("Episode 9"), std::nullopt},
            {3, 5, QStringLiteral("Out Of Order"), utcDay(2024, 4, 2)},
        };
        // Guards the at() calls below, since a differing size ends the test here.
        QCOMPARE(episodes.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(episodes.at(i) == expected.at(i), qPrintable(episodes.at(i).id()));
        QCOMPARE(episodes.at(4).id(), QStringLiteral("S03E09"));
        // The id pads both numbers to two digits and does not cut longer ones.
        QCOMPARE((TMDBClient::Episode{12, 105, QString(), std::nullopt}).id(), QStringLiteral("S12E105"));
    }

    void seasonEpisodesWithoutAList_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("episodes an object") << QByteArray(R"({"episodes":{"episode_number":1}})");
        // The 2 spoils the whole list, so the valid first episode is not returned either.
        QTest::newRow("episodes not all objects") << QByteArray(R"({"episodes":[{"episode_number":1},2]})");
    }
    void seasonEpisodesWithoutAList() {
        QFETCH(QByteArray, body);
        FakeWebServer server;
        server.setFallback([body](const FakeRequest&) { return FakeResponse::json(body); });
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        QVERIFY(QCoro::waitFor(client->seasonEpisodes(4107, 1, key)).isEmpty());
        // A malformed list is not asked for again: one request, and the result is empty.
        QCOMPARE(server.requests().size(), 1);
    }

    // Seasons asked with the details come back as "season/N"; one missing or malformed is left
    // out (it is asked on its own), a season without episodes is an answer.
    void appendedSeasons_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<int>>("read");
        // Left without its braces so that each row can add its own members before closing the
        // object. The last aired episode is what makes the current season 2 in every row.
        const QByteArray details = R"("id":4107,"name":"Harbour Lights","last_episode_to_air":{"season_number":2,"episode_number":4})";
        QTest::newRow("present") << "{" + details + R"(,"season/2":{"episodes":[{"episode_number":4,"name":"Fog","air_date":"2024-03-05"}]}})"
                                 << QList<int>{2};
        QTest::newRow("absent") << "{" + details + "}" << QList<int>{};
        // A season with an empty episode list keeps its key, so a caller can tell it from one that
        // was not delivered.
        QTest::newRow("only the one TMDB has") << "{" + details + R"(,"season/3":{"episodes":[]}})" << QList<int>{3};
        QTest::newRow("not an object") << "{" + details + R"(,"season/2":[{"episode_number":4}]})" << QList<int>{};
        QTest::newRow("episodes not a list") << "{" + details + R"(,"season/2":{"episodes":{"episode_number":4}}})"
                                             << QList<int>{};
        // As with a season asked on its own, one bad element discards the list; here the season's
        // key is missing as well.
        QTest::newRow("episodes not all objects") << "{" + details + R"(,"season/2":{"episodes":[{"episode_number":4},2]}})"
                                                  << QList<int>{};
    }
    void appendedSeasons() {
        QFETCH(QByteArray, body);
        QFETCH(QList<int>, read);
        FakeWebServer server;
        server.setFallback([body](const FakeRequest&) { return FakeResponse::json(body); });
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));

        // Season 2 is asked twice, but the query below names it once: repeats are removed and the
        // order of first mention stays.
        const auto answer = QCoro::waitFor(client->airInfoWithSeasonsReported(4107, {2, 3, 2}, key));

        // Details and seasons travel in one request, and a season that is missing or malformed
        // does not trigger another within this call.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().path, QStringLiteral("/3/tv/4107"));
        QCOMPARE(server.requests().first().rawQuery, QStringLiteral("api_key=k3y&append_to_response=season%2F2%2Cseason%2F3"));
        // An unreadable season is no failure of the call; the caller notices it by the missing
        // key.
        QVERIFY(!answer.failure);
        QVERIFY(answer.value.info);
        QCOMPARE(answer.value.info->currentSeason, std::optional(2));
        QCOMPARE(answer.value.seasons.keys(), read);
        // Just the "present" row reads season 2, so its episode is checked in full there,
        // including the season number taken from the request.
        if (read == QList<int>{2})
            QVERIFY(answer.value.seasons.value(2) ==
                    (QList<TMDBClient::Episode>{{2, 4, QStringLiteral("Fog"), utcDay(2024, 3, 5)}}));
        // The static parser must find the same seasons in the same body as the whole call did.
        QCOMPARE(TMDBClient::parseAppendedSeasons(object(body), {2, 3}).keys(), read);
    }

    // Without seasons to append the request is the plain details one; a failure reads as airInfo's.
    void appendedSeasonsNoneOrFailed() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/3/tv/4107"), FakeResponse::json(R"({"id":4107,"name":"Harbour Lights"})"));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        // Season 0 and negative numbers are never asked for, which leaves nothing to append.
        const auto plain = QCoro::waitFor(client->airInfoWithSeasonsReported(4107, {0, -1}, key));
        QCOMPARE(server.requests().first().rawQuery, QStringLiteral("api_key=k3y"));
        QVERIFY(plain.value.info && plain.value.seasons.isEmpty());

        // The same route now answers 503. This has to come after the first call, which needs the
        // good answer.
        server.on("GET", QStringLiteral("/3/tv/4107"), FakeResponse::withStatus(503));
        const auto failed = QCoro::waitFor(client->airInfoWithSeasonsReported(4107, {2}, key));
        QVERIFY(failed.failure && failed.failure->kind == TMDBClient::Failure::Kind::unreachable);
        // On a failure both parts are empty, so a caller has to look at the failure to tell this
        // from a series without data.
        QVERIFY(!failed.value.info && failed.value.seasons.isEmpty());
    }
};

GF_TEST(TmdbSeriesTest)

} // namespace tst_tmdb_series

#include "tst_tmdb_series.moc"
