/*
 * Checks when and in what order a store writes its state files, and what happens when a write
 * fails. Each test builds the store without an engine, changes its lists, and watches the signal
 * that reports each write while reading the files directly. Changes only mark a file; the write
 * follows on a later turn of the loop, on a flush, on quitting or when the store is destroyed. A
 * hold delays the slower files such as the activity log, but not the history or the downloads, and
 * the downloads list waits for a history that cannot be saved.
 */
#include "model/full_disk_helpers.h"
#include "watch/watchlist_store.h"
#include "support/test_clock.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace tst_watchlist_store_writes {

using namespace std::chrono_literals;

namespace {

QByteArray get(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The intervals of an hour keep the timers out of the way, and both web bases point at this
// machine, so no request leaves it. The state folder is passed separately because some tests place
// it on a small disk of their own.
WatchlistStore::Options optionsFor(const QString& stateFolder, const TestFolders& folders, const TestClock& clock) {
    WatchlistStore::Options o;
    o.stateFolder = stateFolder;
    o.defaultRootFolder = folders.root();
    o.clock = clock.clock();
    o.sources = TorrentIndexList{};
    o.tmdbBase = QStringLiteral("http://127.0.0.1:9/3");
    o.tvmazeBase = QStringLiteral("http://127.0.0.1:9");
    o.countdownInterval = 1h;
    o.pollInterval = 1h;
    return o;
}

// A change of the named file's list or settings that carries `tag`, saved by the store's own save.
void change(WatchlistStore& store, const QString& file, const QString& tag) {
    // The setters alone do not save, so the branches for lists and settings call the matching save
    // afterwards; log() marks its file by itself. The tag goes into a text field that ends up in
    // the file, where a test can search for it.
    if (file == u"shows.json") {
        Show show;
        show.name = tag;
        store.setShows({show});
        store.saveShows();
    } else if (file == u"movies.json") {
        Movie movie;
        movie.name = tag;
        store.setMovies({movie});
        store.saveMovies();
    } else if (file == u"activity.json") {
        store.log(tag, ActivityEntry::Kind::check);
    } else if (file == u"settings.json") {
        AppSettings settings = store.settings();
        settings.tmdbAPIKey = tag;
        store.setSettings(settings);
        store.saveSettings();
    } else if (file == u"downloads.json") {
        ActiveDownload download;
        download.showID = QUuid::createUuid();
        download.episodeCode = tag;
        store.setActiveDownloads({{QStringLiteral("0123456789abcdef0123456789abcdef01234567"), download}});
        store.saveDownloads();
    } else if (file == u"history.json") {
        DownloadRecord record;
        record.id = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        record.showID = QUuid::createUuid();
        record.title = tag;
        record.addedAt = store.now();
        store.setHistory({record});
        store.saveHistory();
    } else {
        // Ends this helper only; the calling test is marked as failed but goes on.
        QFAIL("unknown file");
    }
}

// Counts the error lines about failed saves of one file. The dash after the name is part of the
// match, so the whole file name has to agree.
int linesNaming(const WatchlistStore& store, const QString& file) {
    int count = 0;
    for (const ActivityEntry& entry : store.activity())
        if (entry.message.startsWith(QStringLiteral("Could not save ") + file + QStringLiteral(" — ")) &&
            entry.kind == ActivityEntry::Kind::error)
            ++count;
    return count;
}

// Lists the reported files in the order of the signals. The signal also comes for a failed write,
// with false as its second argument, so a name here does not prove that the content is on disk.
QStringList writtenNames(const QSignalSpy& spy) {
    QStringList names;
    for (const QList<QVariant>& call : spy)
        names.append(QFileInfo(call.at(0).toString()).fileName());
    return names;
}

} // namespace

class WatchlistStoreWritesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One row for each of the six state files, so that each goes through the same failures.
    void fullDiskUnderEachFile_data() {
        QTest::addColumn<QString>("file");
        for (const char* file : {"shows.json", "movies.json", "activity.json", "settings.json", "downloads.json", "history.json"})
            QTest::newRow(file) << QString::fromLatin1(file);
    }
    // Takes one file through saved, failed, failed again, saved and failed once more. The failed
    // writes must leave the old content whole, and an error line is due only for the first failure
    // after a success.
    void fullDiskUnderEachFile() {
        QFETCH(QString, file);
        TestFolders folders;
        TestClock clock;
        FullDisk disk(folders.path(QStringLiteral("disk")));
        const QString path = disk.folder() + u'/' + file;
        auto store = std::make_unique<WatchlistStore>(nullptr, optionsFor(disk.folder(), folders, clock));
        const QString padding(200, u'x'); // every change is more than the stand-in limit lets through
        change(*store, file, QStringLiteral("first ") + padding);
        store->flushStateFiles();
        const QByteArray before = get(path);
        QVERIFY(before.contains("first "));

        QVERIFY2(disk.fill(), disk.how());
        change(*store, file, QStringLiteral("second ") + padding);
        store->flushStateFiles();
        // The old bytes are still there, so a write that runs out of space does not damage the
        // file it was meant to replace.
        QCOMPARE(get(path), before);
        QCOMPARE(linesNaming(*store, file), 1);
        // A second failure of the same file says nothing new; the change stays in memory.
        change(*store, file, QStringLiteral("third ") + padding);
        store->flushStateFiles();
        QCOMPARE(get(path), before);
        QCOMPARE(linesNaming(*store, file), 1);
        QVERIFY(!store->activity().isEmpty());

        // Space again: the next change is saved, and so is the activity log with its error line.
        disk.free();
        change(*store, file, QStringLiteral("fourth ") + padding);
        // Set up after the change but before the loop runs again, so the write cannot have been
        // reported yet and none is missed.
        QSignalSpy written(store.get(), &WatchlistStore::stateFileWritten);
        QTRY_VERIFY(writtenNames(written).contains(file));
        QVERIFY(get(path).contains("fourth "));
        // The error line was added to the log in memory while the disk was full; the flush brings
        // it to disk now that there is space.
        store->flushStateFiles();
        QVERIFY(get(disk.folder() + QStringLiteral("/activity.json")).contains("Could not save " + file.toUtf8()));

        // Once saved, a new failure is reported again.
        QVERIFY(disk.fill());
        change(*store, file, QStringLiteral("fifth ") + padding);
        store->flushStateFiles();
        QCOMPARE(linesNaming(*store, file), 2);
        disk.free();
        // The fifth change failed to save and exists only in memory. Destroying the store tries
        // once more, and with space available the content reaches the disk.
        store.reset();
        QVERIFY(get(path).contains("fifth "));
    }

