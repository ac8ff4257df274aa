/*
 * Runs EpisodeSorter on real files and compares its result or error, the names found under the
 * library and the bytes left on both sides. The filing tests lay out a download folder and a
 * library in temporary folders, and rows describe their files in small text codes such as
 * "name=size". Interrupted filings come from a forked child that is killed, and stops from a hook
 * that holds the filing at a chosen step while the test acts. Cases that rename(2) cannot handle
 * put one side on /dev/shm and skip without a second file system. The step hook, the file-size
 * limit and the signal handler are shared by the process, so whatever sets them must restore them.
 */
#include "engine/episode_sorter.h"
#include "support/locked_entries.h"
#include "support/test_registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <future>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tst_episode_sorter {

namespace {

using Kind = EpisodeSorter::SortError::Kind;

// Makes missing parent folders, then a file of size bytes that are all fill, so a later read can
// tell by the letter which file it found. A failed check in here returns only from this helper;
// the calling test goes on.
void writeFile(const QString& path, qint64 size, char fill = 'x') {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(QByteArray(size, fill));
}

// A missing or unreadable file reads as empty, so comparing with non-empty expected bytes also
// proves that the file exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every item under folder, relative, sorted; empty when the folder is empty or missing.
QStringList tree(const QString& folder) {
    QStringList out;
    // Hidden lets dot names show, so a leftover working folder cannot escape a comparison, and
    // System lists links whose target is gone. Subdirectories without FollowSymlinks means a link
    // to a folder is listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    // The order in which a folder is read is not defined, so the list is sorted by character code.
    // Expected lists must follow that order: capitals come before small letters ("Subs" before
    // "e1.mkv"), and a dot comes before both.
    out.sort();
    return out;
}

// A download folder, a library base and a folder outside both, under one temporary folder.
struct Place {
    // Owns everything below it and deletes it when the Place goes. All the folders share this one
    // root and so, normally, one file system, which is why the tests of copying across file
    // systems need a second QTemporaryDir.
    QTemporaryDir dir;
    QString download() const { return dir.path() + QStringLiteral("/Working"); }
    QString series() const { return dir.path() + QStringLiteral("/Series"); }
    QString movies() const { return dir.path() + QStringLiteral("/Movies"); }
    QString outside() const { return dir.path() + QStringLiteral("/outside"); }
    QString inDownload(const QString& name) const { return download() + u'/' + name; }
    // The library bases exist but are empty, so a filing that fails early can be checked by
    // comparing the tree of a base with an empty list.
    Place() {
        QDir(dir.path()).mkpath(QStringLiteral("Working"));
        QDir(dir.path()).mkpath(QStringLiteral("Series"));
        QDir(dir.path()).mkpath(QStringLiteral("Movies"));
        QDir(dir.path()).mkpath(QStringLiteral("outside"));
    }
};

// The parameters are taken by value because the coroutine's frame keeps its own copies; a
// reference could dangle once it suspends.
QCoro::Task<QStringList> fileTwoAtOnce(QString downloadA, QString downloadB, QString base) {
    // Both queued before either runs; the second must see the first one's file.
    auto first = EpisodeSorter::sortEpisodeInBackground({QStringLiteral("Show.S01E02.mkv")}, downloadA, base,
                                                        QStringLiteral("Show"), QStringLiteral("S01E02"), false);
    auto second = EpisodeSorter::sortEpisodeInBackground({QStringLiteral("Show.S01E02.mkv")}, downloadB, base,
                                                         QStringLiteral("Show"), QStringLiteral("S01E02"), true);
    // Awaited in the order of the calls, so the list always has the first filing's name first,
    // whichever ended earlier. An error's description takes the name's place, so that a failure
    // shows up in the comparison.
    const auto a = co_await first;
    const auto b = co_await second;
    co_return QStringList{a ? a.value().filename : a.error().description(),
                          b ? b.value().filename : b.error().description()};
}

// Runs a filing in a child process, killed the moment anything appears in the watched folder (or
// once it has waited 20 s); the child is always ended and reaped. False when it could not start.
bool killFilingAtFirstEntry(const QString& watched, const std::function<void()>& filing) {
    // The watch is set up before the fork, so an entry the child makes at once is still queued for
    // the parent to see. IN_CLOEXEC does not matter to the forked child, which runs no other
    // program.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0)
        return false;
    // IN_CREATE reports new entries directly in the watched folder, not deeper ones. The folder
    // must already exist, or adding the watch fails and the function returns false.
    const bool watching = ::inotify_add_watch(watch, QFile::encodeName(watched).constData(), IN_CREATE) >= 0;
    // Without a watch no child is started, and -1 leads to the same failure path as a fork that
    // did not work.
    const pid_t child = watching ? ::fork() : -1;
    if (child < 0) {
        ::close(watch);
        return false;
    }
    // The child must end with _exit: a normal return would run the test's destructors in the child
    // too, and its copy of a QTemporaryDir would delete the folders that the parent is about to
    // examine.
    if (child == 0) {
        filing();
        ::_exit(0);
    }
    bool reaped = false;
    // Each round waits at most 20 ms in poll, so 1000 rounds make up the limit of 20 s. Asking
    // waitpid with WNOHANG first ends the loop early when the filing finishes by itself.
    for (int i = 0; i < 1000 && !reaped; ++i) {
        reaped = ::waitpid(child, nullptr, WNOHANG) == child;
        pollfd watchedFd{watch, POLLIN, 0};
        // A positive result means that an entry appeared. The loop is left with reaped still
        // false, which is what sends the child on to the kill.
        if (!reaped && ::poll(&watchedFd, 1, 20) > 0)
            break;
    }
    // Reached with a live child after an entry or after the time limit. A child already reaped
    // must not be signalled, since its process id may by then belong to another process. The
    // blocking waitpid makes sure nothing still writes when the caller looks at the folder.
    if (!reaped) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ::close(watch);
    // True says only that the child was started and has ended. It may have finished its filing
    // before the signal came, so callers must allow for a complete result or check that a leftover
    // is really there.
    return true;
}

// Files source to target, killed the moment anything appears in target's folder.
bool killFilingAtFirstEntry(const QString& source, const QString& target, bool keepSeeding) {
    // The folder of the target has to exist beforehand, because it is the one being watched.
    // Capturing by reference is enough: the child calls the function on its own copy of this stack
    // before the call returns here.
    return killFilingAtFirstEntry(QFileInfo(target).absolutePath(),
                                  [&] { EpisodeSorter::moveOrClone(source, target, keepSeeding); });
}

// A second file system for the download folder, or none (the test skips).
bool onAnotherFileSystem(const QTemporaryDir& other, const QTemporaryDir& library) {
    // Two paths are on different file systems when their device numbers differ. A folder that
    // could not be created or examined counts as no second file system, so the caller skips
    // instead of failing.
    struct stat a {}, b {};
    return other.isValid() && ::stat(QFile::encodeName(other.path()).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(library.path()).constData(), &b) == 0 && a.st_dev != b.st_dev;
}

// A filing in the background as text: "filed <path>", or the error's description.
QCoro::Task<QString> fileInBackground(bool movie, QStringList names, QString download, QString base,
                                      bool keepSeeding, std::shared_ptr<EpisodeSorter::Stop> stop) {
    // Set by whichever branch runs, so film and episode outcomes become text in one place. As in
    // the other coroutine, value parameters keep the names and paths alive across the wait.
    std::optional<EpisodeSorter::Outcome<EpisodeSorter::SortResult>> result;
    if (movie)
        result = co_await EpisodeSorter::sortMovieInBackground(names, download, base, QStringLiteral("Film"),
                                                               keepSeeding, QList<qint64>(), stop);
    else
        result = co_await EpisodeSorter::sortEpisodeInBackground(names, download, base, QStringLiteral("Show"),
                                                                 QStringLiteral("S01E02"), keepSeeding, QList<qint64>(),
                                                                 stop);
    // The condition tests the outcome inside the optional, not the optional itself, which holds a
    // value after either branch.
    co_return *result ? QStringLiteral("filed ") + result->value().movedTo : result->error().description();
}

// Holds every filing at one step until released; on leaving, lets it go and clears the hook.
class HeldAt {
public:
    // Without a step no hook is installed and filings run freely; the destructor's clean-up is
    // harmless in that case.
    explicit HeldAt(std::optional<EpisodeSorter::Step> step) {
        if (!step)
            return;
        // The hook captures this, so the object must outlive any filing that can still reach a
        // step. Other steps return at once and are not held.
        EpisodeSorter::setStepHook([this, step](EpisodeSorter::Step reached) {
            if (reached != *step)
                return;
            // Arrival is reported before the wait begins. The other way round, the test would wait
            // for a report that cannot come until it has released the filing itself.
            m_reached.release();
            m_go.acquire();
        });
    }
    // Runs also when a failed check leaves the test early. The 100 permits let a filing that is
    // still held go on, so that nothing waits forever on m_go, and only then is the hook removed.
    ~HeldAt() {
        m_go.release(100);
        EpisodeSorter::setStepHook({});
    }
    // Waits at most 15 s for a filing to arrive at the step, so one that never gets there fails
    // the test instead of hanging it.
    bool reached() { return m_reached.tryAcquire(1, 15000); }
    // One permit lets one held filing pass; it is kept if given before the filing starts to wait.
    void release() { m_go.release(); }

private:
    QSemaphore m_reached;
    QSemaphore m_go;
};

} // namespace

// Each slot with a partner ending in _data runs once for every row, and each run builds its own
// folders, so no row sees another's files. A failed check returns from the slot, which is why
// clean-up that must happen is left to destructors or done before the checks.
class EpisodeSorterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choosesTheVideoFile_data() {
        QTest::addColumn<QStringList>("files"); // "name=size" created in the download folder
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("expected"); // empty: no video file

