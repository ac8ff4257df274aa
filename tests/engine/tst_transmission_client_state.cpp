/*
 * Checks without a daemon how TorrentInfo::fromJson reads a torrent object and how the stall note
 * is chosen. QtTest runs record() and stall() once per row of the _data function with the matching
 * name, and QFETCH picks the columns up by name and type. The rows' input is inline JSON, objects
 * put together by tracker() and downloading(), or fixture files with daemon reports. The remaining
 * tests call the classification functions directly and take the labels from reason to text and
 * back.
 */
#include "engine/transmission_client.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace tst_transmission_client_state {

using StallReason = TransmissionClient::StallReason;
using TorrentInfo = TransmissionClient::TorrentInfo;

namespace {

// The int columns can't hold an empty optional, so -1 stands for "no note" and "no count". It must
// stay outside the values of StallReason and of real seeder counts, which start at 0.
constexpr int noNote = -1;
constexpr int noCount = -1;

// Broken JSON in a test stops the run. Otherwise it would become an empty object, and the rows
// that expect an invalid record would pass for the wrong reason.
QJsonObject parse(const char* json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json);
    return document.object();
}

// Has no error check of its own: an unreadable file ends as an empty object, which fromJson
// rejects. The rows that use fixtures expect a valid record, so they would fail.
QJsonObject fixture(const QString& path) {
    return QJsonDocument::fromJson(readFixture(path)).object();
}

// A tracker entry as the daemon reports it; -1 counts and times mean "not yet".
QJsonObject tracker(bool scraped, int seeders, qint64 announceTime, bool announced) {
    // The parameters are the values the stall rows vary. An announceTime of 0 means the tracker
    // was never announced to, while the rows use 90 or 100 simply as times above 0.
    return QJsonObject{{QStringLiteral("lastScrapeSucceeded"), scraped},
                       {QStringLiteral("seederCount"), seeders},
                       {QStringLiteral("leecherCount"), -1},
                       {QStringLiteral("lastAnnounceTime"), announceTime},
                       {QStringLiteral("lastAnnounceSucceeded"), announced}};
}

// Fills in the three required fields, so fromJson accepts the object and a row can be about its
// status, peers, rate and trackers. Despite the name any status can be given: the rows use 0 for
// stopped, 3 for queued, 4 for downloading and 6 for seeding.
QJsonObject downloading(int status, int peers, int rate, const QJsonArray& trackers) {
    return QJsonObject{
        {QStringLiteral("hashString"), QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF01")},
        {QStringLiteral("name"), QStringLiteral("Show.S01E02")},
        {QStringLiteral("percentDone"), 0.25},
        {QStringLiteral("status"), status},
        {QStringLiteral("peersConnected"), peers},
        {QStringLiteral("rateDownload"), rate},
        {QStringLiteral("trackerStats"), trackers}};
}

} // namespace

