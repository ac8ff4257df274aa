/*
 * Drives the download poll of WatchlistStore against a scripted daemon and checks what one poll,
 * or a series of them, does to the active downloads, the history, the watchlist items, the
 * activity log and the files on disk. PollFixture sets the store up; a test follows a hash, puts
 * the daemon's answer into `torrents`, polls, and reads the store back. Filing a finished video
 * goes on after the poll has returned, so tests that need its outcome wait until the hash is no
 * longer being filed. Time is the fixture's clock, which tests advance by hand, so delays of a
 * minute cost nothing. Signal spies are created after the setup, because setters and earlier saves
 * would otherwise be counted too.
 */
#include "cycle_test_helpers.h"
#include "model/full_disk_helpers.h"
#include "model/magnet.h"
#include "seeding_test_helpers.h"
#include "support/fake_index_helpers.h"
#include "support/locked_entries.h"
#include "support/test_registry.h"
#include "watch/watchlist_store.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace tst_download_poll {

namespace {

// The two ids tie a download to its watchlist item: follow() stores one of them as the download's
// showID, for a film as well. A test that empties the list of shows or movies leaves the download
// pointing at an id that no longer resolves.
const QUuid seriesID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid filmID = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
const QString hashA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString hashB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");

// The arguments of one post() call, copied so that a test can compare them after the poll that
// caused the call has ended.
struct Posted {
    QString title;
    QString body;
    NotificationUserInfo userInfo;
    bool withSound = false;
};

// Stands in for the desktop's notifications: post() shows nothing and appends to `posted` in call
// order. The size of the list is therefore the number of notifications sent, which tests compare
// with 1 or with none.
class RecordingNotifications : public UserNotifications {
public:
    void post(const QString& title, const QString& body, const NotificationUserInfo& userInfo,
              bool withSound) override {
        posted.append({title, body, userInfo, withSound});
    }
    QList<Posted> posted;
};

// A store with one series ("Example Show", first aired 2019) and one film ("Heat", 1995) whose
// daemon is the scripted fake of SeedingFixture.
struct PollFixture : SeedingFixture {
    // Owned by the fixture and lent to the store as a plain pointer, so the store has to let go of
    // it before this member is destroyed.
    RecordingNotifications notifications;

    explicit PollFixture(TorrentIndexList sources = {}) : SeedingFixture(std::move(sources)) {
        Show show;
        show.id = seriesID;
        show.name = QStringLiteral("Example Show");
        show.firstAirYear = QStringLiteral("2019");
        // Deliberately out of order. Filing S01E01 is expected to leave S01E01, S01E03, which
        // shows that the list is sorted and gains no duplicate; a cancelled download is expected
        // to leave S01E03, S01E01 as it stands here.
        show.downloadedEpisodes = {QStringLiteral("S01E03"), QStringLiteral("S01E01")};
        store->setShows({show});
        Movie movie;
        movie.id = filmID;
        movie.name = QStringLiteral("Heat");
        movie.year = QStringLiteral("1995");
        store->setMovies({movie});
        store->setUserNotifications(&notifications);
        // The default for these tests: a filed download is moved and its torrent removed. Tests
        // that want the copy to stay and the torrent to go on seeding call setSeeding(false, 0)
        // before they poll.
        setSeeding(true, 0);
    }
    // Members of this struct are destroyed before the base that holds the store. Without this
    // reset the store would keep a pointer to a dead object during its own destruction.
    ~PollFixture() { store->setUserNotifications(nullptr); }

    QString downloadDir() const { return folders.path(QStringLiteral("working")); }

    // How many times "history.json" has been written since `written` began, once what waits is out.
    int historyWrites(const QSignalSpy& written) {
        // Flushing first turns waiting saves into signals, so they are counted here and not in a
        // later call. The result is cumulative since the spy was made: a test that expects 1, then
        // 1, then 2 says that the second step wrote nothing and the third wrote once.
        store->flushStateFiles();
        int n = 0;
        for (const QList<QVariant>& call : written)
            n += call.at(0).toString() == store->historyURL();
        return n;
    }

    // Puts a download in the state the store has right after starting one: an entry in the active
    // downloads and a downloading record at the front of the history. Following the same hash
    // twice replaces the entry, as the map has one value per key, but adds a second record. A film
    // has no episode code, and its record carries "Movie" in that place. The item itself need not
    // exist.
    void follow(const QString& hash, bool movie, const QString& code = QStringLiteral("S01E01"),
                bool userPicked = false) {
        ActiveDownload download;
        download.kind = movie ? ActiveDownload::Kind::movie : ActiveDownload::Kind::episode;
        download.showID = movie ? filmID : seriesID;
        download.episodeCode = movie ? QString() : code;
        download.userPicked = userPicked;
        QMap<QString, ActiveDownload> downloads = store->activeDownloads();
        downloads.insert(hash, download);
        store->setActiveDownloads(downloads);
        QList<DownloadRecord> history = store->history();
        DownloadRecord record = makeRecord(hash, download.showID, movie ? QStringLiteral("Heat") : QStringLiteral("Example Show"),
                                           movie ? QStringLiteral("Movie") : code, DownloadRecord::State::downloading);
        history.prepend(record);
        store->setHistory(history);
    }

    // The common base of the answers: torrent() puts figures on top of it and finished() puts its
    // files on disk. The ratio of 0.25 is what the filing test later expects as the record's
    // seedRatio.
    ListedTorrent listed(const QString& hash, const QStringList& files) const {
        return {.hash = hash,
                .folder = downloadDir(),
                .files = files,
                .name = QStringLiteral("Example.Show.S01E01"),
                .uploadRatio = 0.25};
    }
    // The daemon's answer for a torrent with the given figures. It creates no file, so a torrent
    // made here with percent 1.0 claims to be complete while nothing lies in the download folder;
    // one test relies on that.
    QJsonObject torrent(const QString& hash, double percent, int status, qint64 peers, qint64 rate,
                        const QStringList& files, qint64 size = 1000) const {
        ListedTorrent torrent = listed(hash, files);
        torrent.percentDone = percent;
        torrent.status = status;
        torrent.peers = peers;
        torrent.rate = rate;
        torrent.size = size;
        return torrent.json();
    }

    // A finished torrent whose files are on disk.
    QJsonObject finished(const QString& hash, const QStringList& files, const QByteArray& bytes = "video bytes") {
        // The default bytes are what tests read back from the library to prove that the content
        // arrived. Tests that must catch a filing under way pass many megabytes instead.
        return listed(hash, files).onDisk(bytes);
    }

    // Runs the event loop until the poll's coroutine has ended. A filing that the poll started may
    // still be running then, so isFiling() can be true on return; use pollAndFile() when the
    // outcome matters.
    void poll() { QCoro::waitFor(store->pollDownloads()); }

    // Polls until no filing runs any more.
    void pollAndFile(const QStringList& hashes) {
        // One poll, followed by turns of the event loop until the filing of each given hash has
        // ended or ten seconds are over. A hash whose filing did not start passes at once, so the
        // same helper serves polls that are expected to leave a torrent alone.
        poll();
        for (const QString& hash : hashes)
            QTRY_VERIFY_WITH_TIMEOUT(!store->isFiling(hash), 10000);
    }

