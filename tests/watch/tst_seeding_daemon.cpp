/*
 * Takes the ratio check, a stop and the clearing of the history through a real transmission-daemon
 * with real files on disk. One daemon serves the whole class, and the tests are skipped where it
 * is not installed. The test adds paused torrents over RPC, gives the store records with their
 * hashes, then changes settings and calls the check by hand while the store's own periodic work is
 * held back. Daemon and files change later than the store, so they are polled until they agree.
 */
#include "support/test_daemon.h"
#include "support/test_folders.h"
#include "support/test_clock.h"
#include "support/test_registry.h"
#include "watch/watchlist_store.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>
#include <memory>

namespace tst_seeding_daemon {

using namespace std::chrono_literals;

namespace {

// Nothing listens there; the torrents stay paused anyway.
const QString closedTracker = QStringLiteral("http://127.0.0.1:9/announce");
const QUuid series = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

QCoro::Task<> noOp() {
    co_return;
}

// Creates missing folders first and counts a short write as a failure.
bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

DownloadRecord record(const QString& hash, const QString& episode) {
    DownloadRecord r;
    r.id = hash;
    r.showID = series;
    r.showName = QStringLiteral("Show");
    r.episode = episode;
    r.title = QStringLiteral("Show.") + episode;
    r.addedAt = QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC);
    r.state = DownloadRecord::State::sorted;
    return r;
}

} // namespace

// Seeding and history clearing against a real daemon holding real files.
class SeedingDaemonTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestDaemon> m_daemon;

    // A paused torrent of one file of the daemon's download folder; gives its hash.
    QString addTorrent(TransmissionClient& client, const QString& name) {
        // The data file goes straight into the download folder and the torrent is made from it, so
        // the content is in place without a download. An empty hash tells the caller that some
        // step failed.
        const QString folder = m_daemon->downloadFolder();
        const QString file = folder + u'/' + name + QStringLiteral(".mkv");
        if (!writeFile(file, QByteArray(40000, 'v')))
            return {};
        const QString torrentPath = m_daemon->folder() + u'/' + name + QStringLiteral(".torrent");
        QString error;
        if (!TestDaemon::createTorrent(file, closedTracker, torrentPath, &error)) {
            qWarning("%s", qPrintable(error));
            return {};
        }
        QFile torrent(torrentPath);
        if (!torrent.open(QIODevice::ReadOnly))
            return {};
        // JSON cannot carry the raw bytes of the torrent file, so they go in as Base64 text.
        const QJsonObject arguments{
            {QStringLiteral("metainfo"), QString::fromLatin1(torrent.readAll().toBase64())},
            {QStringLiteral("download-dir"), folder},
            {QStringLiteral("paused"), true}};
        const QJsonObject request{{QStringLiteral("method"), QStringLiteral("torrent-add")},
                                  {QStringLiteral("arguments"), arguments}};
        const auto answer = QCoro::waitFor(client.rpc(request));
        if (!answer)
            return {};
        // Missing keys give empty values, so an answer without torrent-added, as for a duplicate,
        // also ends in an empty hash.
        return answer->value(QLatin1String("arguments"))
            .toObject()
            .value(QLatin1String("torrent-added"))
            .toObject()
            .value(QLatin1String("hashString"))
            .toString();
    }

    QStringList daemonHashes(TransmissionClient& client) {
        const auto hashes = QCoro::waitFor(client.allHashes());
        return hashes ? *hashes : QStringList{QStringLiteral("<no answer>")};
    }

