#include "cycle_test_helpers.h"

#include "model/magnet.h"
#include "support/test_daemon.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

namespace tst_episode_adds_daemon {

using namespace std::chrono_literals;

namespace {

const QString code = QStringLiteral("S01E04");
const QString rpcPath = QStringLiteral("/transmission/rpc");
// The best release at 1080p, which every search takes; another one the user picks; the best at 720p.
const QString best = QStringLiteral("Alpha.S01E04.1080p.WEB-GRP");
const QString other = QStringLiteral("Alpha.S01E04.1080p.WEB-OTHER");
const QString smaller = QStringLiteral("Alpha.S01E04.720p.WEB-GRP");

bool haveDaemon() {
    return !QStandardPaths::findExecutable(QStringLiteral("transmission-daemon")).isEmpty();
}

QStringList sortedDaemonHashes(WatchlistStore& store) {
    const auto hashes = QCoro::waitFor(store.transmission().allHashes());
    QStringList sorted = hashes ? *hashes : QStringList{QStringLiteral("<no answer>")};
    sorted.sort();
    return sorted;
}

// The torrents the daemon was asked to add, each once.
QSet<QString> addedHashes(const CycleFixture& f) {
    QSet<QString> hashes;
    for (const QJsonObject& add : f.rpcCalls(QStringLiteral("torrent-add"))) {
        const QString link = add.value(QStringLiteral("arguments")).toObject().value(QStringLiteral("filename")).toString();
        hashes.insert(infoHash(QUrl(link)).value_or(link));
    }
    return hashes;
}

SearchResult resultFor(const QString& title) {
    SearchResult result;
    result.title = title;
    result.quality = title.contains(QLatin1String("720p")) ? QStringLiteral("720p") : QStringLiteral("1080p");
    result.episodeCode = code;
    result.seeders = 5;
    result.source = QStringLiteral("Knaben");
    result.magnetURL = magnetOf(title);
    return result;
}

// Alpha, with S01E01 to S01E03 filed, on a real daemon whose answers to adds the test holds.
bool startAlpha(DaemonRig& rig, QString* error) {
    rig.throughWeb = true;
    rig.f.index->setHits({hit(best).seeders(40).source(QStringLiteral("Knaben")),
                          hit(other).seeders(5).source(QStringLiteral("Knaben")),
                          hit(smaller).seeders(20).source(QStringLiteral("Knaben"))});
    // TMDB lists S01E04 as the one aired episode of the season.
    rig.f.web.on("GET", QStringLiteral("/3/tv/4242/season/1"),
                 FakeResponse::json(R"({"episodes":[{"episode_number":4,"name":"Four","air_date":"2026-03-01"}]})"));
    if (!rig.start(error))
        return false;
    Show show = makeShow(QStringLiteral("Alpha"));
    show.downloadedEpisodes = {QStringLiteral("S01E03"), QStringLiteral("S01E02"), QStringLiteral("S01E01")};
    rig.store->setShows({show});
    return true;
}

// One road to a grab of S01E04, or the series' removal; returns once it has handed over what
// it grabs.
void step(const QString& road, WatchlistStore& store) {
    const Show show = store.shows().first();
    Show listed = show;
    listed.tmdbID = 4242;
    if (road == QLatin1String("pick")) {
        store.grabPickedRelease(resultFor(other), code, show.id);
    } else if (road == QLatin1String("pick of the same release")) {
        store.grabPickedRelease(resultFor(best), code, show.id);
    } else if (road == QLatin1String("drawer grab")) {
        QCoro::waitFor(store.findEpisodeRelease(code, std::nullopt, show, WatchlistStore::GrabOrigin::userChoice));
    } else if (road == QLatin1String("sweep")) {
        store.startCheckCycle(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isChecking(), 10000);
    } else if (road == QLatin1String("re-find")) {
        // S01E04 was offered at other resolutions; the user then takes 720p.
        store.setPendingQualityPicks({{show.id, EpisodePick{code, {}}}});
        store.setShowQuality(show.id, Quality::p720);
    } else if (road == QLatin1String("season pull")) {
        QCoro::waitFor(store.pullEntireSeason(listed, 1));
    } else if (road == QLatin1String("season completion")) {
        QCoro::waitFor(store.completeSeason(listed, 4242, 1, show.id));
    } else if (road == QLatin1String("series removed")) {
        store.removeShow(show.id);
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown road ") + road));
    }
}

} // namespace

// An episode whose add the daemon has not answered yet already has its download: a later
// automatic grab leaves it alone, and a later choice of the user replaces it.
class EpisodeAddUnderWayTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneFollowedDownloadPerEpisode_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("laterAnswersFirst");
        QTest::addColumn<QString>("followed"); // empty: nothing
        QTest::addColumn<int>("adds"); // torrents the daemon was given