    // Both accessors need a list that is not empty. Tests that may have removed the item check
    // itemState or itemKept before they call them.
    const Show& show() const { return store->shows().at(0); }
    const Movie& movie() const { return store->movies().at(0); }
    DownloadRecord record(const QString& hash) const {
        // Searches from the front, where new records are put, so the newest of several records
        // with the same id is returned. An unknown hash gives a default record, whose empty detail
        // compares like that of a download that has none.
        for (const DownloadRecord& r : store->history())
            if (r.id == hash)
                return r;
        return {};
    }
    // A file where the library's "Series" folder belongs: filing fails in a way that may pass.
    void blockLibrary() {
        // The folder must go first, as a file cannot be created under the name of an existing
        // directory. With the file in place, no show folder can be made beneath "Series", while
        // the download folder is untouched.
        const QString series = folders.root() + QStringLiteral("/Series");
        QVERIFY(QDir(series).removeRecursively());
        QFile blocker(series);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    void mendLibrary() {
        // Undoes blockLibrary() and needs it to have run: QFile::remove() takes away the blocking
        // file but would fail on a directory.
        const QString series = folders.root() + QStringLiteral("/Series");
        QVERIFY(QFile::remove(series));
        QVERIFY(QDir().mkpath(series));
    }

    // Where an episode of season 1 is expected: the show's name, its first year, then the season
    // with two digits. Written out here by hand rather than asked of the store, so that a change
    // of the layout makes the tests fail.
    QString seriesFolder() const {
        return folders.root() + QStringLiteral("/Series/Example Show.2019/Season_01");
    }
};

} // namespace

// Qt Test runs each private slot as a test and takes the rows from the slot of the same name with
// "_data" added. A slot runs once per row, and the fixture is a local variable, so a row starts
// with a fresh store and folders.
class DownloadPollTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void poll_data() {
        QTest::addColumn<bool>("movie");
        QTest::addColumn<bool>("itemKept");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("peers");
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("stillActive");
        // The state travels as an int so that -1 can stand for "the item is gone", in which case
        // the test skips the checks of the item's status.
        QTest::addColumn<int>("itemState");
        QTest::addColumn<QString>("recordDetail");
        QTest::addColumn<double>("recordProgress");
        QTest::addColumn<QString>("trackerHint");
        QTest::addColumn<bool>("stuck");
        using S = ShowStatus::State;
        const QStringList video{QStringLiteral("Example.Show.S01E01/ep.mkv")};
        QTest::newRow("episode downloading")
            << false << true << 4 << qint64(3) << qint64(500) << video << true << int(S::downloading) << QString()
            << 0.5 << QString() << false;
        QTest::newRow("film downloading")
            << true << true << 4 << qint64(3) << qint64(500) << video << true << int(S::downloading) << QString()
            << 0.5 << QString() << false;
        // The same zero peers and zero rate as in the stuck row below; only the status differs. A
        // waiting torrent gets a hint for its record and no stuckSince.
        QTest::newRow("queued is not stuck")
            << false << true << 3 << qint64(0) << qint64(0) << video << true << int(S::downloading) << QString()
            << 0.5 << QStringLiteral("Queued - waiting its turn") << false;
        QTest::newRow("stuck") << false << true << 4 << qint64(0) << qint64(0) << video << true
                               << int(S::downloading) << QString() << 0.5 << QString() << true;
        // An empty file list means that the contents are not known yet, which must not be confused
        // with a list that holds no video. The test also gives such a torrent size 0.
        QTest::newRow("no metadata yet is neither rejected nor filed")
            << false << true << 4 << qint64(2) << qint64(10) << QStringList() << true << int(S::downloading)
            << QString() << 0.5 << QString() << false;
        // The torrent reports 0.5, yet the expected progress is 0.0: a download whose item has
        // left the watchlist is ended, and its record does not take over the figures of that poll.
        QTest::newRow("series gone")
            << false << false << 4 << qint64(3) << qint64(500) << video << false << -1
            << QStringLiteral("Cancelled — series no longer in watchlist") << 0.0 << QString() << false;
        QTest::newRow("film gone") << true << false << 4 << qint64(3) << qint64(500) << video << false << -1
                                   << QStringLiteral("Cancelled — movie no longer in list") << 0.0 << QString()
                                   << false;
        // The item goes back to "found" and not to "error", since another release is to be looked
        // for. The record's progress stays at 0.0 although the torrent reports 0.5.
        QTest::newRow("bad copy is not updated")
            << false << true << 4 << qint64(3) << qint64(500)
            << QStringList{QStringLiteral("x/readme.txt"), QStringLiteral("x/setup.exe")} << false << int(S::found)
            << QStringLiteral("bad copy — cancelled, no video inside") << 0.0 << QString() << false;
    }
    void poll() {
        QFETCH(bool, movie);
        QFETCH(bool, itemKept);
        QFETCH(int, status);
        QFETCH(qint64, peers);
        QFETCH(qint64, rate);
        QFETCH(QStringList, files);
        QFETCH(bool, stillActive);
        QFETCH(int, itemState);
        QFETCH(QString, recordDetail);
        QFETCH(double, recordProgress);
        QFETCH(QString, trackerHint);
        QFETCH(bool, stuck);
        PollFixture f;
        f.follow(hashA, movie);
        // Emptying the list after follow() gives the situation of a user who removes the item
        // while it downloads: the active entry and the record are there, and the item they name is
        // not.
        if (!itemKept) {
            if (movie)
                f.store->setMovies({});
            else
                f.store->setShows({});
        }
        f.torrents.append(f.torrent(hashA, 0.5, status, peers, rate, files, files.isEmpty() ? 0 : 1000));
        // Made after the setters above, so that it hears the poll alone.
        QSignalSpy historyChanged(f.store.get(), &WatchlistStore::historyChanged);
        f.poll();

        QCOMPARE(f.store->activeDownloads().contains(hashA), stillActive);
        const DownloadRecord record = f.record(hashA);
        QCOMPARE(record.detail.value_or(QString()), recordDetail);
        QCOMPARE(record.progress, recordProgress);
        QCOMPARE(record.trackerHint.value_or(QString()), trackerHint);
        QCOMPARE(record.stuckSince.has_value(), stuck);
        // An exact comparison, possible because the fixture's clock stands still while the poll
        // runs.
        if (stuck)
            QCOMPARE(*record.stuckSince, f.clock.now());
        QVERIFY(historyChanged.size() <= 1);
        if (itemState >= 0) {
            const ShowStatus& itemStatus = movie ? f.movie().status : f.show().status;
            QCOMPARE(int(itemStatus.state), itemState);
            QCOMPARE(itemStatus.episode, movie ? std::nullopt : std::optional<QString>(QStringLiteral("S01E01")));
            if (itemState == int(ShowStatus::State::downloading))
                QCOMPARE(itemStatus.progress, 0.5);
        }
        // Progress above zero picks the rows whose download goes on. In the others the record has
        // not taken the torrent's figures, so rate and peers would not match.
        if (recordProgress > 0) {
            QCOMPARE(record.rateBytes, rate);
            QCOMPARE(record.peers, peers);
            QCOMPARE(record.seedsSeen, 0);
        }
        f.settleRemovals({hashA});
        // Only a bad copy or a gone item asks the daemon to remove the torrent.
        QCOMPARE(f.removals(), stillActive ? QStringList() : QStringList{hashA + QStringLiteral("+data")});
    }

    // Three polls and their writes. The first finds no peers and no rate, sets stuckSince and
    // writes once. The second, 30 seconds later, finds the same and must neither move the date nor
    // write, so the count stays 1. The third finds 2 peers and a rate of 100, clears the date and
    // brings the count to 2.
    void stuckSinceIsKeptAndWrittenOnlyOnChange() {
        PollFixture f;
        f.follow(hashA, false);
        f.torrents.append(f.torrent(hashA, 0.5, 4, 0, 0, {QStringLiteral("a.mkv")}));
        // Saves that follow() left waiting must be out before the spy exists, or the first count
        // would include them.
        f.store->flushStateFiles();
        QSignalSpy written(f.store.get(), &WatchlistStore::stateFileWritten);
        const QDateTime first = f.clock.now();
        f.poll();
        QCOMPARE(f.historyWrites(written), 1);
        f.clock.advance(30);
        f.poll();
        QCOMPARE(f.historyWrites(written), 1);
        QCOMPARE(f.record(hashA).stuckSince, std::optional<QDateTime>(first));
        f.torrents = {f.torrent(hashA, 0.6, 4, 2, 100, {QStringLiteral("a.mkv")})};
        f.poll();
        QCOMPARE(f.historyWrites(written), 2);
        QVERIFY(!f.record(hashA).stuckSince);
        // Read from the file and not from memory: the cleared date must have been saved.
        // historyWrites() has flushed just above, so the file is up to date.
        QCOMPARE(f.historyOnDisk()->at(0).stuckSince, std::nullopt);
    }

    // The record keeps the torrent's own name once the daemon knows the files (a magnet link
    // without them names itself), and saves it when it is new only: polls of a moving download
    // write nothing.
    void theTorrentsOwnNameIsWrittenOnce() {
        PollFixture f;
        f.follow(hashA, false);
        // Brings the record made by follow() to disk first. The counts below start at zero from
        // here, and the single write they allow is the one for the name.
        f.store->saveHistory();
        f.store->flushStateFiles();
        QSignalSpy written(f.store.get(), &WatchlistStore::stateFileWritten);
        // The torrent as a magnet link without metadata: it has a name but no files and no size.
        // The poll must not take that name over, hence no torrentName and no write.
        ListedTorrent torrent = f.listed(hashA, {});
        torrent.name = QStringLiteral("Example Show S01E01 1080p WEB H264-GRP EZTV");
        torrent.percentDone = 0;
        torrent.status = 4;
        torrent.peers = 2;
        torrent.rate = 100;
        torrent.size = 0;
        f.torrents = {torrent.json()};
        f.poll();
        QCOMPARE(f.record(hashA).torrentName, std::nullopt);
        QCOMPARE(f.historyWrites(written), 0);

        const QString name = QStringLiteral("Example.Show.S01E01.1080p.WEB.H264-GRP[EZTVx.to].mkv");
        torrent.name = name;
        torrent.files = {name};
        torrent.size = 1000;
        // Four polls with progress 0.1, 0.2, 0.3 and 0.4. The first of them learns the name and
        // writes; the other three change only the progress, which reaches the record in memory but
        // causes no write, so the count stays 1 throughout.
        for (int poll = 1; poll <= 4; ++poll) {
            torrent.percentDone = poll / 10.0;
            f.torrents = {torrent.json()};
            f.clock.advance(2);
            f.poll();
            QCOMPARE(f.record(hashA).torrentName, std::optional<QString>(name));
            QCOMPARE(f.record(hashA).progress, poll / 10.0);
            QCOMPARE(f.historyWrites(written), 1);
        }
        QCOMPARE(f.historyOnDisk()->at(0).torrentName, std::optional<QString>(name));
    }

