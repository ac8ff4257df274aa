#include "model/full_disk_helpers.h"
#include "own_daemon_helpers.h"
#include "support/test_clock.h"
#include "support/test_registry.h"
#include "support/torrent_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>

namespace tst_engine_jobs_daemon {

using namespace std::chrono_literals;

namespace {

const QString showID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray downloadsFile(const QStringList& hashes) {
    QJsonObject downloads;
    for (const QString& hash : hashes)
        downloads.insert(hash, QJsonObject{{"showID", showID}, {"episodeCode", "S01E01"}});
    return QJsonDocument(downloads).toJson();
}

QJsonObject historyRecord(const QString& id, bool seeding, bool unfiled = false) {
    return QJsonObject{{"id", id},       {"showID", showID},         {"showName", "Show"},
                       {"episode", "S01E01"}, {"title", "Show.S01E01"}, {"addedAt", 700000000.0},
                       {"state", "sorted"}, {"progress", 1.0},         {"rateBytes", 0},
                       {"isSeeding", seeding}, {"unfiled", unfiled}};
}

// A history of one unfiled record, in error, of a torrent the daemon does not have.
void putUnfiledRecordOfAGoneTorrent(OwnDaemon& daemon) {
    QJsonObject unfiled = historyRecord(QStringLiteral("0123456789abcdef0123456789abcdef01234567"), false, true);
    unfiled.insert(QStringLiteral("state"), QStringLiteral("error"));
    put(daemon.state(QStringLiteral("history.json")), QJsonDocument(QJsonArray{unfiled}).toJson());
}

// What the start of a paused user runs, both together: leftover torrents tidied, downloads paused.
void runPausedStart(WatchlistStore& store) {
    AppSettings settings = store.settings();
    settings.paused = true;
    store.setSettings(settings);
    auto removing = store.removeLeftoverTorrents(5);
    auto pausing = store.pauseEngine(true, 5);
    QCoro::waitFor(std::move(removing));
    QCoro::waitFor(std::move(pausing));
}

QStringList activityLines(const WatchlistStore& store) {
    QStringList out;
    for (const ActivityEntry& entry : store.activity())
        out.append(entry.message);
    return out;
}

bool nothingListensOn(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return !socket.waitForConnected(1000) && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

QJsonObject sessionOf(OwnDaemon& daemon) {
    return daemon.call(QStringLiteral("session-get")).value(QStringLiteral("arguments")).toObject();
}

// Puts a torrent's whole file in the working folder and has the daemon add and check it, as a
// download the daemon has finished. A failure fails the test.
void addFinishedTorrent(OwnDaemon& daemon, const TorrentFile& torrent, const QString& file, const QByteArray& data) {
    QDir().mkpath(daemon.working());
    put(file, data);
    QCOMPARE(daemon.addFinished(torrent.metainfo), std::optional<QString>(torrent.hash));
}

// Sixty filed downloads of the series with long titles: a history that a nearly full disk
// cannot take, where the short list of downloads still fits.
QList<DownloadRecord> longFiledHistory(const Show& show, const QDateTime& addedAt) {
    QList<DownloadRecord> history;
    for (int i = 0; i < 60; ++i) {
        DownloadRecord filed;
        filed.id = QStringLiteral("%1").arg(i, 40, 10, QLatin1Char('0'));
        filed.showID = show.id;
        filed.showName = show.name;
        filed.episode = QStringLiteral("S01E01");
        filed.title = QString(200, u't');
        filed.addedAt = addedAt;
        filed.state = DownloadRecord::State::sorted;
        history.append(filed);
    }
    return history;
}

} // namespace

// Pause and the session options against the engine's own daemon, crashes included.
class PauseDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pauseStopsEveryTorrentAndHoldsAcrossACrash() {
        // Values a daemon falls back to when it loses what it was told.
        OwnDaemon daemon({{"seedRatioLimited", true}, {"ratio-limit-enabled", true}, {"ratio-limit", 2.0},
                          {"queue-stalled-enabled", false}, {"queue-stalled-minutes", 30}});
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const auto a = daemon.addTorrent(QStringLiteral("a.mkv"), false);
        const auto b = daemon.addTorrent(QStringLiteral("b.mkv"), false);
        QVERIFY(a && b);
        put(daemon.state(QStringLiteral("downloads.json")), downloadsFile({*a}));
        put(daemon.state(QStringLiteral("history.json")),
            QJsonDocument(QJsonArray{historyRecord(*b, true)}).toJson());
        QTRY_VERIFY_WITH_TIMEOUT(daemon.statuses().value(*a) != 0 && daemon.statuses().value(*b) != 0, 10000);

        auto store = daemon.makeStore();
        // What start-up does after the first start.
        QCoro::waitFor(store->pushSeedRatioToEngine(false, 0, 5));
        QJsonObject session = sessionOf(daemon);
        QCOMPARE(session.value("seedRatioLimited"), QJsonValue(false));
        QCOMPARE(session.value("seedRatioLimit").toDouble(), 0.0);
        QCOMPARE(session.value("queue-stalled-enabled"), QJsonValue(true));
        QCOMPARE(session.value("queue-stalled-minutes").toInt(), 5);

        store->setPaused(true);
        QTRY_COMPARE_WITH_TIMEOUT(daemon.statuses().value(*a, -1), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(daemon.statuses().value(*b, -1), 0, 10000);
        store->flushStateFiles();
        QFile settings(daemon.state(QStringLiteral("settings.json")));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(settings.readAll()).object().value("paused"), QJsonValue(true));

