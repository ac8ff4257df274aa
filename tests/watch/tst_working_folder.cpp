/*
 * Checks how WatchlistStore measures, plans and tidies the daemon's working folder. One class
 * builds a small tree in a temporary folder and measures paths in it. The other mostly follows a
 * fixed order: start an OwnDaemon, fill its working folder, make a store, wait for
 * planWorkingTidy, then hand the plan to tidyWorkingFolder and compare what is left on disk and
 * the first activity line. Between planning and tidying, several tests change the folder or append
 * items to the plan, because the tidy must decide again for itself what may go. Torrents held by
 * the daemon and titles in the history both protect files.
 */
#include "own_daemon_helpers.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace tst_working_folder {

using namespace std::chrono_literals;

namespace {

// Creates the parent folders first, so a test can name a nested path in one call. The size is
// exact because the tests add these sizes up. QVERIFY2 returns from this helper alone: a failed
// open is recorded as a test failure, but the calling test runs on.
void writeFile(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(QByteArray(size, 'x'));
}

// Hidden and System are needed so that dot files and links with no target are listed too; without
// them a test could call a folder empty while something is left in it. Sorting makes the result
// comparable with a literal list.
QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Reduces URLs to their last path component. The sort goes by character code, so upper case comes
// before lower case: "Old Pack", "Other.part", "escape", "gained.mkv".
QStringList names(const QList<QUrl>& items) {
    QStringList out;
    for (const QUrl& item : items)
        out.append(item.fileName());
    out.sort();
    return out;
}

// A torrent named `name` added paused to the daemon's working folder: one file, or a folder
// holding a.mkv. Its files are not put there. Its hash, or empty.
QString addNamedTorrent(OwnDaemon& daemon, const QString& name, bool folder) {
    // An add that yields no value becomes an empty string, which is how the caller recognises
    // failure.
    if (!folder)
        return daemon.addTorrent(name, true).value_or(QString());
    // The payload goes into sources/folder/<name>, so the folder given to createTorrent already
    // carries the wanted name, and the .torrent file lies beside sources/folder rather than inside
    // the payload.
    const QString sources = daemon.folders().path(QStringLiteral("sources/folder"));
    writeFile(sources + u'/' + name + QStringLiteral("/a.mkv"), 1000);
    const QString torrentPath = sources + QStringLiteral(".torrent");
    if (!TestDaemon::createTorrent(sources + u'/' + name, QStringLiteral("http://127.0.0.1:9/announce"), torrentPath))
        return {};
    QFile torrent(torrentPath);
    if (!torrent.open(QIODevice::ReadOnly))
        return {};
    // The torrent is sent as base64 metainfo with the working folder as download-dir, so the
    // daemon claims that name there although the payload lies elsewhere. Paused keeps it from
    // starting a transfer.
    const QJsonObject answer =
        daemon.call(QStringLiteral("torrent-add"),
                    {{QStringLiteral("metainfo"), QString::fromLatin1(torrent.readAll().toBase64())},
                     {QStringLiteral("download-dir"), daemon.working()},
                     {QStringLiteral("paused"), true}});
    // Missing keys in a QJsonObject turn into empty values down the whole chain, so an error
    // answer ends as an empty hash without a check at each step. A torrent the daemon already has
    // is answered under another key and also gives an empty hash.
    return answer.value(QStringLiteral("arguments"))
        .toObject()
        .value(QStringLiteral("torrent-added"))
        .toObject()
        .value(QStringLiteral("hashString"))
        .toString()
        .toLower();
}

} // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end of the file; without it the class
// would lack its meta-object code.
class WorkingFolderSizeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs itemSize once for each row here. Items are relative to the temporary folder,
    // and the expected sum for "top" is 1000 + 200 + 30 + 4 = 1234 bytes.
    void itemSize_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("a file") << "top/file.bin" << qint64(1000);
        QTest::newRow("every depth, hidden ones too") << "top" << qint64(1000 + 200 + 30 + 4);
        QTest::newRow("a link to a file counts nothing") << "top/link-to-big" << qint64(0);
        QTest::newRow("a link to a folder counts nothing") << "top/link-out" << qint64(0);
        QTest::newRow("missing") << "top/nothing" << qint64(0);
        QTest::newRow("empty folder") << "top/empty" << qint64(0);
    }
    // The tree is rebuilt for each row, so rows can't influence one another.
    void itemSize() {
        QFETCH(QString, item);
        QFETCH(qint64, bytes);
        QTemporaryDir dir;
        const QString top = dir.path() + QStringLiteral("/top");
        writeFile(top + QStringLiteral("/file.bin"), 1000);
        writeFile(top + QStringLiteral("/sub/deeper/a.mkv"), 200);
        // One hidden folder with a plain file and, next, one hidden file in a plain folder: 30 and
        // 4 bytes that a listing without hidden entries would miss in different ways.
        writeFile(top + QStringLiteral("/.hidden/b"), 30);
        writeFile(top + QStringLiteral("/sub/.c"), 4);
        QDir().mkpath(top + QStringLiteral("/empty"));
        // The link target is far larger than the rest, so following either link while measuring
        // "top" would push the result from 1234 to over 50000.
        writeFile(dir.path() + QStringLiteral("/outside/big.bin"), 50000);
        QVERIFY(QFile::link(dir.path() + QStringLiteral("/outside/big.bin"), top + QStringLiteral("/link-to-big")));
        QVERIFY(QFile::link(dir.path() + QStringLiteral("/outside"), top + QStringLiteral("/link-out")));
        QCOMPARE(WatchlistStore::itemSize(QUrl::fromLocalFile(dir.path() + u'/' + item)), bytes);
    }
};