    // A poll that stops a seeding torrent, cancels one download and updates others tells the
    // views once.
    void historyChangedOncePerPoll() {
        PollFixture f;
        const QString hashC = QStringLiteral("cccccccccccccccccccccccccccccccccccccccc");
        const QString seeding = QStringLiteral("dddddddddddddddddddddddddddddddddddddddd");
        f.follow(hashA, false, QStringLiteral("S01E01"));
        f.follow(hashB, false, QStringLiteral("S01E02"));
        f.follow(hashC, true);
        // The seeding torrent has a record but no active download. It is appended, behind the
        // three followed ones, and the poll has to look after it as well as after the downloads.
        QList<DownloadRecord> history = f.store->history();
        history.append(seedingRecord(seeding, seriesID, QStringLiteral("Example Show"), QStringLiteral("S01E00"), 0.1));
        f.store->setHistory(history);
        // The film goes away before the spy is made, so that the cancelling of its download falls
        // into the poll being measured.
        f.store->setMovies({});
        f.torrents = {f.torrent(hashA, 0.5, 4, 0, 0, {QStringLiteral("a.mkv")}),
                      f.torrent(hashB, 0.7, 4, 3, 900, {QStringLiteral("b.mkv")}),
                      f.torrent(hashC, 0.2, 4, 3, 900, {QStringLiteral("c.mkv")})};
        f.report(seeding, 0.5);
        QSignalSpy historyChanged(f.store.get(), &WatchlistStore::historyChanged);
        f.poll();
        // Four records change in four ways: one becomes stuck, one progresses to 0.7, one is
        // cancelled and one stops seeding. A signal sent per record would give a count of 4 here.
        QCOMPARE(historyChanged.size(), 1);
        QVERIFY(f.record(hashA).stuckSince);
        QCOMPARE(f.record(hashB).progress, 0.7);
        QCOMPARE(f.record(hashC).detail, std::optional<QString>(QStringLiteral("Cancelled — movie no longer in list")));
        QVERIFY(!f.record(seeding).isSeeding);
    }

    // A stuck download answers the same at every poll: after the first, the views hear nothing,
    // and the status keeps the date of its last real change until the download moves again.
    void unchangedPollSaysNothing_data() {
        QTest::addColumn<bool>("movie");
        QTest::newRow("episode") << false;
        QTest::newRow("film") << true;
    }
    void unchangedPollSaysNothing() {
        QFETCH(bool, movie);
        PollFixture f;
        f.follow(hashA, movie);
        f.torrents = {f.torrent(hashA, 0.5, 4, 0, 0, {QStringLiteral("a.mkv")})};
        // Returns a copy of the status and asks the store anew at each call, so a comparison after
        // a poll sees what that poll left and not an older state.
        const auto status = [&] { return movie ? f.movie().status : f.show().status; };
        f.poll();
        const QDateTime first = f.clock.now();
        QCOMPARE(status().lastEventDate, std::optional<QDateTime>(first));
        // The rows' grouping of the history, made once, outlives a poll that changes nothing.
        QCOMPARE(f.store->historyRecords(movie ? filmID : seriesID).size(), 1);
        QVERIFY(f.store->historyList().isGrouped());

        QSignalSpy showsChanged(f.store.get(), &WatchlistStore::showsChanged);
        QSignalSpy moviesChanged(f.store.get(), &WatchlistStore::moviesChanged);
        QSignalSpy historyChanged(f.store.get(), &WatchlistStore::historyChanged);
        // Two seconds pass, so a date written again without a change would differ from `first` and
        // be noticed.
        f.clock.advance(2);
        f.poll();
        QCOMPARE(showsChanged.size(), 0);
        QCOMPARE(moviesChanged.size(), 0);
        QCOMPARE(historyChanged.size(), 0);
        QCOMPARE(status().lastEventDate, std::optional<QDateTime>(first));
        QVERIFY2(f.store->historyList().isGrouped(), "an unchanged poll dropped the history's grouping");

        // It moves: the row and the record change, and the date with them.
        f.clock.advance(2);
        f.torrents = {f.torrent(hashA, 0.6, 4, 2, 100, {QStringLiteral("a.mkv")})};
        f.poll();
        // The spies have heard nothing until now, so a size of 1 means one signal for this poll.
        // Only the spy for the kind of item in this row is asked.
        QCOMPARE((movie ? moviesChanged : showsChanged).size(), 1);
        QCOMPARE(historyChanged.size(), 1);
        QCOMPARE(status().progress, 0.6);
        QCOMPARE(status().lastEventDate, std::optional<QDateTime>(f.clock.now()));
    }

    // The poll finds records through an index it keeps between polls: a new record of the same
    // id, a record removed, or a new history, is what the next poll updates.
    void polledRecordFollowsTheHistory() {
        PollFixture f;
        f.follow(hashA, false);
        f.follow(hashB, false, QStringLiteral("S01E02"));
        f.torrents = {f.torrent(hashA, 0.2, 4, 2, 10, {QStringLiteral("a.mkv")}),
                      f.torrent(hashB, 0.3, 4, 2, 10, {QStringLiteral("b.mkv")})};
        f.poll();
        QCOMPARE(f.record(hashA).progress, 0.2);

        // A record of the same id put in front, as a new download of the same release is: the
        // newest one follows the torrent, the older one stays as it was.
        QList<DownloadRecord> history = f.store->history();
        // The history held B, A before this, as follow() puts the newest in front. It becomes new
        // A, B, old A, so the position of each record changes and an index remembered from the
        // first poll would point at the wrong one.
        history.prepend(makeRecord(hashA, seriesID, QStringLiteral("Example Show"), QStringLiteral("S01E01"),
                                   DownloadRecord::State::downloading));
        f.store->setHistory(history);
        f.torrents = {f.torrent(hashA, 0.4, 4, 2, 10, {QStringLiteral("a.mkv")}),
                      f.torrent(hashB, 0.5, 4, 2, 10, {QStringLiteral("b.mkv")})};
        f.poll();
        QCOMPARE(f.store->history().at(0).progress, 0.4);
        QCOMPARE(f.record(hashB).progress, 0.5);
        // The search starts at 1 to pass over the new record. It ends at 2 here, and the check
        // that it is above 0 makes sure that the old record was found before its progress is read.
        qsizetype older = -1;
        for (qsizetype i = 1; i < f.store->history().size(); ++i)
            if (f.store->history().at(i).id == hashA)
                older = i;
        QVERIFY(older > 0);
        QCOMPARE(f.store->history().at(older).progress, 0.2);

        // Edited in place: the record of B taken out through the store's list.
        f.store->setHistory({f.store->history().at(0)});
        // B is still active and still listed at 0.8, but its record is gone. The poll must not
        // bring the record back or write its figures into another one: one record remains, and it
        // has the 0.7 of A.
        f.torrents = {f.torrent(hashA, 0.7, 4, 2, 10, {QStringLiteral("a.mkv")}),
                      f.torrent(hashB, 0.8, 4, 2, 10, {QStringLiteral("b.mkv")})};
        f.poll();
        QCOMPARE(f.store->history().size(), 1);
        QCOMPARE(f.store->history().at(0).progress, 0.7);
    }

    void unreachableDaemonChangesNothing() {
        PollFixture f;
        f.follow(hashA, false);
        // The daemon answers the request for torrents with an error. Four polls 10 seconds apart
        // are more than the 3 answers and 10 seconds after which a missing torrent is given up, so
        // this shows that a failed request does not count as an answer without the torrent. The
        // timer has to go on, or the downloads would not be looked at again.
        f.getStatus = 500;
        f.store->startPollTimer();
        const QList<DownloadRecord> before = f.store->history();
        for (int i = 0; i < 4; ++i) {
            f.clock.advance(10);
            f.poll();
        }
        QVERIFY(f.store->activeDownloads().contains(hashA));
        QCOMPARE(f.store->history(), before);
        QVERIFY(f.store->isPollTimerRunning());
    }

    // The timer is started by hand with nothing to follow. The poll itself has to notice that and
    // stop the timer, and it must do so before asking the daemon: the request list, cleared just
    // before, holds no torrent-get afterwards.
    void nothingActiveStopsTheTimerWithoutARequest() {
        PollFixture f;
        f.store->startPollTimer();
        f.rpc.clearRequests();
        f.poll();
        QVERIFY(!f.store->isPollTimerRunning());
        QVERIFY(f.requests(QStringLiteral("torrent-get")).isEmpty());
    }