        // A crash loses the session options and may bring torrents back running.
        QVERIFY2(daemon.crashAndWaitForRestart(&error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(sessionOf(daemon).value("queue-stalled-minutes").toInt(), 5, 15000);
        session = sessionOf(daemon);
        QCOMPARE(session.value("seedRatioLimited"), QJsonValue(false));
        QCOMPARE(session.value("queue-stalled-enabled"), QJsonValue(true));
        QTRY_VERIFY_WITH_TIMEOUT(daemon.statuses().size() == 2 && daemon.statuses().value(*a, -1) == 0 &&
                                     daemon.statuses().value(*b, -1) == 0,
                                 15000);

        store->setPaused(false);
        QTRY_VERIFY_WITH_TIMEOUT(daemon.statuses().value(*a) != 0 && daemon.statuses().value(*b) != 0, 10000);
        QCOMPARE(activityLines(*store).mid(0, 2),
                 (QStringList{"Resumed", "Paused: no checks or downloads until you resume"}));
    }
};

// Leftover torrents and the re-pointing after the folder rename, on the engine's own daemon.
class HousekeepingDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leftovers_data() {
        QTest::addColumn<int>("leftovers");
        QTest::addColumn<QString>("line"); // empty: nothing logged
        QTest::newRow("none") << 0 << "";
        QTest::newRow("one") << 1 << "Tidied up 1 leftover torrent in the engine";
        QTest::newRow("three") << 3 << "Tidied up 3 leftover torrents in the engine";
    }
    void leftovers() {
        QFETCH(int, leftovers);
        QFETCH(QString, line);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const auto active = daemon.addTorrent(QStringLiteral("active.mkv"), true);
        const auto seeding = daemon.addTorrent(QStringLiteral("seeding.mkv"), true);
        const auto unfiled = daemon.addTorrent(QStringLiteral("unfiled.mkv"), true);
        QVERIFY(active && seeding && unfiled);
        QStringList extra;
        for (int i = 0; i < leftovers; ++i) {
            const auto hash = daemon.addTorrent(QStringLiteral("left%1.mkv").arg(i), true);
            QVERIFY(hash);
            extra.append(*hash);
        }
        put(daemon.state(QStringLiteral("downloads.json")), downloadsFile({*active}));
        // A finished record that no longer seeds owns nothing: its torrent is one of the leftovers.
        QJsonArray history{historyRecord(*seeding, true), historyRecord(*unfiled, false, true)};
        if (!extra.isEmpty())
            history.append(historyRecord(extra.first(), false));
        put(daemon.state(QStringLiteral("history.json")), QJsonDocument(history).toJson());

        auto store = daemon.makeStore();
        const qsizetype before = store->activity().size();
        QCoro::waitFor(store->removeLeftoverTorrents(5));
        const QHash<QString, int> left = daemon.statuses();
        QCOMPARE(left.size(), 3);
        QVERIFY(left.contains(*active) && left.contains(*seeding) && left.contains(*unfiled));
        if (line.isEmpty()) {
            QCOMPARE(store->activity().size(), before);
        } else {
            QCOMPARE(store->activity().size(), before + 1);
            QCOMPARE(store->activity().first().message, line);
            QVERIFY(store->activity().first().kind == ActivityEntry::Kind::check);
        }
    }

    // A filing that fails on a disk with 8 KB left: "history.json" cannot take the unfiled mark,
    // and "downloads.json" must not take the download's leaving without it. At the next start
    // the torrent whose files are all the user has is followed again, or its files are kept:
    // never removed with them, never offered by the working-folder tidy.
    void aFailedFilingOnANearlyFullDiskKeepsTheFiles_data() {
        QTest::addColumn<bool>("listWithoutHistory"); // the list lost the download, as it once could
        QTest::addColumn<bool>("torrentGone");
        QTest::newRow("the pair as saved") << false << false;
        QTest::newRow("a list saved without its history") << true << false;
        QTest::newRow("that, and the torrent gone from the daemon") << true << true;
    }
    void aFailedFilingOnANearlyFullDiskKeepsTheFiles() {
        QFETCH(bool, listWithoutHistory);
        QFETCH(bool, torrentGone);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const QString release = QStringLiteral("Show.S01E01");
        const QString name = release + QStringLiteral(".rar");
        const QByteArray data(5000, 'r');
        const TorrentFile torrent =
            makeTorrentFile(name, data, QStringLiteral("http://127.0.0.1:9/announce"));
        const QString file = daemon.working() + u'/' + name;
        addFinishedTorrent(daemon, torrent, file, data);
        if (QTest::currentTestFailed())
            return;

        FullDisk disk(daemon.folders().path(QStringLiteral("disk")));
        WatchlistStore::Options options = daemon.options();
        options.stateFolder = disk.folder();
        const QString downloadsPath = disk.folder() + QStringLiteral("/downloads.json");
        const QString historyPath = disk.folder() + QStringLiteral("/history.json");
        {
            auto store = daemon.makeStore(options);
            Show show;
            show.id = QUuid::fromString(showID);
            show.name = QStringLiteral("Show");
            store->setShows({show});
            ActiveDownload download;
            download.showID = show.id;
            download.episodeCode = QStringLiteral("S01E01");
            download.userPicked = true; // so that an archive reaches the sorter
            store->setActiveDownloads({{torrent.hash, download}});
            QList<DownloadRecord> history = longFiledHistory(show, QDateTime::currentDateTimeUtc());
            DownloadRecord record = history.first();
            record.id = torrent.hash;
            record.title = release;
            record.state = DownloadRecord::State::downloading;
            history.prepend(record);
            store->setHistory(history);
            store->saveShows();
            store->saveDownloads();
            store->saveHistory();
            store->flushStateFiles();

            QVERIFY2(disk.fill(8192), disk.how());
            QCoro::waitFor(store->pollDownloads());
            QTRY_VERIFY_WITH_TIMEOUT(!store->isFiling(torrent.hash), 15000);
            QVERIFY(store->activeDownloads().isEmpty());
            QVERIFY(store->historyRecord(torrent.hash)->unfiled);
            store->flushStateFiles();
        }
        // The pair on disk agrees: the history still says downloading, so the list still has it.
        const QJsonArray historyOnDisk = QJsonDocument::fromJson(readAll(historyPath)).array();
        QCOMPARE(historyOnDisk.first()[QStringLiteral("id")].toString(), torrent.hash);
        QCOMPARE(historyOnDisk.first()[QStringLiteral("state")].toString(), QStringLiteral("downloading"));
        QVERIFY(QJsonDocument::fromJson(readAll(downloadsPath)).object().contains(torrent.hash));
        disk.free();

        if (listWithoutHistory)
            put(downloadsPath, "{}");
        if (torrentGone) {
            daemon.call(QStringLiteral("torrent-remove"),
                        {{QStringLiteral("ids"), QJsonArray{torrent.hash}}});
            QTRY_VERIFY_WITH_TIMEOUT(!daemon.statuses().contains(torrent.hash), 10000);
        }
        put(daemon.working() + QStringLiteral("/stray.bin"), "left over");
        auto again = daemon.makeStore(options);
        QCoro::waitFor(again->removeLeftoverTorrents(5));
        QCOMPARE(again->activeDownloads().contains(torrent.hash), !torrentGone);
        QCOMPARE(daemon.statuses().contains(torrent.hash), !torrentGone);
        QCOMPARE(readAll(file), data);
        const auto plan = QCoro::waitFor(again->planWorkingTidy());
        QVERIFY(plan);
        const QUrl stray = QUrl::fromLocalFile(daemon.working() + QStringLiteral("/stray.bin"));
        QCOMPARE(plan->items, QList<QUrl>{stray});
    }