// Reading torrent objects into TorrentInfo, and the stall classification.
class TorrentStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In rows with valid set to false the later columns are only fillers, as record() returns
    // before it compares them.
    void record_data() {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("percentDone");
        QTest::addColumn<bool>("isFinished");
        QTest::addColumn<double>("uploadRatio");

        // The first five rows each drop or mistype one of the required fields: hash, name and
        // percentDone. One such fault is enough to get no record at all, even if the rest is
        // complete.
        QTest::newRow("no percentDone")
            << parse(R"({"hashString":"A","name":"n","sizeWhenDone":5,"files":[{"name":"f"}]})") << false
            << 0.0 << false << 0.0;
        QTest::newRow("percentDone as text")
            << parse(R"({"hashString":"A","name":"n","percentDone":"1"})") << false << 0.0 << false << 0.0;
        QTest::newRow("no hash") << parse(R"({"name":"n","percentDone":0.5})") << false << 0.0 << false
                                 << 0.0;
        QTest::newRow("hash as number")
            << parse(R"({"hashString":12,"name":"n","percentDone":0.5})") << false << 0.0 << false << 0.0;
        QTest::newRow("no name") << parse(R"({"hashString":"A","percentDone":0.5})") << false << 0.0 << false
                                 << 0.0;
        QTest::newRow("only the three needed")
            << parse(R"({"hashString":"A","name":"n","percentDone":0.5})") << true << 0.5 << false << 0.0;
        // JSON has a single number type, so 1 and 1.0 read alike. This is the one row that counts
        // as finished: percentDone 1, a size above 0 and at least one file.
        QTest::newRow("done as whole number 1")
            << parse(
                   R"({"hashString":"A","name":"n","percentDone":1,"sizeWhenDone":5,"files":[{"name":"f"}]})")
            << true << 1.0 << true << 0.0;
        // From here to "size as text", percentDone is 1 but the size or the files don't bear it
        // out. The record stays valid and isFinished stays false, so a torrent with nothing in it
        // isn't taken for a completed download.
        QTest::newRow("done, size 0")
            << parse(
                   R"({"hashString":"A","name":"n","percentDone":1.0,"sizeWhenDone":0,"files":[{"name":"f"}]})")
            << true << 1.0 << false << 0.0;
        QTest::newRow("done, no files")
            << parse(R"({"hashString":"A","name":"n","percentDone":1.0,"sizeWhenDone":5,"files":[]})") << true
            << 1.0 << false << 0.0;
        QTest::newRow("done, no size")
            << parse(R"({"hashString":"A","name":"n","percentDone":1.0,"files":[{"name":"f"}]})") << true
            << 1.0 << false << 0.0;
        // Text isn't converted: "5" counts like a missing size.
        QTest::newRow("done, size as text")
            << parse(
                   R"({"hashString":"A","name":"n","percentDone":1.0,"sizeWhenDone":"5","files":[{"name":"f"}]})")
            << true << 1.0 << false << 0.0;
        // Nothing is rounded up: 0.9999 is not finished, even with a size and files.
        QTest::newRow("nearly done")
            << parse(
                   R"({"hashString":"A","name":"n","percentDone":0.9999,"sizeWhenDone":5,"files":[{"name":"f"}]})")
            << true << 0.9999 << false << 0.0;
        // Negative ratios are the daemon's codes and not amounts, so -1 and -2 both become 0.0 and
        // can't distort a comparison with a ratio limit.
        QTest::newRow("ratio -1 (not known yet)")
            << parse(R"({"hashString":"A","name":"n","percentDone":0,"uploadRatio":-1})") << true << 0.0
            << false << 0.0;
        QTest::newRow("ratio -2 (infinite)")
            << parse(R"({"hashString":"A","name":"n","percentDone":0,"uploadRatio":-2})") << true << 0.0
            << false << 0.0;
        // percentDone is 1 here too, yet isFinished is false because size and files are missing.
        QTest::newRow("ratio 1.5")
            << parse(R"({"hashString":"A","name":"n","percentDone":1,"uploadRatio":1.5})") << true << 1.0
            << false << 1.5;
        QTest::newRow("ratio as text")
            << parse(R"({"hashString":"A","name":"n","percentDone":1,"uploadRatio":"2"})") << true << 1.0
            << false << 0.0;
        // What a 3.00 daemon reports for a paused magnet link before its metadata arrived.
        QTest::newRow("paused magnet without metadata")
            << fixture(QStringLiteral("engine/paused_magnet_3.00.json")) << true << 0.0 << false << 0.0;
    }
    void record() {
        QFETCH(QJsonObject, json);
        QFETCH(bool, valid);
        QFETCH(double, percentDone);
        QFETCH(bool, isFinished);
        QFETCH(double, uploadRatio);

        const auto info = TorrentInfo::fromJson(json);
        // A mismatch ends the test here, so the return below is reached only by rows that expect
        // no record.
        QCOMPARE(info.has_value(), valid);
        if (!info)
            return;
        QCOMPARE(info->percentDone, percentDone);
        QCOMPARE(info->isFinished, isFinished);
        QCOMPARE(info->uploadRatio, uploadRatio);
    }

    void recordFields() {
        // Every value differs from its default, so a field that isn't read shows up as a failed
        // comparison.
        const auto info = TorrentInfo::fromJson(parse(R"({
            "hashString":"ABCDEF0123456789ABCDEF0123456789ABCDEF01","name":"Pack","percentDone":0.5,
            "downloadDir":"/root/Working","files":[{"name":"Pack/b.mkv"},{"length":3},{"name":"Pack/a.mkv"}],
            "rateDownload":2048,"peersConnected":3,"status":4,"uploadRatio":0.25,
            "trackerStats":[{"lastScrapeSucceeded":true,"seederCount":12}]})"));
        QVERIFY(info);
        // The hash is lowercased on reading, which keeps it comparable with hashes from other
        // calls.
        QCOMPARE(info->hash, QStringLiteral("abcdef0123456789abcdef0123456789abcdef01"));
        QCOMPARE(info->name, QStringLiteral("Pack"));
        QCOMPARE(info->downloadDir, QStringLiteral("/root/Working"));
        // The entry without a name is left out instead of becoming an empty string, and the others
        // keep the daemon's order: b before a.
        QCOMPARE(info->files, (QStringList{QStringLiteral("Pack/b.mkv"), QStringLiteral("Pack/a.mkv")}));
        QCOMPARE(info->rateDownload, 2048);
        QCOMPARE(info->peersConnected, 3);
        QCOMPARE(info->status, 4);
        QCOMPARE(info->seedsSeen, 12);
        QVERIFY(!info->stallNote); // moving
        QCOMPARE(info->uploadRatio, 0.25);
    }

    void recordDefaults() {
        // Wrong types in optional fields don't make the record invalid; each such field falls back
        // to its default. Numbers with a fraction count as wrong for whole-number fields, so a
        // rate of 1.5 becomes 0 and not 1.
        const auto info = TorrentInfo::fromJson(parse(
            R"({"hashString":"a","name":"n","percentDone":0,"downloadDir":5,"files":"x","rateDownload":1.5,
                "peersConnected":"2","status":4.5,"trackerStats":{"lastScrapeSucceeded":true,"seederCount":3}})"));
        QVERIFY(info);
        QCOMPARE(info->downloadDir, QString());
        QVERIFY(info->files.isEmpty());
        QCOMPARE(info->rateDownload, 0);
        QCOMPARE(info->peersConnected, 0);
        QCOMPARE(info->status, 0); // a fractional status counts as none, so no stall note either
        QVERIFY(!info->stallNote);
        // trackerStats is a single object here instead of an array, so its 3 seeders aren't read.
        QVERIFY(!info->seedsSeen);
    }

    void stall_data() {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<int>("note");
        QTest::addColumn<int>("seeds");

        const QJsonArray noTrackers;
        // A connected peer, or data arriving as in the next row, means the download isn't stalled.
        // That rules out a note even with 0 seeders, while the count is still recorded.
        QTest::newRow("a peer, no seeders anywhere")
            << downloading(4, 1, 0, {tracker(true, 0, 100, true)}) << noNote << 0;
        QTest::newRow("data arriving")
            << downloading(4, 0, 512, {tracker(true, 0, 100, true)}) << noNote << 0;
        // Only counts from successful scrapes are used, so the 50 is ignored and 0 remains. Once a
        // count is known it decides the note, and the two failed announces don't turn it into
        // noTracker.
        QTest::newRow("scrape 0 beats a failed scrape of 50")
            << downloading(4, 0, 0, {tracker(true, 0, 100, false), tracker(false, 50, 100, false)})
            << int(StallReason::noSeeds) << 0;
        QTest::newRow("3 seeders but nobody connected")
            << downloading(4, 0, 0, {tracker(true, 3, 100, true)}) << int(StallReason::foundSeeds) << 3;
        // The largest count is taken, not the sum: 2 and 7 give 7, since trackers may well know
        // the same seeders.
        QTest::newRow("the largest count")
            << downloading(4, 0, 0, {tracker(true, 2, 100, true), tracker(true, 7, 100, true)})
            << int(StallReason::foundSeeds) << 7;
        // A scrape can succeed and still carry no count. -1 is then no count at all, and the
        // announces decide: one was tried at 100 and failed, so the note is noTracker.
        QTest::newRow("count -1 ignored, announce failed")
            << downloading(4, 0, 0, {tracker(true, -1, 100, false)}) << int(StallReason::noTracker)
            << noCount;
        // The same entry with time 0: nothing has been tried yet, so it is too early to blame the
        // tracker.
        QTest::newRow("count -1 ignored, never announced")
            << downloading(4, 0, 0, {tracker(true, -1, 0, false)}) << noNote << noCount;
        // With no trackers there is no failed announce to report, so an empty list gives no note.
        QTest::newRow("no trackers") << downloading(4, 0, 0, noTrackers) << noNote << noCount;
        QTest::newRow("announced without success") << downloading(4, 0, 0, {tracker(false, -1, 100, false)})
                                                   << int(StallReason::noTracker) << noCount;
        QTest::newRow("never announced")
            << downloading(4, 0, 0, {tracker(false, -1, 0, false)}) << noNote << noCount;
        // One successful announce is enough to rule out noTracker, and without a count there is
        // nothing else to say.
        QTest::newRow("one announce got through")
            << downloading(4, 0, 0, {tracker(false, -1, 100, false), tracker(false, -1, 90, true)}) << noNote
            << noCount;
        // The text "4" isn't converted, which leaves no count. The entry has an announce time but
        // no lastAnnounceSucceeded; the missing flag counts as false, so the result is noTracker.
        QTest::newRow("a count of text")
            << downloading(4, 0, 0,
                           {QJsonObject{{QStringLiteral("lastScrapeSucceeded"), true},
                                        {QStringLiteral("seederCount"), QStringLiteral("4")},
                                        {QStringLiteral("lastAnnounceTime"), 100}}})
            << int(StallReason::noTracker) << noCount;
        // Status 3 is looked at before anything else: 5 peers and a rate of 1000 would otherwise
        // mean no note, and 3 seeders could suggest foundSeeds.
        QTest::newRow("queued, whatever else")
            << downloading(3, 5, 1000, {tracker(true, 3, 100, true)}) << int(StallReason::queued) << 3;
        // Seeding and stopped torrents get no note, whatever their trackers say. The seeder count
        // doesn't depend on the status and is read all the same.
        QTest::newRow("seeding: no note, count still read")
            << downloading(6, 0, 0, {tracker(true, 3, 100, true)}) << noNote << 3;
        QTest::newRow("stopped") << downloading(0, 0, 0, {tracker(false, -1, 100, false)}) << noNote
                                 << noCount;
        // A 3.00 daemon's report of a started magnet link whose tracker cannot be reached.
        QTest::newRow("3.00, tracker unreachable")
            << fixture(QStringLiteral("engine/unreachable_tracker_3.00.json")) << int(StallReason::noTracker)
            << noCount;
    }
    void stall() {
        QFETCH(QJsonObject, json);
        QFETCH(int, note);
        QFETCH(int, seeds);

        const auto info = TorrentInfo::fromJson(json);
        // Each row of stall_data() must give a record; an invalid one would say nothing about the
        // classification.
        QVERIFY(info);
        // Empty optionals are mapped to the same sentinels the rows use, so one comparison covers
        // both the value and its absence.
        QCOMPARE(info->stallNote ? int(*info->stallNote) : noNote, note);
        QCOMPARE(info->seedsSeen ? int(*info->seedsSeen) : noCount, seeds);
    }

    void classificationOnItsOwn() {
        // Calls the static functions without a torrent around them. The one tracker reports 0
        // seeders, which gives noSeeds as long as both numbers are 0; raising the last one to 1 is
        // enough to clear the note.
        const QJsonArray trackers{tracker(true, 0, 100, true)};
        QCOMPARE(TransmissionClient::seedsSeen(trackers), 0);
        QCOMPARE(TransmissionClient::stallReason(trackers, 0, 0), StallReason::noSeeds);
        QVERIFY(!TransmissionClient::stallReason(trackers, 0, 1));
        // An array element that isn't an object is passed over; it doesn't count as 0 seeders,
        // which would read as noSeeds.
        QVERIFY(!TransmissionClient::seedsSeen(QJsonArray{QStringLiteral("not an object")}));
    }

    void labels() {
        // The three lists belong together by index, so a new reason needs an entry in each of them
        // at the same position.
        const QList<StallReason> all{StallReason::foundSeeds, StallReason::noSeeds, StallReason::noTracker,
                                     StallReason::queued};
        const QStringList texts{QStringLiteral("Found seeds"), QStringLiteral("No seeds - likely abandoned"),
                                QStringLiteral("No tracker connection"),
                                QStringLiteral("Queued - waiting its turn")};
        // True for the reasons that may resolve by themselves: seeds were found, or the torrent is
        // waiting in the queue.
        const QList<bool> waiting{true, false, false, true};
        for (int i = 0; i < all.size(); ++i) {
            QCOMPARE(label(all[i]), texts[i]);
            // Label and reason have to convert both ways, so changing a text in label() without
            // the reverse lookup fails here.
            QCOMPARE(stallReasonFromLabel(texts[i]), all[i]);
            QCOMPARE(isWaiting(all[i]), waiting[i]);
        }
        // The reverse lookup takes the exact text only: neither another case nor the enumerator's
        // name is accepted, and the result is then empty instead of some default reason.
        QVERIFY(!stallReasonFromLabel(QStringLiteral("found seeds")));
        QVERIFY(!stallReasonFromLabel(QStringLiteral("foundSeeds")));
        QVERIFY(!stallReasonFromLabel(QString()));
    }
};

GF_TEST(TorrentStateTest)

} // namespace tst_transmission_client_state

#include "tst_transmission_client_state.moc"