    // One empty answer, as from a daemon still loading its torrents, cancels nothing: only a
    // torrent missing from every answer for 10 s and 3 answers is given up, without a removal.
    void missingTorrent_data() {
        QTest::addColumn<QList<int>>("secondsBetween"); // before each poll after the first
        QTest::addColumn<int>("listedAt"); // the poll whose answer lists it again, or -1
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("one empty answer") << QList<int>{} << -1 << false;
        // Polls at 0, 4 and 8 seconds: enough answers, too little time. The next row has the time
        // but only two answers. Both limits must be reached, and the row with polls at 0, 5 and 10
        // seconds reaches them exactly.
        QTest::newRow("three answers within 10 s") << QList<int>{4, 4} << -1 << false;
        QTest::newRow("two answers over 20 s") << QList<int>{20} << -1 << false;
        QTest::newRow("three answers over 10 s") << QList<int>{5, 5} << -1 << true;
        // Missing at 0 and 5 seconds, listed at 10, missing again at 15 and 20. Four answers lack
        // the torrent in total, but only two since it was last seen, so the download stays.
        QTest::newRow("listed again in between") << QList<int>{5, 5, 5, 5} << 2 << false;
        // Missing at 0, listed at 5, then missing at 10, 15 and 20 seconds. The count begins again
        // at 10, and the third answer at 20 completes both limits.
        QTest::newRow("listed again, then gone long enough") << QList<int>{5, 5, 5, 5, 5} << 1 << true;
    }
    void missingTorrent() {
        QFETCH(QList<int>, secondsBetween);
        QFETCH(int, listedAt);
        QFETCH(bool, cancelled);
        PollFixture f;
        f.follow(hashA, false);
        const QJsonObject listed = f.torrent(hashA, 0.5, 4, 2, 10, {QStringLiteral("a.mkv")});
        // The fake daemon lists nothing yet, so this first poll is already the first answer
        // without the torrent.
        f.poll();
        for (qsizetype i = 0; i < secondsBetween.size(); ++i) {
            f.clock.advance(secondsBetween[i]);
            f.torrents = i + 1 == listedAt ? QJsonArray{listed} : QJsonArray{};
            f.poll();
        }
        QCOMPARE(!f.store->activeDownloads().contains(hashA), cancelled);
        QCOMPARE(f.record(hashA).detail == QStringLiteral("No longer tracked by the engine"), cancelled);
        // Gives a removal request that should not exist the time to arrive; checked at once, the
        // empty list would prove little.
        QTest::qWait(50);
        QVERIFY(f.removals().isEmpty());
    }

    // Downloads the daemon lost in one poll are told of in one line, which names them; a long
    // list is cut short.
    void lostDownloadsAreLogged_data() {
        QTest::addColumn<int>("episodesLost");
        QTest::addColumn<bool>("filmLost");
        QTest::addColumn<QString>("line"); // empty: no line
        QTest::newRow("none lost") << 0 << false << QString();
        QTest::newRow("one episode lost")
            << 1 << false << QStringLiteral("Dropped 1 download the download engine no longer has — Example Show S01E01");
        QTest::newRow("one film lost")
            << 0 << true << QStringLiteral("Dropped 1 download the download engine no longer has — Heat (1995)");
        QTest::newRow("an episode and a film lost")
            << 1 << true
            << QStringLiteral("Dropped 2 downloads the download engine no longer has — Example Show S01E01, Heat (1995)");
        // Eleven episodes and the film are lost. Ten names are shown, S01E01 to S01E10, and the
        // remaining two, S01E11 and the film, are only counted.
        QTest::newRow("twelve lost")
            << 11 << true
            << QStringLiteral("Dropped 12 downloads the download engine no longer has — Example Show S01E01, "
                              "Example Show S01E02, Example Show S01E03, Example Show S01E04, Example Show S01E05, "
                              "Example Show S01E06, Example Show S01E07, Example Show S01E08, Example Show S01E09, "
                              "Example Show S01E10 and 2 more");
    }
    void lostDownloadsAreLogged() {
        QFETCH(int, episodesLost);
        QFETCH(bool, filmLost);
        QFETCH(QString, line);
        PollFixture f;
        // One episode the daemon keeps listing, besides the ones it loses.
        const QString kept = QString(40, u'c');
        f.follow(kept, false, QStringLiteral("S02E01"));
        f.torrents = QJsonArray{f.torrent(kept, 0.5, 4, 2, 10, {QStringLiteral("a.mkv")})};
        QStringList lost;
        for (int i = 1; i <= episodesLost; ++i) {
            // The number is padded with zeros to 40 digits. The active downloads are a map sorted
            // by hash, so the padded numbers keep the episodes in order, and hashB, which begins
            // with a letter, puts the film last.
            lost.append(QStringLiteral("%1").arg(i, 40, 10, QLatin1Char('0')));
            f.follow(lost.last(), false, QStringLiteral("S01E%1").arg(i, 2, 10, QLatin1Char('0')));
        }
        if (filmLost) {
            lost.append(hashB);
            f.follow(hashB, true);
        }
        const qsizetype linesBefore = f.store->activity().size();
        // Polls at 0, 5, 10 and 15 seconds. The third reaches both limits and drops the downloads;
        // the fourth is there to show that the line is not written a second time.
        for (int poll = 0; poll < 4; ++poll) {
            f.poll();
            f.clock.advance(5);
        }
        for (const QString& hash : std::as_const(lost))
            QVERIFY(!f.store->activeDownloads().contains(hash));
        QVERIFY(f.store->activeDownloads().contains(kept));

        QStringList dropped;
        // The log has its newest entry first, so the entries added since `linesBefore` are the
        // leading ones.
        for (const QString& message : f.activityMessages().mid(0, f.store->activity().size() - linesBefore))
            if (message.startsWith(QStringLiteral("Dropped ")))
                dropped.append(message);
        QCOMPARE(dropped, line.isEmpty() ? QStringList() : QStringList{line});
        if (!line.isEmpty())
            QVERIFY(f.store->activity().first().kind == ActivityEntry::Kind::error);
    }

    // Polls at 0 and 6 seconds miss the torrent twice. Without the reset, the one at 12 seconds
    // would be the third miss and end the download. After it, that poll counts as the first, and
    // the misses at 18 and 24 seconds complete 3 answers over 12 seconds.
    void daemonRestartStartsTheCountAgain() {
        PollFixture f;
        f.follow(hashA, false);
        f.poll();
        f.clock.advance(6);
        f.poll();
        f.store->resetMissingCounts();
        f.clock.advance(6);
        f.poll();
        QVERIFY(f.store->activeDownloads().contains(hashA));
        f.clock.advance(6);
        f.poll();
        f.clock.advance(6);
        f.poll();
        QVERIFY(!f.store->activeDownloads().contains(hashA));
    }