    // A download that starts on a disk with 8 KB left: "history.json" cannot take its record, and
    // "downloads.json" waits for it until the program quits. At the next start no file names the
    // torrent, or only a record of an earlier download of the same release that the user gave up:
    // its files stay. A torrent the user gave up whose removal never reached the daemon (it was
    // down) still goes with its files.
    void aDownloadStartedWhileTheHistoryCannotBeSaved_data() {
        QTest::addColumn<bool>("givenUpBefore"); // cancelled once already, and that record saved
        QTest::addColumn<bool>("cancelledWhileDown"); // with room on the disk, then cancelled
        QTest::addColumn<bool>("filesKept");
        QTest::newRow("a new release") << false << false << true;
        QTest::newRow("a release cancelled before and picked again") << true << false << true;
        QTest::newRow("cancelled while the daemon was down") << false << true << false;
    }
    void aDownloadStartedWhileTheHistoryCannotBeSaved() {
        QFETCH(bool, givenUpBefore);
        QFETCH(bool, cancelledWhileDown);
        QFETCH(bool, filesKept);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const QString code = QStringLiteral("S01E02");
        const QString release = QStringLiteral("Show.S01E02.1080p.WEB-GRP");
        const QString name = release + QStringLiteral(".mkv");
        const QByteArray data(5000, 'v');
        const TorrentFile torrent = makeTorrentFile(name, data, QStringLiteral("http://127.0.0.1:9/announce"));
        const QString file = daemon.working() + u'/' + name;
        SearchResult result;
        result.title = release;
        result.quality = QStringLiteral("1080p");
        result.episodeCode = code;
        result.seeders = 5;
        result.source = QStringLiteral("Knaben");
        result.magnetURL = QUrl(QStringLiteral("magnet:?xt=urn:btih:") + torrent.hash + QStringLiteral("&dn=") + release);
        Show show;
        show.id = QUuid::fromString(showID);
        show.name = QStringLiteral("Show");

        FullDisk disk(daemon.folders().path(QStringLiteral("disk")));
        WatchlistStore::Options options = daemon.options();
        options.stateFolder = disk.folder();
        const QString downloadsPath = disk.folder() + QStringLiteral("/downloads.json");
        const QString historyPath = disk.folder() + QStringLiteral("/history.json");
        {
            auto store = daemon.makeStore(options);
            store->setShows({show});
            store->setHistory(longFiledHistory(show, QDateTime::currentDateTimeUtc().addDays(-1)));
            store->saveShows();
            store->saveHistory();
            store->flushStateFiles();

            if (givenUpBefore) {
                // Picked, then cancelled by the user: the daemon removes it with its files. The daemon
                // has fetched the release and its data by the time the program's add reaches it.
                addFinishedTorrent(daemon, torrent, file, data);
                if (QTest::currentTestFailed())
                    return;
                store->grabPickedRelease(result, code, show.id);
                QTRY_VERIFY_WITH_TIMEOUT(store->activeDownloads().contains(torrent.hash), 10000);
                store->cancelDownload(torrent.hash, show.id, code, QStringLiteral("Cancelled"));
                QTRY_VERIFY_WITH_TIMEOUT(!daemon.statuses().contains(torrent.hash), 10000);
                QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(file), 10000);
                store->flushStateFiles();
                // Picked again later: the daemon's clock is read once a second.
                QTest::qWait(2100);
            }
            addFinishedTorrent(daemon, torrent, file, data);
            if (QTest::currentTestFailed())
                return;
            if (!cancelledWhileDown)
                QVERIFY2(disk.fill(8192), disk.how());
            store->grabPickedRelease(result, code, show.id);
            QTRY_VERIFY_WITH_TIMEOUT(store->activeDownloads().contains(torrent.hash), 10000);
            if (cancelledWhileDown) {
                store->flushStateFiles();
                daemon.engine().stop();
                QTRY_VERIFY_WITH_TIMEOUT(!daemon.engine().isRunning(), 10000);
                // Gone for good: nothing listens on its port any more.
                QTRY_VERIFY_WITH_TIMEOUT(nothingListensOn(daemon.engine().rpcPort()), 20000);
                store->cancelDownload(torrent.hash, show.id, code, QStringLiteral("Cancelled"));
                QTRY_VERIFY_WITH_TIMEOUT(!store->isRemovalInFlight(torrent.hash), 15000);
            }
            // The program quits.
            store->flushStateFiles();
        }
        // Neither file names this download of the release.
        const QJsonArray historyOnDisk = QJsonDocument::fromJson(readAll(historyPath)).array();
        QCOMPARE(historyOnDisk.first()[QStringLiteral("id")].toString(),
                 givenUpBefore || cancelledWhileDown ? torrent.hash : QStringLiteral("%1").arg(0, 40, 10, QLatin1Char('0')));
        if (givenUpBefore || cancelledWhileDown)
            QCOMPARE(historyOnDisk.first()[QStringLiteral("state")].toString(), QStringLiteral("error"));
        QVERIFY(!QJsonDocument::fromJson(readAll(downloadsPath)).object().contains(torrent.hash));

