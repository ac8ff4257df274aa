#include "cycle_test_helpers.h"

#include "search/default_indexes.h"
#include "search/knaben_index.h"
#include "support/test_registry.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>

namespace tst_sweep_early_adds {

namespace {

const QString newcomer = QStringLiteral("Newcomer");
const QString release = QStringLiteral("Newcomer.S01E02.1080p.WEB-GRP");
constexpr int oldSeries = 8;

QString bodyQuery(const FakeRequest& request) {
    return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("query")).toString();
}

// Knaben's answer: the newcomer's episode 2 (or nothing), at once; every other series' answer is
// held until the test releases it, as a slow index keeps a sweep going.
FakeResponse knabenAnswer(const FakeRequest& request, bool offered) {
    if (!bodyQuery(request).startsWith(newcomer)) {
        FakeResponse held = FakeResponse::json(R"({"hits": []})");
        held.held = true;
        return held;
    }
    QJsonArray hits;
    if (offered)
        hits.append(QJsonObject{{QStringLiteral("title"), release},
                                {QStringLiteral("magnetUrl"), magnetOf(release).toString()},
                                {QStringLiteral("seeders"), 30},
                                {QStringLiteral("bytes"), 1500000000}});
    return FakeResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("hits"), hits}}).toJson());
}

// Series searched two hours ago, then the newcomer, never searched, its first episode filed.
QList<Show> oldSeriesThenNewcomer(const QDateTime& now) {
    QList<Show> shows;
    for (int i = 1; i <= oldSeries; ++i) {
        Show show = makeShow(QStringLiteral("Old Series %1").arg(i));
        show.lastCheckedAt = now.addSecs(-2 * 3600);
        shows.append(show);
    }
    Show added = makeShow(newcomer);
    added.downloadedEpisodes = {QStringLiteral("S01E01")};
    shows.append(added);
    return shows;
}

// A film the sweep hunts at once: its identity is known, so its searches go out without a TMDB look-up.
Movie huntedFilm(int n) {
    Movie film;
    film.name = QStringLiteral("Film Number %1").arg(n);
    film.year = QStringLiteral("2020");
    film.imdbID = QStringLiteral("tt71%1").arg(n, 5, 10, QLatin1Char('0'));
    film.identityFetched = true;
    return film;
}

// The six index sites, each a fake server of its own, and the clients aimed at them.
struct IndexSites {
    FakeWebServer knaben, apibay, eztv, torrentsCsv, nyaa, yts;

    QList<FakeWebServer*> all() { return {&knaben, &apibay, &eztv, &torrentsCsv, &nyaa, &yts}; }

    TorrentIndexList indexes() {
        IndexAddresses addresses;
        addresses.knaben = knaben.url(QStringLiteral("/v1"));
        addresses.apibay = apibay.url(QStringLiteral("/q.php")).toString();
        addresses.eztvMirrors = {eztv.url(QStringLiteral("/eztv")).toString()};
        addresses.torrentsCsv = torrentsCsv.url(QStringLiteral("/service/search")).toString();
        addresses.nyaa = nyaa.url(QStringLiteral("/"));
        addresses.yts = yts.url(QStringLiteral("")).toString();
        return defaultIndexes(addresses);
    }

    // Answers every held request, path by path.
    void releaseAll() {
        for (FakeWebServer* site : all()) {
            QSet<QString> paths;
            for (const FakeRequest& request : site->requests())
                paths.insert(request.path);
            for (const QString& path : std::as_const(paths))
                site->release(path);
        }
    }
};

} // namespace