    void filing_data() {
        QTest::addColumn<bool>("movie");
        QTest::addColumn<bool>("stopAtOnce");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("filedAt"); // relative to the root; empty: nothing filed
        QTest::addColumn<int>("itemState");
        QTest::addColumn<QString>("itemDetail");
        QTest::addColumn<QString>("logLine"); // <dir> and <root> are replaced
        QTest::addColumn<QString>("recordDetail");
        QTest::addColumn<bool>("seeding");
        QTest::addColumn<bool>("unfiled");
        QTest::addColumn<bool>("removed");
        using S = ShowStatus::State;
        // The video lies in a folder beside another file. The expected path keeps the video's own
        // name and drops the torrent's folder, so the row also shows that the sorter picks the
        // video.
        const QStringList video{QStringLiteral("Example.Show.S01E01/Example.Show.S01E01.1080p.mkv"),
                                QStringLiteral("Example.Show.S01E01/info.nfo")};
        const QString episodePath =
            QStringLiteral("Series/Example Show.2019/Season_01/Example.Show.S01E01.1080p.mkv");
        QTest::newRow("episode moved, sharing off")
            << false << true << video << QStringLiteral("S01E01") << episodePath << int(S::sorted) << QString()
            << QStringLiteral("Sorted Example Show S01E01 → <root>/") + episodePath << QStringLiteral("<root>/") + episodePath
            << false << false << true;
        QTest::newRow("episode copied and seeding")
            << false << false << video << QStringLiteral("S01E01") << episodePath << int(S::sorted) << QString()
            << QStringLiteral("Sorted Example Show S01E01 → <root>/") + episodePath << QStringLiteral("<root>/") + episodePath
            << true << false << false;
        QTest::newRow("film moved")
            << true << true << QStringList{QStringLiteral("Heat.1995.mkv")} << QString()
            << QStringLiteral("Movies/Heat/Heat.1995.mkv") << int(S::sorted) << QString()
            << QStringLiteral("Sorted movie Heat (1995) → <root>/Movies/Heat/Heat.1995.mkv")
            << QStringLiteral("<root>/Movies/Heat/Heat.1995.mkv") << false << false << true;
        // No video file at all, only parts of an archive. The download ends in an error, its files
        // stay where they are, the torrent is not removed, and the hash is remembered as rejected
        // so that a later search can take another release.
        QTest::newRow("archived episode")
            << false << true << QStringList{QStringLiteral("x/x.rar"), QStringLiteral("x/x.r00")}
            << QStringLiteral("S01E01") << QString() << int(S::error) << QStringLiteral("archived (.rar) release")
            << QStringLiteral("Example Show S01E01 is an archived release (no video file) — trying another release "
                              "next sweep. Files left in <dir>")
            << QStringLiteral("archived release — in <dir>") << false << true << false;
        QTest::newRow("archived film")
            << true << true << QStringList{QStringLiteral("x.rar")} << QString() << QString() << int(S::error)
            << QStringLiteral("archived (.rar) release")
            << QStringLiteral("Heat (1995) is an archived release (no video file) — trying another release next "
                              "search. Files left in <dir>")
            << QStringLiteral("archived release — in <dir>") << false << true << false;
        // The wording comes from the sorter itself, so the row checks where the text ends up and
        // does not break when it is rephrased. A code without a season cannot succeed later, so it
        // is given up after one attempt and not retried as a blocked library is.
        const QString noSeason = EpisodeSorter::SortError::noSeasonNumber().description();
        QTest::newRow("no season number fails at once")
            << false << true << video << QStringLiteral("E05") << QString() << int(S::error)
            << QStringLiteral("sort failed: ") + noSeason
            << QStringLiteral("Sort failed for Example Show E05: ") + noSeason << noSeason << false << true
            << false;
    }
    void filing() {
        QFETCH(bool, movie);
        QFETCH(bool, stopAtOnce);
        QFETCH(QStringList, files);
        QFETCH(QString, code);
        QFETCH(QString, filedAt);
        QFETCH(int, itemState);
        QFETCH(QString, itemDetail);
        QFETCH(QString, logLine);
        QFETCH(QString, recordDetail);
        QFETCH(bool, seeding);
        QFETCH(bool, unfiled);
        QFETCH(bool, removed);
        PollFixture f;
        f.setSeeding(stopAtOnce, 0);
        // Picked by the user, so that an archive-only torrent reaches the sorter.
        f.follow(hashA, movie, code, true);
        f.torrents.append(f.finished(hashA, files));
        const QString root = f.folders.root();
        // The folders are temporary and known only while the test runs, so the rows carry
        // placeholders. The text is taken by value because replace() changes the string it is
        // called on.
        auto fill = [&](QString text) {
            return text.replace(QLatin1String("<dir>"), f.downloadDir()).replace(QLatin1String("<root>"), root);
        };
        f.pollAndFile({hashA});

        QVERIFY(!f.store->activeDownloads().contains(hashA));
        QCOMPARE(f.activityMessages().value(0), fill(logLine));
        const ShowStatus& status = movie ? f.movie().status : f.show().status;
        QCOMPARE(int(status.state), itemState);
        QCOMPARE(status.detail.value_or(QString()), itemDetail);
        QCOMPARE(status.episode, movie ? std::nullopt : std::optional<QString>(code));
        const DownloadRecord record = f.record(hashA);
        QCOMPARE(record.detail.value_or(QString()), fill(recordDetail));
        QCOMPARE(record.isSeeding, seeding);
        QCOMPARE(record.unfiled, unfiled);
        if (!filedAt.isEmpty()) {
            QFile filed(root + u'/' + filedAt);
            QVERIFY(filed.open(QIODevice::ReadOnly));
            QCOMPARE(filed.readAll(), QByteArray("video bytes"));
            QVERIFY(record.state == DownloadRecord::State::sorted);
            QCOMPARE(record.progress, 1.0);
            QCOMPARE(record.seedRatio, 0.25);
            // Moved when the torrent goes, left for sharing when it stays.
            QCOMPARE(QFile::exists(QDir(f.downloadDir()).filePath(files.at(0))), seeding);
            QCOMPARE(f.notifications.posted.size(), 1);
        } else {
            QVERIFY(record.state == DownloadRecord::State::error);
            QVERIFY(f.notifications.posted.isEmpty());
            QVERIFY(QFile::exists(QDir(f.downloadDir()).filePath(files.at(0))));
        }
        // Only an archived release is held against its hash. A failed sort blames the episode's
        // code and not the release, so the list stays empty in that row.
        const QStringList rejected = movie ? f.movie().rejectedHashes : f.show().rejectedHashes;
        QCOMPARE(rejected, itemDetail.startsWith(QLatin1String("archived")) ? QStringList{hashA} : QStringList());
        if (!movie && !filedAt.isEmpty()) {
            QCOMPARE(f.show().downloadedEpisodes, (QStringList{QStringLiteral("S01E01"), QStringLiteral("S01E03")}));
            // Filing sets the date of the last refresh back to the year 1 and does not leave it
            // empty.
            QCOMPARE(f.show().airInfoRefreshedAt->date().year(), 1);
        }
        if (movie && !filedAt.isEmpty())
            QVERIFY(f.movie().downloaded);
        f.settleRemovals({hashA});
        QCOMPARE(f.removals(), removed ? QStringList{hashA + QStringLiteral("+data")} : QStringList());
        const auto disk = f.historyOnDisk();
        QVERIFY(disk && !disk->isEmpty());
        // The flag must reach the file, as it is what tells a later start that the files still
        // wait in the download folder.
        QCOMPARE(disk->at(0).unfiled, unfiled);
    }

    // The history says how a download ended before the list of downloads drops it: between the
    // two saves, a kill or a full disk leaves a pair the next start can trust.
    void theHistoryLandsBeforeTheDownloads_data() {
        QTest::addColumn<bool>("stopAtOnce");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("unfiled");
        QTest::newRow("filed, seeding")
            << false << QStringList{QStringLiteral("Example.Show.S01E01.mkv")} << false;
        QTest::newRow("filed, not seeding")
            << true << QStringList{QStringLiteral("Example.Show.S01E01.mkv")} << false;
        QTest::newRow("filing failed") << false << QStringList{QStringLiteral("x/x.rar")} << true;
    }
    void theHistoryLandsBeforeTheDownloads() {
        QFETCH(bool, stopAtOnce);
        QFETCH(QStringList, files);
        QFETCH(bool, unfiled);
        PollFixture f;
        f.setSeeding(stopAtOnce, 0);
        f.follow(hashA, false, QStringLiteral("S01E01"), true);
        f.torrents.append(f.finished(hashA, files));
        // Both files are written and flushed before the spy is made, so that the names it collects
        // come from the poll and the filing alone.
        f.store->saveDownloads();
        f.store->saveHistory();
        f.store->flushStateFiles();
        QSignalSpy written(f.store.get(), &WatchlistStore::stateFileWritten);
        f.pollAndFile({hashA});
        f.store->flushStateFiles();
        QStringList names;
        for (const QList<QVariant>& call : written)
            names.append(QFileInfo(call.at(0).toString()).fileName());
        // indexOf() finds the first write of each file and gives -1 for a file that was not
        // written. Requiring history >= 0 and downloads > history therefore also proves that both
        // were written.
        const qsizetype history = names.indexOf(QStringLiteral("history.json"));
        const qsizetype downloads = names.indexOf(QStringLiteral("downloads.json"));
        QVERIFY2(history >= 0 && downloads > history, qPrintable(names.join(QStringLiteral(", "))));
        QCOMPARE(f.record(hashA).unfiled, unfiled);
    }

    void notificationOfAFiledDownload_data() {
        QTest::addColumn<bool>("movie");
        QTest::addColumn<bool>("sound");
        QTest::newRow("episode, sound on") << false << true;
        QTest::newRow("episode, sound off") << false << false;
        QTest::newRow("film, sound on") << true << true;
    }
    void notificationOfAFiledDownload() {
        QFETCH(bool, movie);
        QFETCH(bool, sound);
        PollFixture f;
        AppSettings settings = f.store->settings();
        settings.notificationSoundEnabled = sound;
        f.store->setSettings(settings);
        f.follow(hashA, movie);
        // The file has an episode's name in the film row too. The expected title is still "Heat
        // (1995)", so the text has to come from the watchlist item and not from the file.
        f.torrents.append(f.finished(hashA, {QStringLiteral("Example.Show.S01E01.mkv")}));
        f.pollAndFile({hashA});
        QCOMPARE(f.notifications.posted.size(), 1);
        const Posted& posted = f.notifications.posted.at(0);
        QCOMPARE(posted.title, movie ? QStringLiteral("Heat (1995)") : QStringLiteral("Example Show"));
        QCOMPARE(posted.body, movie ? QStringLiteral("Downloaded and sorted.") : QStringLiteral("S01E01 downloaded and sorted."));
        QCOMPARE(posted.withSound, sound);
        const QString key = movie ? QStringLiteral("movieID") : QStringLiteral("showID");
        // QUuid gives lower-case digits, while the notification is expected to carry upper-case
        // ones without braces. The key depends on the kind of item, and the comparison of the
        // whole map rules out further entries.
        const QString id = (movie ? filmID : seriesID).toString(QUuid::WithoutBraces).toUpper();
        QCOMPARE(posted.userInfo, (NotificationUserInfo{{key, id}}));
    }