        if (cancelledWhileDown) {
            QVERIFY2(daemon.start(&error), qPrintable(error));
            QTRY_VERIFY_WITH_TIMEOUT(daemon.statuses().contains(torrent.hash), 15000);
        }
        auto again = daemon.makeStore(options);
        QCoro::waitFor(again->removeLeftoverTorrents(5));
        // Followed again, or taken out of the daemon; the files go with it only when given up.
        if (again->activeDownloads().contains(torrent.hash)) {
            QVERIFY(filesKept);
            QVERIFY(daemon.statuses().contains(torrent.hash));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!daemon.statuses().contains(torrent.hash), 10000);
        }
        if (filesKept)
            QCOMPARE(readAll(file), data);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(file), 10000);
    }

    // A download left unfiled whose torrent is gone from the daemon: the daemon that lists other
    // torrents has loaded them, and the start-up jobs go ahead at once.
    void aKeptDownloadTheDaemonLacksHoldsNothingUp() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const auto leftover = daemon.addTorrent(QStringLiteral("left.mkv"), false);
        QVERIFY(leftover);
        putUnfiledRecordOfAGoneTorrent(daemon);

        WatchlistStore::Options options = daemon.options();
        options.torrentsLoadWait = 30s;
        auto store = daemon.makeStore(std::move(options));
        QElapsedTimer took;
        took.start();
        runPausedStart(*store);
        QVERIFY2(took.elapsed() < 15000, qPrintable(QString::number(took.elapsed())));
        for (const QString& line : activityLines(*store))
            QVERIFY2(!line.contains(QStringLiteral("listed none of Glimmerfen’s downloads")),
                     qPrintable(line));
        QVERIFY(!daemon.statuses().contains(*leftover));
        QCOMPARE(activityLines(*store).count(QStringLiteral("Tidied up 1 leftover torrent in the engine")), 1);
    }

    // The same record beside a daemon that lists no torrent at all. One that has nothing in its
    // folder to load has answered for good: start and pause go on at once. The wait for the
    // torrents is given no time, so a job that waited would give up at once and say so.
    void anEmptyDaemonHoldsNothingUp_data() {
        QTest::addColumn<bool>("stillLoading"); // a torrent file in its folder that it has not loaded
        QTest::newRow("nothing to load") << false;
        QTest::newRow("a torrent still to load") << true;
    }
    void anEmptyDaemonHoldsNothingUp() {
        QFETCH(bool, stillLoading);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        QVERIFY(daemon.statuses().isEmpty());
        putUnfiledRecordOfAGoneTorrent(daemon);
        if (stillLoading) {
            const TorrentFile torrent = makeTorrentFile(QStringLiteral("Later.mkv"), QByteArray(100, 'l'),
                                                        QStringLiteral("http://127.0.0.1:9/announce"));
            const QString torrents = daemon.engine().configDir() + QStringLiteral("/torrents");
            QVERIFY(QDir().mkpath(torrents));
            put(torrents + u'/' + torrent.hash + QStringLiteral(".torrent"), torrent.metainfo);
        }

        WatchlistStore::Options options = daemon.options();
        options.torrentsLoadWait = 0ms;
        auto store = daemon.makeStore(std::move(options));
        runPausedStart(*store);
        const QString notListed =
            QStringLiteral(" — the download engine listed none of Glimmerfen’s downloads");
        const QStringList lines = activityLines(*store);
        QCOMPARE(lines.count(QStringLiteral("Left the download engine’s torrents alone") + notListed),
                 stillLoading ? 1 : 0);
        QCOMPARE(lines.count(QStringLiteral("Couldn’t pause downloads") + notListed), stillLoading ? 1 : 0);
    }

    // At start a torrent the daemon still has is followed again when the record in force for it
    // (the newest with its id, whatever the letter case of the id) says downloading.
    void followedAgainByTheRecordInForce_data() {
        QTest::addColumn<bool>("newestUpper");
        QTest::addColumn<bool>("newestDownloading");
        QTest::addColumn<bool>("olderUpper"); // an older record of the same id, saying the opposite
        QTest::addColumn<bool>("followed");
        QTest::newRow("as written") << false << true << false << true;
        QTest::newRow("in upper case") << true << true << false << true;
        QTest::newRow("newest filed, an older one in upper case downloading") << false << false << true << false;
        QTest::newRow("newest in upper case downloading, an older one filed") << true << true << false << true;
        QTest::newRow("newest in upper case filed, an older one downloading") << true << false << false << false;
    }
    void followedAgainByTheRecordInForce() {
        QFETCH(bool, newestUpper);
        QFETCH(bool, newestDownloading);
        QFETCH(bool, olderUpper);
        QFETCH(bool, followed);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const auto hash = daemon.addTorrent(QStringLiteral("again.mkv"), true);
        QVERIFY(hash);
        auto store = daemon.makeStore();
        Show show;
        show.id = QUuid::fromString(showID);
        show.name = QStringLiteral("Show");
        store->setShows({show});
        const auto record = [&](bool upper, bool downloading) {
            DownloadRecord r;
            r.id = upper ? hash->toUpper() : *hash;
            r.showID = show.id;
            r.showName = show.name;
            r.episode = QStringLiteral("S01E01");
            r.addedAt = QDateTime::currentDateTimeUtc();
            r.state = downloading ? DownloadRecord::State::downloading : DownloadRecord::State::sorted;
            return r;
        };
        DownloadRecord other;
        other.id = QStringLiteral("%1").arg(7, 40, 10, QLatin1Char('0'));
        other.showID = show.id;
        store->setHistory({other, record(newestUpper, newestDownloading), record(olderUpper, !newestDownloading)});
        QCoro::waitFor(store->removeLeftoverTorrents(0));
        QCOMPARE(store->activeDownloads().contains(*hash), followed);
        if (followed)
            QVERIFY(daemon.statuses().contains(*hash));
    }

    void addsUnderWayAreKept() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const auto adding = daemon.addTorrent(QStringLiteral("adding.mkv"), true);
        QVERIFY(adding);
        auto store = daemon.makeStore();
        store->noteAddStarted(adding->toUpper());
        QCoro::waitFor(store->removeLeftoverTorrents(0));
        QVERIFY(daemon.statuses().contains(*adding));
        store->noteAddEnded(*adding);
        QCoro::waitFor(store->removeLeftoverTorrents(0));
        QVERIFY(!daemon.statuses().contains(*adding));
    }

    void unreadableStateFilesLeaveTorrentsAlone_data() {
        QTest::addColumn<bool>("downloadsBroken");
        QTest::addColumn<bool>("historyBroken");
        QTest::addColumn<QString>("line");
        QTest::newRow("downloads") << true << false
                                   << "Left the download engine’s torrents alone — downloads.json could not be read";
        QTest::newRow("history") << false << true
                                 << "Left the download engine’s torrents alone — history.json could not be read";
        QTest::newRow("both") << true << true
                              << "Left the download engine’s torrents alone — downloads.json and history.json "
                                 "could not be read";
    }
    void unreadableStateFilesLeaveTorrentsAlone() {
        QFETCH(bool, downloadsBroken);
        QFETCH(bool, historyBroken);
        QFETCH(QString, line);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const auto hash = daemon.addTorrent(QStringLiteral("kept.mkv"), true);
        QVERIFY(hash);
        if (downloadsBroken)
            put(daemon.state(QStringLiteral("downloads.json")), "{\"broken\": ");
        if (historyBroken)
            put(daemon.state(QStringLiteral("history.json")), "[1, 2");
        auto store = daemon.makeStore();
        QCoro::waitFor(store->removeLeftoverTorrents(5));
        QVERIFY(daemon.statuses().contains(*hash));
        QCOMPARE(store->activity().first().message, line);
        QCOMPARE(activityLines(*store).count(line), 1);
    }

    void anotherDaemonOnThePortIsLeftAlone() {
        // A daemon of another configuration folder that happens to accept our credentials.
        OwnDaemon own;
        TestDaemon::Options options;
        options.userName = own.engine().rpcCredentials().userName;
        options.password = own.engine().rpcCredentials().password;
        TestDaemon foreign(options);
        QVERIFY2(foreign.start(), qPrintable(foreign.errorString()));
        TransmissionEngine pointedAtIt(QString(), own.folders().root(), own.folders().state(), foreign.rpcPort());
        TransmissionClient client(foreign.clientOptions());
        const auto added = QCoro::waitFor(client.rpc(QJsonObject{
            {"method", "torrent-add"},
            {"arguments", QJsonObject{{"filename", "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"},
                                      {"paused", true}}}}));
        QVERIFY(added);
        QDir().mkpath(pointedAtIt.downloadDir());
        put(pointedAtIt.downloadDir() + QStringLiteral("/stray.txt"), "x");

        WatchlistStore::Options storeOptions = own.options();
        WatchlistStore store(&pointedAtIt, storeOptions);
        QCoro::waitFor(store.removeLeftoverTorrents(0));
        const auto hashes = QCoro::waitFor(client.allHashes());
        QVERIFY(hashes);
        QCOMPARE(hashes->size(), 1);
        QVERIFY(!QCoro::waitFor(store.planWorkingTidy()));
        WorkingTidyPlan plan;
        plan.items.append(QUrl::fromLocalFile(pointedAtIt.downloadDir() + QStringLiteral("/stray.txt")));
        plan.bytes = 1;
        QCoro::waitFor(store.tidyWorkingFolder(plan));
        QVERIFY(QFile::exists(pointedAtIt.downloadDir() + QStringLiteral("/stray.txt")));
    }

    void reconnectAfterRename_data() {
        QTest::addColumn<QString>("fromURL"); // relative to the root folder
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "Incomplete" << "Renamed the Incomplete folder to Working and reconnected 1 torrent";
        QTest::newRow("trailing slash and dot") << "./Incomplete/"
                                                << "Renamed the Incomplete folder to Working and reconnected 1 torrent";
    }
    void reconnectAfterRename() {
        QFETCH(QString, fromURL);
        QFETCH(QString, line);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const QString root = daemon.folders().root();
        QDir().mkpath(root + QStringLiteral("/Incomplete/Sub"));
        const auto inOld = daemon.addTorrent(QStringLiteral("old.mkv"), true, root + QStringLiteral("/Incomplete"));
        const auto inSub = daemon.addTorrent(QStringLiteral("sub.mkv"), true, root + QStringLiteral("/Incomplete/Sub"));
        const auto elsewhere = daemon.addTorrent(QStringLiteral("else.mkv"), true);
        QVERIFY(inOld && inSub && elsewhere);

        auto store = daemon.makeStore();
        QCoro::waitFor(store->reconnectTorrentsAfterRename(8, QUrl::fromLocalFile(root + u'/' + fromURL),
                                                           QUrl::fromLocalFile(root + QStringLiteral("/Working"))));
        QCOMPARE(store->activity().first().message, line);
        const auto dirs = QCoro::waitFor(store->transmission().downloadDirs());
        QVERIFY(dirs);
        QCOMPARE(dirs->value(*inOld), root + QStringLiteral("/Working"));
        QCOMPARE(dirs->value(*inSub), root + QStringLiteral("/Incomplete/Sub"));
        QCOMPARE(dirs->value(*elsewhere), daemon.working());
    }

    void reconnectWithNothingToMove() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        QVERIFY(daemon.addTorrent(QStringLiteral("else.mkv"), true));
        auto store = daemon.makeStore();
        const QString root = daemon.folders().root();
        QCoro::waitFor(store->reconnectTorrentsAfterRename(8, QUrl::fromLocalFile(root + QStringLiteral("/Incomplete")),
                                                           QUrl::fromLocalFile(root + QStringLiteral("/Working"))));
        QCOMPARE(store->activity().first().message,
                 QStringLiteral("Renamed the Incomplete folder to Working and reconnected 0 torrents"));
    }
};