        // The side files are far larger than the video (90000 bytes against 7000), so size alone
        // would choose wrongly. The extension has to rule them out first, and the sample then
        // loses with 200 bytes.
        QTest::newRow("largest, side files never count")
            << QStringList{"Show.S01E02.mkv=7000", "Sample/sample.mkv=200", "Show.S01E02.nfo=90000",
                           "Show.S01E02.srt=90000"}
            << QStringList{"Sample/sample.mkv", "Show.S01E02.nfo", "Show.S01E02.mkv", "Show.S01E02.srt"}
            << "Show.S01E02.mkv";
        // The earlier place in the torrent's list decides, not the alphabet: b.mp4 is listed first
        // and wins over a.mkv at 500 bytes each.
        QTest::newRow("tie goes to the earlier") << QStringList{"b.mp4=500", "a.mkv=500"}
                                                 << QStringList{"b.mp4", "a.mkv"} << "b.mp4";
        QTest::newRow("later and larger wins") << QStringList{"small.avi=10", "big.m4v=20"}
                                               << QStringList{"small.avi", "big.m4v"} << "big.m4v";
        QTest::newRow("upper-case extension") << QStringList{"EPISODE.MKV=10", "notes.txt=100"}
                                              << QStringList{"notes.txt", "EPISODE.MKV"} << "EPISODE.MKV";
        QTest::newRow("every video extension")
            << QStringList{"a.wmv=1", "b.mov=2", "c.ts=3"} << QStringList{"a.wmv", "b.mov", "c.ts"} << "c.ts";
        // ghost.mkv is listed first but never created. It counts as 0 bytes, so real.mkv wins with
        // a single byte, although a tie would have gone to the earlier name.
        QTest::newRow("unreadable size counts as zero")
            << QStringList{"real.mkv=1"} << QStringList{"ghost.mkv", "real.mkv"} << "real.mkv";
        // The extension is what follows the last dot, so "Show.mkv.part" is a part file and
        // "Show.mkv.txt" a text file; neither is a video.
        QTest::newRow("only the last dot counts")
            << QStringList{"Show.mkv.part=100", "Show.mkv.txt=100"} << QStringList{"Show.mkv.part", "Show.mkv.txt"}
            << "";
        QTest::newRow("no video") << QStringList{"readme.nfo=1"} << QStringList{"readme.nfo"} << "";
        QTest::newRow("empty torrent") << QStringList{} << QStringList{} << "";
    }
    void choosesTheVideoFile() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, listed);
        QFETCH(QString, expected);
        Place place;
        // Only the files column is created on disk. The listed names go to the filing unchanged,
        // so a row can list a file that does not exist.
        for (const QString& item : files)
            writeFile(place.inDownload(item.section(u'=', 0, 0)), item.section(u'=', 1).toLongLong());

        const auto result = EpisodeSorter::sortEpisode(listed, place.download(), place.series(),
                                                       QStringLiteral("Show"), QStringLiteral("S01E02"), false);
        // With no video the filing must stop before it makes any folder: the series base stays
        // completely empty, without even a "Show" folder.
        if (expected.isEmpty()) {
            QVERIFY(!result);
            QCOMPARE(result.error().kind, Kind::noVideoFile);
            QCOMPARE(result.error().description(), QStringLiteral("no video file in download"));
            QCOMPARE(tree(place.series()), QStringList{});
            return;
        }
        // The message is empty for a filed result, so that a success is never asked for its error.
        QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
        // The folder inside the torrent is dropped on the way: the library gets only the last part
        // of the name, under the season folder.
        const QString filename = QFileInfo(expected).fileName();
        QCOMPARE(result.value().movedTo, place.series() + QStringLiteral("/Show/Season_01/") + filename);
        QCOMPARE(result.value().filename, filename);
        QVERIFY(!QFile::exists(place.inDownload(expected)));
    }

    // A season below ten is padded to two digits, so "S1E2" and "S01E02" share Season_01, and a
    // dated code uses its year. A code that gives no season is an error and not a default folder.
    void seasonFolders_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("folder"); // empty: no season
        QTest::newRow("S03E07") << "S03E07" << "Season_03";
        QTest::newRow("S12E01") << "S12E01" << "Season_12";
        QTest::newRow("one digit") << "S1E2" << "Season_01";
        QTest::newRow("dated") << "2024.03.15" << "Season_2024";
        QTest::newRow("lower-case s") << "s03e07" << "";
        QTest::newRow("film code") << "Movie" << "";
    }
    void seasonFolders() {
        QFETCH(QString, code);
        QFETCH(QString, folder);
        Place place;
        writeFile(place.inDownload(QStringLiteral("Show.ep.mkv")), 10);
        const auto result = EpisodeSorter::sortEpisode({QStringLiteral("Show.ep.mkv")}, place.download(),
                                                       place.series(), QStringLiteral("Show"), code, false);
        // The failure comes before anything is written: no series folder appears and the video is
        // still in the download, ready for another attempt.
        if (folder.isEmpty()) {
            QVERIFY(!result);
            QCOMPARE(result.error().description(), QStringLiteral("couldn’t parse season number"));
            QCOMPARE(tree(place.series()), QStringList{});
            QVERIFY(QFile::exists(place.inDownload(QStringLiteral("Show.ep.mkv"))));
            return;
        }
        QVERIFY(result);
        QCOMPARE(result.value().movedTo, place.series() + QStringLiteral("/Show/") + folder + QStringLiteral("/Show.ep.mkv"));
    }

    // Rows for the number search on its own, on free text and not just on clean codes. The capital
    // S with one or two digits may stand anywhere; a date is used only when there is no such code.
    void seasonNumber_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("season"); // -1: none
        QTest::newRow("code") << "S03E07" << 3;
        QTest::newRow("anywhere") << "Show.S7.Extras" << 7;
        // Matching takes at most two digits, so "S123" gives 12 and the 3 is ignored; the code is
        // not rejected.
        QTest::newRow("two digits at most") << "S123" << 12;
        QTest::newRow("first match") << "S02 then S05" << 2;
        QTest::newRow("dated with dots") << "2024.03.15" << 2024;
        QTest::newRow("dated in a name") << "Show 1999-1-2 Part" << 1999;
        // The S code wins although the date stands before it in the text, so the result is 4 and
        // not 2024.
        QTest::newRow("S wins over a date") << "2024.03.15 S04" << 4;
        // The year must not be the tail of a longer number: "12024" contains 2024, but the digit
        // before it rules the match out.
        QTest::newRow("year inside a longer number") << "12024.03.15" << -1;
        QTest::newRow("one date group") << "2024.03" << -1;
        QTest::newRow("outside 1900-2099") << "2150.01.01" << -1;
        QTest::newRow("nothing") << "Movie" << -1;
    }
    void seasonNumber() {
        QFETCH(QString, name);
        QFETCH(int, season);
        const auto got = EpisodeSorter::seasonNumber(name);
        // -1 stands for no value, which works because a season read from digits is never negative.
        QCOMPARE(got.value_or(-1), season);
    }

    void sanitize_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        // The slash, colon and question mark are removed and not replaced, so "What/If" closes up
        // to "WhatIf". The spaces at both ends go as well, while the one inside stays.
        QTest::newRow("example") << " What/If: Part? " << "WhatIf Part";
        QTest::newRow("all ten") << "a/b:c\\d?e%f*g|h\"i<j>k" << "abcdefghijk";
        QTest::newRow("dots and year stay") << "Mr. Robot.2015" << "Mr. Robot.2015";
        QTest::newRow("other scripts stay") << QString::fromUtf8("Ünïcödé 東京 — ok!") << QString::fromUtf8("Ünïcödé 東京 — ok!");
        QTest::newRow("tabs and no-break spaces") << QString::fromUtf8("\t Name\u00a0\u2003") << "Name";
        // The line break is removed like the other control characters and not turned into a space,
        // so the two words join.
        QTest::newRow("control characters") << "Line\nBreak\x01\x7f" << "LineBreak";
        QTest::newRow("empty") << "" << "Untitled";
        // Once the four characters are gone only spaces remain. Trimming leaves nothing, and an
        // empty folder name is replaced by "Untitled".
        QTest::newRow("only removed characters") << " /:?* " << "Untitled";
        QTest::newRow("dot") << "." << "Untitled";
        // Trimming has to come before the check for dot names: " .. " becomes "..", which as a
        // folder name would mean the parent of the library.
        QTest::newRow("dot dot") << " .. " << "Untitled";
        // Only the slashes are removed. The four dots that are left run into "etc" and form one
        // ordinary name, which can no longer climb out of the base folder.
        QTest::newRow("climbing") << "../../etc" << "....etc";
        // These characters change the direction in which text is shown, so a name could look
        // different from what it is. They are dropped, while the plain left-to-right and
        // right-to-left marks of the next row stay.
        QTest::newRow("direction overrides")
            << QString::fromUtf8("Show\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069 Name")
            << "Show Name";
        QTest::newRow("direction marks stay") << QString::fromUtf8("A\u200E\u200FB") << QString::fromUtf8("A\u200E\u200FB");
    }
    void sanitize() {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(EpisodeSorter::sanitize(name), folder);
    }

    // The limit counts UTF-8 bytes, as Linux file systems do for one name, and not characters or
    // UTF-16 units.
    void sanitizeCapsAt255Bytes() {
        const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xAC"); // four bytes, two UTF-16 units
        // 63 signs of four bytes make 252 bytes; a 64th would make 256. The cut falls between
        // whole characters, so the name ends three bytes short of the limit and not inside a sign.
        const QString capped = EpisodeSorter::sanitize(emoji.repeated(100));
        QCOMPARE(capped, emoji.repeated(63));
        // 254 letters, a space and "b" make 256 bytes. Cutting to 255 drops the "b" and leaves a
        // space at the end, so the trimming must follow the cut; 254 letters remain.
        const QString spaced = EpisodeSorter::sanitize(QString(254, u'a') + QStringLiteral(" b"));
        QCOMPARE(spaced, QString(254, u'a')); // cut, then trimmed
    }

    void uniqueName_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << "Episode.mkv" << "Episode.mkv";
        QTest::newRow("taken") << QStringList{"Episode.mkv"} << "Episode.mkv" << "Episode 2.mkv";
        QTest::newRow("taken twice") << QStringList{"Episode.mkv", "Episode 2.mkv"} << "Episode.mkv" << "Episode 3.mkv";
        // The number goes before the last dot for folders too, so a release folder becomes
        // "Show.S01.1080p 2.WEB". Only a name without a dot gets the number at its very end.
        QTest::newRow("folder with dots") << QStringList{"Show.S01.1080p.WEB/"} << "Show.S01.1080p.WEB"
                                          << "Show.S01.1080p 2.WEB";
        QTest::newRow("no extension") << QStringList{"Pack/"} << "Pack" << "Pack 2";
        // A plain existence test follows links and would call this name free, but the entry still
        // occupies it. The name itself has to be examined, whatever it points at.
        QTest::newRow("dangling link counts") << QStringList{"Episode.mkv@"} << "Episode.mkv" << "Episode 2.mkv";
    }
    void uniqueName() {
        QFETCH(QStringList, existing);
        QFETCH(QString, wanted);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The last character of an item says what to create: "/" a folder, "@" a link to a target
        // that does not exist, anything else a file of one byte. chopped(1) takes the "@" off the
        // link's name.
        for (const QString& item : existing) {
            const QString path = dir.path() + u'/' + item;
            if (item.endsWith(u'/'))
                QDir().mkpath(path);
            else if (item.endsWith(u'@'))
                QVERIFY(QFile::link(dir.path() + QStringLiteral("/nowhere"), path.chopped(1)));
            else
                writeFile(path, 1);
        }
        QCOMPARE(EpisodeSorter::uniqueName(dir.path() + u'/' + wanted), dir.path() + u'/' + expected);
    }

    void uniqueNameStaysWithinTheNameLimit() {
        QTemporaryDir dir;
        // 251 letters and ".mkv" fill the limit of 255 bytes exactly, so " 2" has no room. Two
        // letters are given up for it: 249 + 2 + 4 is 255 again, and the extension is kept.
        const QString name = QString(251, u'e') + QStringLiteral(".mkv");
        writeFile(dir.path() + u'/' + name, 1);
        const QString free = QFileInfo(EpisodeSorter::uniqueName(dir.path() + u'/' + name)).fileName();
        QCOMPARE(free, QString(249, u'e') + QStringLiteral(" 2.mkv"));
    }

    void clashRuleWhenFiling_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << "Show.S01E02.mkv";
        QTest::newRow("one clash") << QStringList{"Show.S01E02.mkv"} << "Show.S01E02 2.mkv";
        QTest::newRow("two clashes") << QStringList{"Show.S01E02.mkv", "Show.S01E02 2.mkv"} << "Show.S01E02 3.mkv";
    }
    // The files already there hold three 'o' bytes and the new one five 'n' bytes, so the checks
    // can tell a new name from an overwritten file.
    void clashRuleWhenFiling() {
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        Place place;
        const QString season = place.series() + QStringLiteral("/Show.2019/Season_01/");
        for (const QString& name : taken)
            writeFile(season + name, 3, 'o');
        writeFile(place.inDownload(QStringLiteral("Show.S01E02.mkv")), 5, 'n');
        const auto result = EpisodeSorter::sortEpisode({QStringLiteral("Show.S01E02.mkv")}, place.download(),
                                                       place.series(), QStringLiteral("Show.2019"),
                                                       QStringLiteral("S01E02"), false);
        QVERIFY(result);
        QCOMPARE(result.value().movedTo, season + expected);
        QCOMPARE(result.value().filename, expected);
        QCOMPARE(readAll(season + expected), QByteArray(5, 'n'));
        // Every earlier file must keep its bytes: a clash gives the newcomer another name and
        // never changes what is in the library.
        for (const QString& name : taken)
            QCOMPARE(readAll(season + name), QByteArray(3, 'o'));
    }

    // A filing cut short after its copy was complete (a quit, a kill) is filed again at the next
    // start: a name that already holds this very file is taken as the filed copy, and nothing is
    // written. Any other item under the name is a clash as before.
    void alreadyFiledCopyIsRecognised_data() {
        // Each row pairs what the library already holds with the name the filing must report.
        // Whether the source is moved or kept, a matching copy is taken as it is.
        QTest::addColumn<bool>("movie");
        QTest::addColumn<bool>("keepSeeding");
        QTest::addColumn<QStringList>(
            "library"); // "name=same", "name=other" (same size), "name=short", "name=link"
        QTest::addColumn<QString>("expected");
        const QString same = QStringLiteral("Show.S01E02.mkv=same");
        QTest::newRow("same file, keep seeding") << false << true << QStringList{same} << "Show.S01E02.mkv";
        QTest::newRow("same file, move") << false << false << QStringList{same} << "Show.S01E02.mkv";
        QTest::newRow("film, same file")
            << true << true << QStringList{"Film.2020.mkv=same"} << "Film.2020.mkv";
        // The size is equal and only the last byte differs, so comparing sizes, or only the
        // beginning of the files, would take it for the filed copy.
        QTest::newRow("same size, other bytes")
            << false << true << QStringList{"Show.S01E02.mkv=other"} << "Show.S01E02 2.mkv";
        QTest::newRow("other size") << false << true << QStringList{"Show.S01E02.mkv=short"}
                                    << "Show.S01E02 2.mkv";
        // The search goes on past a clash: the first name holds other bytes, the second holds this
        // very file, so the second is reported and no third is made.
        QTest::newRow("same file under the second name")
            << false << true << QStringList{"Show.S01E02.mkv=other", "Show.S01E02 2.mkv=same"}
            << "Show.S01E02 2.mkv";
        // Read through the link, the bytes are of course equal. Accepting it would leave the
        // library with nothing but a pointer into the download, so the entry must be a file of its
        // own.
        QTest::newRow("a link to the source is no copy")
            << false << true << QStringList{"Show.S01E02.mkv=link"} << "Show.S01E02 2.mkv";
    }
    void alreadyFiledCopyIsRecognised() {
        QFETCH(bool, movie);
        QFETCH(bool, keepSeeding);
        QFETCH(QStringList, library);
        QFETCH(QString, expected);
        Place place;
        const QString name = movie ? QStringLiteral("Film.2020.mkv") : QStringLiteral("Show.S01E02.mkv");
        const QString folder = movie ? place.movies() + QStringLiteral("/Film/")
                                     : place.series() + QStringLiteral("/Show.2019/Season_01/");
        QByteArray data;
        // The pattern gives 196625 bytes, three blocks of 65536 and a tail of 17, so a comparison
        // that skipped the short tail would be noticed.
        for (int i = 0; i < 3 * 65536 + 17; ++i)
            data.append(char(i * 13));
        QByteArray other = data;
        // Only the very last byte changes: it is 16 * 13 = 208 in data and becomes 47 in other.
        // The length and everything before it are the same.
        other[other.size() - 1] = char(~other.back());
        // Used here only for making the parent folder and an empty file; the pattern is written
        // just below, as writeFile can only repeat one character.
        writeFile(place.inDownload(name), 0);
        QFile source(place.inDownload(name));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(data);
        source.close();
        QMap<QString, QByteArray> before;
        for (const QString& entry : library) {
            const QString item = entry.section(u'=', 0, 0);
            const QString kind = entry.section(u'=', 1);
            QDir().mkpath(folder);
            if (kind == u"link") {
                QVERIFY(QFile::link(source.fileName(), folder + item));
                // A link is not recorded in before, since its bytes are those of the source and
                // would vanish with it.
                continue;
            }
            const QByteArray bytes = kind == u"same" ? data : kind == u"other" ? other : data.left(100);
            // The file object ends with each round of the loop, which flushes its bytes to disk
            // before the filing reads them.
            QFile file(folder + item);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            before.insert(item, bytes);
        }
        const QStringList treeBefore = tree(folder);

        const auto result = movie ? EpisodeSorter::sortMovie({name}, place.download(), place.movies(),
                                                             QStringLiteral("Film"), keepSeeding)
                                  : EpisodeSorter::sortEpisode({name}, place.download(), place.series(),
                                                               QStringLiteral("Show.2019"),
                                                               QStringLiteral("S01E02"), keepSeeding);
        QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
        QCOMPARE(result.value().movedTo, folder + expected);
        QCOMPARE(result.value().filename, expected);
        QCOMPARE(readAll(folder + expected), data);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(readAll(folder + it.key()), it.value());
        // The outcome follows from the row itself: when the expected name was set up as "same",
        // the tree must not change at all; otherwise exactly that one name is added to it.
        const bool recognised = library.contains(expected + QStringLiteral("=same"));
        QStringList treeAfter = treeBefore;
        if (!recognised) {
            treeAfter.append(expected);
            treeAfter.sort();
        }
        QCOMPARE(tree(folder), treeAfter);
        // The source goes only with a real move; a recognised copy leaves it to the torrent's removal.
        QCOMPARE(QFile::exists(source.fileName()), keepSeeding || recognised);
    }

    // The missing file is noticed before the series and season folders are made, and the error
    // carries the full path with the subfolder, so the user can see where it was looked for.
    void missingSourceForAnEpisodeCreatesNothing() {
        Place place;
        const auto result = EpisodeSorter::sortEpisode({QStringLiteral("Sub/Show.S01E02.mkv")}, place.download(),
                                                       place.series(), QStringLiteral("Show"),
                                                       QStringLiteral("S01E02"), false);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, Kind::sourceMissing);
        QCOMPARE(result.error().description(),
                 QStringLiteral("file not found at ") + place.download() + QStringLiteral("/Sub/Show.S01E02.mkv"));
        QCOMPARE(tree(place.series()), QStringList{});
    }

    void missingSourceForAFilmKeepsItsFolder() {
        Place place;
        const auto result = EpisodeSorter::sortMovie({QStringLiteral("Film.2020.mkv")}, place.download(),
                                                     place.movies(), QStringLiteral("Film: The Cut"), false);
        QVERIFY(!result);
        QCOMPARE(result.error().description(),
                 QStringLiteral("file not found at ") + place.download() + QStringLiteral("/Film.2020.mkv"));
        // A film's folder is made before its source is found to be missing, and it is left there
        // empty. The name is the cleaned title, without the colon.
        QCOMPARE(tree(place.movies()), QStringList{"Film The Cut"});
    }

    void moveOrKeepSeeding_data() {
        QTest::addColumn<bool>("keepSeeding");
        QTest::newRow("move") << false;
        QTest::newRow("keep seeding") << true;
    }
    void moveOrKeepSeeding() {
        QFETCH(bool, keepSeeding);
        Place place;
        QByteArray data;
        // 300000 bytes of a changing pattern, so a copy with missing, repeated or swapped pieces
        // would normally not compare equal, as one of a single repeated byte could.
        for (int i = 0; i < 300000; ++i)
            data.append(char(i * 7));
        QDir().mkpath(place.inDownload(QStringLiteral("Film")));
        QFile source(place.inDownload(QStringLiteral("Film/Film.2020.1080p.mp4")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(data);
        source.close();

        const auto result = EpisodeSorter::sortMovie({QStringLiteral("Film/Film.2020.1080p.mp4")}, place.download(),
                                                     place.movies(), QStringLiteral("Film"), keepSeeding);
        QVERIFY(result);
        QCOMPARE(result.value().movedTo, place.movies() + QStringLiteral("/Film/Film.2020.1080p.mp4"));
        QCOMPARE(readAll(result.value().movedTo), data);
        // The library side is the same in both rows; only the source tells them apart. It is gone
        // after a move and is still there, with its bytes intact, when the torrent keeps seeding.
        QCOMPARE(QFile::exists(source.fileName()), keepSeeding);
        if (keepSeeding)
            QCOMPARE(readAll(source.fileName()), data);
        // No temporary file is left beside the library copy.
        QCOMPARE(tree(place.movies()), (QStringList{"Film", "Film/Film.2020.1080p.mp4"}));
    }

    void moveOrCloneNeverReplacesATarget_data() {
        QTest::addColumn<bool>("keepSeeding");
        QTest::newRow("move") << false;
        QTest::newRow("keep seeding") << true;
    }
    // Calls moveOrClone directly, without the search for a free name that sortEpisode and
    // sortMovie make first. A taken target is then an error in both modes, with both files
    // unchanged and nothing new beside them.
    void moveOrCloneNeverReplacesATarget() {
        QFETCH(bool, keepSeeding);
        QTemporaryDir dir;
        writeFile(dir.path() + QStringLiteral("/a.mkv"), 4, 'a');
        writeFile(dir.path() + QStringLiteral("/b.mkv"), 4, 'b');
        const auto error = EpisodeSorter::moveOrClone(dir.path() + QStringLiteral("/a.mkv"),
                                                      dir.path() + QStringLiteral("/b.mkv"), keepSeeding);
        QVERIFY(error);
        QCOMPARE(error->kind, Kind::fileSystem);
        QCOMPARE(readAll(dir.path() + QStringLiteral("/a.mkv")), QByteArray(4, 'a'));
        QCOMPARE(readAll(dir.path() + QStringLiteral("/b.mkv")), QByteArray(4, 'b'));
        QCOMPARE(tree(dir.path()), (QStringList{"a.mkv", "b.mkv"}));
    }

    void failedCopyLeavesNoPartialFile() {
        // A file-size limit makes the copy fail part-way, as a full disk would.
        QTemporaryDir dir;
        const QString source = dir.path() + QStringLiteral("/in/Episode.mkv");
        // The 200000 bytes are written before the limit is lowered, as the limit applies to this
        // process's own writes as well.
        writeFile(source, 200000);
        QDir().mkpath(dir.path() + QStringLiteral("/lib"));
        rlimit old {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with EFBIG, so the filing can report the error.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise the
        // soft one again afterwards.
        small.rlim_cur = 50000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // Keeping the source forces a real copy of the data. A move inside one file system is a
        // rename, which writes no file data and would not meet the limit.
        const auto error = EpisodeSorter::moveOrClone(source, dir.path() + QStringLiteral("/lib/Episode.mkv"), true);
        // Limit and handler are put back before any check on the error, because a failed check
        // leaves the slot at once and later tests would run with files capped at 50000 bytes.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(error);
        QCOMPARE(error->kind, Kind::fileSystem);
        QCOMPARE(error->code, EFBIG);
        // The 50000 bytes that could be written must not stay behind, neither under the episode's
        // name nor under a temporary one, and the source keeps its full size.
        QCOMPARE(tree(dir.path() + QStringLiteral("/lib")), QStringList{});
        QCOMPARE(QFileInfo(source).size(), 200000);
    }

    void hostileTorrentNamesAreNeverTouched() {
        Place place;
        // Big files outside the download folder, reachable only through hostile names.
        writeFile(place.outside() + QStringLiteral("/secret.mkv"), 90000, 's');
        writeFile(place.dir.path() + QStringLiteral("/up.mkv"), 90000, 'u');
        // Two ways out of the download folder through links: a folder link in the middle of a path
        // and a link that is itself the listed file. Neither shows in the text of the name, so
        // comparing path strings would not find them.
        QVERIFY(QFile::link(place.outside(), place.inDownload(QStringLiteral("escape"))));
        QVERIFY(QFile::link(place.outside() + QStringLiteral("/secret.mkv"), place.inDownload(QStringLiteral("alias.mkv"))));
        writeFile(place.inDownload(QStringLiteral("Show.S01E02.mkv")), 10, 'e');
        // The five names that lead outside point at files of 90000 bytes, and the real episode has
        // 10. If even one of them were considered, it would win by size, so filing the small file
        // proves that they were all left out.
        const QStringList listed{QStringLiteral("../up.mkv"), place.outside() + QStringLiteral("/secret.mkv"),
                                 QStringLiteral("escape/secret.mkv"), QStringLiteral("alias.mkv"),
                                 QStringLiteral("a/../../up.mkv"), QStringLiteral("Show.S01E02.mkv")};

        const auto result = EpisodeSorter::sortEpisode(listed, place.download(), place.series(),
                                                       QStringLiteral("../../Show"), QStringLiteral("S01E02"), false);
        QVERIFY(result);
        // The slashes are removed from the series name "../../Show", so it becomes the single
        // folder "....Show" inside the library.
        QCOMPARE(result.value().movedTo, place.series() + QStringLiteral("/....Show/Season_01/Show.S01E02.mkv"));
        QCOMPARE(readAll(place.outside() + QStringLiteral("/secret.mkv")), QByteArray(90000, 's'));
        QCOMPARE(readAll(place.dir.path() + QStringLiteral("/up.mkv")), QByteArray(90000, 'u'));

        // Nothing safe left: no video file, and still nothing touched.
        const auto none = EpisodeSorter::sortMovie(listed.mid(0, 5), place.download(), place.movies(),
                                                   QString(), true);
        QVERIFY(!none);
        QCOMPARE(none.error().kind, Kind::noVideoFile);
        // With no acceptable video the film filing makes no folder either, not even the "Untitled"
        // one that an empty title would get.
        QCOMPARE(tree(place.movies()), QStringList{});
    }

    // The title is trimmed to "..", which may not be a folder name, so the film is filed under
    // "Untitled" and not above the library.
    void emptyNamesFileIntoAFallbackFolder() {
        Place place;
        writeFile(place.inDownload(QStringLiteral("Film.mkv")), 10);
        const auto result = EpisodeSorter::sortMovie({QStringLiteral("Film.mkv")}, place.download(), place.movies(),
                                                     QStringLiteral(" .. "), false);
        QVERIFY(result);
        QCOMPARE(result.value().movedTo, place.movies() + QStringLiteral("/Untitled/Film.mkv"));
    }

    void seasonPackInOneFolderMovesWhole_data() {
        QTest::addColumn<bool>("clash");
        QTest::newRow("free") << false;
        QTest::newRow("clash") << true;
    }
    void seasonPackInOneFolderMovesWhole() {
        QFETCH(bool, clash);
        Place place;
        // All names share one top folder, so that folder is moved as a unit and keeps its inner
        // layout, subtitles included.
        const QStringList names{"Show.S01.1080p.WEB/Show.S01E01.mkv", "Show.S01.1080p.WEB/Show.S01E02.mkv",
                                "Show.S01.1080p.WEB/Subs/en.srt"};
        for (const QString& name : names)
            writeFile(place.inDownload(name), 10);
        // The folder that is in the way is empty, and it still counts as taken: the pack is not
        // merged into it but goes beside it, as "Show.S01.1080p 2.WEB".
        if (clash)
            QDir().mkpath(place.series() + QStringLiteral("/Show/Show.S01.1080p.WEB"));

        const auto result = EpisodeSorter::sortSeasonPack(names, place.download(), place.series(),
                                                          QStringLiteral("Show"), QStringLiteral("Show.S01.1080p.WEB"));
        QVERIFY(result);
        const QString expected = place.series() + (clash ? QStringLiteral("/Show/Show.S01.1080p 2.WEB")
                                                         : QStringLiteral("/Show/Show.S01.1080p.WEB"));
        QCOMPARE(result.value().movedTo, expected);
        QCOMPARE(tree(expected), (QStringList{"Show.S01E01.mkv", "Show.S01E02.mkv", "Subs", "Subs/en.srt"}));
        // Nothing may be left in the download, not even the emptied pack folder.
        QCOMPARE(tree(place.download()), QStringList{});
    }

    void seasonPackOfLooseFilesGetsItsOwnFolder() {
        Place place;
        // Several top folders: each file's parent is made under the pack folder.
        const QStringList names{"Show.S02E01.mkv", "Extras/Making.Of.mkv", "Subs/en/Show.S02E01.srt", "gone.mkv"};
        for (const QString& name : names.mid(0, 3))
            writeFile(place.inDownload(name), 10);

        const auto result = EpisodeSorter::sortSeasonPack(names, place.download(), place.series(),
                                                          QStringLiteral("Show"), QStringLiteral("Show: S02 <Pack>"));
        QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
        // Without a common top folder the pack's folder is named after its title, cleaned like
        // other names: the colon and the angle brackets go, the spaces stay.
        const QString pack = place.series() + QStringLiteral("/Show/Show S02 Pack");
        QCOMPARE(result.value().movedTo, pack);
        QCOMPARE(tree(pack), (QStringList{"Extras", "Extras/Making.Of.mkv", "Show.S02E01.mkv", "Subs", "Subs/en",
                                          "Subs/en/Show.S02E01.srt"}));
    }

    void seasonPackWithNothingThere() {
        Place place;
        const auto result = EpisodeSorter::sortSeasonPack({QStringLiteral("a.mkv"), QStringLiteral("b.mkv")},
                                                          place.download(), place.series(), QStringLiteral("Show"),
                                                          QStringLiteral("Pack"));
        QVERIFY(!result);
        // When none of the files is there the error names the download folder as a whole, since no
        // single file is the cause.
        QCOMPARE(result.error().description(), QStringLiteral("file not found at ") + place.download());
    }

    void seasonPackSaysWhichFilesWereLeft() {
        Place place;
        writeFile(place.outside() + QStringLiteral("/secret.mkv"), 10, 's');
        QVERIFY(QFile::link(place.outside(), place.inDownload(QStringLiteral("escape"))));
        writeFile(place.inDownload(QStringLiteral("Show.S03E01.mkv")), 10);
        // One good file and two that lead outside, one through a link and one by climbing. The
        // good one is filed and stays filed, yet the result is an error, so a caller must not read
        // an error as "nothing was moved".
        const QStringList names{"Show.S03E01.mkv", "escape/secret.mkv", "../outside/secret.mkv"};

        const auto result = EpisodeSorter::sortSeasonPack(names, place.download(), place.series(),
                                                          QStringLiteral("Show"), QStringLiteral("Show.S03"));
        QVERIFY(!result);
        QCOMPARE(result.error().kind, Kind::filesLeft);
        // The names come back as the torrent lists them, in the same order and not as full paths,
        // so they can be shown or looked up again.
        QCOMPARE(result.error().leftFiles, (QStringList{"escape/secret.mkv", "../outside/secret.mkv"}));
        QVERIFY(result.error().description().contains(QStringLiteral("escape/secret.mkv")));
        QCOMPARE(tree(place.series() + QStringLiteral("/Show/Show.S03")), QStringList{"Show.S03E01.mkv"});
        QCOMPARE(tree(place.outside()), QStringList{"secret.mkv"});
    }

    // The single top folder is itself a link. Moving it as a unit would put a link to the outside
    // into the library, so its file is reported as left and the target keeps its contents.
    void seasonPackWhoseOneFolderIsALinkOutside() {
        Place place;
        writeFile(place.outside() + QStringLiteral("/e1.mkv"), 10, 's');
        QVERIFY(QFile::link(place.outside(), place.inDownload(QStringLiteral("Pack"))));
        const auto result = EpisodeSorter::sortSeasonPack({QStringLiteral("Pack/e1.mkv")}, place.download(),
                                                          place.series(), QStringLiteral("Show"), QStringLiteral("Pack"));
        QVERIFY(!result);
        QCOMPARE(result.error().leftFiles, QStringList{"Pack/e1.mkv"});
        QCOMPARE(tree(place.outside()), QStringList{"e1.mkv"});
    }

    void seasonPackLeavesLinksBehind_data() {
        QTest::addColumn<QStringList>("names");   // listed by the torrent; created as files
        // "name>target" links made in the download, target relative to the temporary folder; a
        // leading "+" lists the link among the torrent's names too.
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("packFolder");  // under Series/Show
        QTest::addColumn<QStringList>("filed");
        QTest::addColumn<QStringList>("left");

        const QString rlo = QString::fromUtf8("\u202E");
        // The link is not in the torrent's list but lies in the folder that would be moved as a
        // unit, so the folder's real contents must be examined, not only the listed names. The
        // direction character is also dropped from a file inside: "e2", the character and
        // "vkm.exe" become "e2vkm.exe".
        QTest::newRow("unlisted link in the one folder")
            << QStringList{"Pack/e1.mkv", "Pack/e2" + rlo + "vkm.exe"} << QStringList{"Pack/escape>outside"}
            << "Pack" << QStringList{"e1.mkv", "e2vkm.exe"} << QStringList{"Pack/escape"};
        // The link points at a file of the same pack, so nothing outside would be reached, and it
        // is still left behind: links are not filed, wherever they lead.
        QTest::newRow("listed link to a file of the pack")
            << QStringList{"Pack/e1.mkv", "Pack/Subs/en.srt"} << QStringList{"+Pack/alias.mkv>Working/Pack/e1.mkv"}
            << "Pack" << QStringList{"Subs", "Subs/en.srt", "e1.mkv"} << QStringList{"Pack/alias.mkv"};
        // No common top folder here, so the pack's folder takes the title "Show.S01". Inner paths
        // are cleaned as well: the direction character and the tab go, which gives "Bonus/x.mkv".
        QTest::newRow("link among loose files")
            << QStringList{"e1.mkv", "Bonus/" + rlo + "x\t.mkv"} << QStringList{"+other.mkv>outside/secret.mkv"}
            << "Show.S01" << QStringList{"Bonus", "Bonus/x.mkv", "e1.mkv"} << QStringList{"other.mkv"};
        // The folder takes its own name, cleaned to "Pack", and not the title given to the filing.
        // With no link in the way the result is a success.
        QTest::newRow("folder name to clean")
            << QStringList{"Pa" + rlo + "ck/e1.mkv"} << QStringList{} << "Pack" << QStringList{"e1.mkv"}
            << QStringList{};
    }
    void seasonPackLeavesLinksBehind() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, links);
        QFETCH(QString, packFolder);
        QFETCH(QStringList, filed);
        QFETCH(QStringList, left);
        Place place;
        writeFile(place.outside() + QStringLiteral("/secret.mkv"), 10, 's');
        QStringList listed = names;
        // The files come before the links because writeFile also makes the folders: QFile::link
        // needs the folder it puts the link in.
        for (const QString& name : names)
            writeFile(place.inDownload(name), 10);
        // The link is a copy, since the "+" is cut off it. "+Pack/alias.mkv>Working/Pack/e1.mkv"
        // becomes the name before ">" and the target after it, which is then placed below the
        // temporary folder; the name joins the torrent's list only because of the "+".
        for (QString link : links) {
            const bool isListed = link.startsWith(u'+');
            if (isListed)
                link.remove(0, 1);
            const QString name = link.section(u'>', 0, 0);
            QVERIFY(QFile::link(place.dir.path() + u'/' + link.section(u'>', 1), place.inDownload(name)));
            if (isListed)
                listed.append(name);
        }

        const auto result = EpisodeSorter::sortSeasonPack(listed, place.download(), place.series(),
                                                          QStringLiteral("Show"), QStringLiteral("Show.S01"));
        const QString pack = place.series() + QStringLiteral("/Show/") + packFolder;
        if (left.isEmpty()) {
            QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
            QCOMPARE(result.value().movedTo, pack);
        } else {
            QVERIFY(!result);
            QCOMPARE(result.error().kind, Kind::filesLeft);
            // Alongside the names left, the error gives the folder that was filed, so the caller
            // still learns where the rest of the pack went.
            QCOMPARE(result.error().path, pack);
            QCOMPARE(result.error().leftFiles, left);
        }
        QCOMPARE(tree(pack), filed);
        // No link reached the library, and what the links point at is untouched.
        QDirIterator it(place.series(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            QVERIFY2(!QFileInfo(it.next()).isSymLink(), qPrintable(it.filePath()));
        QCOMPARE(tree(place.outside()), QStringList{"secret.mkv"});
        // A link that was refused must still be a link in the download: neither removed nor
        // replaced by what it points at.
        for (const QString& name : left)
            QVERIFY(QFileInfo(place.inDownload(name)).isSymLink());
    }

    void filedEpisodeNamesAreCleaned() {
        Place place;
        // The file on disk has the raw name, so the source must be looked up with it. Only the
        // name in the library is cleaned, by dropping the direction character and the bell:
        // "Show.S01E02.vkm.mkv".
        const QString name = QString::fromUtf8("Show.S01E02.\u202Evkm\u0007.mkv");
        writeFile(place.inDownload(name), 10);
        const auto result = EpisodeSorter::sortEpisode({name}, place.download(), place.series(),
                                                       QStringLiteral("Show"), QStringLiteral("S01E02"), false);
        QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
        QCOMPARE(result.value().filename, QStringLiteral("Show.S01E02.vkm.mkv"));
        QCOMPARE(tree(place.series()), (QStringList{"Show", "Show/Season_01", "Show/Season_01/Show.S01E02.vkm.mkv"}));
    }

    void movesAcrossFileSystems() {
        // The download folder on another file system than the library: rename(2) cannot do it.
        QTemporaryDir other(QStringLiteral("/dev/shm/glimmerfen-XXXXXX"));
        Place place;
        if (!onAnotherFileSystem(other, place.dir))
            QSKIP("no second file system at /dev/shm");
        const QString download = other.path();
        writeFile(download + QStringLiteral("/Show.S01E01.mkv"), 70000, 'e');
        // A pack with a subfolder, so the copy has to rebuild a tree and not just a flat folder.
        writeFile(download + QStringLiteral("/Show.S02/Show.S02E01.mkv"), 50000, 'p');
        writeFile(download + QStringLiteral("/Show.S02/Extras/x.mkv"), 10, 'x');

        const auto episode = EpisodeSorter::sortEpisode({QStringLiteral("Show.S01E01.mkv")}, download, place.series(),
                                                        QStringLiteral("Show"), QStringLiteral("S01E01"), false);
        QVERIFY2(episode, episode ? "" : qPrintable(episode.error().description()));
        QCOMPARE(readAll(episode.value().movedTo), QByteArray(70000, 'e'));

        const auto pack = EpisodeSorter::sortSeasonPack(
            {QStringLiteral("Show.S02/Show.S02E01.mkv"), QStringLiteral("Show.S02/Extras/x.mkv")}, download,
            place.series(), QStringLiteral("Show"), QStringLiteral("Show.S02"));
        QVERIFY2(pack, pack ? "" : qPrintable(pack.error().description()));
        QCOMPARE(readAll(pack.value().movedTo + QStringLiteral("/Show.S02E01.mkv")), QByteArray(50000, 'p'));
        QCOMPARE(tree(place.series() + QStringLiteral("/Show")),
                 (QStringList{"Season_01", "Season_01/Show.S01E01.mkv", "Show.S02", "Show.S02/Extras",
                              "Show.S02/Extras/x.mkv", "Show.S02/Show.S02E01.mkv"}));
        // Both moves were made as copies, so this shows that the sources were deleted afterwards,
        // the pack's emptied folders included.
        QCOMPARE(tree(download), QStringList{});
    }

    // A season pack moved across file systems is whole in the library before its download is
    // removed. An entry of the download that cannot be removed stays behind, and the pack stays
    // filed: the result names the entry and the cause the system gave.
    void packWhoseDownloadCannotBeRemovedStaysFiled_data() {
        QTest::addColumn<bool>("acrossFileSystems");
        QTest::addColumn<QString>("locked"); // relative to the download; empty: nothing
        QTest::addColumn<QString>("how");    // "immutable" or "read-only"
        QTest::addColumn<QString>("stays");  // the entry named as left behind; empty: nothing stays
        QTest::addColumn<int>("code");
        QTest::newRow("unremovable file") << true << "Show.S01/Show.S01E02.mkv" << "immutable"
                                          << "Show.S01/Show.S01E02.mkv" << EPERM;
        // An immutable folder does not allow its entries to be removed, so the file inside it is
        // the one reported, not the folder.
        QTest::newRow("unremovable subfolder") << true << "Show.S01/Extras" << "immutable"
                                               << "Show.S01/Extras/Making.Of.mkv" << EPERM;
        // A folder without write permission refuses the removal of its entries with EACCES,
        // whereas the immutable flag gives EPERM; the result must pass on the system's own code.
        QTest::newRow("read-only subfolder") << true << "Show.S01/Extras" << "read-only"
                                             << "Show.S01/Extras/Making.Of.mkv" << EACCES;
        QTest::newRow("removable") << true << "" << "" << "" << 0;
        // On one file system the pack folder is renamed as a unit. That changes only the entry in
        // its parent, so an immutable file inside does not get in the way and nothing stays
        // behind.
        QTest::newRow("one file system") << false << "Show.S01/Show.S01E02.mkv" << "immutable" << "" << 0;
    }
    void packWhoseDownloadCannotBeRemovedStaysFiled() {
        QFETCH(bool, acrossFileSystems);
        QFETCH(QString, locked);
        QFETCH(QString, how);
        QFETCH(QString, stays);
        QFETCH(int, code);
        QTemporaryDir other(QStringLiteral("/dev/shm/glimmerfen-XXXXXX"));
        Place place;
        if (acrossFileSystems && !onAnotherFileSystem(other, place.dir))
            QSKIP("no second file system at /dev/shm");
        // Declared after both temporary folders and so destroyed before them, while their contents
        // still exist. An entry that stayed immutable could not be deleted by QTemporaryDir.
        const ReleaseOnExit release({place.dir.path(), other.path()});
        // Here the library is the side on /dev/shm and the locked download stays in the usual
        // temporary folder.
        const QString library = acrossFileSystems ? other.path() : place.series();
        const QMap<QString, QByteArray> files{
            {QStringLiteral("Show.S01/Show.S01E01.mkv"), QByteArray(30000, '1')},
            {QStringLiteral("Show.S01/Show.S01E02.mkv"), QByteArray(20000, '2')},
            {QStringLiteral("Show.S01/Show.S01E03.mkv"), QByteArray(10000, '3')},
            {QStringLiteral("Show.S01/Extras/Making.Of.mkv"), QByteArray(5000, 'm')}};
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeFile(place.inDownload(it.key()), it.value().size(), it.value().at(0));
        if (how == u"immutable") {
            // A non-zero result is the system's error code. Setting the flag needs privileges and
            // a file system that supports it, so a refusal skips the row and does not fail it.
            if (const int e = setImmutable(place.inDownload(locked), true))
                QSKIP(qPrintable(QStringLiteral("no immutable flag here: ") + qt_error_string(e)));
        } else if (how == u"read-only") {
            // Read and execute without write: the files inside can still be read and copied, but
            // not removed.
            QVERIFY(QFile::setPermissions(place.inDownload(locked), QFile::ReadOwner | QFile::ExeOwner |
                                                                     QFile::ReadGroup | QFile::ExeGroup));
        }

        // The lambda limits plainUser to the filing itself, so the checks and the clean-up that
        // follow run outside its scope. The read-only row depends on this, as a privileged process
        // would not be held back by the missing write permission.
        const auto result = [&] {
            const PlainUserPermissions plainUser;
            return EpisodeSorter::sortSeasonPack(files.keys(), place.download(), library, QStringLiteral("Show"),
                                                 QStringLiteral("Show.S01"));
        }();
        // A download that cannot be removed is no failure: the filing succeeds in every row, and
        // what stayed is told through leftBehind.
        QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
        const QString pack = library + QStringLiteral("/Show/Show.S01");
        QCOMPARE(result.value().movedTo, pack);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY2(readAll(library + QStringLiteral("/Show/") + it.key()) == it.value(), qPrintable(it.key()));
        // The library must hold the complete pack under its final names and nothing else, with no
        // working folder left beside it.
        QCOMPARE(tree(library + QStringLiteral("/Show")),
                 (QStringList{"Show.S01", "Show.S01/Extras", "Show.S01/Extras/Making.Of.mkv", "Show.S01/Show.S01E01.mkv",
                              "Show.S01/Show.S01E02.mkv", "Show.S01/Show.S01E03.mkv"}));

        const QList<EpisodeSorter::SortError> leftBehind = result.value().leftBehind;
        if (stays.isEmpty()) {
            QCOMPARE(leftBehind.size(), 0);
            QCOMPARE(tree(place.download()), QStringList{});
            return;
        }
        // Exactly one entry, although the folders above it cannot be removed either while they are
        // not empty. Only the cause is named, not what follows from it.
        QCOMPARE(leftBehind.size(), 1);
        QCOMPARE(leftBehind.first().code, code);
        QCOMPARE(leftBehind.first().path, place.inDownload(stays));
        QCOMPARE(leftBehind.first().description(),
                 QStringLiteral("couldn’t remove ") + place.inDownload(stays) + QStringLiteral(": ") + qt_error_string(code));
        // What could not be removed is still whole where it was.
        QCOMPARE(readAll(place.inDownload(stays)), files.value(stays));
    }

    // An episode whose download cannot be removed is filed once: filed again (the record of the
    // first filing lost to a quit), the library copy is recognised and nothing is copied twice.
    void episodeWhoseDownloadStaysIsFiledOnce() {
        QTemporaryDir other(QStringLiteral("/dev/shm/glimmerfen-XXXXXX"));
        Place place;
        if (!onAnotherFileSystem(other, place.dir))
            QSKIP("no second file system at /dev/shm");
        const ReleaseOnExit release({place.dir.path(), other.path()});
        const QString name = QStringLiteral("Show.S01E04.mkv");
        writeFile(place.inDownload(name), 40000, 'e');
        if (const int e = setImmutable(place.inDownload(name), true))
            QSKIP(qPrintable(QStringLiteral("no immutable flag here: ") + qt_error_string(e)));

        const QString filed = other.path() + QStringLiteral("/Show/Season_01/") + name;
        // The first round copies the file and fails to remove the source, so it reports one entry
        // with EPERM. The second finds the same bytes under the same name, writes nothing and
        // reports none.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const auto result = EpisodeSorter::sortEpisode({name}, place.download(), other.path(),
                                                           QStringLiteral("Show"), QStringLiteral("S01E04"), false);
            QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
            QCOMPARE(result.value().movedTo, filed);
            // Only the filing that moved something has something to say about the download.
            QCOMPARE(result.value().leftBehind.size(), attempt == 1 ? 1 : 0);
            if (attempt == 1)
                QCOMPARE(result.value().leftBehind.first().code, EPERM);
        }
        // A single name shows that the second round did not take the leftover source for a new
        // episode and file it again as "Show.S01E04 2.mkv".
        QCOMPARE(tree(other.path() + QStringLiteral("/Show/Season_01")), QStringList{name});
        QCOMPARE(readAll(filed), QByteArray(40000, 'e'));
        QCOMPARE(readAll(place.inDownload(name)), QByteArray(40000, 'e'));
    }

    // A filing killed part-way leaves no half-written file in the library.
    void killedCopyLeavesNothing() {
        Place place;
        const QString source = place.inDownload(QStringLiteral("Show.S01E01.mkv"));
        // 64 MiB make it likely that the signal comes while the copy is still being written.
        writeFile(source, 64 << 20, 'k');
        const QString season = place.series() + QStringLiteral("/Show/Season_01");
        // The season folder is made here because the watch needs it; it also means that the first
        // entry seen is the episode's and not a folder's.
        QDir().mkpath(season);
        QVERIFY(killFilingAtFirstEntry(source, season + QStringLiteral("/Show.S01E01.mkv"), true));
        const QStringList left = tree(season);
        // Two outcomes are right, as the kill races with the copy: nothing at all, or the final
        // name with the full size. A part of the file, or any other name, is neither.
        QVERIFY2(left.isEmpty() || left == QStringList{"Show.S01E01.mkv"}, qPrintable(left.join(u' ')));
        if (!left.isEmpty())
            QCOMPARE(QFileInfo(season + QStringLiteral("/Show.S01E01.mkv")).size(), qint64(64 << 20));
    }

    // A folder moved across file systems is built under a hidden name first; a kill leaves that
    // behind, and the next filing into the same folder clears it.
    void nextFilingClearsWhatAKillLeft() {
        QTemporaryDir other(QStringLiteral("/dev/shm/glimmerfen-XXXXXX"));
        Place place;
        if (!onAnotherFileSystem(other, place.dir))
            QSKIP("no second file system at /dev/shm");
        writeFile(other.path() + QStringLiteral("/Film/Film.mkv"), 32 << 20, 'f');
        // The source is a whole folder, so it is built up in the movies folder before it gets its
        // name. That folder exists already, as Place makes it, and can be watched.
        QVERIFY(killFilingAtFirstEntry(other.path() + QStringLiteral("/Film"),
                                       place.movies() + QStringLiteral("/Film"), false));
        writeFile(place.inDownload(QStringLiteral("Other.mkv")), 10, 'o');
        // Any filing into the same folder does the clearing, even of a single small file from
        // another download; moveOrClone returns no value when it succeeds.
        QCOMPARE(EpisodeSorter::moveOrClone(place.inDownload(QStringLiteral("Other.mkv")),
                                            place.movies() + QStringLiteral("/Other.mkv"), false),
                 std::nullopt);
        for (const QString& name : tree(place.movies()))
            QVERIFY2(!name.startsWith(u'.'), qPrintable(name));
        // The source of the killed move is still complete: it may be removed only after the copy
        // is whole, so a filing cut short loses no data.
        QCOMPARE(readAll(other.path() + QStringLiteral("/Film/Film.mkv")).size(), 32 << 20);
    }

    // A season pack copied across file systems is built under a hidden name in the series folder;
    // the next filing into that series clears what a kill left there.
    void nextFilingClearsWhatAKilledPackLeft_data() {
        QTest::addColumn<bool>("nextIsPack");
        QTest::newRow("another season pack") << true;
        QTest::newRow("an episode") << false;
    }
    void nextFilingClearsWhatAKilledPackLeft() {
        QFETCH(bool, nextIsPack);
        QTemporaryDir other(QStringLiteral("/dev/shm/glimmerfen-XXXXXX"));
        Place place;
        if (!onAnotherFileSystem(other, place.dir))
            QSKIP("no second file system at /dev/shm");
        QStringList names;
        // Four files of 16 MiB give the pack enough data that the kill normally falls in the
        // middle of the copy.
        for (int episode = 1; episode <= 4; ++episode) {
            names.append(QStringLiteral("Show.S01/Show.S01E0%1.mkv").arg(episode));
            writeFile(other.path() + u'/' + names.last(), 16 << 20, 'p');
        }
        const QString seriesFolder = place.series() + QStringLiteral("/Show");
        // Made beforehand so that it can be watched; otherwise the series folder itself would be
        // the first new entry, one level above the watch.
        QVERIFY(QDir().mkpath(seriesFolder));
        QVERIFY(killFilingAtFirstEntry(seriesFolder, [&] {
            EpisodeSorter::sortSeasonPack(names, other.path(), place.series(), QStringLiteral("Show"),
                                          QStringLiteral("Show.S01"));
        }));
        const QStringList killed = tree(seriesFolder);
        // This test needs a leftover to be worth anything, so it insists on one. Looking at the
        // first name is enough, because a leading dot sorts before the letters of the pack.
        QVERIFY2(!killed.isEmpty() && killed.first().startsWith(QStringLiteral(".glimmerfen-")),
                 qPrintable(killed.join(u' ')));

        // Both kinds of filing must clear the series folder. The episode goes one level deeper,
        // into its season folder, so it shows that the folder above is cleared too.
        if (nextIsPack) {
            writeFile(place.inDownload(QStringLiteral("Show.S02/Show.S02E01.mkv")), 10, 'n');
            const auto next = EpisodeSorter::sortSeasonPack({QStringLiteral("Show.S02/Show.S02E01.mkv")},
                                                            place.download(), place.series(), QStringLiteral("Show"),
                                                            QStringLiteral("Show.S02"));
            QVERIFY2(next, next ? "" : qPrintable(next.error().description()));
        } else {
            writeFile(place.inDownload(QStringLiteral("Show.S02E01.mkv")), 10, 'n');
            const auto next = EpisodeSorter::sortEpisode({QStringLiteral("Show.S02E01.mkv")}, place.download(),
                                                         place.series(), QStringLiteral("Show"),
                                                         QStringLiteral("S02E01"), false);
            QVERIFY2(next, next ? "" : qPrintable(next.error().description()));
        }
        // The working name is looked for anywhere in the path, so a leftover is found in a season
        // folder as well.
        for (const QString& name : tree(seriesFolder))
            QVERIFY2(!name.contains(QStringLiteral(".partial")), qPrintable(name));
        // The pack's own data stayed where it was.
        for (const QString& name : std::as_const(names))
            QCOMPARE(QFileInfo(other.path() + u'/' + name).size(), qint64(16 << 20));
    }

    // A filing that ended before its outcome was recorded (a quit, a kill) moved the video into
    // the library: filed again, a regular file of the torrent's size under the name it gets there
    // (or a clash name on the way) is the filed copy, and nothing is written. The torrent's sizes
    // choose the video, so a sample left behind is never taken for it.
    // A video gone from the download folder was filed by an earlier run only when the name that
    // run noted holds a regular file of the daemon's size with the noted bytes. A file that is
    // merely like it is someone else's: the source is missing, and nothing in the library changes.
    void claimedCopyIsTheFiledOne_data() {
        QTest::addColumn<bool>("movie");
        QTest::addColumn<bool>("sampleLeft");
        QTest::addColumn<bool>("sizesKnown");
        QTest::addColumn<QStringList>("library"); // "name=size" (a 'v' file), "name=stranger", "name=link"
        QTest::addColumn<QString>("noted");        // the noted name; "-": nothing noted (an earlier version)
        QTest::addColumn<qint64>("notedSize");
        QTest::addColumn<QString>("expected");     // empty: the source is missing
        // In the library and noted columns "V" stands for the release's own name and is replaced
        // in the test. The suffix ll gives the number the column's type, which must match exactly.
        QTest::newRow("film") << true << false << true << QStringList{"V.mkv=70000"} << "V.mkv" << 70000ll << "V.mkv";
        QTest::newRow("episode") << false << false << true << QStringList{"V.mkv=70000"} << "V.mkv" << 70000ll
                                 << "V.mkv";
        QTest::newRow("episode, its sample left")
            << false << true << true << QStringList{"V.mkv=70000"} << "V.mkv" << 70000ll << "V.mkv";
        // The name the earlier run noted is a clash name, and it is looked up directly: the
        // 500-byte file under the plain name plays no part.
        QTest::newRow("film, under a clash name")
            << true << true << true << QStringList{"V.mkv=500", "V 2.mkv=70000"} << "V 2.mkv" << 70000ll
            << "V 2.mkv";
        // Path and size both fit the note and only the bytes do not, so this row fails if the
        // fingerprint is not compared.
        QTest::newRow("episode, a same-size stranger at the noted name")
            << false << false << true << QStringList{"V.mkv=stranger"} << "V.mkv" << 70000ll << "";
        QTest::newRow("film, a same-size stranger at the noted name")
            << true << false << true << QStringList{"V.mkv=stranger"} << "V.mkv" << 70000ll << "";
        // A perfect copy lies under the plain name, but the note says "V 2.mkv". Only the noted
        // name is examined; the library is not searched for something similar.
        QTest::newRow("episode, the copy beside the noted name")
            << false << false << true << QStringList{"V.mkv=70000"} << "V 2.mkv" << 70000ll << "";
        QTest::newRow("episode, nothing noted") << false << false << true << QStringList{"V.mkv=70000"} << "-"
                                                << 70000ll << "";
        QTest::newRow("film, nothing noted, a same-size stranger")
            << true << false << true << QStringList{"V.mkv=stranger"} << "-" << 70000ll << "";
        // The file matches the daemon's 70000 bytes but the note says 69999, so note and torrent
        // disagree and the claim does not hold.
        QTest::newRow("noted with another size") << false << false << true << QStringList{"V.mkv=70000"} << "V.mkv"
                                                 << 69999ll << "";
        QTest::newRow("a shorter file is no copy")
            << false << true << true << QStringList{"V.mkv=69999"} << "V.mkv" << 70000ll << "";
        QTest::newRow("a link is no copy") << true << false << true << QStringList{"V.mkv=link"} << "V.mkv"
                                           << 70000ll << "";
        QTest::newRow("none in the library") << false << true << true << QStringList{} << "V.mkv" << 70000ll << "";
        // Without sizes from the daemon there is nothing to hold the note against, so even a
        // matching copy is not accepted.
        QTest::newRow("sizes unknown") << true << false << false << QStringList{"V.mkv=70000"} << "V.mkv" << 70000ll
                                       << "";
    }
    void claimedCopyIsTheFiledOne() {
        QFETCH(bool, movie);
        QFETCH(bool, sampleLeft);
        QFETCH(bool, sizesKnown);
        QFETCH(QStringList, library);
        QFETCH(QString, noted);
        QFETCH(qint64, notedSize);
        QFETCH(QString, expected);
        Place place;
        const QString release = movie ? QStringLiteral("Film.2020") : QStringLiteral("Show.S01E02");
        const QString video = release + QStringLiteral(".mkv");
        // The video itself is never created in the download; that is the situation under test.
        // Only the sample may be there, according to sampleLeft.
        const QStringList names{release + u'/' + video, release + QStringLiteral("/Sample/sample.mkv")};
        // The sizes stand in the order of the names. 70000 against 3000 picks the video although
        // it is gone, where sizes read from disk would choose the sample.
        const QList<qint64> sizes = sizesKnown ? QList<qint64>{70000, 3000} : QList<qint64>{};
        if (sampleLeft)
            writeFile(place.inDownload(names[1]), 3000, 's');
        const QString folder = movie ? place.movies() + QStringLiteral("/Film/")
                                     : place.series() + QStringLiteral("/Show/Season_01/");
        // replace changes the string it is called on, so it works on a copy of the entry. The
        // folder is added afterwards and is not touched by the replacement: "V 2.mkv" becomes
        // "Film.2020 2.mkv" for a film.
        const auto named = [&](const QString& entry) { return folder + QString(entry).replace(QStringLiteral("V"), release); };
        // What the filing noted: its video's bytes, 'v' throughout.
        writeFile(place.outside() + QStringLiteral("/whole.mkv"), 70000, 'v');
        // Taken from a file outside the library with the bytes the video had. The fingerprint
        // depends on content, so it must fit the copy under its other name.
        const QString print = EpisodeSorter::fingerprint(place.outside() + QStringLiteral("/whole.mkv"));
        QVERIFY(!print.isEmpty());
        for (const QString& entry : library) {
            const QString item = named(entry.section(u'=', 0, 0));
            const QString what = entry.section(u'=', 1);
            if (what == u"link") {
                QDir().mkpath(folder);
                QVERIFY(QFile::link(place.outside() + QStringLiteral("/whole.mkv"), item));
            } else if (what == u"stranger") {
                // Of the same size, and like the video but for one byte in its middle.
                writeFile(item, 70000, 'v');
                // ReadWrite does not empty the file, as WriteOnly alone would, so the write at
                // 35000 replaces one byte and leaves size, beginning and end as they were.
                QFile file(item);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.seek(35000));
                file.write("s");
            } else {
                writeFile(item, what.toLongLong(), 'v');
            }
        }
        const std::optional<FilingClaim> claim =
            noted == u"-" ? std::nullopt : std::optional<FilingClaim>(FilingClaim{named(noted), notedSize, print});
        QMap<QString, QByteArray> before;
        for (const QString& item : tree(folder))
            before.insert(item, readAll(folder + item));
        const QString wanted = expected.isEmpty() ? QString() : named(expected);

        // The question is asked on its own first, then through the full filing with the same
        // claim; both must come to the same answer.
        QCOMPARE(EpisodeSorter::filedCopy(names, sizes, place.download(), claim),
                 wanted.isEmpty() ? std::nullopt : std::optional<QString>(wanted));
        const auto result = movie ? EpisodeSorter::sortMovie(names, place.download(), place.movies(),
                                                             QStringLiteral("Film"), false, sizes, nullptr, claim)
                                  : EpisodeSorter::sortEpisode(names, place.download(), place.series(),
                                                               QStringLiteral("Show"), QStringLiteral("S01E02"),
                                                               false, sizes, nullptr, claim);
        // The error names the video chosen by size and not the sample, even when the sample is the
        // only file in the download.
        if (wanted.isEmpty()) {
            QVERIFY(!result);
            QCOMPARE(result.error().kind, Kind::sourceMissing);
            QCOMPARE(result.error().path, place.inDownload(names[0]));
        } else {
            QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
            QCOMPARE(result.value().movedTo, wanted);
            QVERIFY(result.value().leftBehind.isEmpty());
        }
        // The map keeps its keys in the same order in which tree sorts its names, so the two lists
        // can be compared directly.
        QCOMPARE(tree(folder), before.keys());
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(readAll(folder + it.key()), it.value());
        // The sample is untouched in either case: a recognised copy moves nothing and deletes
        // nothing from the download.
        QCOMPARE(QFile::exists(place.inDownload(names[1])), sampleLeft);
    }

    // With a notary, a filing has the name it is about to take noted, with the size and
    // fingerprint of what it puts there, before it takes it; a note that cannot be kept leaves
    // the library and the download as they were.
    void notingBeforeNaming_data() {
        QTest::addColumn<bool>("movie");
        QTest::addColumn<bool>("keepSeeding");
        QTest::addColumn<bool>("clash");
        QTest::addColumn<QString>("refusal"); // empty: the note is kept
        // Five cases each for film and episode, ten rows in all. addRow builds each name from the
        // format text, so that every row keeps a name of its own.
        for (const bool movie : {true, false}) {
            const char* item = movie ? "film" : "episode";
            QTest::addRow("%s, moved", item) << movie << false << false << QString();
            QTest::addRow("%s, kept for sharing", item) << movie << true << false << QString();
            QTest::addRow("%s, its name taken", item) << movie << false << true << QString();
            QTest::addRow("%s, moved, the note not kept", item) << movie << false << false << QStringLiteral("disk full");
            QTest::addRow("%s, kept for sharing, the note not kept", item)
                << movie << true << true << QStringLiteral("disk full");
        }
    }
    void notingBeforeNaming() {
        QFETCH(bool, movie);
        QFETCH(bool, keepSeeding);
        QFETCH(bool, clash);
        QFETCH(QString, refusal);
        Place place;
        const QString name = movie ? QStringLiteral("Film.2020.mkv") : QStringLiteral("Show.S01E02.mkv");
        writeFile(place.inDownload(name), 70000, 'f');
        const QString base = movie ? place.movies() : place.series();
        const QString folder = base + (movie ? QStringLiteral("/Film/") : QStringLiteral("/Show/Season_01/"));
        // The file in the way has the same size but other bytes, so it is a clash and not the
        // filed copy, and the claim must already carry the clash name.
        if (clash)
            writeFile(folder + name, 70000, 's');
        // chopped(4) takes off ".mkv" so that the number can go before it: "Film.2020.mkv" becomes
        // "Film.2020 2.mkv".
        const QString target = folder + (clash ? name.chopped(4) + QStringLiteral(" 2.mkv") : name);
        // The library's files; the folders a filing makes before its note do not count.
        const auto files = [&base] {
            QStringList out;
            for (const QString& item : tree(base))
                if (!QFileInfo(base + u'/' + item).isDir())
                    out.append(item);
            return out;
        };
        const QStringList before = files();
        // Taken before the filing, as a move leaves nothing in the download to take it from.
        const QString print = EpisodeSorter::fingerprint(place.inDownload(name));
        QVERIFY(!print.isEmpty());

        QList<FilingClaim> claims;
        QStringList seen; // what the library held when the note was asked for
        auto stop = std::make_shared<EpisodeSorter::Stop>();
        // Everything is captured by reference, which holds because waitFor below returns only
        // after the filing has ended. The list seen shows the library as it was at the moment of
        // asking.
        stop->setNotary([&](const FilingClaim& claim) {
            claims.append(claim);
            seen = files();
            // The answer is set before the future is handed over, so the filing does not have to
            // wait for it. No value means the note was kept; a text is the reason it was not.
            std::promise<std::optional<QString>> answer;
            answer.set_value(refusal.isEmpty() ? std::nullopt : std::optional<QString>(refusal));
            return answer.get_future();
        });
        const QString outcome =
            QCoro::waitFor(fileInBackground(movie, QStringList{name}, place.download(), base, keepSeeding, stop));

        // One filing asks once, and only for the final name: a name found taken on the way is not
        // claimed.
        QCOMPARE(claims.size(), 1);
        QCOMPARE(claims[0].path, target);
        QCOMPARE(claims[0].size, 70000);
        QCOMPARE(claims[0].fingerprint, print);
        // When the note was asked for, no file had been added yet. That order lets a later start
        // trust that every name taken was noted first.
        QCOMPARE(seen, before);
        if (refusal.isEmpty()) {
            QCOMPARE(outcome, QStringLiteral("filed ") + target);
            QCOMPARE(EpisodeSorter::fingerprint(target), claims[0].fingerprint);
        } else {
            const auto error = EpisodeSorter::SortError::notNoted(target, refusal);
            QCOMPARE(outcome, error.description());
            QCOMPARE(outcome, QStringLiteral("couldn’t save the download’s record before filing into ") + target +
                                  QStringLiteral(": disk full"));
            QCOMPARE(files(), before);
            // A refused note is a failure of its own and not a stop, so the shared Stop must not
            // look as if someone had asked for one.
            QVERIFY(!stop->requested());
        }
        // The source goes in one case only, a move whose note was kept; a refusal leaves even a
        // download meant to be moved.
        QCOMPARE(QFile::exists(place.inDownload(name)), keepSeeding || !refusal.isEmpty());
        if (clash)
            QCOMPARE(readAll(folder + name), QByteArray(70000, 's'));
    }

    // A filing can be stopped until it begins to write into the library: the library and the
    // download stay as they were. Once the file has its name in the library it runs to its end.
    void stopping_data() {
        QTest::addColumn<bool>("movie");
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("stopped");
        for (const bool movie : {true, false}) {
            const char* item = movie ? "film" : "episode";
            // Four moments for film and episode each. The last column says whether a stop asked
            // for at that moment still takes effect.
            QTest::addRow("%s, before its turn", item) << movie << "turn" << true;
            QTest::addRow("%s, before it writes", item) << movie << "writing" << true;
            QTest::addRow("%s, kept for sharing, before its copy across file systems", item)
                << movie << "copy" << true;
            QTest::addRow("%s, once filed", item) << movie << "filed" << false;
        }
    }
    void stopping() {
        QFETCH(bool, movie);
        QFETCH(QString, when);
        QFETCH(bool, stopped);
        QTemporaryDir other(QStringLiteral("/dev/shm/glimmerfen-XXXXXX"));
        Place place;
        // Only the copy row needs the second file system; the other rows work inside the one
        // temporary folder.
        if (when == u"copy" && !onAnotherFileSystem(other, place.dir))
            QSKIP("no second file system at /dev/shm");
        const QString download = when == u"copy" ? other.path() : place.download();
        const QString name = movie ? QStringLiteral("Film.2020.mkv") : QStringLiteral("Show.S01E02.mkv");
        writeFile(download + u'/' + name, 1 << 20, 'f');
        const QString base = movie ? place.movies() : place.series();
        const QString filed = base + (movie ? QStringLiteral("/Film/") : QStringLiteral("/Show/Season_01/")) + name;

        auto stop = std::make_shared<EpisodeSorter::Stop>();
        // Stays without a value for "turn", where the stop is asked for before the filing starts
        // and no hook is needed. "writing" and "copy" both hold at the step just before the
        // writing begins.
        std::optional<EpisodeSorter::Step> step;
        if (when == u"filed")
            step = EpisodeSorter::Step::filed;
        else if (when != u"turn")
            step = EpisodeSorter::Step::writing;
        // The hook must be in place before the filing starts, or the filing could pass the step
        // unseen.
        HeldAt held(step);
        if (!step)
            QVERIFY(stop->request());
        // A download kept for sharing is copied: the copy itself takes the stop.
        auto filing = fileInBackground(movie, QStringList{name}, download, base, when == u"copy", stop);
        if (step) {
            QVERIFY(held.reached());
            // request answers whether the stop took effect: true while the filing waits to write,
            // false once the file has its name. It is asked while the filing is held, so the
            // answer does not depend on timing.
            QCOMPARE(stop->request(), stopped);
            held.release();
        }
        const QString outcome = QCoro::waitFor(std::move(filing));
        // A request that came too late is not recorded either, so requested says what happened and
        // not what was wished for.
        QCOMPARE(stop->requested(), stopped);
        if (stopped) {
            QVERIFY2(outcome.endsWith(qt_error_string(ECANCELED)), qPrintable(outcome));
            QCOMPARE(readAll(download + u'/' + name), QByteArray(1 << 20, 'f'));
            // Only folders may remain in the library after a stop. They can have been made before
            // the step was reached, so they are allowed here, but a file is not.
            for (const QString& item : tree(base))
                QVERIFY2(QFileInfo(base + u'/' + item).isDir(), qPrintable(item));
        } else {
            QCOMPARE(outcome, QStringLiteral("filed ") + filed);
            QCOMPARE(readAll(filed), QByteArray(1 << 20, 'f'));
            QVERIFY(!QFile::exists(download + u'/' + name));
        }
    }

    void backgroundFilingsQueue() {
        Place place;
        QDir().mkpath(place.dir.path() + QStringLiteral("/other"));
        // The two files have the same name and size but different bytes. With equal bytes the
        // second would be recognised as already filed and get no name of its own.
        writeFile(place.inDownload(QStringLiteral("Show.S01E02.mkv")), 10, 'a');
        writeFile(place.dir.path() + QStringLiteral("/other/Show.S01E02.mkv"), 10, 'b');
        const QStringList names = QCoro::waitFor(
            fileTwoAtOnce(place.download(), place.dir.path() + QStringLiteral("/other"), place.series()));
        // The first name goes to the filing that was called first, and the second gets the clash
        // name, so the two did not choose their names at the same time. The bytes below show that
        // neither replaced the other.
        QCOMPARE(names, (QStringList{"Show.S01E02.mkv", "Show.S01E02 2.mkv"}));
        const QString season = place.series() + QStringLiteral("/Show/Season_01/");
        QCOMPARE(readAll(season + QStringLiteral("Show.S01E02.mkv")), QByteArray(10, 'a'));
        QCOMPARE(readAll(season + QStringLiteral("Show.S01E02 2.mkv")), QByteArray(10, 'b'));
    }
};

GF_TEST(EpisodeSorterTest)

} // namespace tst_episode_sorter

#include "tst_episode_sorter.moc"