    void twoFinishedDownloadsAreFiledInPollOrder() {
        PollFixture f;
        f.setSeeding(false, 0);
        f.follow(hashA, false, QStringLiteral("S01E01"));
        f.follow(hashB, false, QStringLiteral("S01E02"));
        // The daemon lists B before A, against both the order of following and the order of the
        // hashes. The log is newest first, so S01E01 on top means that B was filed first, as the
        // answer listed it. The show's episodes come out sorted all the same.
        f.torrents.append(f.finished(hashB, {QStringLiteral("Example.Show.S01E02.mkv")}));
        f.torrents.append(f.finished(hashA, {QStringLiteral("Example.Show.S01E01.mkv")}));
        f.pollAndFile({hashA, hashB});
        QVERIFY(f.store->activeDownloads().isEmpty());
        QCOMPARE(f.activityMessages().mid(0, 2),
                 (QStringList{QStringLiteral("Sorted Example Show S01E01 → ") + f.seriesFolder() +
                                  QStringLiteral("/Example.Show.S01E01.mkv"),
                              QStringLiteral("Sorted Example Show S01E02 → ") + f.seriesFolder() +
                                  QStringLiteral("/Example.Show.S01E02.mkv")}));
        QCOMPARE(f.show().downloadedEpisodes.mid(0, 2),
                 (QStringList{QStringLiteral("S01E01"), QStringLiteral("S01E02")}));
    }

    void finishedTorrentWithoutFilesOnDiskWaits() {
        PollFixture f;
        f.follow(hashA, false);
        // Complete according to the daemon, but with no file on disk. The download stays active
        // and the show's status idle, with no error and nothing marked as sorted.
        f.torrents.append(f.torrent(hashA, 1.0, 6, 0, 0, {QStringLiteral("Example.Show.S01E01.mkv")}));
        f.pollAndFile({hashA});
        QVERIFY(f.store->activeDownloads().contains(hashA));
        QVERIFY(f.show().status.state == ShowStatus::State::idle);
        // The clock has not moved since the first poll. The download is filed now, so the earlier
        // wait was not counted as a failed attempt, which would have put the next one off by a
        // minute.
        f.torrents = {f.finished(hashA, {QStringLiteral("Example.Show.S01E01.mkv")})};
        f.pollAndFile({hashA});
        QVERIFY(!f.store->activeDownloads().contains(hashA));
        QVERIFY(QFile::exists(f.seriesFolder() + QStringLiteral("/Example.Show.S01E01.mkv")));
    }

    // The download's record cannot be saved (a full disk): the video is not moved into the
    // library, for a later start would not know it there; with space again, a later attempt
    // files it.
    void noFilingWhileItsRecordCannotBeSaved() {
        PollFixture f;
        f.follow(hashA, false);
        const QString name = QStringLiteral("Example.Show.S01E01.mkv");
        f.torrents.append(f.finished(hashA, {name}));
        // Everything is saved while there is still room, so the state on disk is a complete one
        // before the disk fills up.
        f.store->saveDownloads();
        f.store->saveHistory();
        f.store->flushStateFiles();
        FullDisk disk(f.folders.state());
        QVERIFY2(disk.fill(), disk.how());

        f.pollAndFile({hashA});
        f.store->flushStateFiles();
        // The order matters: the record has to be on disk before the video leaves the download
        // folder. As the save fails, the file, the active download and the record's state all stay
        // as they were, and no "Sorted" line is written.
        QVERIFY(QFile::exists(QDir(f.downloadDir()).filePath(name)));
        QVERIFY(!QFile::exists(f.seriesFolder() + u'/' + name));
        QVERIFY(f.store->activeDownloads().contains(hashA));
        QCOMPARE(toString(f.record(hashA).state), toString(DownloadRecord::State::downloading));
        QCOMPARE(f.activityMessages().filter(QStringLiteral("Sorted ")), QStringList());

        disk.free();
        // Uses the store's own constant, so the test keeps working when the delay is changed.
        f.clock.advance(WatchlistStore::filingRetryDelay.count());
        f.pollAndFile({hashA});
        QVERIFY(!f.store->activeDownloads().contains(hashA));
        QCOMPARE(toString(f.record(hashA).state), toString(DownloadRecord::State::sorted));
        QFile filed(f.seriesFolder() + u'/' + name);
        QVERIFY(filed.open(QIODevice::ReadOnly));
        QCOMPARE(filed.readAll(), QByteArray("video bytes"));
    }

    // A library whose "Series" is a file cannot take the episode: tried again at later polls, at
    // least a minute apart and silently, and given up at the third attempt; mended before that,
    // the episode is filed.
    void failingLibraryIsRetried_data() {
        QTest::addColumn<bool>("mendBeforeLast");
        QTest::newRow("never mended") << false;
        QTest::newRow("mended before the last attempt") << true;
    }
    void failingLibraryIsRetried() {
        QFETCH(bool, mendBeforeLast);
        PollFixture f;
        f.blockLibrary();
        f.follow(hashA, false);
        f.torrents.append(f.finished(hashA, {QStringLiteral("Example.Show.S01E01.mkv")}));
        const qsizetype linesBefore = f.store->activity().size();

        // The attempts fall at 0, 60 and 120 seconds. The poll at 30 is too early and does not use
        // up one of the three, or the download would already be given up at 60, where it is
        // checked to be still active.
        f.pollAndFile({hashA});
        f.clock.advance(30);
        f.pollAndFile({hashA}); // too soon for a second attempt
        f.clock.advance(30);
        f.pollAndFile({hashA}); // second attempt
        QVERIFY(f.store->activeDownloads().contains(hashA));
        QCOMPARE(f.store->activity().size(), linesBefore);
        QVERIFY(f.record(hashA).state == DownloadRecord::State::downloading);

        if (mendBeforeLast)
            f.mendLibrary();
        f.clock.advance(60);
        f.pollAndFile({hashA});
        QVERIFY(!f.store->activeDownloads().contains(hashA));
        if (mendBeforeLast) {
            QVERIFY(QFile::exists(f.seriesFolder() + QStringLiteral("/Example.Show.S01E01.mkv")));
            QVERIFY(f.record(hashA).state == DownloadRecord::State::sorted);
            QVERIFY(!f.record(hashA).unfiled);
        } else {
            QVERIFY(f.activityMessages().value(0).startsWith(QStringLiteral("Sort failed for Example Show S01E01: ")));
            // One line for three attempts: the first two failed silently. The video stays in the
            // download folder, and the torrent is not removed, since removing it with its data
            // would destroy the only copy.
            QCOMPARE(f.store->activity().size(), linesBefore + 1);
            QVERIFY(f.show().status.state == ShowStatus::State::error);
            QVERIFY(f.record(hashA).unfiled);
            QVERIFY(QFile::exists(QDir(f.downloadDir()).filePath(QStringLiteral("Example.Show.S01E01.mkv"))));
            QTest::qWait(50);
            QVERIFY(f.removals().isEmpty());
        }
    }

    // A download whose filing failed once and that then ends otherwise leaves no count behind:
    // the same torrent downloaded again is filed as soon as it is finished.
    void filingRetriesEndWithTheDownload_data() {
        QTest::addColumn<bool>("lost");
        QTest::newRow("cancelled") << false;
        QTest::newRow("lost by the daemon") << true;
    }
    void filingRetriesEndWithTheDownload() {
        QFETCH(bool, lost);
        PollFixture f;
        f.blockLibrary();
        const QStringList files{QStringLiteral("Example.Show.S01E01.mkv")};
        f.follow(hashA, false);
        f.torrents = QJsonArray{f.finished(hashA, files)};
        f.pollAndFile({hashA});
        QVERIFY(f.store->activeDownloads().contains(hashA));

        if (lost) {
            f.torrents = QJsonArray{};
            // Polls at 0, 5 and 10 seconds; the third gives the download up. The clock stands at
            // 15 afterwards, well below the minute between two attempts.
            for (int poll = 0; poll < 3; ++poll) {
                f.poll();
                f.clock.advance(5);
            }
            QCOMPARE(f.record(hashA).detail, std::optional<QString>(QStringLiteral("No longer tracked by the engine")));
        } else {
            f.store->cancelDownload(hashA, seriesID, QStringLiteral("S01E01"), QStringLiteral("Cancelled"));
        }
        QVERIFY(!f.store->activeDownloads().contains(hashA));

        f.mendLibrary();
        f.follow(hashA, false);
        f.torrents = QJsonArray{f.finished(hashA, files)};
        // Less than a minute has passed since the failed attempt, in the cancelled row no time at
        // all. Had the old count and its date survived, this poll would come too soon and the
        // download would stay active.
        f.pollAndFile({hashA});
        QVERIFY(!f.store->activeDownloads().contains(hashA));
        QVERIFY(f.record(hashA).state == DownloadRecord::State::sorted);
        QVERIFY(QFile::exists(f.seriesFolder() + QStringLiteral("/Example.Show.S01E01.mkv")));
    }

