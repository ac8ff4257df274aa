/*
 * Drives a WatchlistStore against a fake index whose answer can be held back, and changes the
 * series or film while a search waits for that answer. The changes go in through the store's own
 * calls: a poll, a rejected copy, an unsubscribe, a new quality or a film switched off. Once the
 * index or the held add is let go, the tests compare the torrent-add calls, the active downloads
 * and the "Found: " lines with what the changed state allows. Order matters throughout: the query
 * must have reached the index before the change is made, and the change must be complete before
 * the answer is released.
 */
#include "cycle_test_helpers.h"
#include "model/magnet.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_live_series_apply {

namespace {

// All three are the same episode. The second differs from the first only in its group, the third
// only in its resolution, so a test can tell by title which rule decided the choice.
const QString best = QStringLiteral("Alpha.S01E04.1080p.WEB-GRP");
const QString second = QStringLiteral("Alpha.S01E04.1080p.WEB-OTHER");
const QString smaller = QStringLiteral("Alpha.S01E04.720p.WEB-GRP");

// The seeder counts are set against each other on purpose: with best out of the running, second is
// expected although it has 5 seeders and smaller has 20, so a plain count of seeders would give
// the wrong title.
QList<RawHit> episodeFour() {
    return {hit(best).seeders(40).source(QStringLiteral("Knaben")),
            hit(second).seeders(5).source(QStringLiteral("Knaben")),
            hit(smaller).seeders(20).source(QStringLiteral("Knaben"))};
}

// Turns the recorded torrent-add calls back into titles, in call order, by comparing the info hash
// in each link with the hash of each known title. A link that matches none of the three adds
// nothing to the list.
QStringList addedTitles(const CycleFixture& f) {
    QStringList titles;
    for (const QJsonObject& add : f.rpcCalls(QStringLiteral("torrent-add"))) {
        const QUrl link(
            add.value(QStringLiteral("arguments")).toObject().value(QStringLiteral("filename")).toString());
        const std::optional<QString> hash = infoHash(link);
        for (const QString& title : {best, second, smaller})
            if (hash == hashOf(title))
                titles.append(title);
    }
    return titles;
}

// A store searching only index, without polls, following Alpha with S01E01 to S01E03 filed.
std::unique_ptr<WatchlistStore> alphaStore(CycleFixture& f, const std::shared_ptr<FakeIndex>& index) {
    WatchlistStore::Options options = f.options();
    options.sources = TorrentIndexList{index};
    options.operations.pollDownloads = {};
    auto store = f.make(std::move(options));
    Show show = makeShow(QStringLiteral("Alpha"));
    // Newest first, the same order in which the filed case later expects S01E04 at the front.
    // S01E04 is absent here, which leaves it open for the search.
    show.downloadedEpisodes = {QStringLiteral("S01E03"), QStringLiteral("S01E02"), QStringLiteral("S01E01")};
    store->setShows({show});
    return store;
}

} // namespace