    // A download ends on a nearly full disk: the long history cannot take it, the short list
    // could. The list waits for the history, so the pair on disk agrees; once there is space, the
    // next change of the list brings the history along, ahead of it.
    void aHistoryThatCannotBeSavedHoldsBackTheList() {
        TestFolders folders;
        TestClock clock;
        FullDisk disk(folders.path(QStringLiteral("disk")));
        auto store = std::make_unique<WatchlistStore>(nullptr, optionsFor(disk.folder(), folders, clock));
        const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        const QString other = QStringLiteral("89abcdef0123456789abcdef0123456789abcdef");
        ActiveDownload download;
        download.showID = QUuid::createUuid();
        download.episodeCode = QStringLiteral("S01E01");
        store->setActiveDownloads({{hash, download}});
        QList<DownloadRecord> history;
        // The titles alone make 60 × 200 = 12,000 bytes, more than the 8192 given to fill() below,
        // while a list with at most one download stays far under it. So the history fails where
        // the list by itself would fit.
        for (int i = 0; i < 60; ++i) {
            DownloadRecord record;
            // The first record belongs to the listed download. The others get their number padded
            // to 40 digits, so the ids are distinct and as long as a real hash.
            record.id = i == 0 ? hash : QStringLiteral("%1").arg(i, 40, 10, QLatin1Char('0'));
            record.showID = download.showID;
            record.title = QString(200, u't');
            record.addedAt = store->now();
            record.state = i == 0 ? DownloadRecord::State::downloading : DownloadRecord::State::sorted;
            history.append(record);
        }
        store->setHistory(history);
        store->saveDownloads();
        store->saveHistory();
        store->flushStateFiles();
        const QString downloadsPath = disk.folder() + QStringLiteral("/downloads.json");
        const QString historyPath = disk.folder() + QStringLiteral("/history.json");
        auto listed = [&] { return QJsonDocument::fromJson(get(downloadsPath)).object().keys(); };
        auto firstState = [&] {
            const QJsonArray records = QJsonDocument::fromJson(get(historyPath)).array();
            return records.first()[QStringLiteral("state")].toString();
        };
        // The starting pair agrees: the list has the download and the history says it is
        // downloading.
        QCOMPARE(listed(), QStringList{hash});

        QVERIFY2(disk.fill(8192), disk.how());
        // The download is filed: the list lets it go, the history says so.
        store->setActiveDownloads({});
        // The list is saved before the history on purpose: even when it is marked first, it must
        // not get to disk ahead of a history that fails.
        store->saveDownloads();
        history[0].state = DownloadRecord::State::sorted;
        store->setHistory(history);
        store->saveHistory();
        store->flushStateFiles();
        QCOMPARE(linesNaming(*store, QStringLiteral("history.json")), 1);
        QCOMPARE(firstState(), QStringLiteral("downloading"));
        // The list on disk still names the download, matching the history's old state. Had it been
        // written, a start from these files would find a record still downloading with no download
        // behind it.
        QCOMPARE(listed(), QStringList{hash});

        disk.free();
        QSignalSpy written(store.get(), &WatchlistStore::stateFileWritten);
        // Only the list is changed after space returns. The history is not saved again by the
        // test, so its presence among the writes shows that the store remembered it as unsaved.
        store->setActiveDownloads({{other, download}});
        store->saveDownloads();
        QTRY_VERIFY(writtenNames(written).contains(QStringLiteral("downloads.json")));
        // The history has to come first: a stop between the two writes then leaves a list with a
        // download too many, which the next start can drop by looking at the history.
        QCOMPARE(writtenNames(written).mid(0, 2), (QStringList{"history.json", "downloads.json"}));
        QCOMPARE(firstState(), QStringLiteral("sorted"));
        QCOMPARE(listed(), QStringList{other});
    }