    // An episode moved across file systems whose download cannot be removed is filed all the
    // same: the library copy stays, a line names what was left and why, the torrent goes, and
    // later polls neither file it again nor try again.
    void downloadThatCannotBeRemovedCountsAsFiled() {
        PollFixture f;
        QTemporaryDir working(QStringLiteral("/dev/shm/glimmerfen-XXXXXX"));
        // A file can be renamed only within one file system; between two, a move has to copy and
        // then delete. Comparing st_dev makes sure that the download folder and the library really
        // are apart, as the delete step is what this test makes fail.
        struct stat a {}, b {};
        if (!working.isValid() || ::stat(QFile::encodeName(working.path()).constData(), &a) != 0 ||
            ::stat(QFile::encodeName(f.folders.root()).constData(), &b) != 0 || a.st_dev == b.st_dev)
            QSKIP("no second file system at /dev/shm");
        // Declared after `working`, so it is destroyed before it, while the temporary folder still
        // exists.
        const ReleaseOnExit release({working.path()});
        const QString name = QStringLiteral("Example.Show.S01E01.mkv");
        f.follow(hashA, false);
        ListedTorrent torrent = f.listed(hashA, {name});
        torrent.folder = working.path();
        f.torrents.append(torrent.onDisk());
        const QString source = working.path() + u'/' + name;
        // An immutable file can be read and copied but not deleted, not even by root, which gives
        // the EPERM expected below. Setting the flag needs a privilege and a file system that
        // knows it, hence the skip.
        if (const int e = setImmutable(source, true))
            QSKIP(qPrintable(QStringLiteral("no immutable flag here: ") + qt_error_string(e)));

        f.pollAndFile({hashA});
        const QString filed = f.seriesFolder() + u'/' + name;
        QVERIFY(!f.store->activeDownloads().contains(hashA));
        // Newest first: the line about the file left behind was written after the "Sorted" one,
        // and it is the one marked as an error.
        QCOMPARE(f.activityMessages().mid(0, 2),
                 (QStringList{QStringLiteral("Left in the download folder after sorting Example Show S01E01: "
                                             "couldn’t remove ") +
                                  source + QStringLiteral(": ") + qt_error_string(EPERM),
                              QStringLiteral("Sorted Example Show S01E01 → ") + filed}));
        QVERIFY(f.store->activity().first().kind == ActivityEntry::Kind::error);
        QCOMPARE(toString(f.record(hashA).state), toString(DownloadRecord::State::sorted));
        QCOMPARE(f.record(hashA).detail, std::optional<QString>(filed));
        QFile library(filed);
        QVERIFY(library.open(QIODevice::ReadOnly));
        QCOMPARE(library.readAll(), QByteArray("video bytes"));
        QVERIFY(QFile::exists(source));
        f.settleRemovals({hashA});
        QCOMPARE(f.removals(), QStringList{hashA + QStringLiteral("+data")});

        // The daemon still lists it (its data could not all go): nothing more happens.
        const qsizetype lines = f.store->activity().size();
        for (int poll = 0; poll < 3; ++poll) {
            // Ninety seconds are more than the minute between two attempts, so a retry still
            // pending would run in one of these polls and show up as a new line, a second file or
            // another removal.
            f.clock.advance(90);
            f.pollAndFile({hashA});
        }
        QCOMPARE(f.store->activity().size(), lines);
        QCOMPARE(QDir(f.seriesFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        QCOMPARE(f.removals(), QStringList{hashA + QStringLiteral("+data")});
    }

    // The copy runs off the main thread: a timer queued once it has started fires before it ends.
    void filingLeavesTheMainThreadFree() {
        PollFixture f;
        f.setSeeding(false, 0); // keep seeding: a clone, else a full copy
        f.follow(hashA, false);
        // 256 << 20 bytes are 256 MiB, enough for a real copy to last longer than a turn of the
        // event loop.
        f.torrents.append(f.finished(hashA, {QStringLiteral("Example.Show.S01E01.mkv")}, QByteArray(256 << 20, 'v')));
        f.poll();
        QVERIFY(f.store->isFiling(hashA));
        bool fired = false;
        bool filingWhenFired = false;
        // A timer of 0 ms fires at the next turn of the event loop. If the copy blocked the main
        // thread, the timer would run only after the filing had ended and `filingWhenFired` would
        // be false.
        QTimer::singleShot(0, [&] {
            fired = true;
            filingWhenFired = f.store->isFiling(hashA);
        });
        // While filing, polls leave the torrent alone.
        f.poll();
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->isFiling(hashA), 60000);
        QVERIFY(fired);
        // The timer did run, but the filing was already over. This cannot be told from an
        // immediate clone, so the test is skipped and not failed.
        if (!filingWhenFired)
            QSKIP("the file system cloned the file at once");
        QVERIFY(f.record(hashA).state == DownloadRecord::State::sorted);
    }

    // A complete download, being filed or waiting to be filed again, is no stall: a resolution
    // change, a switch picked by the user or a stall switch leaves it to its filing. The file is
    // filed once, the record reads sorted and nothing is downloaded again.
    void finishingDownloadIsKept_data() {
        QTest::addColumn<bool>("movie");
        QTest::addColumn<bool>("retryWait");
        QTest::addColumn<QString>("action");
        // Two kinds of item, two situations and three actions make 12 rows, named for example
        // "film, retry wait, stall".
        for (const bool movie : {false, true})
            for (const bool retryWait : {false, true})
                for (const char* action : {"resolution", "switch", "stall"})
                    QTest::addRow("%s, %s, %s", movie ? "film" : "episode", retryWait ? "retry wait" : "filing", action)
                        << movie << retryWait << QString::fromLatin1(action);
    }
    void finishingDownloadIsKept() {
        QFETCH(bool, movie);
        QFETCH(bool, retryWait);
        QFETCH(QString, action);
        const QString otherEpisode = QStringLiteral("Example.Show.S01E01.720p.WEB.x264-OTHER");
        const QString otherFilm = QStringLiteral("Heat.1995.720p.BluRay.x264-OTHER");
        // Another release of both items is on offer with 40 seeders, so a search that was started
        // by mistake would find something to download. Without it, the absence of a torrent-add at
        // the end would prove nothing.
        auto index = fakeIndex(QStringLiteral("Nyaa"), {hit(otherEpisode).seeders(40).source(QStringLiteral("Nyaa")),
                                                       hit(otherFilm).seeders(40).source(QStringLiteral("Nyaa"))});
        PollFixture f(TorrentIndexList{index});
        // Shared on: the file is copied, which gives the filing time to be caught under way.
        f.setSeeding(false, 0);
        const QString library = f.folders.root() + (movie ? QStringLiteral("/Movies") : QStringLiteral("/Series"));
        // Does for either folder what blockLibrary() does for "Series". The file is closed at the
        // end of the block, before the poll meets it.
        if (retryWait) {
            QVERIFY(QDir(library).removeRecursively());
            QFile blocker(library);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        f.follow(hashA, movie);
        const QString name = movie ? QStringLiteral("Heat.1995.mkv") : QStringLiteral("Example.Show.S01E01.mkv");
        // The shift binds tighter than the conditional, so this is 1024 bytes or 256 MiB. The
        // large file is needed only where the filing must still be running when the action comes.
        f.torrents.append(f.finished(hashA, {name}, QByteArray(retryWait ? 1024 : 256 << 20, 'v')));
        if (retryWait) {
            // The first attempt fails at the blocked library and leaves the download active,
            // complete and waiting for its next attempt, which is the state the action below has
            // to respect.
            f.pollAndFile({hashA});
            QVERIFY(f.store->activeDownloads().contains(hashA));
        } else {
            f.poll();
            if (!f.store->isFiling(hashA))
                QSKIP("the file system filed the file at once");
        }

        const QString other = movie ? otherFilm : otherEpisode;
        SearchResult result;
        result.title = other;
        result.quality = QStringLiteral("720p");
        result.seeders = 40;
        result.source = QStringLiteral("Nyaa");
        result.magnetURL = *makeMagnetURL(hashOf(other), other);
        const QUuid item = movie ? filmID : seriesID;
        // The three ways in which the store could replace a running download. Each is called
        // directly, with the finished download as its target.
        if (action == QLatin1String("resolution")) {
            if (movie)
                f.store->setMovieQuality(item, Quality::p720);
            else
                f.store->setShowQuality(item, Quality::p720);
        } else if (action == QLatin1String("switch")) {
            if (movie)
                f.store->switchMovieRelease(f.record(hashA), result, item);
            else
                f.store->switchEpisodeRelease(f.record(hashA), result, item);
        } else {
            f.store->switchStalledRelease(hashA, f.store->activeDownloads().value(hashA), true);
        }
        // Any search started has answered by now.
        QTest::qWait(100);

        if (retryWait) {
            QVERIFY(QFile::remove(library));
            QVERIFY(QDir().mkpath(library));
            // A full minute after the failed attempt, so the next one is due.
            f.clock.advance(60);
            f.pollAndFile({hashA});
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!f.store->isFiling(hashA), 60000);
        }

        const QString filed = movie ? library + QStringLiteral("/Heat/") + name : f.seriesFolder() + u'/' + name;
        QVERIFY(QFile::exists(filed));
        QCOMPARE(f.activityMessages().filter(QStringLiteral("Sorted ")).size(), 1);
        QVERIFY(f.store->activeDownloads().isEmpty());
        const DownloadRecord record = f.record(hashA);
        QCOMPARE(toString(record.state), toString(DownloadRecord::State::sorted));
        QCOMPARE(record.detail, std::optional<QString>(filed));
        if (movie) {
            QVERIFY(f.movie().downloaded);
            QCOMPARE(toString(f.movie().status.state), toString(ShowStatus::State::sorted));
        } else {
            // The list began with S01E03, so S01E01 in front shows that the filing went through to
            // the show's own list.
            QCOMPARE(f.show().downloadedEpisodes.first(), QStringLiteral("S01E01"));
        }
        QVERIFY(record.isSeeding);
        // Requests that should not exist get time to arrive. No torrent-add means no replacement
        // was started, no torrent-remove means that the seeding torrent was kept, and one record
        // means that the history gained no second download.
        QTest::qWait(100);
        QVERIFY(f.requests(QStringLiteral("torrent-add")).isEmpty());
        QVERIFY(f.requests(QStringLiteral("torrent-remove")).isEmpty());
        QCOMPARE(f.store->history().size(), 1);
    }

    // A cancel while the file is on its way: the torrent's removal waits for the filing, the
    // filed file stays, and only the line is written.
    void cancelDuringFilingWaitsForIt() {
        PollFixture f;
        f.setSeeding(false, 0);
        f.follow(hashA, false);
        // 16 MiB keep the filing busy until the cancel below; the test requires that it is still
        // running at that moment.
        f.torrents.append(
            f.finished(hashA, {QStringLiteral("Example.Show.S01E01.mkv")}, QByteArray(16 << 20, 'v')));
        f.poll();
        QVERIFY(f.store->isFiling(hashA));
        f.store->cancelDownload(hashA, seriesID, QStringLiteral("S01E01"), QStringLiteral("Cancelled"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->isFiling(hashA), 60000);
        f.settleRemovals({hashA});
        // Seeding is left on, so without the cancel the torrent would have stayed. The request
        // comes from the cancel and is sent with the data, which is why it has to wait until the
        // copy is complete.
        QCOMPARE(f.removals(), QStringList{hashA + QStringLiteral("+data")});
        QVERIFY(QFile::exists(f.seriesFolder() + QStringLiteral("/Example.Show.S01E01.mkv")));
        QVERIFY(f.activityMessages().value(0).startsWith(QStringLiteral("Sorted Example Show S01E01 → ")));
        // The cancel wins over the end of the filing: the record keeps "Cancelled" in place of the
        // file's path, and the show's episodes keep their unsorted order, which shows that the
        // list was not touched.
        QCOMPARE(f.record(hashA).detail, std::optional<QString>(QStringLiteral("Cancelled")));
        QCOMPARE(f.show().downloadedEpisodes, (QStringList{QStringLiteral("S01E03"), QStringLiteral("S01E01")}));
    }

    void badCopyText_data() {
        QTest::addColumn<bool>("movie");
        QTest::addColumn<bool>("itemKept");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("text");
        const QString tail = QStringLiteral("). Cancelled before downloading and looking for another release.");
        // Names are shown without their folders, so "d/sub/b.exe" becomes "b.exe", in the order of
        // the torrent's list. After the third the text stops, with no sign that two more exist.
        const QStringList five{QStringLiteral("d/a.txt"), QStringLiteral("d/sub/b.exe"), QStringLiteral("c.nfo"),
                               QStringLiteral("d/d.jpg"), QStringLiteral("e.url")};
        QTest::newRow("five names, three shown")
            << false << true << five
            << QStringLiteral("Rejected a bad copy of Example Show S01E01 — no video inside (a.txt, b.exe, c.nfo") + tail;
        QTest::newRow("one name") << true << true << QStringList{QStringLiteral("Heat.exe")}
                                  << QStringLiteral("Rejected a bad copy of Heat (1995) — no video inside (Heat.exe") + tail;
        QTest::newRow("series gone: the code alone")
            << false << false << QStringList{QStringLiteral("a.zip")}
            << QStringLiteral("Rejected a bad copy of S01E01 — no video inside (a.zip") + tail;
    }
    void badCopyText() {
        QFETCH(bool, movie);
        QFETCH(bool, itemKept);
        QFETCH(QStringList, files);
        QFETCH(QString, text);
        PollFixture f;
        if (!itemKept)
            f.store->setShows({});
        f.follow(hashA, movie);
        // rejectBadCopy() is called directly, with just the hash and the files filled in. Those
        // two and the active download are enough for its decision and its text.
        TorrentInfo info;
        info.hash = hashA;
        info.files = files;
        // True means that the download was rejected, and by then the whole outcome is in place:
        // the line, the dropped download, the record's detail, the item's state and the remembered
        // hash.
        QVERIFY(f.store->rejectBadCopy(info, f.store->activeDownloads().value(hashA)));
        QCOMPARE(f.activityMessages().value(0), text);
        QVERIFY(f.store->activity().at(0).kind == ActivityEntry::Kind::error);
        QVERIFY(!f.store->activeDownloads().contains(hashA));
        QCOMPARE(f.record(hashA).detail, std::optional<QString>(QStringLiteral("bad copy — cancelled, no video inside")));
        if (itemKept) {
            const ShowStatus& status = movie ? f.movie().status : f.show().status;
            QVERIFY(status.state == ShowStatus::State::found);
            QCOMPARE(status.detail, std::optional<QString>(QStringLiteral("Bad copy — finding another…")));
            QCOMPARE(movie ? f.movie().rejectedHashes : f.show().rejectedHashes, QStringList{hashA});
        }
    }

    void badCopyLeavesVideoAndUserPicksAlone_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("userPicked");
        // One video among the files is enough to keep the torrent, and its extension counts in
        // upper case too.
        QTest::newRow("upper-case extension") << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.MKV")} << false;
        QTest::newRow("ts") << QStringList{QStringLiteral("b.ts")} << false;
        QTest::newRow("no files yet") << QStringList() << false;
        // The same contents would be rejected if the store had chosen the release. A user's choice
        // is left alone and reaches the sorter.
        QTest::newRow("user's pick") << QStringList{QStringLiteral("a.rar")} << true;
    }
    void badCopyLeavesVideoAndUserPicksAlone() {
        QFETCH(QStringList, files);
        QFETCH(bool, userPicked);
        PollFixture f;
        f.follow(hashA, false, QStringLiteral("S01E01"), userPicked);
        TorrentInfo info;
        info.hash = hashA;
        info.files = files;
        // False tells the caller to go on with the torrent as usual, and the download must still
        // be active.
        QVERIFY(!f.store->rejectBadCopy(info, f.store->activeDownloads().value(hashA)));
        QVERIFY(f.store->activeDownloads().contains(hashA));
    }

    void rejectedHashes_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QStringList>("after");
        // The list has its newest hash first, and its limit is 50. Here it holds h0 to h49, so
        // adding "new" keeps h0 to h48 behind it and drops h49.
        QStringList fifty;
        for (int i = 0; i < 50; ++i)
            fifty.append(QStringLiteral("h%1").arg(i));
        QTest::newRow("lower-cased") << QStringList{QStringLiteral("x")} << QStringLiteral("ABC")
                                     << QStringList{QStringLiteral("abc"), QStringLiteral("x")};
        // "AbC" is compared in lower case and found. The list stays as it was: the hash is neither
        // added twice nor brought to the front.
        QTest::newRow("known hash not moved")
            << QStringList{QStringLiteral("x"), QStringLiteral("abc")} << QStringLiteral("AbC")
            << QStringList{QStringLiteral("x"), QStringLiteral("abc")};
        QTest::newRow("the 51st pushes the oldest out")
            << fifty << QStringLiteral("new") << (QStringList{QStringLiteral("new")} + fifty.mid(0, 49));
    }
    void rejectedHashes() {
        QFETCH(QStringList, before);
        QFETCH(QString, hash);
        QFETCH(QStringList, after);
        // Both functions work on a plain Show or Movie, so no store is needed. The same rows run
        // through both, which holds the two to the same rules.
        Show show;
        show.rejectedHashes = before;
        WatchlistStore::rememberRejectedShowHash(show, hash);
        QCOMPARE(show.rejectedHashes, after);
        Movie movie;
        movie.rejectedHashes = before;
        WatchlistStore::rememberRejectedMovieHash(movie, hash);
        QCOMPARE(movie.rejectedHashes, after);
    }
};

// The class is declared in a .cpp file, so its meta-object code has to be included at the end of
// that file, after the class is complete; without it the Q_OBJECT class would not link.
GF_TEST(DownloadPollTest)

} // namespace tst_download_poll

#include "tst_download_poll.moc"