// "Check now" right after a series was added: the new series is searched first, and what it
// finds is fetched once its own search ends, not when the whole sweep does.
class SweepEarlyAddsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newSeriesIsAppliedBeforeTheSweepEnds_data() {
        QTest::addColumn<bool>("offered");
        QTest::newRow("its episode is out") << true;
        QTest::newRow("nothing yet") << false;
    }
    void newSeriesIsAppliedBeforeTheSweepEnds() {
        QFETCH(bool, offered);
        CycleFixture f;
        FakeWebServer knaben;
        knaben.on("POST", QStringLiteral("/v1"),
                  [offered](const FakeRequest& request) { return knabenAnswer(request, offered); });
        WatchlistStore::Options options = f.options();
        options.sources = TorrentIndexList{std::make_shared<KnabenIndex>(knaben.url(QStringLiteral("/v1")))};
        auto store = f.make(std::move(options));

        store->setShows(oldSeriesThenNewcomer(f.clock.now()));
        store->setSecondsUntilNextCheck(1234);

        store->startCheckCycle(true);
        // The newcomer was answered and the first old series' search is held.
        QTRY_COMPARE(knaben.heldCount(), 1);
        QCOMPARE(bodyQuery(knaben.requests().first()), newcomer);
        if (offered) {
            QTRY_COMPARE_WITH_TIMEOUT(f.rpcCalls(QStringLiteral("torrent-add")).size(), 1, 5000);
            QTRY_VERIFY(store->activeDownloads().contains(hashOf(release)));
            QVERIFY(store->shows().last().status.state == ShowStatus::State::downloading);
        } else {
            QTest::qWait(100);
        }
        // The rest of the sweep is still to come, and so are its last lines.
        QVERIFY(store->isChecking());
        QCOMPARE(knaben.heldCount(), 1);
        QVERIFY(!messages(*store).contains(QStringLiteral("No new episodes found")));
        QCOMPARE(store->secondsUntilNextCheck(), 1234);
        for (const Show& show : store->shows())
            QVERIFY(show.lastCheckedAt != f.clock.now());

        f.clock.advance(60);
        QVERIFY(QTest::qWaitFor(
            [&] {
                knaben.release(QStringLiteral("/v1"));
                return !store->isChecking();
            },
            10000));
        QCOMPARE(knaben.requests().size(), oldSeries + 1);
        QCOMPARE(f.rpcCalls(QStringLiteral("torrent-add")).size(), offered ? 1 : 0);
        QCOMPARE(messages(*store).count(QStringLiteral("No new episodes found")), offered ? 0 : 1);
        QCOMPARE(messages(*store).last(),
                 offered ? QStringLiteral("Started downloading Newcomer S01E02") : QStringLiteral("No new episodes found"));
        // Every series searched counts as checked when the sweep ends, and the countdown starts again.
        for (const Show& show : store->shows())
            QCOMPARE(show.lastCheckedAt, std::optional(f.clock.now()));
        QCOMPARE(store->secondsUntilNextCheck(), 3600);
    }

    // The program quits while the rest of the sweep waits for the indexes: the download that
    // already started is on disk, so the next start keeps it rather than clearing it away.
    void quitAfterTheNewSeriesStartedDownloading() {
        CycleFixture f;
        FakeWebServer knaben;
        knaben.on("POST", QStringLiteral("/v1"), [](const FakeRequest& request) { return knabenAnswer(request, true); });
        WatchlistStore::Options options = f.options();
        options.sources = TorrentIndexList{std::make_shared<KnabenIndex>(knaben.url(QStringLiteral("/v1")))};
        auto store = f.make(std::move(options));
        Show old = makeShow(QStringLiteral("Old Series"));
        old.lastCheckedAt = f.clock.now().addSecs(-2 * 3600);
        Show added = makeShow(newcomer);
        added.downloadedEpisodes = {QStringLiteral("S01E01")};
        store->setShows({old, added});

        store->startCheckCycle(true);
        QTRY_VERIFY(store->activeDownloads().contains(hashOf(release)));
        QTRY_COMPARE(knaben.heldCount(), 1);
        QVERIFY(store->isChecking());
        // Written without waiting for the sweep's end.
        const auto onDisk = [&] {
            QFile downloads(f.state(QStringLiteral("downloads.json")));
            return downloads.open(QIODevice::ReadOnly) && downloads.readAll().contains(hashOf(release).toUtf8());
        };
        QTRY_VERIFY(onDisk());

        store.reset();
        QCOMPARE(knaben.release(QStringLiteral("/v1")), 1);
        QTest::qWait(100);
        QCOMPARE(knaben.requests().size(), 2);
        QCOMPARE(f.rpcCalls(QStringLiteral("torrent-add")).size(), 1);
    }

    // Film hunts and other series crowd the same index sites: every request of the series just
    // added goes ahead of all that wait for a connection there, at every index, its name searches
    // as well as its IMDb one. Only what held a site's connections, and what went out beside it
    // when they came free, comes before.
    void newSeriesGoesAheadOfQueuedRequestsAtEverySite() {
        constexpr int films = 30;
        // What a site serves at once, as the transfer thread connects to one host.
        constexpr int connectionsPerSite = 6;
        CycleFixture f;
        IndexSites sites;
        const QString imdbNumber = QStringLiteral("9000001");
        const auto isNewcomers = [&](const FakeRequest& request) {
            return request.body.contains(newcomer.toUtf8()) || request.rawQuery.contains(newcomer) ||
                   request.rawQuery.contains(imdbNumber);
        };
        for (FakeWebServer* site : sites.all())
            site->setFallback([&, site](const FakeRequest& request) {
                if (site == &sites.knaben)
                    return knabenAnswer(request, true);
                FakeResponse answer = FakeResponse::json("[]");
                answer.held = !isNewcomers(request);
                return answer;
            });
        WatchlistStore::Options options = f.options();
        options.sources = sites.indexes();
        options.operations.huntMovies = nullptr;
        auto store = f.make(std::move(options));

        QList<Show> shows = oldSeriesThenNewcomer(f.clock.now());
        shows.last().imdbID = QStringLiteral("tt") + imdbNumber;
        store->setShows(shows);
        QList<Movie> movies;
        for (int n = 1; n <= films; ++n)
            movies.append(huntedFilm(n));
        store->setMovies(movies);

        store->startCheckCycle(true);
        const auto huntsRunning = [&] {
            return std::any_of(store->movies().cbegin(), store->movies().cend(),
                               [](const Movie& m) { return m.status.detail == QLatin1String("searching"); });
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                sites.releaseAll();
                return !store->isChecking() && !huntsRunning();
            },
            20000));
        QTRY_COMPARE(f.rpcCalls(QStringLiteral("torrent-add")).size(), 1);

        // Knaben, The Pirate Bay (two categories), EZTV (by IMDb number), Torrents-CSV, Nyaa.
        QStringList order;
        int newcomersRequests = 0;
        for (FakeWebServer* site : sites.all()) {
            const QList<FakeRequest> log = site->requests();
            int othersBefore = 0;
            int othersSeen = 0;
            for (const FakeRequest& request : log) {
                if (isNewcomers(request)) {
                    ++newcomersRequests;
                    othersBefore = othersSeen;
                } else {
                    ++othersSeen;
                }
            }
            order.append(QStringLiteral("%1: %2 of %3 others first").arg(site->url().toString()).arg(othersBefore).arg(othersSeen));
            QVERIFY2(othersBefore <= 2 * connectionsPerSite, qPrintable(order.join(u'\n')));
        }
        QCOMPARE(newcomersRequests, 6);
        // The film hunts and the other series were all asked, and the films crowded every site but EZTV.
        QVERIFY(sites.apibay.requests().size() >= 2 * films + 2 * oldSeries);
        QVERIFY(sites.knaben.requests().size() >= films + oldSeries);
    }
};

GF_TEST(SweepEarlyAddsTest)

} // namespace tst_sweep_early_adds

#include "tst_sweep_early_adds.moc"
