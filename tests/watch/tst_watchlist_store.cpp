/*
 * Checks a watchlist store against real state files in temporary folders, with fake web services
 * and counters in place of the slow operations. Most tests put JSON files on disk first, then
 * build the store through the fixture, because the store loads them while it is being constructed.
 * They compare what it holds in memory, flush its saves, and read the files back. Work that the
 * store starts on later turns of the event loop is awaited with the QTRY macros. The last test
 * uses no store: it forks a child that writes one state file over and over, then kills it.
 */
#include "engine/transmission_engine.h"
#include "model/json_values.h"
#include "model/palette.h"
#include "model/state_file.h"
#include "watch/watchlist_store.h"
#include "support/fake_web_server.h"
#include "support/test_clock.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <QCoroTimer>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace tst_watchlist_store {

using namespace std::chrono_literals;

namespace {

// Both ids are in upper case, the form the store uses in its keys, so tests can compare them as
// plain text.
const QString showA = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QString showB = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");

// The file is closed, and so flushed, when f goes out of scope; a store built after this call sees
// all the bytes. A failed QVERIFY returns from this helper only, and the calling test goes on
// until its next check.
void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives an empty array for a missing file as well as for an empty one, so a test that must tell
// them apart has to look for the file itself.
QByteArray get(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A missing or torn file gives a null document, whose object() and array() are empty; the checks
// that follow then fail on a value instead of crashing.
QJsonDocument json(const QString& path) {
    return QJsonDocument::fromJson(get(path));
}

// Builds one complete history record as compact JSON. Naming a key in drop leaves that key out,
// which is how a test gets a record that parses as JSON but is not acceptable as a record.
QByteArray historyRecord(const QString& id, bool seeding, const char* drop = nullptr) {
    QJsonObject o{{"id", id}, {"showID", showA}, {"showName", "Show"}, {"episode", "S01E01"},
                  {"title", "Show.S01E01.1080p"}, {"addedAt", 700000000.0}, {"state", "downloading"},
                  {"progress", 0.25}, {"rateBytes", 10}, {"isSeeding", seeding}};
    if (drop)
        o.remove(QString::fromLatin1(drop));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A store in temporary folders with no index, fake web services and counting operations.
struct Fixture {
    // Members are destroyed in reverse order, so the folders outlive the engine and the web
    // server. The store is not a member: a test declares it after the fixture, so it goes first,
    // while the engine and the counters it refers to still exist.
    TestFolders folders;
    FakeWebServer web;
    TestClock clock;
    std::unique_ptr<TransmissionEngine> engine;
    int ticks = 0;
    int polls = 0;
    int leftoverRuns = 0;
    QList<bool> pauseRequests;
    int airRefreshes = 0;
    QList<bool> calendarRefreshes;
    // When set, each counted poll stays suspended on pollRelease, which imitates a daemon that is
    // slow to answer.
    bool holdPolls = false;
    QTimer pollRelease;

    QString state(const QString& name) const { return folders.state() + u'/' + name; }

    // Gives every test the same quiet start: both intervals are an hour, so neither the poll timer
    // nor the countdown fires during a test unless the test shortens it. Callers may change the
    // result before handing it to make().
    WatchlistStore::Options options() {
        WatchlistStore::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.path(QStringLiteral("default-root"));
        o.clock = clock.clock();
        // An empty list is set explicitly, so that no torrent index is searched.
        o.sources = TorrentIndexList{};
        o.tmdbBase = web.url(QStringLiteral("/3")).toString();
        o.tvmazeBase = web.url(QStringLiteral("")).toString();
        o.rpc.timeout = 500ms;
        o.pollInterval = 1h;
        o.countdownInterval = 1h;
        // These lambdas are not coroutines themselves; they return the task of a member coroutine.
        // The coroutine then keeps the fixture's own pointer and does not depend on the captures
        // of a lambda that may be gone when it resumes. The fixture must not move or die before
        // the store.
        o.operations.pollDownloads = [this] { return countPoll(); };
        o.operations.removeLeftoverTorrents = [this](int) { return countLeftover(); };
        o.operations.pauseEngine = [this](int, bool paused) { return countPause(paused); };
        o.operations.refreshAirInfoNow = [this] { return countAirRefresh(); };
        o.operations.refreshCalendar = [this](bool force) { calendarRefreshes.append(force); };
        return o;
    }

    // Takes the options by value because it completes them and then moves them into the store. The
    // engine is created first, since the store gets a plain pointer to it; calling make() again
    // replaces the engine, so an earlier store must be gone by then. The engine is given the web
    // server's port, so the store's RPC requests arrive at the fake server.
    std::unique_ptr<WatchlistStore> make(WatchlistStore::Options o) {
        // The engine is only asked for its folders and credentials here; its daemon is never started.
        engine = std::make_unique<TransmissionEngine>(folders.path(QStringLiteral("resources")), folders.root(),
                                                      folders.state(), web.port());
        // Set here and not in options(), so it also holds for options that a test has changed.
        o.rpc.daemonProcess = fakeDaemonInThisProcess();
        return std::make_unique<WatchlistStore>(engine.get(), std::move(o));
    }
    std::unique_ptr<WatchlistStore> make() { return make(options()); }

    // Counts before it suspends, so a test sees a poll as soon as it starts, even one that has not
    // finished.
    QCoro::Task<> countPoll() {
        ++polls;
        if (holdPolls) {
            // Held until the test lets it go (pollRelease.start(0)).
            pollRelease.setSingleShot(true);
            // The timer has to be running before it is awaited, because QCoro does not suspend on
            // an inactive timer. The hour is only an upper limit: start(0) restarts the timer, and
            // the poll resumes on the next turn of the loop.
            pollRelease.start(1h);
            co_await pollRelease;
        }
    }
    QCoro::Task<> countLeftover() {
        ++leftoverRuns;
        co_return;
    }
    QCoro::Task<> countPause(bool paused) {
        pauseRequests.append(paused);
        co_return;
    }
    QCoro::Task<> countAirRefresh() {
        ++airRefreshes;
        co_return;
    }
};

} // namespace

// Qt Test runs each private slot as a test of its own; where a slot of the same name ending in
// _data fills a table, the test runs once for each row.
class WatchlistStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A start with no state files at all: empty lists, default settings, and the operations that a
    // start asks for.
    void firstLaunch() {
        Fixture f;
        // The palette is shared by the whole process. Setting it to dark first proves that the
        // light theme found below was set by the store and is not a leftover.
        Palette::setCurrentTheme(AppTheme::dark);
        auto store = f.make();
        QVERIFY(store->shows().isEmpty() && store->movies().isEmpty() && store->activity().isEmpty());
        QVERIFY(store->history().isEmpty() && store->activeDownloads().isEmpty());
        // With no settings file the check interval is 60 minutes, so the count starts at 60 × 60 =
        // 3600 seconds.
        QCOMPARE(store->secondsUntilNextCheck(), 3600);
        QVERIFY(!store->settings().hasSeenWelcome);
        QVERIFY(store->settings().seedMigratedV1 && store->settings().seedRatioEnabled);
        QVERIFY(Palette::currentTheme() == AppTheme::light);
        QCOMPARE(store->workingFolderSizeLabel(), QStringLiteral("Calculating…"));
        // Saves are deferred to a later turn of the loop; without the flush the folder could still
        // be empty here.
        store->flushStateFiles();
        // Loading writes the settings once, for the migration, and nothing else.
        QCOMPARE(QDir(f.folders.state()).entryList({QStringLiteral("*.json")}, QDir::Files),
                 QStringList{QStringLiteral("settings.json")});
        QVERIFY(json(f.state(QStringLiteral("settings.json"))).object().value(QStringLiteral("seedMigratedV1")).toBool());
        QVERIFY(!store->isPollTimerRunning());
        QVERIFY(store->isCountdownRunning());
        // The calendar refresh is asked for during construction, so it can be compared without
        // waiting. The air information follows on a later turn and needs QTRY.
        QCOMPARE(f.calendarRefreshes, QList<bool>{true});
        QTRY_COMPARE(f.airRefreshes, 1);
        QCOMPARE(f.leftoverRuns, 1);
        QVERIFY(f.pauseRequests.isEmpty());
        QCOMPARE(f.polls, 0);
        QVERIFY(QDir(f.folders.path(QStringLiteral("default-root/Series"))).exists());
        QVERIFY(QDir(f.folders.path(QStringLiteral("default-root/Movies"))).exists());
        // Nobody but the user may read the settings (they hold the TMDB key) or their folder.
        QCOMPARE(QFile::permissions(f.state(QStringLiteral("settings.json"))) & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(f.folders.state()) & 0x0077, QFileDevice::Permissions());
    }

    // The migration turns the seed ratio on only where it was off with a limit of 0. Off with a
    // limit of 2 stays off but is still marked as migrated, so the file is written in both cases.
    // A file that already carries the mark is left alone.
    void migration_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("off with ratio 0") << QByteArray(R"({"seedRatioEnabled":false,"seedRatioLimit":0})") << true << true;
        QTest::newRow("off with ratio 2") << QByteArray(R"({"seedRatioEnabled":false,"seedRatioLimit":2})") << true << false;
        QTest::newRow("already migrated") << QByteArray(R"({"seedRatioEnabled":false,"seedMigratedV1":true})") << false << false;
    }
    void migration() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, written);
        QFETCH(bool, enabled);
        Fixture f;
        put(f.state(QStringLiteral("settings.json")), settings);
        auto store = f.make();
        QCOMPARE(store->settings().seedRatioEnabled, enabled);
        QVERIFY(store->settings().seedMigratedV1);
        store->flushStateFiles();
        // Compares the raw bytes, so even a rewrite with the same values but another layout would
        // count as written.
        QCOMPARE(get(f.state(QStringLiteral("settings.json"))) != settings, written);
        if (written) {
            const QJsonObject o = json(f.state(QStringLiteral("settings.json"))).object();
            QCOMPARE(o.value(QStringLiteral("seedRatioEnabled")).toBool(), enabled);
            QVERIFY(o.value(QStringLiteral("seedMigratedV1")).toBool());
        }
    }

    // One start with several files present, each holding a value that can be recognised in memory
    // afterwards.
    void loadsEveryFileAndSettingsOrder() {
        Fixture f;
        put(f.state(QStringLiteral("shows.json")),
            "[{\"id\":\"" + showA.toLatin1() + "\",\"name\":\"Alpha\"},{\"id\":\"" + showB.toLatin1() + "\",\"name\":\"Beta\"}]");
        put(f.state(QStringLiteral("movies.json")), R"([{"name":"Dune","year":"2021"}])");
        put(f.state(QStringLiteral("activity.json")),
            "[{\"id\":\"" + showA.toLatin1() + "\",\"date\":1.5,\"message\":\"Hello\",\"kind\":\"found\"}]");
        // The migration mark is set in advance, here and in other tests, so that the migration
        // does not rewrite the settings during the test.
        put(f.state(QStringLiteral("settings.json")), R"({"checkIntervalMinutes":15,"theme":"dark","seedMigratedV1":true})");
        put(f.state(QStringLiteral("history.json")), "[" + historyRecord(QStringLiteral("aa"), false) + "]");
        auto store = f.make();
        QCOMPARE(store->shows().size(), 2);
        QCOMPARE(store->shows()[1].name, QStringLiteral("Beta"));
        QCOMPARE(store->movies().first().displayTitle(), QStringLiteral("Dune (2021)"));
        QCOMPARE(store->activity().first().message, QStringLiteral("Hello"));
        QCOMPARE(store->history().first().id, QStringLiteral("aa"));
        // The count comes from the loaded settings: 15 minutes × 60 = 900 seconds, not the default
        // 3600. This fails if the countdown is set up before the settings are read.
        QCOMPARE(store->secondsUntilNextCheck(), 900);
        QVERIFY(Palette::currentTheme() == AppTheme::dark);
        // The file does not name this key. A settings file without it counts as one from a user
        // who has already been welcomed, while a start with no settings file gives false.
        QVERIFY(store->settings().hasSeenWelcome);
    }

    // A file that cannot be read is set aside, with one error line, and nothing is lost.
    void unreadableFilesAreSetAside_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        // Only this row breaks the JSON itself, by cutting the record after 40 bytes. The other
        // six parse as JSON and fail on their content: a missing key, a wrong outer type, an
        // unknown word or a value of the wrong type. One bad entry is enough to reject the whole
        // file.
        QTest::newRow("torn history") << "history.json" << QByteArray("[") + historyRecord(QStringLiteral("aa"), false).left(40);
        QTest::newRow("history record without title")
            << "history.json" << QByteArray("[") + historyRecord(QStringLiteral("aa"), false, "title") + "]";
        QTest::newRow("history not a list") << "history.json" << QByteArray(R"({"a":1})");
        QTest::newRow("unknown activity kind")
            << "activity.json" << "[{\"id\":\"" + showA.toLatin1() + "\",\"date\":1,\"message\":\"m\",\"kind\":\"odd\"}]";
        QTest::newRow("bad theme") << "settings.json" << QByteArray(R"({"theme":"blue"})");
        QTest::newRow("downloads with a bad entry") << "downloads.json" << QByteArray(R"({"abc":{"kind":"episode"}})");
        QTest::newRow("shows with a wrong-kind flag") << "shows.json" << QByteArray(R"([{"name":"A","isEnabled":1}])");
    }
    // Loads one bad file and checks three results: the store reports the path as failed, the bytes
    // survive under a new name, and the activity log says so.
    void unreadableFilesAreSetAside() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        Fixture f;
        const QString path = f.state(file);
        put(path, content);
        auto store = f.make();
        QVERIFY(store->failedToLoad(path));
        // Only the start of the new name is fixed, so the file is found by pattern. Exactly one
        // match also shows that the file was not set aside twice.
        const QStringList aside = QDir(f.folders.state()).entryList({file + QStringLiteral(".unreadable-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(get(f.state(aside.first())), content);
        // Checked before first(), which must not be called on an empty list. The error line is at
        // the front because the log keeps its newest entry first. When activity.json is the bad
        // file, the line goes into the fresh log.
        QVERIFY(!store->activity().isEmpty());
        const ActivityEntry& line = store->activity().first();
        QVERIFY(line.kind == ActivityEntry::Kind::error);
        QVERIFY2(line.message.startsWith(QStringLiteral("Could not read ") + file + QStringLiteral(" — kept it as ")),
                 qPrintable(line.message));
        // The next change writes a fresh file beside the one set aside.
        if (file == QLatin1String("history.json")) {
            // The rejected file leaves the list empty, and saving that list writes "[]". The
            // failed load therefore does not block later saves to the same path.
            QVERIFY(store->history().isEmpty());
            store->saveHistory();
            store->flushStateFiles();
            QCOMPARE(get(path), QByteArray("[]"));
        }
        store->flushStateFiles();
        // Unreadable settings fall back to the defaults, which are not yet migrated. The start
        // then runs the migration and so writes a new file without any further change.
        if (file == QLatin1String("settings.json"))
            QVERIFY(json(path).object().value(QStringLiteral("seedMigratedV1")).toBool());
    }

    // A status left over from an earlier run is kept when a matching download is still listed or
    // when it says sorted; otherwise it returns to idle. Series and films are matched separately,
    // although they may share an id.
    void statusReset() {
        Fixture f;
        const QByteArray downloading = R"({"state":"downloading","progress":0.5})";
        put(f.state(QStringLiteral("shows.json")),
            "[{\"id\":\"" + showA.toLatin1() + "\",\"name\":\"Kept\",\"status\":" + downloading + "},"
            "{\"id\":\"" + showB.toLatin1() + "\",\"name\":\"Reset\",\"status\":{\"state\":\"found\"}},"
            "{\"name\":\"Sorted\",\"status\":{\"state\":\"sorted\"}}]");
        // A film with an episode-kind download of its id is still reset: only film downloads count.
        put(f.state(QStringLiteral("movies.json")),
            "[{\"id\":\"" + showB.toLatin1() + "\",\"name\":\"Film\",\"status\":{\"state\":\"error\"}},"
            "{\"name\":\"Done\",\"status\":{\"state\":\"sorted\"}}]");
        // The first entry names no kind and still keeps its series' status, so a missing kind is
        // treated as an episode.
        put(f.state(QStringLiteral("downloads.json")),
            "{\"abc\":{\"showID\":\"" + showA.toLatin1() + "\"},\"def\":{\"showID\":\"" + showB.toLatin1() + "\",\"kind\":\"episode\"}}");
        put(f.state(QStringLiteral("settings.json")), R"({"seedMigratedV1":true})");
        const QByteArray showsBefore = get(f.state(QStringLiteral("shows.json")));
        auto store = f.make();
        store->flushStateFiles();
        QVERIFY(store->shows()[0].status.state == ShowStatus::State::downloading);
        // Beta has an episode download, so its series status stays too.
        QVERIFY(store->shows()[1].status.state == ShowStatus::State::found);
        QVERIFY(store->shows()[2].status.state == ShowStatus::State::sorted);
        // No series status changed, so the file must be byte for byte what the test wrote; a start
        // does not save lists it left as they were.
        QCOMPARE(get(f.state(QStringLiteral("shows.json"))), showsBefore);
        // The film had an error and no film download, so it is back to the default status. The
        // reset is also saved, which the check of the file below shows.
        QVERIFY(store->movies()[0].status == ShowStatus());
        QVERIFY(store->movies()[1].status.state == ShowStatus::State::sorted);
        const QJsonArray movies = json(f.state(QStringLiteral("movies.json"))).array();
        QCOMPARE(movies[0].toObject().value(QStringLiteral("status")).toObject().value(QStringLiteral("state")).toString(),
                 QStringLiteral("idle"));
    }

    // Covers the order of the log, its cap of 500 lines, and saving through log() alone, without a
    // separate save call.
    void activityLog() {
        Fixture f;
        auto store = f.make();
        store->log(QStringLiteral("first"), ActivityEntry::Kind::check);
        store->flushStateFiles();
        QCOMPARE(json(f.state(QStringLiteral("activity.json"))).array().size(), 1);
        store->log(QStringLiteral("second"), ActivityEntry::Kind::found);
        QCOMPARE(store->activity()[0].message, QStringLiteral("second"));
        QCOMPARE(store->activity()[1].message, QStringLiteral("first"));
        for (int i = 0; i < 500; ++i)
            store->log(QStringLiteral("line %1").arg(i), ActivityEntry::Kind::check);
        QCOMPARE(store->activity().size(), 500);
        QCOMPARE(store->activity().first().message, QStringLiteral("line 499"));
        QCOMPARE(store->activity().last().message, QStringLiteral("line 0"));
        store->flushStateFiles();
        QCOMPARE(json(f.state(QStringLiteral("activity.json"))).array().size(), 500);
        // QUuid writes its text in lower case, so an id that equals its own upper case shows that
        // toJson() converts it.
        const QString id = store->activity().first().toJson().value(QStringLiteral("id")).toString();
        QCOMPARE(id, id.toUpper());
    }

    // A log longer than the cap keeps its newest lines and is rewritten once; one within the cap
    // is left as it is.
    void longActivityFileIsTrimmedOnLoad_data() {
        // The rows sit around the cap of 500: one line more is enough for a rewrite, exactly 500
        // is not. The long row shows that a very long log is cut in a single start.
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("20,000 lines") << 20000 << true;
        QTest::newRow("501 lines") << 501 << true;
        QTest::newRow("500 lines") << 500 << false;
    }
    void longActivityFileIsTrimmedOnLoad() {
        QFETCH(int, lines);
        QFETCH(bool, rewritten);
        Fixture f;
        put(f.state(QStringLiteral("settings.json")), R"({"seedMigratedV1":true})");
        // Newest first, as the log writes it; indented, so that a rewrite shows.
        QJsonArray array;
        for (int i = 0; i < lines; ++i) {
            ActivityEntry entry;
            // Each entry is one second older than the one before it, so the dates agree with the
            // newest-first order of the file.
            entry.date = QDateTime::fromSecsSinceEpoch(1'700'000'000 - i, QTimeZone::utc());
            entry.message = QStringLiteral("line %1").arg(i);
            array.append(entry.toJson());
        }
        const QString path = f.state(QStringLiteral("activity.json"));
        const QByteArray before = QJsonDocument(array).toJson(QJsonDocument::Indented);
        put(path, before);

        auto store = f.make();
        const QList<ActivityEntry>& activity = store->activity();
        QCOMPARE(activity.size(), 500);
        // The kept lines are 0 to 499 in their old order, so trimming cuts the tail, where the
        // oldest lines are.
        for (int i = 0; i < activity.size(); ++i)
            QCOMPARE(activity[i].message, QStringLiteral("line %1").arg(i));

        store->flushStateFiles();
        if (rewritten) {
            const QJsonArray saved = json(path).array();
            QCOMPARE(saved.size(), 500);
            QCOMPARE(saved.first().toObject().value(QStringLiteral("message")).toString(), QStringLiteral("line 0"));
            QCOMPARE(saved.last().toObject().value(QStringLiteral("message")).toString(), QStringLiteral("line 499"));
        } else {
            // At 500 lines nothing had to be cut, and the indented text is still there unchanged.
            QCOMPARE(get(path), before);
        }
    }

    // A change of the root folder acts in three places: folders on disk, the settings file and the
    // daemon. The first is done when setRootFolder() returns, the second is seen after a flush,
    // and the third arrives over RPC some turns later.
    void rootFolderChange() {
        Fixture f;
        QList<QJsonObject> rpcCalls;
        f.web.on("POST", QStringLiteral("/transmission/rpc"), [&](const FakeRequest& r) {
            // Follows Transmission's session handshake: a request without the current id gets 409
            // with the id in a header, and the client has to repeat it with that id. Only accepted
            // requests are recorded, so the refused attempt does not add to the count checked
            // below.
            if (r.header("X-Transmission-Session-Id") != "sid") {
                FakeResponse conflict = FakeResponse::withStatus(409);
                conflict.headers.append(qMakePair(QByteArray("X-Transmission-Session-Id"), QByteArray("sid")));
                return conflict;
            }
            rpcCalls.append(QJsonDocument::fromJson(r.body).object());
            return FakeResponse::json(R"({"result":"success","arguments":{}})");
        });
        auto store = f.make();
        const QString chosen = f.folders.path(QStringLiteral("chosen"));
        store->setRootFolder(QUrl::fromLocalFile(chosen));
        QCOMPARE(store->rootFolder(), chosen);
        for (const char* name : {"Series", "Movies", "Working"})
            QVERIFY2(QDir(chosen + u'/' + QLatin1String(name)).exists(), name);
        store->flushStateFiles();
        QCOMPARE(json(f.state(QStringLiteral("settings.json"))).object().value(QStringLiteral("rootFolder")).toString(),
                 QUrl::fromLocalFile(chosen).toString());
        QTRY_COMPARE(rpcCalls.size(), 1);
        QCOMPARE(rpcCalls[0].value(QStringLiteral("method")).toString(), QStringLiteral("session-set"));
        const QJsonObject args = rpcCalls[0].value(QStringLiteral("arguments")).toObject();
        // Finished and unfinished downloads both go to the Working folder under the new root;
        // setting just one of them would leave the daemon using two roots.
        QCOMPARE(args.value(QStringLiteral("download-dir")).toString(), chosen + QStringLiteral("/Working"));
        QCOMPARE(args.value(QStringLiteral("incomplete-dir")).toString(), chosen + QStringLiteral("/Working"));

        // No value means going back to the default root. The folders are created there as well,
        // and the key leaves the settings file instead of being stored as the default path.
        store->setRootFolder(std::nullopt);
        QCOMPARE(store->rootFolder(), f.folders.path(QStringLiteral("default-root")));
        for (const char* name : {"Series", "Movies", "Working"})
            QVERIFY2(QDir(f.folders.path(QStringLiteral("default-root/")) + QLatin1String(name)).exists(), name);
        store->flushStateFiles();
        QVERIFY(!json(f.state(QStringLiteral("settings.json"))).object().contains(QStringLiteral("rootFolder")));
    }

    // Either a listed download or a history record that is seeding is enough to start polling. The
    // last row has a history record that is not seeding, so a history file alone does not count.
    void pollStartsWhenSomethingDownloadsOrSeeds_data() {
        QTest::addColumn<QByteArray>("downloads");
        QTest::addColumn<QByteArray>("history");
        QTest::addColumn<bool>("polling");
        const QByteArray one = "{\"abc\":{\"showID\":\"" + showA.toLatin1() + "\"}}";
        QTest::newRow("one download") << one << QByteArray() << true;
        QTest::newRow("one seeding record") << QByteArray() << "[" + historyRecord(QStringLiteral("aa"), true) + "]" << true;
        QTest::newRow("neither") << QByteArray() << "[" + historyRecord(QStringLiteral("aa"), false) + "]" << false;
    }
    void pollStartsWhenSomethingDownloadsOrSeeds() {
        QFETCH(QByteArray, downloads);
        QFETCH(QByteArray, history);
        QFETCH(bool, polling);
        Fixture f;
        // An empty value in the table means the file is not created at all, not that it is created
        // empty.
        if (!downloads.isEmpty())
            put(f.state(QStringLiteral("downloads.json")), downloads);
        if (!history.isEmpty())
            put(f.state(QStringLiteral("history.json")), history);
        auto store = f.make();
        QCOMPARE(store->isPollTimerRunning(), polling);
        // The first poll does not wait for the timer (whose interval is an hour here).
        if (polling)
            QTRY_COMPARE(f.polls, 1);
        // Gives an unwanted second poll, or a first one in the idle row, time to show up before
        // the exact count is compared.
        QTest::qWait(50);
        QCOMPARE(f.polls, polling ? 1 : 0);
    }

    // Overlap is tested by holding the first poll open while the timer keeps firing every 20 ms. A
    // firing that finds a poll still running must not start another.
    void pollTimerIsSingleAndPollsDoNotOverlap() {
        Fixture f;
        auto options = f.options();
        options.pollInterval = 20ms;
        f.holdPolls = true; // each poll waits for the daemon until released
        auto store = f.make(options);
        store->startPollTimer();
        store->startPollTimer();
        // The timer is found by its object name among the store's children, so a second timer left
        // over from the repeated start would be counted here.
        const QList<QTimer*> timers = store->findChildren<QTimer*>(QStringLiteral("poll"));
        QCOMPARE(timers.size(), 1);
        QSignalSpy firings(timers.first(), &QTimer::timeout);
        QTRY_COMPARE(f.polls, 1);
        QTRY_VERIFY(firings.size() >= 3); // firings while the first poll still waits
        QCOMPARE(f.polls, 1);
        // Releases the first poll, after which a later firing may start the second. That one is
        // held again, because holdPolls is still set, so the count rests at 2.
        f.pollRelease.start(0);
        QTRY_COMPARE(f.polls, 2);
        // Nothing downloads or seeds: the poll may stop.
        store->stopPollTimerIfIdle();
        QVERIFY(!store->isPollTimerRunning());
        // The timer object is gone as well, not merely stopped, so a later start creates a new
        // one.
        QCOMPARE(store->findChildren<QTimer*>(QStringLiteral("poll")).size(), 0);
    }

    // Each tick takes one off the count, and here a tick comes every 10 ms instead of every
    // second, so 900 falls to 897 after three ticks.
    void countdown() {
        Fixture f;
        put(f.state(QStringLiteral("settings.json")), R"({"checkIntervalMinutes":15,"seedMigratedV1":true})");
        auto options = f.options();
        options.countdownInterval = 10ms;
        int sweeps = 0;
        options.operations.startCheckCycle = [&](bool force) {
            QVERIFY(!force);
            ++sweeps;
        };
        auto store = f.make(options);
        QCOMPARE(store->secondsUntilNextCheck(), 900);
        QTRY_VERIFY(store->secondsUntilNextCheck() <= 897);
        // Restarting twice must leave one timer, or the count would fall at double speed. The loop
        // does not run between the restart and the comparison, so exactly 900 can be expected.
        store->restartCountdown();
        store->restartCountdown();
        QCOMPARE(store->findChildren<QTimer*>(QStringLiteral("countdown")).size(), 1);
        QCOMPARE(store->secondsUntilNextCheck(), 900);
        // At zero each tick asks for a sweep (the sweep itself guards against running twice)
        // and the count stays at zero until the sweep sets it again.
        store->setSecondsUntilNextCheck(1);
        // At least two sweeps are awaited because the replacement operation never sets the count
        // again; the tick after the first request finds zero once more and asks again.
        QTRY_VERIFY(sweeps >= 2);
        QCOMPARE(store->secondsUntilNextCheck(), 0);
    }

    // A pause saved in the settings has to reach the engine at the next start, and it also keeps
    // the countdown from starting sweeps.
    void pausedStaysPaused() {
        Fixture f;
        put(f.state(QStringLiteral("settings.json")), R"({"paused":true,"seedMigratedV1":true})");
        auto options = f.options();
        options.countdownInterval = 5ms;
        int sweeps = 0;
        options.operations.startCheckCycle = [&](bool) { ++sweeps; };
        auto store = f.make(options);
        QTRY_COMPARE(f.pauseRequests, QList<bool>{true});
        // The count is put at zero, where a running store would ask for a sweep on each tick. In
        // 100 ms with a 5 ms interval there is room for about 20 ticks, and none of them may ask.
        store->setSecondsUntilNextCheck(0);
        QTest::qWait(100);
        QCOMPARE(store->secondsUntilNextCheck(), 0);
        QCOMPARE(sweeps, 0);
    }

    // An interval of 0 minutes is raised to one minute, giving 60 seconds. Without that floor the
    // count would start at zero and sweeps would be asked for on each tick.
    void checkIntervalBelowOneMinute() {
        Fixture f;
        put(f.state(QStringLiteral("settings.json")), R"({"checkIntervalMinutes":0,"seedMigratedV1":true})");
        auto store = f.make();
        QCOMPARE(store->secondsUntilNextCheck(), 60);
    }

    // A key is the id in upper case, a bar and the episode code. The second download has its id in
    // lower case and no code, so its key is the upper-case id with a bare bar at the end.
    void activeEpisodeKeysAndNavigation() {
        Fixture f;
        put(f.state(QStringLiteral("downloads.json")),
            "{\"abc\":{\"showID\":\"" + showA.toLatin1() + "\",\"episodeCode\":\"S01E02\"},"
            "\"def\":{\"showID\":\"" + showB.toLower().toLatin1() + "\",\"kind\":\"movie\"}}");
        auto store = f.make();
        QCOMPARE(store->activeEpisodeKeys(), (QStringList{showA + QStringLiteral("|S01E02"), showB + u'|'}));
        using Target = WatchlistStore::PendingNavigationTarget;
        const QUuid id = QUuid::fromString(showA);
        // Two targets with the same id but different kinds are not equal, since a series and a
        // film may carry the same id.
        QVERIFY(!(Target{Target::Kind::show, id} == Target{Target::Kind::movie, id}));
        QVERIFY((Target{Target::Kind::movie, id} == Target{Target::Kind::movie, id}));
    }

    // The cap of 500 applies by position, but records that are seeding are kept beyond it. Of ids
    // 0 to 502, the first 500 stay, 501 stays because it seeds, and 500 and 502 go. That leaves
    // 501 records, with id 501 at index 500.
    void trimHistoryKeepsSeeding() {
        Fixture f;
        auto store = f.make();
        QList<DownloadRecord> history;
        for (int i = 0; i < 503; ++i) {
            DownloadRecord r;
            r.id = QString::number(i);
            r.isSeeding = (i == 100 || i == 501);
            history.append(r);
        }
        store->setHistory(history);
        store->trimHistory();
        QCOMPARE(store->history().size(), 501);
        QCOMPARE(store->history()[499].id, QStringLiteral("499"));
        QCOMPARE(store->history()[500].id, QStringLiteral("501"));
    }

    // The built-in key answers until the user enters one. A key of three spaces already counts as
    // entered and comes back untrimmed.
    void tmdbKeyPrefersTheUsersKey() {
        Fixture f;
        auto store = f.make();
        QCOMPARE(store->tmdbKey(), builtInTMDBKey());
        AppSettings s = store->settings();
        s.tmdbAPIKey = QStringLiteral("   ");
        store->setSettings(s);
        QCOMPARE(store->tmdbKey(), QStringLiteral("   "));
    }

    // Assigning the settings changes the palette at once, without a save or a turn of the loop,
    // and each direction is checked so that neither result can be a leftover.
    void settingsAssignmentSetsTheTheme() {
        Fixture f;
        auto store = f.make();
        QSignalSpy spy(store.get(), &WatchlistStore::settingsChanged);
        AppSettings s = store->settings();
        s.theme = AppTheme::dark;
        store->setSettings(s);
        QVERIFY(Palette::currentTheme() == AppTheme::dark);
        QCOMPARE(spy.size(), 1);
        s.theme = AppTheme::light;
        store->setSettings(s);
        QVERIFY(Palette::currentTheme() == AppTheme::light);
    }

    // A process killed in the middle of writing leaves the old or the new file, never a torn one.
    void killDuringWritesLeavesAReadableFile() {
        TestFolders folders;
        const QString path = folders.state() + QStringLiteral("/history.json");
        QJsonArray big;
        // 3000 titles of 200 characters make more than 600,000 bytes, so a write takes long enough
        // for reads and the kill to fall in the middle of one.
        for (int i = 0; i < 3000; ++i)
            big.append(QJsonObject{{"id", QString::number(i)}, {"title", QString(200, u'x')}});
        QVERIFY(StateFile::write(path, QJsonDocument(big)));
        // The child gets its own copy of the array and loops without an exit, so it never returns
        // into the test framework. Only the parent goes past the next block, and it must end the
        // child.
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            for (int i = 1;; ++i) {
                // The first id counts up from 1, while the file written before the fork has 0
                // there; any other value shows that a write by the child has been completed. The
                // number of records stays 3000.
                big[0] = QJsonObject{{"id", QString::number(i)}};
                StateFile::write(path, QJsonDocument(big));
            }
        }
        // SIGKILL cannot be caught, so the child gets no chance to finish its write. waitpid then
        // collects it, so that no zombie is left and no write can follow the final read.
        const auto killChild = [pid] {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        };
        // Wait until the loop is seen writing. From then on every reader must find a whole file, as a
        // process killed at that moment would leave it; then kill amid the writes.
        bool writing = false;
        // Waits up to 20,000 ms in steps of 5 ms. A read that fails also ends the wait, and the
        // loop below then counts any further torn reads.
        for (int waited = 0; !writing && waited < 20000; waited += 5) {
            const StateFile::ReadResult r = StateFile::read(path);
            writing = r.status != StateFile::Status::ok ||
                      r.document.array().at(0).toObject().value(QStringLiteral("id")) != QJsonValue(QStringLiteral("0"));
            if (!writing)
                QTest::qSleep(5);
        }
        int torn = 0;
        for (int i = 0; writing && i < 50; ++i) {
            const StateFile::ReadResult r = StateFile::read(path);
            if (r.status != StateFile::Status::ok || r.document.array().size() != 3000)
                ++torn;
        }
        // Comes before the checks, because a failed QVERIFY returns from the test and would leave
        // the child writing.
        killChild();
        QVERIFY(writing);
        QCOMPARE(torn, 0);
        // Reads what the kill left behind. Temporary files beside it do not matter here, only that
        // the named file is whole.
        const StateFile::ReadResult r = StateFile::read(path);
        QVERIFY(r.status == StateFile::Status::ok);
        QCOMPARE(r.document.array().size(), 3000);
    }
};

GF_TEST(WatchlistStoreTest)

} // namespace tst_watchlist_store

#include "tst_watchlist_store.moc"
