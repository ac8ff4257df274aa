#include "own_daemon_helpers.h"

#include "model/episode_code.h"
#include "support/test_registry.h"
#include "support/torrent_file.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <memory>

namespace tst_poll_restart_daemon {

using namespace std::chrono_literals;

namespace {

constexpr int torrentCount = 300;
const QUuid seriesID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QString noLongerTracked = QStringLiteral("No longer tracked by the engine");

// What the store's polls and an outside observer saw of the daemon's answers. The polls and
// questions under way share it, so that one still waiting when the test ends writes to a live log.
struct PollLog {
    int listed = 0;           // torrents the store's polls looked at, all polls together
    QList<int> listedPerPoll; // per finished poll of the store
    int observerAnswers = 0;
    int observerShortAnswers = 0; // successful answers that listed fewer than all torrents
    int observerEmptyAnswers = 0; // successful answers that listed none
    bool observing = false;
    int pollsUnderWay = 0;
    bool closing = false; // no new poll of the store starts
};

QCoro::Task<> countedPoll(WatchlistStore* store, std::shared_ptr<PollLog> log) {
    if (log->closing)
        co_return;
    ++log->pollsUnderWay;
    const int before = log->listed;
    co_await store->pollDownloads();
    --log->pollsUnderWay;
    log->listedPerPoll.append(log->listed - before);
}

// One light torrent-get, as the daemon answers it to anyone asking.
QCoro::Task<> observe(TransmissionClient* client, std::shared_ptr<PollLog> log) {
    log->observing = true;
    const auto answer = co_await client->allHashes();
    log->observing = false;
    if (!answer)
        co_return;
    ++log->observerAnswers;
    if (answer->size() < torrentCount)
        ++log->observerShortAnswers;
    if (answer->isEmpty())
        ++log->observerEmptyAnswers;
}

int countBelow(const QList<int>& values, int limit) {
    return int(std::count_if(values.cbegin(), values.cend(), [limit](int v) { return v < limit; }));
}

} // namespace

// The poll against the real daemon while the supervisor restarts it: a daemon that is still
// loading its torrents answers without them, which must not cancel anything.
class PollRestartDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void restartCancelsNothingAndALostTorrentGoesAfterTheGrace() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.engine().daemonExists())
            QSKIP("transmission-daemon is not installed");
        QVERIFY2(daemon.start(&error), qPrintable(error));

        // 300 stopped torrents of one file each; nothing listens at their tracker.
        QStringList hashes;
        QMap<QString, ActiveDownload> downloads;
        QList<DownloadRecord> history;
        for (int i = 0; i < torrentCount; ++i) {
            const QString code = episodeCode(i / 20 + 1, i % 20 + 1);
            const QString name = QStringLiteral("Example.Show.%1.1080p.WEB.mkv").arg(code);
            const TorrentFile torrent = makeTorrentFile(name, QByteArray(1000, char('a' + i % 26)) + QByteArray::number(i),
                                                        QStringLiteral("http://127.0.0.1:9/announce"));
            const QJsonObject answer = daemon.call(
                QStringLiteral("torrent-add"), {{QStringLiteral("metainfo"), QString::fromLatin1(torrent.metainfo.toBase64())},
                                                {QStringLiteral("download-dir"), daemon.working()},
                                                {QStringLiteral("paused"), true}});
            QCOMPARE(answer.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
            hashes.append(torrent.hash);
            ActiveDownload download;
            download.showID = seriesID;
            download.episodeCode = code;
            downloads.insert(torrent.hash, download);
            DownloadRecord record;
            record.id = torrent.hash;
            record.showID = seriesID;
            record.showName = QStringLiteral("Example Show");
            record.episode = code;
            record.title = name;
            record.addedAt = QDateTime::currentDateTimeUtc();
            history.prepend(record);
        }
        QCOMPARE(daemon.statuses().size(), torrentCount);

        // The store's own poll every 50 ms, counted.
        const auto shared = std::make_shared<PollLog>();
        PollLog& log = *shared;
        WatchlistStore* storePointer = nullptr;
        WatchlistStore::Options options = daemon.options();
        options.pollInterval = 50ms;
        options.operations.pollDownloads = [shared, &storePointer] { return countedPoll(storePointer, shared); };
        options.operations.checkStall = [shared](const TorrentInfo&, const ActiveDownload&) { ++shared->listed; };
        auto store = daemon.makeStore(std::move(options));
        storePointer = store.get();
        // However the test ends, the polls and questions still waiting for the daemon end first.
        auto settle = [shared] {
            shared->closing = true;
            if (!QTest::qWaitFor([&] { return shared->pollsUnderWay == 0 && !shared->observing; }, 60000))
                qWarning("A poll or a question to the daemon was still under way after a minute");
        };
        auto settleOnReturn = qScopeGuard(settle);
        Show show;
        show.id = seriesID;
        show.name = QStringLiteral("Example Show");
        store->setShows({show});
        store->setActiveDownloads(downloads);
        store->setHistory(history);
        store->startPollTimer();
        QTRY_VERIFY_WITH_TIMEOUT(log.listedPerPoll.contains(torrentCount), 20000);

        // Someone else asking the daemon at the same pace sees the moment it lists nothing.
        TransmissionClient observer(daemon.engine().clientOptions());
        QTimer observing;
        observing.setInterval(5);
        connect(&observing, &QTimer::timeout, this, [&] {
            if (!log.observing)
                observe(&observer, shared);
        });
        observing.start();

        // A restart by the supervisor after a crash, then a stop and a start as at the program's start.
        for (const bool crash : {true, false}) {
            const qsizetype pollsBefore = log.listedPerPoll.size();
            log.observerAnswers = 0;
            log.observerShortAnswers = 0;
            log.observerEmptyAnswers = 0;
            if (crash) {
                QVERIFY2(daemon.crashAndWaitForRestart(&error), qPrintable(error));
            } else {
                daemon.engine().stop();
                QTRY_VERIFY_WITH_TIMEOUT(!daemon.engine().isRunning(), 15000);
                QVERIFY2(daemon.start(&error), qPrintable(error));
            }
            // Until the restarted daemon lists every torrent again, and a while after.
            QTRY_VERIFY_WITH_TIMEOUT(log.listedPerPoll.mid(pollsBefore).contains(torrentCount), 30000);
            QTest::qWait(1000);
            const QList<int> since = log.listedPerPoll.mid(pollsBefore);
            qInfo("After the %s: %d of %d polls of the store saw fewer than %d torrents (%d saw none, the "
                  "daemon's answer or its failure); of %d answers to an observer, %d listed fewer, %d none",
                  crash ? "crash" : "stop and start", countBelow(since, torrentCount), int(since.size()),
                  torrentCount, countBelow(since, 1), log.observerAnswers, log.observerShortAnswers,
                  log.observerEmptyAnswers);
        }
        observing.stop();
        QTRY_VERIFY(!log.observing);

        QCOMPARE(store->activeDownloads().size(), torrentCount);
        for (const DownloadRecord& record : store->history())
            QVERIFY2(record.detail != noLongerTracked, qPrintable(record.episode));
        QCOMPARE(daemon.statuses().size(), torrentCount);

        // A torrent removed behind the store's back is given up only after the grace.
        const QString lost = hashes.first();
        QElapsedTimer sinceRemoval;
        sinceRemoval.start();
        const QJsonObject removed = daemon.call(QStringLiteral("torrent-remove"),
                                                {{QStringLiteral("ids"), QJsonArray{lost}},
                                                 {QStringLiteral("delete-local-data"), false}});
        QCOMPARE(removed.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
        QTRY_VERIFY_WITH_TIMEOUT(!store->activeDownloads().contains(lost), 30000);
        QVERIFY2(sinceRemoval.elapsed() >= 10000, qPrintable(QString::number(sinceRemoval.elapsed())));
        QCOMPARE(store->historyRecord(lost)->detail, noLongerTracked);
        QCOMPARE(toString(store->historyRecord(lost)->state), toString(DownloadRecord::State::error));

        // Nothing else went, in the store or in the daemon.
        QCOMPARE(store->activeDownloads().size(), torrentCount - 1);
        QTest::qWait(200);
        QCOMPARE(daemon.statuses().size(), torrentCount - 1);
        settle();
        QCOMPARE(log.pollsUnderWay, 0);
        store.reset();
    }
};

GF_TEST(PollRestartDaemonTest)

} // namespace tst_poll_restart_daemon

#include "tst_poll_restart_daemon.moc"
