/*
 * Drives a series' episode drawer against a fake TMDB and checks the phase, season, episodes and
 * texts it ends with. A typical test puts a key and one series in a SeriesStore, registers web
 * answers by path, then opens the row, because a new drawer starts asking on its own. Control runs
 * from the series search to the season list to the latest season's episodes. Held answers stay
 * back until released, so tests can change season, series or expansion while a load is pending.
 * Locale and theme outlive a test, so those that set them restore them at the end.
 */
#include "series_test_helpers.h"
#include "support/test_registry.h"
#include "views/series/drawer_rows.h"
#include "views/series/drawer_widgets.h"
#include "views/series/episode_drawer.h"
#include "views/series/show_row.h"
#include "views/series/shows_view.h"
#include "views/shared/palette_colors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <tuple>

namespace tst_series_drawer {

namespace {

using Phase = EpisodeDrawer::Phase;

// An empty list still gives a valid answer with an empty "results" array, which the drawer must
// read as no match and not as a failed request.
QByteArray searchAnswer(const QList<QPair<int, QString>>& results) {
    QJsonArray array;
    for (const auto& [id, name] : results)
        array.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
    return QJsonDocument(QJsonObject{{QStringLiteral("results"), array}}).toJson();
}

// Each season carries its number alone. The series name is fixed and differs from the "Lost" under
// test, so a matched series is not checked by name again.
QByteArray seasonsAnswer(int id, const QList<int>& seasons) {
    QJsonArray array;
    for (int season : seasons)
        array.append(QJsonObject{{QStringLiteral("season_number"), season}});
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("Series")},
                                     {QStringLiteral("seasons"), array}})
        .toJson();
}

// Numbers run from 1 to count, with dates that follow: n = 2 airs on 2025-01-02. The date has one
// digit for the day, so count must stay below 10; n = 10 would give "2025-01-010".
QByteArray episodesAnswer(int season, int count) {
    QJsonArray array;
    for (int n = 1; n <= count; ++n)
        array.append(QJsonObject{{QStringLiteral("season_number"), season},
                                 {QStringLiteral("episode_number"), n},
                                 {QStringLiteral("name"), QStringLiteral("S%1 episode %2").arg(season).arg(n)},
                                 {QStringLiteral("air_date"), QStringLiteral("2025-01-0%1").arg(n)}});
    return QJsonDocument(QJsonObject{{QStringLiteral("episodes"), array}}).toJson();
}

// The fake web keeps back an answer with this flag until release() is called for its path. Tests
// use it to fix the order in which overlapping requests end.
FakeResponse held(const QByteArray& body) {
    FakeResponse response = FakeResponse::json(body);
    response.held = true;
    return response;
}

// Settings are read, changed and set as a whole, so the other values stay as they were. An empty
// key makes the drawer stop at Phase::noKey.
void setKey(SeriesStore& store, const QString& key) {
    AppSettings settings = store->settings();
    settings.tmdbAPIKey = key;
    store->setSettings(settings);
}

// A list with the series' row expanded, so that the drawer gets each new record of the series.
struct DrawerFixture {
    // Key and series go in before a view exists. Tests use the gap between this and open() to
    // register web answers, since the drawer asks for them once it is there.
    explicit DrawerFixture(Show show, const QString& key = QStringLiteral("k")) : series(std::move(show)) {
        setKey(store, key);
        store->setShows({series});
    }
    // Expanding the row is what creates the drawer. A second toggleExpand on the same id collapses
    // the row and destroys it again.
    void open() {
        view = std::make_unique<ShowsView>(*store, store.posters());
        view->resize(600, 470);
        view->show();
        view->toggleExpand(series.id);
    }
    // Looked up through the row at each call, as a collapsed and reopened row has a new drawer. A
    // pointer kept from before the collapse would dangle.
    EpisodeDrawer* drawer() const { return view->row(series.id)->drawer(); }
    // Declared ahead of the view, which is built on *store: members are destroyed in reverse
    // order, so the view goes while the store still exists.
    SeriesStore store;
    Show series;
    std::unique_ptr<ShowsView> view;
};