private Q_SLOTS:
    void initTestCase() {
        // Skipping here skips the test below too; m_daemon then stays null, and the reset in
        // cleanupTestCase does nothing.
        if (QStandardPaths::findExecutable(QStringLiteral("transmission-daemon")).isEmpty())
            QSKIP("transmission-daemon is not installed");
        m_daemon = std::make_unique<TestDaemon>();
        QVERIFY2(m_daemon->start(), qPrintable(m_daemon->errorString()));
    }

    void cleanupTestCase() { m_daemon.reset(); }

    // The ratio check reads the real daemon's answer; a stop removes the torrent with its working
    // copy; a torrent the daemon lacks only loses its flag; clearing the history removes an
    // unfiled torrent but leaves its files.
    void seedingEndsInTheDaemon() {
        TestFolders folders;
        WatchlistStore::Options options;
        options.stateFolder = folders.state();
        options.defaultRootFolder = folders.root();
        options.sources = TorrentIndexList{};
        options.rpc = m_daemon->clientOptions(5s);
        // The lost torrent must be missing from answers over some seconds before it counts.
        TestClock clock;
        options.clock = clock.clock();
        // Hour-long timers and empty operations keep periodic work from mixing with the checks the
        // test calls by hand.
        options.pollInterval = 1h;
        options.countdownInterval = 1h;
        options.operations.pollDownloads = [] {
            return noOp();
        };
        options.operations.removeLeftoverTorrents = [](int) {
            return noOp();
        };
        options.operations.refreshAirInfoNow = [] {
            return noOp();
        };
        options.operations.refreshCalendar = [](bool) {
        };
        WatchlistStore store(nullptr, options);
        TransmissionClient& client = store.transmission();

        const QString shared = addTorrent(client, QStringLiteral("Shared.S01E01"));
        const QString unfiled = addTorrent(client, QStringLiteral("Unfiled.S01E02"));
        QVERIFY(!shared.isEmpty() && !unfiled.isEmpty());
        // Well formed, but never given to the daemon, so its answers lack it.
        const QString lost = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

        DownloadRecord sharing = record(shared, QStringLiteral("S01E01"));
        sharing.isSeeding = true;
        // Starts at 0.5 so that the 0.0 expected later has to come from the daemon's answer.
        sharing.seedRatio = 0.5;
        // Not seeding, so the ratio checks must leave its torrent alone until the history is
        // cleared.
        DownloadRecord left = record(unfiled, QStringLiteral("S01E02"));
        left.state = DownloadRecord::State::error;
        left.unfiled = true;
        DownloadRecord gone = record(lost, QStringLiteral("S01E03"));
        gone.isSeeding = true;
        store.setHistory({sharing, left, gone});

        AppSettings settings = store.settings();
        settings.seedRatioEnabled = true;
        settings.seedRatioLimit = 2;
        store.setSettings(settings);
        // Checks run at 0, 5 and 10 s of test time. The flag must still be set before each, so it
        // falls only with the third miss.
        for (int answer = 0; answer < 3; ++answer) {
            QVERIFY(store.history().at(2).isSeeding);
            QCoro::waitFor(store.enforceSeedRatios());
            clock.advance(5);
        }
        QCOMPARE(store.history().at(0).seedRatio, 0.0); // nothing uploaded yet
        QVERIFY(store.history().at(0).isSeeding);
        QVERIFY(!store.history().at(2).isSeeding);
        QVERIFY(!store.isRemovalInFlight(lost));

        // At limit 2 a ratio of 0 kept sharing; a limit under 1 stops at once, even at 0.
        settings.seedRatioLimit = 0;
        store.setSettings(settings);
        QCoro::waitFor(store.enforceSeedRatios());
        QVERIFY(!store.history().at(0).isSeeding);
        // The store's flag clears at once, but the daemon drops the torrent and deletes the file
        // in its own time, so both are polled.
        QTRY_VERIFY_WITH_TIMEOUT(!daemonHashes(client).contains(shared), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFile::exists(m_daemon->downloadFolder() + QStringLiteral("/Shared.S01E01.mkv")), 15000);
        QVERIFY(daemonHashes(client).contains(unfiled));

        store.clearHistory();
        QTRY_VERIFY_WITH_TIMEOUT(!daemonHashes(client).contains(unfiled), 15000);
        // Waits for the removal to be over before looking at the file, as a deletion might
        // otherwise still be on its way.
        QTRY_VERIFY_WITH_TIMEOUT(!store.isRemovalInFlight(unfiled), 15000);
        QVERIFY(QFile::exists(m_daemon->downloadFolder() + QStringLiteral("/Unfiled.S01E02.mkv")));
        QVERIFY(store.history().isEmpty());
    }
};

GF_TEST(SeedingDaemonTest)

} // namespace tst_seeding_daemon

#include "tst_seeding_daemon.moc"