    // Copies the user keeps beside the state files are theirs, whatever their names.
    void theUsersCopiesSurviveAStart() {
        TestFolders folders;
        TestClock clock;
        const QString state = folders.state();
        put(state + QStringLiteral("/shows.json"), R"([{"name":"Kept"}])");
        // Each name begins with a state file's name. The last has the shape of the six-character
        // endings that QTemporaryFile gives its files, so a cleanup that went by the shape alone
        // would delete it.
        const QStringList copies{QStringLiteral("shows.json.backup"), QStringLiteral("history.json.before"),
                                 QStringLiteral("settings.json.manual"), QStringLiteral("movies.json.2024ok"),
                                 QStringLiteral("shows.json.aB3dE9")};
        for (const QString& name : copies)
            put(state + u'/' + name, "[]");
        WatchlistStore store(nullptr, optionsFor(state, folders, clock));
        store.flushStateFiles();
        QCOMPARE(store.shows().size(), 1);
        for (const QString& name : copies) {
            QVERIFY2(QFile::exists(state + u'/' + name), qPrintable(name));
            QCOMPARE(get(state + u'/' + name), QByteArray("[]"));
        }
        // The copies are not loaded or reported either: no line in the log mentions them.
        QVERIFY(store.activity().isEmpty());
    }