// Every engine job run the moment a restarted daemon first answers, before it has loaded its
// torrents: none may take that answer for the daemon's torrents.
class JobsAfterRestartDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyJobWaitsForTheTorrents() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const QString root = daemon.folders().root();
        const QString incomplete = root + QStringLiteral("/Incomplete");
        const QString working = daemon.working();
        QDir().mkpath(incomplete);
        QStringList hashes;
        QStringList names;
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("Show.S01E%1.mkv").arg(i + 1, 2, 10, QLatin1Char('0'));
            const QByteArray data = QByteArray(2000, char('a' + i % 26)) + QByteArray::number(i);
            const TorrentFile torrent = makeTorrentFile(name, data, QStringLiteral("http://127.0.0.1:9/announce"));
            const QJsonObject answer =
                daemon.call(QStringLiteral("torrent-add"),
                            {{QStringLiteral("metainfo"), QString::fromLatin1(torrent.metainfo.toBase64())},
                             {QStringLiteral("download-dir"), incomplete},
                             {QStringLiteral("paused"), true}});
            QCOMPARE(answer.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
            hashes.append(torrent.hash);
            names.append(name);
            // What the tidy would take for a leftover if it did not know the torrent.
            put(working + u'/' + name, data);
        }
        put(daemon.state(QStringLiteral("downloads.json")), downloadsFile(hashes));
        WatchlistStore::Options options = daemon.options();
        options.engineRetryDelay = 100ms;
        auto store = daemon.makeStore(std::move(options));
        QCOMPARE(store->activeDownloads().size(), 40);

        QJsonArray ids;
        for (const QString& hash : std::as_const(hashes))
            ids.append(hash);
        int reconnectedAll = 0;
        int leftoversRemoved = 0;
        int resumedAll = 0;
        QStringList failures;
        for (int run = 0; run < 20; ++run) {
            // Back in the old folder, stopped, and one torrent that nothing owns.
            daemon.call(QStringLiteral("torrent-set-location"),
                        {{QStringLiteral("ids"), ids}, {QStringLiteral("location"), incomplete},
                         {QStringLiteral("move"), false}});
            daemon.call(QStringLiteral("torrent-stop"));
            const auto stray = daemon.addTorrent(QStringLiteral("stray%1.mkv").arg(run), true);
            QVERIFY(stray);
            QTRY_VERIFY_WITH_TIMEOUT(daemon.statuses().size() == 41 &&
                                         std::all_of(daemon.statuses().cbegin(), daemon.statuses().cend(),
                                                     [](int status) { return status == 0; }),
                                     10000);

            daemon.engine().stop();
            daemon.engine().start();
            QTRY_VERIFY_WITH_TIMEOUT(daemon.engine().isRunning(), 15000);
            QVERIFY2(TestDaemon::waitForRpc(daemon.engine().rpcPort(), daemon.engine().rpcCredentials(), 20s, nullptr,
                                            &error),
                     qPrintable(error));

            // All at once, as at a start.
            const qsizetype before = store->activity().size();
            auto reconnecting = store->reconnectTorrentsAfterRename(8, QUrl::fromLocalFile(incomplete),
                                                                    QUrl::fromLocalFile(working));
            auto planning = store->planWorkingTidy();
            auto tidying = store->removeLeftoverTorrents(5);
            auto resuming = store->pauseEngine(false, 5);
            QCoro::waitFor(std::move(reconnecting));
            const auto plan = QCoro::waitFor(std::move(planning));
            QCoro::waitFor(std::move(tidying));
            QCoro::waitFor(std::move(resuming));

            const QStringList lines = activityLines(*store).mid(0, store->activity().size() - before);
            if (lines.contains(QStringLiteral("Renamed the Incomplete folder to Working and reconnected 40 torrents")))
                ++reconnectedAll;
            else
                failures.append(QStringLiteral("run %1: %2").arg(run).arg(lines.join(QStringLiteral(" / "))));
            if (lines.contains(QStringLiteral("Tidied up 1 leftover torrent in the engine")))
                ++leftoversRemoved;
            QVERIFY(plan);
            for (const QUrl& item : plan->items)
                QVERIFY2(!names.contains(item.fileName()), qPrintable(item.fileName()));
            QCOMPARE(daemon.statuses().size(), 40);
            // Stopped and not stopped by an error of its own (a torrent the daemon found without its
            // data stays stopped whatever it is told).
            const QJsonArray torrents = daemon.call(QStringLiteral("torrent-get"),
                                                    {{QStringLiteral("fields"),
                                                      QJsonArray{QStringLiteral("status"), QStringLiteral("error")}}})
                                            .value(QStringLiteral("arguments"))
                                            .toObject()
                                            .value(QStringLiteral("torrents"))
                                            .toArray();
            QCOMPARE(torrents.size(), 40);
            if (std::none_of(torrents.cbegin(), torrents.cend(), [](const QJsonValue& torrent) {
                    return torrent[QStringLiteral("status")].toInt() == 0 && torrent[QStringLiteral("error")].toInt() == 0;
                }))
                ++resumedAll;
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QCOMPARE(reconnectedAll, 20);
        QCOMPARE(leftoversRemoved, 20);
        QCOMPARE(resumedAll, 20);
    }
};

