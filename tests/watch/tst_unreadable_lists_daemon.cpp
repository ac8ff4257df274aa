/*
 * Runs the store against a real torrent daemon with one state file cut off in the middle of its
 * JSON. A torrent is first put into the daemon with a known share of its data, then the state
 * files are written around its hash, and only then is the store created and polled. The torrent,
 * its data and its history record must come through unchanged, with one activity line giving the
 * reason. For the settings file the test goes on to save the settings and expects the sharing
 * torrent to be removed after the next poll.
 */
#include "own_daemon_helpers.h"

#include "support/test_registry.h"
#include "support/torrent_file.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>

namespace tst_unreadable_lists_daemon {

namespace {

// These two ids also stand in the cut-off JSON texts and in the download and history records, so
// the records point at entries of a list that cannot be parsed.
const QUuid seriesID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid filmID = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
// 100 pieces of 16384 bytes make 1,638,400 bytes, and one piece is exactly 1 % of the torrent. A
// piece count can thus be read as a percentage.
constexpr qint64 pieceLength = 16384;
constexpr int pieceCount = 100;

// Truncate drops any earlier content, so no old tail can follow a shorter text. The folder must
// exist already, since QFile does not create it.
void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Gives an empty object when the daemon lists no such torrent. Its fields then read as 0, so a
// caller waiting for a non-zero share keeps waiting.
QJsonObject torrentOf(OwnDaemon& daemon, const QString& hash) {
    const QJsonObject answer = daemon.call(
        QStringLiteral("torrent-get"),
        {{QStringLiteral("ids"), QJsonArray{hash}},
         {QStringLiteral("fields"), QJsonArray{QStringLiteral("hashString"), QStringLiteral("status"),
                                               QStringLiteral("percentDone")}}});
    const QJsonArray torrents =
        answer.value(QStringLiteral("arguments")).toObject().value(QStringLiteral("torrents")).toArray();
    return torrents.isEmpty() ? QJsonObject() : torrents.first().toObject();
}

// A running torrent of one file whose first `have` pieces of 100 are in the working folder, as the
// daemon checked them. Its hash, or an empty text.
QString addPartialTorrent(OwnDaemon& daemon, const QString& name, int have) {
    QByteArray data(pieceLength * pieceCount, Qt::Uninitialized);
    // The pattern keeps every piece from being all zeros, so a piece blanked out below cannot pass
    // the daemon's hash check.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 7 + i / pieceLength) % 251);
    const TorrentFile torrent = makeTorrentFile(name, data, QStringLiteral("http://127.0.0.1:9/announce"), pieceLength);
    QDir().mkpath(daemon.working());
    QByteArray onDisk = data;
    // The missing pieces are overwritten with zeros and the file keeps its full length. With 93
    // pieces, the 114,688 bytes from offset 1,523,712 on are blanked; with 100, the range is empty
    // and the data stays whole.
    onDisk.replace(have * pieceLength, onDisk.size() - have * pieceLength,
                   QByteArray(onDisk.size() - have * pieceLength, '\0'));
    QFile file(QDir(daemon.working()).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(onDisk) != onDisk.size())
        return {};
    // Closing flushes the buffered bytes, so the daemon finds the complete file when it is told
    // about the torrent.
    file.close();
    const QJsonObject added = daemon.call(
        QStringLiteral("torrent-add"), {{QStringLiteral("metainfo"), QString::fromLatin1(torrent.metainfo.toBase64())},
                                        {QStringLiteral("download-dir"), daemon.working()},
                                        {QStringLiteral("paused"), false}});
    if (added.value(QStringLiteral("result")).toString() != QLatin1String("success"))
        return {};
    // Asks for a check of the data on disk, so that the share reported comes from the piece
    // hashes.
    daemon.call(QStringLiteral("torrent-verify"), {{QStringLiteral("ids"), QJsonArray{torrent.hash}}});
    const double share = double(have) / pieceCount;
    const bool checked = QTest::qWaitFor(
        [&] {
            const QJsonObject info = torrentOf(daemon, torrent.hash);
            const int status = info.value(QStringLiteral("status")).toInt();
            // Progress moves in steps of 0.01 here, so a tolerance of 0.001 accepts just the
            // wanted piece count. In Transmission's RPC, status 1 is waiting for a check and 2 is
            // checking; either means the figure is not final.
            return qAbs(info.value(QStringLiteral("percentDone")).toDouble() - share) < 0.001 && status != 1 &&
                   status != 2;
        },
        20000);
    return checked ? torrent.hash : QString();
}

// One entry keyed by the torrent's hash, as the store reads its running downloads. A film carries
// an empty episode code.
QByteArray downloadsFile(const QString& hash, bool movie) {
    ActiveDownload download;
    download.kind = movie ? ActiveDownload::Kind::movie : ActiveDownload::Kind::episode;
    download.showID = movie ? filmID : seriesID;
    download.episodeCode = movie ? QString() : QStringLiteral("S01E01");
    return QJsonDocument(QJsonObject{{hash, download.toJson()}}).toJson();
}

// The record's id is the torrent's hash, which ties the history entry to the torrent in the
// daemon. The progress of 0.93 matches the 93 pieces on disk; a seeding record is sorted and
// complete.
DownloadRecord recordOf(const QString& hash, bool movie, bool seeding) {
    DownloadRecord record;
    record.id = hash;
    record.showID = movie ? filmID : seriesID;
    record.showName = movie ? QStringLiteral("Heat") : QStringLiteral("Example Show");
    record.episode = movie ? QStringLiteral("Movie") : QStringLiteral("S01E01");
    record.title = QStringLiteral("Example.Show.S01E01.1080p.WEB");
    record.addedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    record.state = seeding ? DownloadRecord::State::sorted : DownloadRecord::State::downloading;
    record.progress = seeding ? 1.0 : 0.93;
    record.isSeeding = seeding;
    return record;
}

} // namespace

// A state file that cannot be read at start-up hides what owns a running download, or the
// seeding limit the user chose: polls on the real daemon must not take the torrent or its data.
class UnreadableListsDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void downloadsOutliveAnUnreadableFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("movie");
        QTest::addColumn<QString>("line");
        QTest::newRow("shows.json") << QStringLiteral("shows.json") << false
                                    << QStringLiteral("Kept 1 download whose series or film is missing — shows.json "
                                                      "could not be read; it is left alone until its series or film "
                                                      "is added again");
        QTest::newRow("movies.json") << QStringLiteral("movies.json") << true
                                     << QStringLiteral("Kept 1 download whose series or film is missing — "
                                                       "movies.json could not be read; it is left alone until its "
                                                       "series or film is added again");
        QTest::newRow("settings.json") << QStringLiteral("settings.json") << false
                                       << QStringLiteral("Kept sharing 1 download — settings.json could not be read; "
                                                         "seeding limits apply again once settings are saved");
    }
    void downloadsOutliveAnUnreadableFile() {
        QFETCH(QString, file);
        QFETCH(bool, movie);
        QFETCH(QString, line);
        // The settings row is the one with a finished, sharing torrent; the two list rows use a
        // download that is still running.
        const bool seeding = file == QLatin1String("settings.json");
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);

        // A download at 93 %, or a finished one that shares.
        const QString name = QStringLiteral("Example.Show.S01E01.1080p.WEB.mkv");
        const QString hash = addPartialTorrent(daemon, name, seeding ? pieceCount : 93);
        QVERIFY(!hash.isEmpty());
        const QString data = QDir(daemon.working()).filePath(name);

        // The list or settings of a run that was cut short while writing, beside readable files.
        if (file == QLatin1String("shows.json"))
            put(daemon.state(file), "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"name\":\"Example Sh");
        else if (file == QLatin1String("movies.json"))
            put(daemon.state(file), "[{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"name\":\"He");
        else
            put(daemon.state(file), "{\"seedRatioEnabled\":false,\"seedRatioLim");
        // For the sharing torrent the list of running downloads is valid but empty, so the history
        // record alone ties the store to it.
        put(daemon.state(QStringLiteral("downloads.json")), seeding ? QByteArray("{}") : downloadsFile(hash, movie));
        const DownloadRecord record = recordOf(hash, movie, seeding);
        put(daemon.state(QStringLiteral("history.json")),
            QJsonDocument(QJsonArray{record.toJson()}).toJson(QJsonDocument::Compact));

        auto store = daemon.makeStore();
        // Several polls, with the event loop running in between, give a delayed removal time to
        // show and a repeated activity line the chance to be counted.
        for (int poll = 0; poll < 3; ++poll) {
            QCoro::waitFor(store->pollDownloads());
            QTest::qWait(100);
        }
        // Asked before the daemon is, because a removal already requested might not show in the
        // daemon's list yet.
        QVERIFY(!store->isRemovalInFlight(hash));

        QVERIFY(daemon.statuses().contains(hash));
        QVERIFY(QFile::exists(data));
        // The full length holds for the partial download too, as its missing pieces were written
        // as zeros.
        QCOMPARE(QFileInfo(data).size(), pieceLength * pieceCount);
        QCOMPARE(store->history().size(), 1);
        QCOMPARE(toString(store->history().first().state), toString(record.state));
        QCOMPARE(store->history().first().detail, record.detail);
        QCOMPARE(store->history().first().isSeeding, seeding);
        QCOMPARE(store->activeDownloads().contains(hash), !seeding);
        // Exactly one match after three polls: the line must be logged, and must not come back
        // with each poll.
        QCOMPARE(std::count_if(store->activity().cbegin(), store->activity().cend(),
                               [&](const ActivityEntry& entry) { return entry.message == line; }),
                 1);

        if (!seeding)
            return;
        // Saved settings are the user's again: their limit (stop at once) applies.
        store->setSettings(store->settings());
        // The settings are handed back unchanged, so it is the act of saving that lets the limit
        // apply, not a new value. The poll that follows is what acts on it.
        store->saveSettings();
        QCoro::waitFor(store->pollDownloads());
        QTRY_VERIFY_WITH_TIMEOUT(!daemon.statuses().contains(hash), 10000);
        QVERIFY(!store->history().first().isSeeding);
    }
};

GF_TEST(UnreadableListsDaemonTest)

} // namespace tst_unreadable_lists_daemon

#include "tst_unreadable_lists_daemon.moc"