    // A start after a stop between the two saves of an ended download: the history already says
    // how it ended, the list still has it.
    void downloadsTheHistoryEndedAreDroppedAtStart_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("seeding");
        QTest::addColumn<bool>("unfiled");
        QTest::addColumn<bool>("kept");
        // In this table only the state decides: sorted and error both end a download, whatever the
        // seeding and unfiled flags say, and downloading keeps it.
        QTest::newRow("filed and seeding") << "sorted" << true << false << false;
        QTest::newRow("filed") << "sorted" << false << false << false;
        QTest::newRow("unfiled") << "error" << false << true << false;
        QTest::newRow("cancelled") << "error" << false << false << false;
        QTest::newRow("still downloading") << "downloading" << false << false << true;
    }
    // Two downloads are listed, but only the first has history records. The second must survive in
    // each row, since a missing record does not mean that a download has ended.
    void downloadsTheHistoryEndedAreDroppedAtStart() {
        QFETCH(QString, state);
        QFETCH(bool, seeding);
        QFETCH(bool, unfiled);
        QFETCH(bool, kept);
        TestFolders folders;
        TestClock clock;
        const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        const QString other = QStringLiteral("89abcdef0123456789abcdef0123456789abcdef");
        const QString showID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
        const QJsonObject download{{"showID", showID}, {"episodeCode", "S01E01"}};
        put(folders.state() + QStringLiteral("/downloads.json"),
            QJsonDocument(QJsonObject{{hash, download}, {other, download}}).toJson());
        QJsonObject record{{"id", hash},           {"showID", showID},  {"showName", "Show"},
                           {"episode", "S01E01"},  {"title", "Show"},   {"addedAt", 7e8},
                           {"state", state},       {"progress", 1.0},   {"rateBytes", 0},
                           {"isSeeding", seeding}, {"unfiled", unfiled}};
        // An older record of the same torrent, from a download before, says nothing any more.
        QJsonObject older = record;
        // The older record says the opposite of the newer one. If the wrong record were used, the
        // result would be reversed in each row. The newer record stands first in the file.
        older.insert(QStringLiteral("state"),
                     kept ? QStringLiteral("sorted") : QStringLiteral("downloading"));
        put(folders.state() + QStringLiteral("/history.json"),
            QJsonDocument(QJsonArray{record, older}).toJson());

        WatchlistStore store(nullptr, optionsFor(folders.state(), folders, clock));
        QCOMPARE(store.activeDownloads().contains(hash), kept);
        QVERIFY(store.activeDownloads().contains(other));
        // The cleaned list is saved too, so the ended download does not return at the following
        // start.
        store.flushStateFiles();
        const QJsonObject onDisk =
            QJsonDocument::fromJson(get(folders.state() + QStringLiteral("/downloads.json"))).object();
        QCOMPARE(onDisk.contains(hash), kept);
        QVERIFY(onDisk.contains(other));
        // Only the downloads are cleaned up; both history records stay, the older one included.
        QCOMPARE(store.history().size(), 2);
    }

    // Each marked file is written once when the turn ends, in the order first marked.
    void oneWritePerFileInTheOrderFirstMarked() {
        TestFolders folders;
        TestClock clock;
        WatchlistStore store(nullptr, optionsFor(folders.state(), folders, clock));
        // Clears whatever the start itself marked, such as the migrated settings, before the spy
        // begins to count.
        store.flushStateFiles();
        QSignalSpy written(&store, &WatchlistStore::stateFileWritten);
        // Seven changes touch four files. Marking the history or the series again neither adds a
        // write nor moves the file back in the order.
        change(store, QStringLiteral("history.json"), QStringLiteral("h"));
        change(store, QStringLiteral("downloads.json"), QStringLiteral("S01E02"));
        change(store, QStringLiteral("shows.json"), QStringLiteral("one"));
        change(store, QStringLiteral("history.json"), QStringLiteral("h2"));
        change(store, QStringLiteral("shows.json"), QStringLiteral("two"));
        change(store, QStringLiteral("shows.json"), QStringLiteral("three"));
        change(store, QStringLiteral("settings.json"), QStringLiteral("key"));
        // Nothing is written inside the calls themselves; the loop has to run first.
        QVERIFY(written.isEmpty());
        QTRY_COMPARE(written.size(), 4);
        QCOMPARE(writtenNames(written),
                 (QStringList{"history.json", "downloads.json", "shows.json", "settings.json"}));
        QTest::qWait(50);
        QCOMPARE(written.size(), 4);
        // The content is taken when the file is written, not when it was first marked, so the last
        // change is the one on disk.
        QVERIFY(get(folders.state() + QStringLiteral("/shows.json")).contains("three"));
        QVERIFY(get(folders.state() + QStringLiteral("/history.json")).contains("h2"));
    }

    void logLinesInAHoldWriteTheLogOnce() {
        // Slow files wait for as long as a hold exists, and then each is written once however many
        // changes there were.
        TestFolders folders;
        TestClock clock;
        WatchlistStore store(nullptr, optionsFor(folders.state(), folders, clock));
        store.flushStateFiles();
        QSignalSpy written(&store, &WatchlistStore::stateFileWritten);
        const QString activity = folders.state() + QStringLiteral("/activity.json");
        {
            // The two holds overlap and end together at the closing brace, the inner one first.
            // The slow files are released when no hold is left, not when the first one ends.
            const auto hold = store.holdSlowWrites();
            const auto inner = store.holdSlowWrites(); // a refresh inside a sweep
            // The 20 short waits let the loop turn many times, so the writes are held back by the
            // hold and not because the loop never ran. They must stay well under a second, after
            // which held files are written anyway.
            for (int i = 0; i < 20; ++i) {
                store.log(QStringLiteral("line %1").arg(i), ActivityEntry::Kind::check);
                change(store, QStringLiteral("shows.json"), QStringLiteral("series %1").arg(i));
                QTest::qWait(1); // several turns of the loop
            }
            // History and downloads never wait for the hold.
            change(store, QStringLiteral("history.json"), QStringLiteral("h"));
            change(store, QStringLiteral("downloads.json"), QStringLiteral("S01E02"));
            QTRY_COMPARE(writtenNames(written), (QStringList{"history.json", "downloads.json"}));
            // The start wrote no log and the hold kept back the new lines, so the file does not
            // exist yet.
            QVERIFY(!QFile::exists(activity));
        }
        QTRY_COMPARE(written.size(), 4);
        // The order of first marking also applies after a hold: the log was marked just before the
        // series.
        QCOMPARE(writtenNames(written).mid(2), (QStringList{"activity.json", "shows.json"}));
        QTest::qWait(50);
        QCOMPARE(written.size(), 4);
        QCOMPARE(QJsonDocument::fromJson(get(activity)).array().size(), 20);
        QVERIFY(get(folders.state() + QStringLiteral("/shows.json")).contains("series 19"));
    }

    // A hold that lasts longer delays the slow files by a second at most.
    void aLongHoldWritesWithinASecond_data() {
        // In the second row the file is already due for writing when the hold begins. It must wait
        // as well, because the hold is taken before the loop gets to the write.
        QTest::addColumn<bool>("markedBeforeTheHold");
        QTest::newRow("marked in the hold") << false;
        QTest::newRow("marked in the same turn, before the hold") << true;
    }
    void aLongHoldWritesWithinASecond() {
        QFETCH(bool, markedBeforeTheHold);
        TestFolders folders;
        TestClock clock;
        WatchlistStore store(nullptr, optionsFor(folders.state(), folders, clock));
        store.flushStateFiles();
        QSignalSpy written(&store, &WatchlistStore::stateFileWritten);
        if (markedBeforeTheHold)
            store.log(QStringLiteral("one"), ActivityEntry::Kind::check);
        // Stays alive to the end of the test, so the writes below come from the time limit and not
        // from a release.
        const auto hold = store.holdSlowWrites();
        if (!markedBeforeTheHold)
            store.log(QStringLiteral("one"), ActivityEntry::Kind::check);
        QTest::qWait(20);
        // Nothing after 20 ms shows that the hold is working; the limit of 3000 ms below leaves a
        // slow machine room beyond the one second.
        QVERIFY(written.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!written.isEmpty(), 3000);
        QCOMPARE(writtenNames(written), QStringList{"activity.json"});
        // The next change waits again.
        store.log(QStringLiteral("two"), ActivityEntry::Kind::check);
        // The write that broke through did not end the hold: the second line is held back again
        // and gets a waiting time of its own.
        QTest::qWait(20);
        QCOMPARE(written.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 2, 3000);
    }

    void aChangeRightBeforeTheStoreGoesIsOnDisk_data() {
        QTest::addColumn<bool>("held");
        QTest::newRow("no hold") << false;
        QTest::newRow("a hold that outlives the store") << true;
    }
    void aChangeRightBeforeTheStoreGoesIsOnDisk() {
        QFETCH(bool, held);
        TestFolders folders;
        TestClock clock;
        auto store = std::make_unique<WatchlistStore>(nullptr, optionsFor(folders.state(), folders, clock));
        // An optional lets the test choose the moment of release, here after the store has been
        // destroyed.
        std::optional<WatchlistStore::SlowWriteHold> hold;
        if (held)
            hold.emplace(store->holdSlowWrites());
        change(*store, QStringLiteral("shows.json"), QStringLiteral("last series"));
        change(*store, QStringLiteral("activity.json"), QStringLiteral("last line"));
        change(*store, QStringLiteral("history.json"), QStringLiteral("last record"));
        // The loop has not run since the changes, so all three writes have to come from the
        // destructor, which must finish them before it returns and must not respect the hold.
        store.reset();
        // Releasing a hold whose store is gone must do nothing; it may not reach back into the
        // destroyed store.
        hold.reset();
        QVERIFY(get(folders.state() + QStringLiteral("/shows.json")).contains("last series"));
        QVERIFY(get(folders.state() + QStringLiteral("/activity.json")).contains("last line"));
        QVERIFY(get(folders.state() + QStringLiteral("/history.json")).contains("last record"));
    }

    // The turn that writes only hands the content over; the disk's answer, and a failure's one
    // line, come on a later turn of the loop.
    void savesAreReportedOnALaterTurn_data() {
        QTest::addColumn<bool>("folderGone");
        QTest::newRow("saved") << false;
        QTest::newRow("state folder gone") << true;
    }
    void savesAreReportedOnALaterTurn() {
        QFETCH(bool, folderGone);
        TestFolders folders;
        TestClock clock;
        WatchlistStore store(nullptr, optionsFor(folders.state(), folders, clock));
        store.flushStateFiles();
        // Removed only after the flush, so the start's own writes are done and the next failure
        // belongs to the change below.
        if (folderGone)
            QVERIFY(QDir(folders.state()).removeRecursively());
        QSignalSpy written(&store, &WatchlistStore::stateFileWritten);
        change(store, QStringLiteral("shows.json"), QStringLiteral("one"));
        // Delivers only the calls already queued for the store, which runs its write step without
        // a full turn of the loop. The answer from the disk has not been delivered at this point,
        // so neither the signal nor an error line may be there.
        QCoreApplication::sendPostedEvents(&store, QEvent::MetaCall);
        QVERIFY(written.isEmpty());
        QCOMPARE(linesNaming(store, QStringLiteral("shows.json")), 0);
        // A failure's line marks "activity.json", whose own save may be reported by now too.
        QTRY_VERIFY(!written.isEmpty());
        QCOMPARE(writtenNames(written).first(), QStringLiteral("shows.json"));
        // The second argument tells whether the save succeeded. With the folder gone it is false,
        // and the failed save does not create the folder again.
        QCOMPARE(written.at(0).at(1).toBool(), !folderGone);
        QCOMPARE(linesNaming(store, QStringLiteral("shows.json")), folderGone ? 1 : 0);
        QCOMPARE(get(folders.state() + QStringLiteral("/shows.json")).contains("one"), !folderGone);
    }

    // The application quits without another turn of the loop.
    void quittingWritesWhatIsPending() {
        TestFolders folders;
        TestClock clock;
        WatchlistStore store(nullptr, optionsFor(folders.state(), folders, clock));
        // Makes the test stricter: the series file would otherwise wait for the hold, and quitting
        // has to write it all the same.
        const auto hold = store.holdSlowWrites();
        change(store, QStringLiteral("shows.json"), QStringLiteral("at quit"));
        change(store, QStringLiteral("downloads.json"), QStringLiteral("S02E03"));
        // Raises the application's quit signal directly, without ending the test process. The
        // direct connection means that the store's handler runs inside this call.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        // The store is still alive and the loop has not run, so the content can only have been
        // written by the quit handler, and it is complete when the signal returns.
        QVERIFY(get(folders.state() + QStringLiteral("/shows.json")).contains("at quit"));
        QVERIFY(get(folders.state() + QStringLiteral("/downloads.json")).contains("S02E03"));
    }
};

GF_TEST(WatchlistStoreWritesTest)

} // namespace tst_watchlist_store_writes

#include "tst_watchlist_store_writes.moc"