// The tidy against the engine's own daemon, in a working folder made for each case.
class WorkingFolderTidyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected messages contain sizes such as "350 bytes" and "1 KB", whose wording depends on
    // the default locale. It is set once, before the first test, so the results don't follow the
    // machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Follows one plan through a change of circumstances: what the plan offers, what the daemon
    // claims afterwards, and what the tidy then really removes.
    void planAndTidy() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const QString working = daemon.working();
        const QString outside = daemon.folders().path(QStringLiteral("outside"));
        // Lies behind the "escape" link. Its 5000 bytes must not enter the plan's total, and it
        // must survive the removal of the link.
        writeFile(outside + QStringLiteral("/keep.bin"), 5000);
        writeFile(working + QStringLiteral("/Episode.mkv.part"), 70);    // the daemon's, still downloading
        writeFile(working + QStringLiteral("/Other.part"), 100);         // nobody's
        writeFile(working + QStringLiteral("/.directory"), 900);         // the file viewer's
        writeFile(working + QStringLiteral("/Old Pack/a.mkv"), 200);     // nobody's, with a hidden file
        writeFile(working + QStringLiteral("/Old Pack/.nfo"), 50);
        QVERIFY(QFile::link(outside, working + QStringLiteral("/escape")));  // nobody's, a link
        writeFile(working + QStringLiteral("/gained.mkv"), 10);         // the daemon's before removal
        // The torrent is called "Episode.mkv" while the file on disk is "Episode.mkv.part", so the
        // name has to be recognised with the suffix of an unfinished download.
        QVERIFY(daemon.addTorrent(QStringLiteral("Episode.mkv"), true));

        auto store = daemon.makeStore();
        const auto plan = QCoro::waitFor(store->planWorkingTidy());
        QVERIFY(plan);
        // "gained.mkv" is offered because no torrent has that name yet. ".directory" is left out,
        // although the hidden ".nfo" inside "Old Pack" does count towards that folder's size.
        QCOMPARE(names(plan->items), (QStringList{"Old Pack", "Other.part", "escape", "gained.mkv"}));
        // In the order of the names: "Other.part" 100, "Old Pack" 200 + 50 = 250, the link 0 and
        // "gained.mkv" 10, together 360.
        QCOMPARE(plan->bytes, qint64(100 + 250 + 0 + 10));

        // Meanwhile the daemon starts a torrent of that name, and a new leftover appears.
        QVERIFY(daemon.addTorrent(QStringLiteral("gained.mkv"), true));
        // Created after the plan, so it must stay: the tidy removes from the plan's items and does
        // not search for more.
        writeFile(working + QStringLiteral("/newer.bin"), 10);

        // The plan still lists four items, but "gained.mkv" now belongs to a torrent and is passed
        // over. That leaves three items and 360 - 10 = 350 bytes, so the message reports what was
        // removed, not what was planned.
        QCoro::waitFor(store->tidyWorkingFolder(*plan));
        QCOMPARE(store->activity().first().message,
                 QStringLiteral("Tidied the working folder — removed 3 leftover items (350 bytes)"));
        QVERIFY(store->activity().first().kind == ActivityEntry::Kind::check);
        QCOMPARE(entries(working), (QStringList{".directory", "Episode.mkv.part", "gained.mkv", "newer.bin"}));
        // Removing "escape" must delete the link itself and not reach through it.
        QCOMPARE(entries(outside), QStringList{"keep.bin"});
        // What remains is 900 + 70 + 10 + 10 = 990 bytes. The label may be updated after the tidy
        // has finished, so the comparison is retried for a while instead of made once.
        QTRY_COMPARE(store->workingFolderSizeLabel(), QStringLiteral("990 bytes"));
    }

    // Covers singular and plural wording, and two ways to remove nothing. A removal that fails for
    // every item reads the same as an empty plan.
    void counts_data() {
        QTest::addColumn<QStringList>("leftovers"); // created, then planned and tidied
        QTest::addColumn<bool>("blocked");          // made unremovable before the tidy
        QTest::addColumn<QString>("line");
        QTest::newRow("one") << QStringList{"one.bin"} << false
                             << "Tidied the working folder — removed 1 leftover item (1 KB)";
        QTest::newRow("two") << QStringList{"one.bin", "two"} << false
                             << "Tidied the working folder — removed 2 leftover items (2 KB)";
        QTest::newRow("nothing") << QStringList{} << false << "Working folder is already tidy";
        QTest::newRow("every removal failed") << QStringList{"stuck"} << true << "Working folder is already tidy";
    }
    void counts() {
        QFETCH(QStringList, leftovers);
        QFETCH(bool, blocked);
        QFETCH(QString, line);
        // Decided before the daemon is started, since the blocked row relies on permission bits
        // that don't hold root back.
        if (blocked && ::geteuid() == 0)
            QSKIP("root removes files from a read-only folder");
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const QString working = daemon.working();
        // A name with a dot becomes a file; one without becomes a folder with a file called
        // "inside". "one.bin" and "two" thus hold 1000 bytes each, and the folder counts as one
        // item: 2 items, 2 KB.
        for (const QString& name : leftovers)
            writeFile(working + u'/' + name + (name.contains(u'.') ? QString() : QStringLiteral("/inside")), 1000);
        auto store = daemon.makeStore();
        const auto plan = QCoro::waitFor(store->planWorkingTidy());
        QVERIFY(plan);
        // Without write permission on "stuck", the file inside can't be deleted, and so the folder
        // can't be removed either. This is done after planning, so the item is in the plan and the
        // failure occurs during the tidy itself.
        if (blocked)
            QFile::setPermissions(working + QStringLiteral("/stuck"), QFile::ReadOwner | QFile::ExeOwner);
        QCoro::waitFor(store->tidyWorkingFolder(*plan));
        // Write permission is given back before the comparison, because a failed QCOMPARE returns
        // at once and the folder could then not be cleaned up.
        if (blocked)
            QFile::setPermissions(working + QStringLiteral("/stuck"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(store->activity().first().message, line);
    }

    // The files of a release the history names may be all the user has of a download the daemon
    // no longer lists: whatever the record says, the tidy neither offers nor removes them.
    void filesTheHistoryNamesAreKept() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        QJsonArray history;
        int n = 0;
        // Three records with different states, so that protection can't depend on a download being
        // active, failed or finished.
        for (const auto& [title, state] : {std::pair{"Show.S01E01", "downloading"}, std::pair{"Pack.S02", "error"},
                                           std::pair{"Film.2020", "sorted"}}) {
            // The id is the counter padded with zeros to 40 digits, the length of a torrent hash.
            // No torrent is added for these ids, so the daemon can't be what protects the files.
            history.append(QJsonObject{{"id", QStringLiteral("%1").arg(++n, 40, 10, QLatin1Char('0'))},
                                       {"showID", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                       {"showName", "Show"},
                                       {"episode", "S01E01"},
                                       {"title", title},
                                       {"addedAt", 7e8},
                                       {"state", state},
                                       {"progress", 0.5},
                                       {"rateBytes", 0}});
        }
        QFile file(daemon.state(QStringLiteral("history.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(history).toJson());
        // Closing writes out buffered data, so the history is complete on disk before the store is
        // made.
        file.close();
        const QString working = daemon.working();
        writeFile(working + QStringLiteral("/Show.S01E01.rar"), 10);      // the release and its extension
        writeFile(working + QStringLiteral("/Pack.S02/a.mkv"), 10);       // the release itself
        writeFile(working + QStringLiteral("/Film.2020.mkv.part"), 10);   // still being written
        // Shares its first characters with "Show.S01E01" but continues with "x". "Pack.S02.Extras"
        // below even continues with a dot, so neither a common beginning nor a following dot is
        // enough to count as the recorded release.
        writeFile(working + QStringLiteral("/Show.S01E01x.rar"), 10);     // another release
        writeFile(working + QStringLiteral("/Pack.S02.Extras/b.mkv"), 10); // and another

        auto store = daemon.makeStore();
        const auto plan = QCoro::waitFor(store->planWorkingTidy());
        QVERIFY(plan);
        QCOMPARE(names(plan->items), (QStringList{"Pack.S02.Extras", "Show.S01E01x.rar"}));
        // A plan that names them all the same removes none of them.
        WorkingTidyPlan forged = *plan;
        // These paths are added by hand to stand for a plan that is out of date or wrong. The two
        // genuine leftovers stay in it, so the tidy has real work to do and must refuse item by
        // item.
        for (const char* name : {"Show.S01E01.rar", "Pack.S02", "Film.2020.mkv.part"})
            forged.items.append(QUrl::fromLocalFile(working + u'/' + QLatin1String(name)));
        QCoro::waitFor(store->tidyWorkingFolder(forged));
        // Both genuine leftovers are gone and the three named by the history remain, which shows
        // the tidy ran and didn't simply stop at the first protected item.
        QCOMPARE(entries(working), (QStringList{"Film.2020.mkv.part", "Pack.S02", "Show.S01E01.rar"}));
    }

    // Indexes list a release under a title of their own, unlike the name of the torrent and so of
    // its files. Once a poll has seen the torrent's own name, its files are kept by the history
    // record alone, also after the daemon lost the torrent and the program started again.
    void filesOfTheTorrentsOwnNameAreKept_data() {
        QTest::addColumn<QString>("title"); // as the index listed it
        QTest::addColumn<QString>("name");  // the torrent's own
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("entry"); // what the working folder holds of it
        QTest::newRow("EZTV, a file") << "Show S02E06 1080p WEB H264-GRP EZTV"
                                      << "Show.S02E06.1080p.WEB.H264-GRP[EZTVx.to].mkv" << false
                                      << "Show.S02E06.1080p.WEB.H264-GRP[EZTVx.to].mkv";
        QTest::newRow("EZTV, a file still being written")
            << "Show S02E07 720p HDTV x264-GRP EZTV" << "Show.S02E07.720p.HDTV.x264-GRP[eztv.re].mkv" << false
            << "Show.S02E07.720p.HDTV.x264-GRP[eztv.re].mkv.part";
        QTest::newRow("Knaben, a folder") << "Show S02 COMPLETE 1080p WEB-DL DDP5 1 H 264-GRP"
                                          << "Show.S02.1080p.WEB-DL.DDP5.1.H.264-GRP" << true
                                          << "Show.S02.1080p.WEB-DL.DDP5.1.H.264-GRP";
        QTest::newRow("Nyaa, a file") << "[Group] Show - 06 [1080p] (Multi-Subs)"
                                      << "[Group] Show - 06 (1080p) [ABCD1234].mkv" << false
                                      << "[Group] Show - 06 (1080p) [ABCD1234].mkv";
        QTest::newRow("Nyaa, a folder") << "[Group] Show (Season 2) [1080p] [Batch]"
                                        << "[Group] Show S2 [1080p]" << true << "[Group] Show S2 [1080p]";
    }
    void filesOfTheTorrentsOwnNameAreKept() {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(QString, entry);
        OwnDaemon daemon;
        if (!daemon.engine().daemonExists())
            QSKIP("transmission-daemon is not installed");
        QString error;
        QVERIFY2(daemon.start(&error), qPrintable(error));
        // The torrent must exist before the first store polls, because that poll is where its own
        // name is learned.
        const QString hash = addNamedTorrent(daemon, name, folder);
        QVERIFY(!hash.isEmpty());

        const QUuid showID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        {
            // The first store lives only in this block. It is destroyed before the second is made,
            // so the second can know the torrent's name only from the state files, as after a
            // restart.
            auto store = daemon.makeStore();
            Show show;
            show.id = showID;
            show.name = QStringLiteral("Show");
            store->setShows({show});
            ActiveDownload download;
            download.showID = showID;
            download.episodeCode = QStringLiteral("S02E06");
            // The active download and the history record share the torrent's hash, which ties what
            // the poll reports to the record.
            store->setActiveDownloads({{hash, download}});
            DownloadRecord record;
            record.id = hash;
            record.showID = showID;
            record.showName = show.name;
            record.episode = download.episodeCode;
            record.title = title;
            record.addedAt = QDateTime::currentDateTimeUtc();
            store->setHistory({record});
            store->saveHistory();
            // Flushed once so the record is on disk under the listed title alone, and again after
            // the poll so that what the poll learned is written before this store goes away.
            store->flushStateFiles();
            QCoro::waitFor(store->pollDownloads());
            store->flushStateFiles();
        }

        // The daemon loses the torrent; its files stay.
        const QJsonObject removed =
            daemon.call(QStringLiteral("torrent-remove"),
                        {{QStringLiteral("ids"), QJsonArray{hash}}, {QStringLiteral("delete-local-data"), false}});
        QCOMPARE(removed.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
        const QString working = daemon.working();
        // For a folder torrent the entry is a folder holding a.mkv; otherwise the entry is the
        // file itself.
        writeFile(working + u'/' + entry + (folder ? QStringLiteral("/a.mkv") : QString()), 10);
        // Has the same episode code as the record but another show's name, so it must be offered
        // and removed. It also proves that the tidy isn't just keeping everything.
        writeFile(working + QStringLiteral("/Another.Show.S02E06.mkv"), 10); // nobody's

        auto store = daemon.makeStore();
        const auto plan = QCoro::waitFor(store->planWorkingTidy());
        QVERIFY(plan);
        QCOMPARE(names(plan->items), QStringList{"Another.Show.S02E06.mkv"});
        // The plan rightly leaves the entry out, so it is added by hand to check that the tidy
        // applies the same protection on its own.
        WorkingTidyPlan forged = *plan;
        forged.items.append(QUrl::fromLocalFile(working + u'/' + entry));
        QCoro::waitFor(store->tidyWorkingFolder(forged));
        QCOMPARE(entries(working), QStringList{entry});
    }

    // A name that is not valid UTF-8 is planned, removed and checked as the bytes it is.
    void aNameThatIsNotUtf8() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        // The byte 0xff can't occur in valid UTF-8. The literal is split in two because a hex
        // escape takes in every hex digit that follows, and the "f" of "file" would become part of
        // it.
        const QByteArray path = QFile::encodeName(daemon.working()) + "/old\xff" "file.bin";
        // Created with the system call so the bytes reach the file system as they are, without
        // passing through a QString.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "12345", 5), ssize_t(5));
        ::close(fd);
        auto store = daemon.makeStore();
        const auto plan = QCoro::waitFor(store->planWorkingTidy());
        QVERIFY(plan);
        QCOMPARE(plan->items.size(), 1);
        QCOMPARE(plan->bytes, qint64(5));
        QCoro::waitFor(store->tidyWorkingFolder(*plan));
        // The size text is built with the same locale and SI format, so the expectation holds
        // whatever words the locale uses for 5 bytes.
        QCOMPARE(store->activity().first().message,
                 QStringLiteral("Tidied the working folder — removed 1 leftover item (") +
                     QLocale().formattedDataSize(5, 1, QLocale::DataSizeSIFormat) + u')');
        // Checks the original bytes directly. A name altered by conversion could make a Qt lookup
        // report the file as absent while it is still there.
        QVERIFY(::access(path.constData(), F_OK) != 0);
        QCOMPARE(entries(daemon.working()), QStringList{});
    }

    void daemonNotAnswering() {
        OwnDaemon daemon; // never started
        writeFile(daemon.working() + QStringLiteral("/left.bin"), 10);
        auto options = daemon.options();
        // Keeps the test short: each unanswered request gives up after half a second.
        options.rpc.timeout = 500ms;
        auto store = daemon.makeStore(options);
        // No answer gives no plan at all, which differs from an empty plan: without the daemon's
        // list, nothing can be said to be a leftover.
        QVERIFY(!QCoro::waitFor(store->planWorkingTidy()));
        // Built by hand, since planning gave none, to check that the tidy refuses by itself when
        // it can't ask the daemon.
        WorkingTidyPlan plan;
        plan.items.append(QUrl::fromLocalFile(daemon.working() + QStringLiteral("/left.bin")));
        QCoro::waitFor(store->tidyWorkingFolder(plan));
        QCOMPARE(store->activity().first().message,
                 QStringLiteral("Couldn’t tidy the working folder — the download engine isn’t responding"));
        QVERIFY(store->activity().first().kind == ActivityEntry::Kind::error);
        QVERIFY(QFile::exists(daemon.working() + QStringLiteral("/left.bin")));
        // Runs the event loop briefly so that a pending label update would have time to appear.
        // The label must still be at its waiting text, as no size may be shown without the daemon.
        QTest::qWait(100);
        QCOMPARE(store->workingFolderSizeLabel(), QStringLiteral("Calculating…"));
    }

    void aWorkingFolderThatIsALinkIsNeverEmptied() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const QString working = daemon.working();
        const QString elsewhere = daemon.folders().path(QStringLiteral("elsewhere"));
        writeFile(elsewhere + QStringLiteral("/precious.bin"), 10);
        // The real folder has to go first, because a link can't be created where something already
        // exists.
        QVERIFY(QDir(working).removeRecursively());
        QVERIFY(QFile::link(elsewhere, working));
        auto store = daemon.makeStore();
        const auto plan = QCoro::waitFor(store->planWorkingTidy());
        QVERIFY(plan);
        // The daemon answers here, so a plan exists, but it offers nothing: the file seen through
        // the link belongs to another folder.
        QVERIFY(plan->items.isEmpty());
        WorkingTidyPlan forged;
        // The path looks like a direct child of the working folder but leads through the link to
        // "elsewhere". The tidy must refuse it and report the same line as when there is nothing
        // to do.
        forged.items.append(QUrl::fromLocalFile(working + QStringLiteral("/precious.bin")));
        QCoro::waitFor(store->tidyWorkingFolder(forged));
        QCOMPARE(store->activity().first().message, QStringLiteral("Working folder is already tidy"));
        QCOMPARE(entries(elsewhere), QStringList{"precious.bin"});
    }
};

GF_TEST(WorkingFolderSizeTest)
GF_TEST(WorkingFolderTidyTest)

} // namespace tst_working_folder

#include "tst_working_folder.moc"