// Another daemon holds the engine's RPC port and answers our credentials: its answers are not
// about our downloads.
class ForeignDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aForeignDaemonOnThePortCancelsNothing() {
        OwnDaemon own; // its folders, credentials and daemon; never started itself
        if (!own.engine().daemonExists())
            QSKIP("transmission-daemon is not installed");
        TestDaemon foreign(own.foreignDaemonOptions());
        QVERIFY2(foreign.start(), qPrintable(foreign.errorString()));
        TransmissionEngine engine = own.engineOnPort(foreign.rpcPort());
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 15000);

        const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        put(own.state(QStringLiteral("downloads.json")), downloadsFile({hash}));
        QJsonObject record = historyRecord(hash, false);
        record.insert(QStringLiteral("state"), QStringLiteral("downloading"));
        put(own.state(QStringLiteral("history.json")), QJsonDocument(QJsonArray{record}).toJson());
        TestClock clock;
        WatchlistStore::Options options = own.options();
        options.clock = clock.clock();
        options.engineRetryDelay = 100ms;
        WatchlistStore store(&engine, options);
        Show show;
        show.id = QUuid::fromString(showID);
        show.name = QStringLiteral("Show");
        store.setShows({show});

        // Four polls over 15 s, each answered by the other daemon without our torrent.
        for (int poll = 0; poll < 4; ++poll) {
            QCoro::waitFor(store.pollDownloads());
            clock.advance(5);
        }
        QVERIFY(store.activeDownloads().contains(hash));
        QVERIFY(store.historyRecord(hash));
        QCOMPARE(store.historyRecord(hash)->detail, std::optional<QString>());
        QVERIFY(foreign.isRunning());
        const QString line = QStringLiteral("Download engine unavailable — port %1 is in use").arg(foreign.rpcPort());
        QCOMPARE(store.engineUnavailableText(), line);
        QCOMPARE(activityLines(store).count(line), 1);
        QVERIFY(store.activity().first().kind == ActivityEntry::Kind::error);
        // Restarted once with new credentials.
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 15000);
        const qint64 pid = engine.processId();
        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0, 15000);
    }

    // A plain web server holds the port and logs what it gets: neither the check of whose daemon
    // answers, nor a poll, a pause or the session options send it our credentials. Once it
    // quits, our daemon takes the port with new credentials and is used.
    void aProgramOnThePortNeverGetsTheCredentials() {
        OwnDaemon own;
        if (!own.engine().daemonExists())
            QSKIP("transmission-daemon is not installed");
        auto holder = std::make_unique<FakeWebServer>();
        const quint16 port = holder->port();
        const TransmissionCredentials before = own.engine().rpcCredentials();
        TransmissionEngine engine = own.engineOnPort(port);
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 15000);
        WatchlistStore::Options options = own.options();
        options.engineRetryDelay = 100ms;
        WatchlistStore store(&engine, options);

        const QString line = QStringLiteral("Download engine unavailable — port %1 is in use").arg(port);
        QTRY_COMPARE_WITH_TIMEOUT(store.engineUnavailableText(), line, 15000);
        store.setPaused(true);
        // The pause and the push wait for the port to be ours; one let through would arrive at once.
        QCoro::Task<> push = store.pushSeedRatioToEngine(false, 0, 5);
        QCoro::waitFor(store.removeLeftoverTorrents(1));
        for (int poll = 0; poll < 3; ++poll)
            QCoro::waitFor(store.pollDownloads());
        QTest::qWait(300);
        QCOMPARE(holder->requests().size(), 0);
        QCOMPARE(activityLines(store).count(line), 1);
        QVERIFY(engine.rpcCredentials().password != before.password);

        holder.reset();
        QTRY_COMPARE_WITH_TIMEOUT(store.ownDaemonAnswers(), std::optional<bool>(true), 30000);
        QCoro::waitFor(std::move(push));
        QTRY_COMPARE_WITH_TIMEOUT(store.engineUnavailableText(), QString(), 5000);
        const auto session = QCoro::waitFor(store.transmission().rpc(QJsonObject{{"method", "session-get"}}));
        QVERIFY(session);
        QCOMPARE(session->value("arguments").toObject().value("config-dir").toString(), engine.configDir());
        // The old credentials open nothing any more.
        TransmissionClient::Options old = engine.clientOptions();
        old.credentials = before;
        TransmissionClient oldClient(old);
        const auto refused = QCoro::waitFor(oldClient.rpc(QJsonObject{{"method", "session-get"}}));
        QVERIFY(!refused);
        QCOMPARE(refused.error().status(), 401);
    }

    // Another daemon on the port that takes any request (its authentication off) keeps its
    // torrents running and its session options after a pause and a settings push; both reach our
    // daemon once it has the port.
    void aDaemonWithoutAuthenticationIsNotChanged() {
        OwnDaemon own({{"ratio-limit-enabled", true}, {"ratio-limit", 3.0}, {"queue-stalled-enabled", false}});
        QString error;
        if (!own.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(own.missing(), error);
        const auto ours = own.addTorrent(QStringLiteral("Ours.mkv"), false);
        QVERIFY(ours);
        // A torrent the store knows: its pause waits until our daemon, back on the port, has
        // loaded it, however slowly a busy machine lets it.
        put(own.state(QStringLiteral("history.json")), QJsonDocument(QJsonArray{historyRecord(*ours, true)}).toJson());
        const qint64 ownPid = own.engine().processId();
        own.engine().stop();
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(ownPid), 0) != 0, 15000);

        TestDaemon::Options foreignOptions;
        foreignOptions.extraSettings = {{"rpc-authentication-required", false},
                                        {"ratio-limit-enabled", true},
                                        {"ratio-limit", 2.0},
                                        {"queue-stalled-enabled", false}};
        TestDaemon foreign(foreignOptions);
        QVERIFY2(foreign.start(), qPrintable(foreign.errorString()));
        TransmissionClient foreignClient(foreign.clientOptions());
        const auto added = QCoro::waitFor(foreignClient.rpc(QJsonObject{
            {"method", "torrent-add"},
            {"arguments", QJsonObject{{"filename", "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"},
                                      {"paused", false}}}}));
        QVERIFY(added);
        // Its session options, and whether each torrent runs: a running one goes on from waiting
        // to fetching by itself, only a stop is a change.
        auto foreignState = [&foreignClient] {
            QJsonObject state;
            const auto session = QCoro::waitFor(foreignClient.rpc(QJsonObject{{"method", "session-get"}}));
            const QJsonObject arguments = session ? session->value("arguments").toObject() : QJsonObject();
            for (const char* key : {"seedRatioLimited", "seedRatioLimit", "queue-stalled-enabled"})
                state.insert(key, arguments.value(key));
            const auto torrents = QCoro::waitFor(foreignClient.rpc(
                QJsonObject{{"method", "torrent-get"}, {"arguments", QJsonObject{{"fields", QJsonArray{"status"}}}}}));
            QJsonArray running;
            for (const QJsonValue& torrent : torrents ? torrents->value("arguments")["torrents"].toArray() : QJsonArray())
                running.append(torrent["status"].toInt() != 0);
            state.insert("running", running);
            return state;
        };
        // The daemon starts the added torrent a moment after its answer.
        QTRY_COMPARE_WITH_TIMEOUT(foreignState().value("running"), QJsonValue(QJsonArray{true}), 15000);
        const QJsonObject foreignBefore = foreignState();
        QCOMPARE(foreignBefore.value("seedRatioLimited"), QJsonValue(true));

        TransmissionEngine engine = own.engineOnPort(foreign.rpcPort());
        engine.start();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRunning(), 15000);
        WatchlistStore::Options options = own.options();
        options.engineRetryDelay = 100ms;
        WatchlistStore store(&engine, options);
        QTRY_VERIFY_WITH_TIMEOUT(!store.engineUnavailableText().isEmpty(), 15000);
        store.setPaused(true);
        // Both wait for the port to be ours; one let through would reach the other daemon at once.
        QCoro::Task<> push = store.pushSeedRatioToEngine(false, 0, 5);
        QTest::qWait(300);
        QCOMPARE(foreignState(), foreignBefore);

        foreign.stop();
        QTRY_COMPARE_WITH_TIMEOUT(store.ownDaemonAnswers(), std::optional<bool>(true), 30000);
        QCoro::waitFor(std::move(push));
        TransmissionClient ourClient(engine.clientOptions());
        auto ourState = [&ourClient, &ours] {
            const auto session = QCoro::waitFor(ourClient.rpc(QJsonObject{{"method", "session-get"}}));
            const auto infos = QCoro::waitFor(ourClient.torrentInfos({*ours}));
            const QJsonObject arguments = session ? session->value("arguments").toObject() : QJsonObject();
            return QStringLiteral("ratio limited %1, queue stall %2, status %3")
                .arg(int(arguments.value("seedRatioLimited").toBool()))
                .arg(int(arguments.value("queue-stalled-enabled").toBool()))
                .arg(infos && !infos->isEmpty() ? infos->first().status : -1);
        };
        QTRY_COMPARE_WITH_TIMEOUT(ourState(), QStringLiteral("ratio limited 0, queue stall 1, status 0"), 15000);
    }

    // Our own daemon, whose peer port another program holds: it takes a free one, and nothing
    // says the engine is unavailable.
    void aPeerPortInUseGivesWay() {
        OwnDaemon own;
        const quint16 held = own.engine().peerPort();
        QTcpServer holder;
        // The test daemon takes its peers on 127.0.0.1.
        QVERIFY(holder.listen(QHostAddress::LocalHost, held));
        QString error;
        if (!own.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(own.missing(), error);
        QVERIFY(own.engine().peerPort() != held);
        TestClock clock;
        WatchlistStore::Options options = own.options();
        options.clock = clock.clock();
        options.engineRetryDelay = 100ms;
        WatchlistStore store(&own.engine(), options);
        // The daemon takes its peer port a moment after it answers; once peers reach it there, a
        // bind error would have been written.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTcpSocket peer;
                peer.connectToHost(QHostAddress::LocalHost, own.engine().peerPort());
                return peer.waitForConnected(1000);
            }(),
            15000);
        for (int poll = 0; poll < 4; ++poll) {
            QCoro::waitFor(store.pollDownloads());
            clock.advance(5);
        }
        QCOMPARE(store.ownDaemonAnswers(), std::optional<bool>(true));
        QCOMPARE(store.engineUnavailableText(), QString());
        QVERIFY2(activityLines(store).filter(QStringLiteral("Download engine unavailable")).isEmpty(),
                 qPrintable(activityLines(store).join(u'\n')));
    }
};

GF_TEST(PauseDaemonTest)
GF_TEST(HousekeepingDaemonTest)
GF_TEST(JobsAfterRestartDaemonTest)
GF_TEST(ForeignDaemonTest)

} // namespace tst_engine_jobs_daemon

#include "tst_engine_jobs_daemon.moc"