        for (const bool laterFirst : {false, true}) {
            const char* order = laterFirst ? ", the later answered first" : "";
            QTest::addRow("two picks%s", order) << "drawer grab" << "pick" << laterFirst << other << 2;
            QTest::addRow("sweep then pick%s", order) << "sweep" << "pick" << laterFirst << other << 2;
            QTest::addRow("sweep then pick of the same release%s", order)
                << "sweep" << "pick of the same release" << laterFirst << best << 1;
            QTest::addRow("re-find then pick%s", order) << "re-find" << "pick" << laterFirst << other << 2;
        }
        QTest::newRow("pick then season pull") << "pick" << "season pull" << false << other << 1;
        QTest::newRow("pick then season completion") << "pick" << "season completion" << false << other << 1;
        QTest::newRow("pick then sweep") << "pick" << "sweep" << false << other << 1;
        // Nobody follows the torrent of a series removed while the daemon took it.
        QTest::newRow("pick then series removed") << "pick" << "series removed" << false << QString() << 1;
    }
    void oneFollowedDownloadPerEpisode() {
        QFETCH(QString, first);
        QFETCH(QString, then);
        QFETCH(bool, laterAnswersFirst);
        QFETCH(QString, followed);
        QFETCH(int, adds);
        if (!haveDaemon())
            QSKIP("transmission-daemon is not installed");
        DaemonRig rig;
        QString error;
        QVERIFY2(startAlpha(rig, &error), qPrintable(error));
        WatchlistStore& store = *rig.store;
        const QString hash = followed.isEmpty() ? QString() : hashOf(followed);
        const QStringList kept = followed.isEmpty() ? QStringList() : QStringList{hash};

        rig.f.holdAdds = true;
        step(first, store);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(rig.f.web.heldCount(), 1, 10000);

        rig.f.holdAdds = !laterAnswersFirst;
        step(then, store);
        if (QTest::currentTestFailed())
            return;
        if (!then.startsWith(QLatin1String("pick")))
            QTest::qWait(200); // room for an add that should not come
        else if (laterAnswersFirst)
            QTRY_VERIFY_WITH_TIMEOUT(store.activeDownloads().contains(hash), 10000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(rig.f.web.heldCount(), 2, 10000);
        rig.f.web.release(rpcPath);

        // Every torrent the daemon was given for the episode but the followed one is taken out.
        QTRY_COMPARE_WITH_TIMEOUT(sortedDaemonHashes(store), kept, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(store.activeDownloads().keys(), kept, 10000);
        for (const QString& title : {best, other, smaller})
            QTRY_VERIFY_WITH_TIMEOUT(!store.isRemovalInFlight(hashOf(title)), 10000);
        QCOMPARE(sortedDaemonHashes(store), kept);
        QCOMPARE(addedHashes(rig.f).size(), adds);
        if (followed.isEmpty()) {
            QVERIFY(store.history().isEmpty());
            return;
        }

        QCOMPARE(store.activeDownloads().value(hash).episodeCode, code);
        QStringList recorded;
        for (const DownloadRecord& record : store.history())
            if (record.state == DownloadRecord::State::downloading)
                recorded.append(record.id);
        QCOMPARE(recorded, QStringList{hash});
        QCOMPARE(toString(store.shows().first().status.state), toString(ShowStatus::State::downloading));
        QCOMPARE(store.shows().first().status.episode, code);
        QCOMPARE(stateFile(store, rig.f.state(QStringLiteral("downloads.json"))).object().keys(), QStringList{hash});
    }
};

GF_TEST(EpisodeAddUnderWayTest)

} // namespace tst_episode_adds_daemon

#include "tst_episode_adds_daemon.moc"