// Packs season and number into one int for short comparisons: season 3, episode 2 becomes 302.
// This stays unambiguous for episode numbers below 100.
QList<int> episodeNumbers(const EpisodeDrawer& drawer) {
    QList<int> numbers;
    for (const auto& episode : drawer.episodes())
        numbers.append(episode.season * 100 + episode.number);
    return numbers;
}

} // namespace

// Qt Test runs a slot named with _data first and then the slot of the same name once for each row
// it added. Each run builds its own store, so series, history and web answers do not carry over.
class SeriesDrawerTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rule behind the rows: a single result is taken whatever its name, and of several the
    // first is taken if its name fits apart from case. Otherwise the user picks.
    void seriesMatch_data() {
        QTest::addColumn<QByteArray>("search");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("savedID"); // 0: none
        QTest::addColumn<int>("candidates");
        // A lone result wins although its name is nothing like "Lost", so id 11 is saved without
        // asking.
        QTest::newRow("one result of another name") << searchAnswer({{11, QStringLiteral("Something Else")}})
                                                    << int(Phase::ready) << 11 << 0;
        QTest::newRow("first named like it but for case")
            << searchAnswer({{12, QStringLiteral("LOST")}, {13, QStringLiteral("Lost Girl")}}) << int(Phase::ready) << 12 << 0;
        // The second result fits exactly, yet it is not taken: the order of TMDB's results counts,
        // and only the first is compared. All three are then offered.
        QTest::newRow("several, the first another name")
            << searchAnswer({{14, QStringLiteral("Lost (2004)")}, {15, QStringLiteral("Lost")}, {16, QStringLiteral("Lost Girl")}})
            << int(Phase::needsPick) << 0 << 3;
        QTest::newRow("none") << searchAnswer({}) << int(Phase::notFound) << 0 << 0;
    }
    void seriesMatch() {
        QFETCH(QByteArray, search);
        QFETCH(int, phase);
        QFETCH(int, savedID);
        QFETCH(int, candidates);
        DrawerFixture f(series(QStringLiteral("Lost")));
        f.store.web.on("GET", "/3/search/tv", FakeResponse::json(search));
        // Just the two ids that the ready rows match need seasons and episodes; the other rows
        // stop before a season list is asked for.
        for (int id : {11, 12}) {
            f.store.web.on("GET", QStringLiteral("/3/tv/%1").arg(id), FakeResponse::json(seasonsAnswer(id, {0, 1, 2, 3})));
            // Seasons 0 to 3 are listed and season 3 alone has episodes here, so a drawer that
            // opened on another season would not reach 301 and 302.
            f.store.web.on("GET", QStringLiteral("/3/tv/%1/season/3").arg(id), FakeResponse::json(episodesAnswer(3, 2)));
        }
        f.open();
        EpisodeDrawer* drawer = f.drawer();
        QVERIFY(drawer);
        // Phases travel through the data table as int, so they are cast back for the comparison.
        // The macro repeats the check while events run, which the chain of requests needs.
        QTRY_COMPARE(int(drawer->phase()), phase);
        if (phase == int(Phase::ready))
            QTRY_COMPARE(episodeNumbers(*drawer), (QList<int>{301, 302}));
        // A missing id becomes 0, the table's value for "none". Where the user has to pick,
        // nothing may be saved yet.
        QCOMPARE(f.store->shows().first().tmdbID.value_or(0), savedID);
        QCOMPARE(int(drawer->candidates().size()), candidates);
        if (candidates)
            QCOMPARE(drawer->candidates().at(1).name, QStringLiteral("Lost"));
        // The search used the name, not the alias.
        QCOMPARE(f.store.web.requestsTo(QStringLiteral("/3/search/tv")).first().queryValue(QStringLiteral("query")),
                 QStringLiteral("Lost"));
    }

    // The drawer's TMDB asks (the search by name, or the season list of a matched series) that end
    // without an answer say why.
    void tmdbTroubleIsToldApart_data() {
        // The same four troubles are run for both first requests, eight rows in all. Matched
        // series skip the search, so each path needs its own proof of the texts.
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("text"); // empty: the no-key page
        const QString refused = QStringLiteral("TMDB refused the key \u2014 check it in Settings");
        const QString unreachable = QStringLiteral("Couldn’t reach TMDB \u2014 connection closed");
        const QString missing = QStringLiteral("Couldn\u2019t find \u201CLost\u201D on TMDB.");
        for (const bool matched : {false, true}) {
            const QByteArray by = matched ? "season list: " : "search: ";
            // The status 200 has no effect in this row: without a key no request is sent that
            // could receive it.
            QTest::newRow((by + "no key").constData()) << matched << QString() << 200 << int(Phase::noKey) << QString();
            QTest::newRow((by + "refused key").constData()) << matched << "k" << 401 << int(Phase::failed) << refused;
            QTest::newRow((by + "unreachable").constData()) << matched << "k" << 0 << int(Phase::failed) << unreachable;
            QTest::newRow((by + "no match").constData()) << matched << "k" << 200 << int(Phase::notFound) << missing;
        }
    }
    void tmdbTroubleIsToldApart() {
        QFETCH(bool, matched);
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(int, phase);
        QFETCH(QString, text);
        Show show = series(QStringLiteral("Lost"));
        if (matched)
            show.tmdbID = 20;
        DrawerFixture f(show, key);
        // With an empty setting the store may still return a key, and then the no-key phase cannot
        // be reached.
        if (key.isEmpty() && !f.store->tmdbKey().isEmpty())
            QSKIP("this build carries a TMDB key of its own");
        // Status 0 is not an HTTP status, so qMax turns it into 200 and the drop is done by
        // truncate below. For "no match" the body is well formed but useless: no results, or
        // season 0 alone.
        FakeResponse answer = FakeResponse::json(matched ? seasonsAnswer(20, {0}) : searchAnswer({}), qMax(status, 200));
        if (status == 401)
            answer.body = R"({"status_code":7,"status_message":"Invalid API key"})";
        answer.truncate = status == 0;
        // One path is registered, the one the first request should take: the season list if the
        // series has an id, the search if not.
        f.store.web.on("GET", matched ? QStringLiteral("/3/tv/20") : QStringLiteral("/3/search/tv"), answer);
        f.open();
        EpisodeDrawer* drawer = f.drawer();
        QTRY_COMPARE(int(drawer->phase()), phase);
        // Visibility is asked relative to the drawer, so the answer does not depend on whether its
        // parents or the window are shown.
        QVERIFY(drawer->phasePage(drawer->phase())->isVisibleTo(drawer));
        if (phase == int(Phase::failed))
            QCOMPARE(drawer->failedText()->text(), text);
        if (phase == int(Phase::notFound))
            QCOMPARE(drawer->notFoundText()->text(), text);
        // Both sides must agree: without a key nothing went out, and with a key at least one
        // request did.
        QCOMPARE(f.store.web.requests().isEmpty(), key.isEmpty());
    }

    // A season whose episodes TMDB does not give says why, on first open and from a season chip,
    // instead of reading as a season without episodes; the next load that works lists them again.
    void aSeasonThatFailsToLoadSaysWhy_data() {
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::addColumn<bool>("fromChip");
        QTest::addColumn<QString>("text");
        const QList<std::tuple<int, const char*, QString>> answers = {
            {500, "server error", QStringLiteral("Couldn\u2019t reach TMDB \u2014 HTTP 500")},
            {401, "refused key", QStringLiteral("TMDB refused the key \u2014 check it in Settings")},
            {0, "dropped connection", QStringLiteral("Couldn\u2019t reach TMDB \u2014 connection closed")},
        };
        // Three answers times two ways of reaching the season make six rows. The text must be the
        // same whether the failing season was opened first or chosen by chip.
        for (const auto& [status, name, text] : answers)
            for (const bool fromChip : {false, true})
                QTest::newRow((QByteArray(name) + (fromChip ? ", season chip" : ", first open")).constData())
                    << status << fromChip << text;
    }
    void aSeasonThatFailsToLoadSaysWhy() {
        QFETCH(int, status);
        QFETCH(bool, fromChip);
        QFETCH(QString, text);
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 20;
        DrawerFixture f(show);
        // The body holds two good episodes even when the status is 500 or the connection drops. An
        // empty list later therefore shows that the failed answer was not used.
        FakeResponse trouble = FakeResponse::json(episodesAnswer(1, 2), qMax(status, 200));
        if (status == 401)
            trouble.body = R"({"status_code":7,"status_message":"Invalid API key"})";
        trouble.truncate = status == 0;
        // With seasons 1 and 2 the drawer opens on 2. So season 2 fails in the first-open rows,
        // and season 1 fails in the chip rows.
        f.store.web.on("GET", "/3/tv/20", FakeResponse::json(seasonsAnswer(20, {1, 2})));
        f.store.web.on("GET", "/3/tv/20/season/1",
                       fromChip ? trouble : FakeResponse::json(episodesAnswer(1, 2)));
        f.store.web.on("GET", "/3/tv/20/season/2",
                       fromChip ? FakeResponse::json(episodesAnswer(2, 3)) : trouble);
        f.open();
        EpisodeDrawer* drawer = f.drawer();
        QTRY_COMPARE(drawer->phase(), Phase::ready);
        QTRY_VERIFY(!drawer->loadingEpisodes());
        if (fromChip) {
            // The working season has to be listed first; otherwise the empty list checked below
            // could be one that was never filled.
            QCOMPARE(episodeNumbers(*drawer), (QList<int>{201, 202, 203}));
            drawer->selectSeason(1);
            QTRY_VERIFY(!drawer->loadingEpisodes());
        }
        QVERIFY(drawer->episodes().isEmpty());
        QVERIFY(drawer->episodesStatus()->isVisibleTo(drawer));
        QCOMPARE(drawer->episodesStatus()->text(), text);

        // Chosen again once TMDB answers: the episodes, and nothing left of the failure.
        const int failing = fromChip ? 1 : 2;
        // Registering the path again replaces its answer. One episode is given instead of the two
        // in the failing body, so the expected list is just 101 or 201.
        f.store.web.on("GET", QStringLiteral("/3/tv/20/season/%1").arg(failing),
                       FakeResponse::json(episodesAnswer(failing, 1)));
        drawer->selectSeason(failing);
        QTRY_COMPARE(episodeNumbers(*drawer), QList<int>{failing * 100 + 1});
        QVERIFY(!drawer->episodesStatus()->isVisibleTo(drawer));
        // A good answer with an empty list gets a text of its own, different from the failure
        // texts. Season 3 is not in the season list, but selectSeason loads the number it is
        // given.
        f.store.web.on("GET", "/3/tv/20/season/3", FakeResponse::json(R"({"episodes":[]})"));
        drawer->selectSeason(3);
        QTRY_COMPARE(drawer->episodesStatus()->text(), QStringLiteral("No episodes listed for this season."));
    }

    // Season 0 does not count as a season to show, so a list of {0} leaves none and the series
    // reads as not found. A saved id also rules out falling back to the search.
    void onlySeasonZeroIsNotFound() {
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 20;
        DrawerFixture f(show);
        f.store.web.on("GET", "/3/tv/20", FakeResponse::json(seasonsAnswer(20, {0})));
        f.open();
        QTRY_COMPARE(f.drawer()->phase(), Phase::notFound);
        QVERIFY(f.store.web.requestsTo(QStringLiteral("/3/search/tv")).isEmpty());
    }

    // The phase is compared at once, without retries: a missing key is settled while the row
    // opens. The settling afterwards gives a stray request time to appear before the log is
    // checked.
    void anEmptyKeyAsksNothing() {
        Show show = series(QStringLiteral("Lost"));
        show.searchAlias = QStringLiteral("Lost 2004");
        DrawerFixture f(show, QString());
        f.open();
        QCOMPARE(f.drawer()->phase(), Phase::noKey);
        settleList();
        QVERIFY(f.store.web.requests().isEmpty());
    }

    // The identity is the id, or -1 for none, then a bar, then the splits joined by commas. Tests
    // below rely on it: a new identity starts a new match run, an equal one does not.
    void loadIdentity_data() {
        QTest::addColumn<std::optional<qint64>>("tmdbID");
        QTest::addColumn<QString>("layout"); // empty: none
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << std::optional<qint64>() << "" << "-1|";
        QTest::newRow("id only") << std::optional<qint64>(1399) << "" << "1399|";
        QTest::newRow("id and one split") << std::optional<qint64>(1399) << "2.11>3" << "1399|2.11>3";
        QTest::newRow("layout without id") << std::optional<qint64>() << "1.1>1,2.11>3" << "-1|1.1>1,2.11>3";
    }
    void loadIdentity() {
        QFETCH(std::optional<qint64>, tmdbID);
        QFETCH(QString, layout);
        QFETCH(QString, expected);
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = tmdbID;
        if (!layout.isEmpty()) {
            SeasonLayout l;
            for (const QString& split : layout.split(u',')) {
                // "2.11>3" is cut at the dot and the arrow into 2, 11 and 3. The fourth value of
                // the split is set to 0 and does not show up in the expected identity.
                const QStringList parts = split.split(QRegularExpression(QStringLiteral("[.>]")));
                l.splits.append(SeasonLayout::Split{parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), 0});
            }
            show.seasonLayout = l;
        }
        QCOMPARE(EpisodeDrawer::loadIdentity(show), expected);
    }

    // The drawer is moved off the latest season first, to 1, so that the jump back to 3 after the
    // layout change can be seen.
    void aLayoutChangeRerunsAndTakesTheLatestSeason() {
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 30;
        DrawerFixture f(show);
        f.store.web.on("GET", "/3/tv/30", FakeResponse::json(seasonsAnswer(30, {1, 2, 3})));
        // Answers each path not registered by name. The last path part is the season:
        // "/3/tv/30/season/2" gives one episode of season 2.
        f.store.web.setFallback([](const FakeRequest& request) {
            const QString season = request.path.section(u'/', -1);
            return FakeResponse::json(episodesAnswer(season.toInt(), 1));
        });
        f.open();
        EpisodeDrawer* drawer = f.drawer();
        QTRY_COMPARE(drawer->phase(), Phase::ready);
        QCOMPARE(drawer->seasons(), (QList<int>{1, 2, 3}));
        QCOMPARE(drawer->selectedSeason(), 3);
        QTRY_COMPARE(episodeNumbers(*drawer), QList<int>{301});
        // Setting the season and loading it are two calls here; selectSeason, used in other tests,
        // does both in one.
        drawer->setSelectedSeason(1);
        drawer->loadEpisodes();
        QTRY_COMPARE(episodeNumbers(*drawer), QList<int>{101});

        // Kept as a base, so that the checks count the runs from here on and not those of opening
        // the drawer.
        const quint64 runs = drawer->matchRuns();
        QList<Show> shows = f.store->shows();
        SeasonLayout layout;
        // The one split changes the identity from "30|" to "30|3.1>3" while the series id stays
        // the same.
        layout.splits.append(SeasonLayout::Split{3, 1, 3, 0});
        shows[0].seasonLayout = layout;
        f.store->setShows(shows);
        settleList();
        // The open drawer must be updated in place. A rebuilt one would also show season 3 and
        // hide that the rerun never happened.
        QCOMPARE(f.drawer(), drawer);
        QCOMPARE(drawer->matchRuns(), runs + 1);
        QTRY_COMPARE(drawer->selectedSeason(), 3);
        // A record without a change of identity reruns nothing.
        f.store->setShows(f.store->shows());
        settleList();
        QCOMPARE(drawer->matchRuns(), runs + 1);
    }

    // Two episode loads overlap and the older one is answered first. The drawer must ignore that
    // answer and go on showing that it loads until the newer one arrives.
    void overlappingEpisodeLoads() {
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 40;
        SeriesStore store;
        setKey(store, QStringLiteral("k"));
        store->setShows({show});
        // Held until the end, so that the match cannot choose a season by itself between the two
        // loads started by hand.
        store.web.on("GET", "/3/tv/40", held(seasonsAnswer(40, {1, 2})));
        store.web.on("GET", "/3/tv/40/season/1", held(episodesAnswer(1, 3)));
        store.web.on("GET", "/3/tv/40/season/2", held(episodesAnswer(2, 2)));
        EpisodeDrawer drawer(*store, show);
        // The season list request has to be out before the loads start, or the count of three
        // below could not be tied to known requests.
        QVERIFY(store.web.waitForRequests(1));
        drawer.setSelectedSeason(1);
        drawer.loadEpisodes();
        drawer.setSelectedSeason(2);
        drawer.loadEpisodes();
        QVERIFY(store.web.waitForRequests(3));
        QVERIFY(drawer.loadingEpisodes());
        store.web.release(QStringLiteral("/3/tv/40/season/1"));
        // A fixed wait, because the test is for something that must not happen: there is no change
        // to wait for when the old answer is dropped.
        QTest::qWait(200);
        QVERIFY(drawer.loadingEpisodes());
        QVERIFY(drawer.episodes().isEmpty());
        store.web.release(QStringLiteral("/3/tv/40/season/2"));
        QTRY_VERIFY(!drawer.loadingEpisodes());
        QCOMPARE(episodeNumbers(drawer), (QList<int>{201, 202}));
        store.web.release(QStringLiteral("/3/tv/40"));
    }

    void aSupersededMatchWritesNothing() {
        // Identity A asks for its seasons; B replaces it and answers first; A's late answer is dropped.
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 50;
        SeriesStore store;
        setKey(store, QStringLiteral("k"));
        store->setShows({show});
        // Five seasons against two for id 60: if the late answer were taken, the list would grow
        // to 5 and season 5 would be selected and asked for.
        store.web.on("GET", "/3/tv/50", held(seasonsAnswer(50, {1, 2, 3, 4, 5})));
        store.web.on("GET", "/3/tv/60", FakeResponse::json(seasonsAnswer(60, {1, 2})));
        store.web.setFallback([](const FakeRequest& request) {
            return FakeResponse::json(episodesAnswer(request.path.section(u'/', -1).toInt(), 1));
        });
        EpisodeDrawer drawer(*store, show);
        QVERIFY(store.web.waitForRequests(1));
        show.tmdbID = 60;
        // The new id changes the load identity, which starts a second match while the first is
        // still waiting.
        drawer.setShow(show);
        QTRY_COMPARE(drawer.phase(), Phase::ready);
        QCOMPARE(drawer.seasons(), (QList<int>{1, 2}));
        QTRY_COMPARE(episodeNumbers(drawer), QList<int>{201});
        store.web.release(QStringLiteral("/3/tv/50"));
        QTest::qWait(300);
        QCOMPARE(drawer.seasons(), (QList<int>{1, 2}));
        QCOMPARE(drawer.selectedSeason(), 2);
        QCOMPARE(drawer.phase(), Phase::ready);
        QVERIFY(store.web.requestsTo(QStringLiteral("/3/tv/50/season/5")).isEmpty());
    }

    void aCollapsedDrawerStopsAfterEachPendingLoad_data() {
        QTest::addColumn<QString>("heldPath");
        QTest::newRow("series search") << "/3/search/tv";
        QTest::newRow("season list") << "/3/tv/70";
        QTest::newRow("episode list") << "/3/tv/70/season/2";
    }
    void aCollapsedDrawerStopsAfterEachPendingLoad() {
        QFETCH(QString, heldPath);
        Show show = series(QStringLiteral("Lost"));
        // For the two later stages the id is known from the start, so the drawer skips the search
        // and gets to the request under test.
        if (heldPath != QLatin1String("/3/search/tv"))
            show.tmdbID = 70;
        DrawerFixture f(show);
        // Holds back just the path of this row and answers the others at once, so the drawer stops
        // at exactly that stage.
        auto answer = [&heldPath](const QString& path, const QByteArray& body) {
            return path == heldPath ? held(body) : FakeResponse::json(body);
        };
        f.store.web.on("GET", "/3/search/tv", answer(QStringLiteral("/3/search/tv"), searchAnswer({{70, QStringLiteral("Lost")}})));
        f.store.web.on("GET", "/3/tv/70", answer(QStringLiteral("/3/tv/70"), seasonsAnswer(70, {1, 2})));
        f.store.web.on("GET", "/3/tv/70/season/2", answer(QStringLiteral("/3/tv/70/season/2"), episodesAnswer(2, 2)));
        f.open();
        QPointer<EpisodeDrawer> drawer = f.drawer();
        QTRY_COMPARE(f.store.web.heldCount(), 1);
        f.view->toggleExpand(f.series.id);
        // The drawer is gone as soon as the row collapses, before the answer comes. The QPointer
        // turns null then, where a plain pointer would dangle.
        QVERIFY(!drawer);
        // One released answer proves the request outlived the drawer, so the code waiting on it
        // does resume and has to notice that its drawer is gone.
        QCOMPARE(f.store.web.release(heldPath), 1);
        QTest::qWait(300);
        settleList();
        // No TMDB id saved for a search answered after the drawer went.
        QCOMPARE(f.store->shows().first().tmdbID, show.tmdbID);
    }

    // The drawer opens on Recent while a download of the series runs, and on Episodes otherwise. A
    // click overrides this for as long as the drawer lives.
    void firstTab() {
        Show show = series(QStringLiteral("Lost"), ShowStatus::State::downloading);
        DrawerFixture f(show, QString());
        const QDateTime now = f.store.clock.now();
        f.store->setHistory({record(show, QStringLiteral("S01E01"), DownloadRecord::State::downloading, now),
                             record(show, QStringLiteral("S01E02"), DownloadRecord::State::downloading, now),
                             record(show, QStringLiteral("S01E03"), DownloadRecord::State::sorted, now)});
        f.open();
        EpisodeDrawer* drawer = f.drawer();
        // Two of the three records are downloading; the sorted one is finished and does not count.
        QCOMPARE(drawer->activeDownloadCount(), 2);
        QCOMPARE(drawer->recentPill()->count(), 2);
        QCOMPARE(drawer->tab(), EpisodeDrawer::DrawerTab::recent);
        QVERIFY(drawer->recentPill()->isSelected());
        // The user's choice holds while downloads change.
        QTest::mouseClick(drawer->episodesPill(), Qt::LeftButton);
        QCOMPARE(drawer->tab(), EpisodeDrawer::DrawerTab::episodes);
        // The same history is set again to trigger the drawer's update, which must not move the
        // user back to Recent.
        f.store->setHistory(f.store->history());
        settleList();
        QCOMPARE(drawer->tab(), EpisodeDrawer::DrawerTab::episodes);
        QCOMPARE(drawer->episodesPill()->count(), 0);
        // Opened anew, it starts on Recent again.
        f.view->toggleExpand(show.id);
        f.view->toggleExpand(show.id);
        QCOMPARE(f.drawer()->tab(), EpisodeDrawer::DrawerTab::recent);

        // Nothing running: Episodes, no count.
        f.store->setHistory({});
        f.view->toggleExpand(show.id);
        f.view->toggleExpand(show.id);
        QCOMPARE(f.drawer()->tab(), EpisodeDrawer::DrawerTab::episodes);
        QCOMPARE(f.drawer()->recentPill()->count(), 0);
        QVERIFY(!f.drawer()->recentEmptyLine()->isVisibleTo(f.drawer()));
    }

    void releaseLabels_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with a size") << qint64(1500000000) << "1080p · 42 seeders · 1.5 GB · Knaben";
        QTest::newRow("size 0") << qint64(0) << "1080p · 42 seeders · Knaben";
    }
    void releaseLabels() {
        QFETCH(qint64, size);
        QFETCH(QString, expected);
        // Fixes the decimal point and unit of the size text, which would otherwise follow the
        // machine's language.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SearchResult release;
        // The title holds an ampersand and tags on purpose: a label that guessed its format could
        // render them as markup instead of showing them.
        release.title = QStringLiteral("Lost & Found <b>S01E01</b> 1080p");
        release.quality = QStringLiteral("1080p");
        release.seeders = 42;
        release.sizeBytes = size;
        release.source = QStringLiteral("Knaben");
        QCOMPARE(EpisodeDrawer::releaseDetails(release), expected);
        // Made without a parent, so the test owns the label and deletes it.
        std::unique_ptr<QWidget> label(EpisodeDrawer::releaseLabel(release));
        const auto labels = label->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels[0]->textFormat(), Qt::PlainText);
        QCOMPARE(labels[0]->text(), release.title);
        QCOMPARE(labels[1]->text(), expected);
        QLocale::setDefault(QLocale::c());
    }

    // The spinner turns in the ink of the theme, so it shows on the light theme's cream too.
    void statusLineSpinnerShowsOnPaper_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("light") << AppTheme::light;
        QTest::newRow("dark") << AppTheme::dark;
    }
    void statusLineSpinnerShowsOnPaper() {
        QFETCH(AppTheme, theme);
        Palette::applyTheme(theme);
        auto [spinner, text] = EpisodeDrawer::statusLine(true, QStringLiteral("Loading episodes…"));
        std::unique_ptr<QWidget> ownSpinner(spinner);
        std::unique_ptr<QLabel> ownText(text);
        QVERIFY(spinner);
        QCOMPARE(text->text(), QStringLiteral("Loading episodes…"));
        // The cast is unchecked and relies on statusLine making a DrawerSpinner whenever a spinner
        // is asked for.
        const QColor colour = static_cast<DrawerSpinner*>(spinner)->colour();
        const QColor paper = Palette::paper();
        // Adds the differences of red, green and blue, from 0 for equal colours to 765 for black
        // on white. More than 300 means the spinner stands out clearly.
        const int distance = qAbs(colour.red() - paper.red()) + qAbs(colour.green() - paper.green()) +
                             qAbs(colour.blue() - paper.blue());
        QVERIFY2(distance > 300, qPrintable(colour.name()));
        // Without a spinner the first pointer is null, so callers must test it before use.
        auto [none, alone] = EpisodeDrawer::statusLine(false, QStringLiteral("x"));
        std::unique_ptr<QLabel> ownAlone(alone);
        QVERIFY(!none);
        Palette::applyTheme(AppTheme::light);
    }

    // A release entry sits inside a button in the alternatives list; its details stay at 55 % ink
    // there instead of taking the button's text colour.
    void releaseDetailsKeepTheirColourInsideAButton_data() { statusLineSpinnerShowsOnPaper_data(); }
    void releaseDetailsKeepTheirColourInsideAButton() {
        QFETCH(AppTheme, theme);
        Palette::applyTheme(theme);
        SearchResult release;
        release.title = QStringLiteral("Show.S01E01.1080p.WEB.h264-GRP");
        release.quality = QStringLiteral("1080p");
        release.seeders = 42;
        release.source = QStringLiteral("Knaben");
        ContentButton button;
        // The button is the parent here and deletes the label, unlike in the tests where the label
        // stands alone.
        QWidget* label = EpisodeDrawer::releaseLabel(release, &button);
        const auto labels = label->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 2);
        // Reads the colour that is really used after inheritance from the button, not the one that
        // was asked for.
        const auto shown = [](const QLabel* l) { return l->palette().color(l->foregroundRole()); };
        QCOMPARE(shown(labels[0]), Palette::ink());
        QCOMPARE(shown(labels[1]), Palette::secondaryInk());
        Palette::applyTheme(AppTheme::light);
    }
};

GF_TEST(SeriesDrawerTests)

} // namespace tst_series_drawer

#include "tst_series_drawer.moc"