// What a sweep or a "Search now" chose from the series as it was when the search began is
// checked against the series as it is when the choice is applied.
class LiveSeriesApplyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two ways to start a search times four changes gives eight rows. The last column holds the
    // titles that may still reach the daemon after the change, and an empty list means the choice
    // has to be dropped.
    void changeWhileTheIndexesAnswer_data() {
        QTest::addColumn<bool>("sweep");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("added");
        for (const bool sweep : {true, false}) {
            const char* road = sweep ? "sweep" : "search now";
            // S01E04 was downloading when the search began.
            QTest::addRow("%s: episode filed", road) << sweep << "filed" << QStringList();
            // The poll found the running release a bad copy: another release is taken instead.
            QTest::addRow("%s: running release rejected", road) << sweep << "bad copy" << QStringList{second};
            QTest::addRow("%s: unsubscribed", road) << sweep << "unsubscribed" << QStringList();
            // The choice has to follow the new quality: best has twice the seeders (40 against
            // 20), yet the 720p release is the one expected.
            QTest::addRow("%s: 720p chosen", road) << sweep << "720p" << QStringList{smaller};
        }
    }
    void changeWhileTheIndexesAnswer() {
        QFETCH(bool, sweep);
        QFETCH(QString, change);
        QFETCH(QStringList, added);

        CycleFixture f;
        const auto index = fakeIndex(QStringLiteral("Knaben"), episodeFour());
        // Held before the store exists, so that no search can get its answer ahead of the change.
        index->hold();
        auto store = alphaStore(f, index);
        const Show show = store->shows().first();
        const QString running = hashOf(best);
        // Only these two rows begin with S01E04 already downloading. The other two start with no
        // download, so whatever is active at the end came from the search.
        const bool downloading = change == QLatin1String("filed") || change == QLatin1String("bad copy");
        if (downloading) {
            // The active download and the history record share the hash of best, which is also the
            // hash the poll and the rejection below refer to.
            store->setActiveDownloads(
                {{running, activeFor(show, QStringLiteral("S01E04"), QStringLiteral("Knaben"))}});
            store->setHistory({recordFor(running, show, QStringLiteral("S01E04"), best)});
        }

        // A sweep is followed through isChecking(), while searchNow() hands back a task that has
        // to be kept. It can't be awaited here, because it would not finish while the index is
        // held.
        std::optional<QCoro::Task<>> search;
        if (sweep)
            store->startCheckCycle(false);
        else
            search.emplace(store->searchNow(show.id));
        // Seeing the query proves that the search began with the unchanged series. A change made
        // earlier would not exercise the check at all.
        QTRY_COMPARE(index->queries().size(), 1);

        if (change == QLatin1String("filed")) {
            // The poll finds the download complete and files it.
            f.torrents = {ListedTorrent{.hash = running,
                                        .folder = f.engine->downloadDir(),
                                        .files = {QStringLiteral("Alpha.S01E04.1080p.WEB-GRP.mkv")},
                                        .name = QStringLiteral("Alpha.S01E04.1080p.WEB-GRP"),
                                        .size = 11}
                              .onDisk()};
            QCoro::waitFor(store->pollDownloads());
            // Filing may still be going on when the poll returns, so the test waits for it to end
            // and then for the download to leave the active list.
            QTRY_VERIFY_WITH_TIMEOUT(!store->isFiling(running), 10000);
            QTRY_VERIFY(store->activeDownloads().isEmpty());
        } else if (change == QLatin1String("bad copy")) {
            TorrentInfo info;
            info.hash = running;
            // The torrent turns out to hold an .exe in place of a video, and rejectBadCopy() has
            // to return true for it.
            info.files = {QStringLiteral("Alpha.S01E04.1080p.WEB-GRP.exe")};
            QVERIFY(store->rejectBadCopy(info, store->activeDownloads().value(running)));
        } else if (change == QLatin1String("unsubscribed")) {
            store->setSubscribed(false, show.id);
        } else {
            store->setShowQuality(show.id, Quality::p720);
        }
        index->open();

        if (sweep)
            QTRY_VERIFY_WITH_TIMEOUT(!store->isChecking(), 5000);
        else
            QCoro::waitFor(std::move(*search));
        // When nothing is expected this comparison holds at once, so the pause after it is what
        // gives a wrong, late add time to show up.
        QTRY_COMPARE(addedTitles(f).size(), added.size());
        QTest::qWait(100);

        QCOMPARE(addedTitles(f), added);
        const QStringList found = messages(*store).filter(QStringLiteral("Found: "));
        QCOMPARE(found.size(), added.size());
        // This also proves that the old download is gone: in the bad copy rows the one entry left
        // must be second, not best beside it.
        QCOMPARE(store->activeDownloads().size(), added.size());
        if (!added.isEmpty()) {
            QCOMPARE(store->activeDownloads().firstKey(), hashOf(added.first()));
            QVERIFY(found.first().startsWith(QStringLiteral("Found: Alpha S01E04 via Knaben")));
        }
        if (change == QLatin1String("filed")) {
            QCOMPARE(store->shows().first().downloadedEpisodes.first(), QStringLiteral("S01E04"));
            QCOMPARE(toString(store->shows().first().status.state), toString(ShowStatus::State::sorted));
        }
        if (sweep && added.isEmpty())
            QVERIFY(messages(*store).contains(QStringLiteral("No new episodes found")));
    }

    // While the daemon has not yet answered the add of an episode's release, the episode counts as
    // downloading: a second search in that moment does not fetch it again.
    void episodeWhoseAddIsUnderWayIsNotFetchedAgain_data() {
        QTest::addColumn<bool>("sweepFirst");
        QTest::newRow("search now, then a sweep") << false;
        QTest::newRow("a sweep, then search now") << true;
    }
    void episodeWhoseAddIsUnderWayIsNotFetchedAgain() {
        QFETCH(bool, sweepFirst);
        CycleFixture f;
        // The daemon's answer to an add is kept back, which freezes the store between sending the
        // release and learning that it was accepted.
        f.holdAdds = true;
        const auto index = fakeIndex(QStringLiteral("Knaben"), episodeFour());
        auto store = alphaStore(f, index);
        const Show show = store->shows().first();

        // Runs both kinds of search once each, in the row's order: with false the list is {false,
        // true}, so "search now" comes first.
        for (const bool sweep : {sweepFirst, !sweepFirst}) {
            if (sweep) {
                store->startCheckCycle(true);
                QTRY_VERIFY_WITH_TIMEOUT(!store->isChecking(), 5000);
            } else {
                QCoro::waitFor(store->searchNow(show.id));
            }
            // In the first round this waits for the add to arrive. In the second the count must
            // still be 1, as a repeated add would be held as well and make it 2.
            QTRY_COMPARE(f.web.heldCount(), 1);
        }
        // Two queries show that the second search did ask the index and had the release on offer,
        // so the single add is not due to a skipped search.
        QCOMPARE(index->queries().size(), 2);
        QTest::qWait(100);
        QCOMPARE(f.web.heldCount(), 1);

        f.web.release(QStringLiteral("/transmission/rpc"));
        QTRY_COMPARE(store->activeDownloads().size(), 1);
        QTest::qWait(100);
        QCOMPARE(addedTitles(f), QStringList{best});
        QCOMPARE(store->activeDownloads().size(), 1);
        QCOMPARE(messages(*store).filter(QStringLiteral("Found: ")).size(), 1);
    }

    // A film switched off while its hunt waits for the indexes is not fetched.
    void filmSwitchedOffWhileTheIndexesAnswer() {
        CycleFixture f;
        const QString release = QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-GRP");
        const auto index = fakeIndex(QStringLiteral("Knaben"), {hit(release).seeders(30)});
        index->hold();
        WatchlistStore::Options options = f.options();
        options.sources = TorrentIndexList{index};
        options.operations.huntMovies = {};
        auto store = f.make(std::move(options));
        Movie movie;
        movie.name = QStringLiteral("Example Film");
        movie.year = QStringLiteral("2024");
        store->setMovies({movie});

        store->huntMovie(movie);
        // The film may be switched off only after its hunt has asked the index, otherwise the hunt
        // would start from the film already disabled.
        QTRY_COMPARE(index->queries().size(), 1);
        store->toggleMovieEnabled(movie.id);
        index->open();
        // The hunt isn't awaited, so the test waits for the film's status to equal a default one
        // and then allows a little longer for a stray add.
        QTRY_COMPARE(store->movies().first().status, ShowStatus());
        QTest::qWait(100);

        QVERIFY(f.rpcCalls(QStringLiteral("torrent-add")).isEmpty());
        QVERIFY(store->activeDownloads().isEmpty());
        QVERIFY(messages(*store).filter(QStringLiteral("Found: ")).isEmpty());
        QVERIFY(!store->movies().first().isEnabled);
    }
};

GF_TEST(LiveSeriesApplyTest)

} // namespace tst_live_series_apply

#include "tst_live_series_apply.moc"
