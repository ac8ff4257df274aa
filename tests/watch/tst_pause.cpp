/*
 * Tests the pause switch from three sides: what setPaused() saves, logs and starts, when the user
 * is asked to resume, and how the engine job talks to the daemon. The fixture puts a real store
 * and engine in front of a fake RPC server, records each call's method and time, and replaces the
 * store's other background work with stubs. Tests that aren't about the engine job mostly replace
 * that as well. State files such as the settings have to be written before the store is made, as
 * the store is expected to start from them. Many tests end with a wait, to show that no further
 * call or prompt follows.
 */
#include "engine/transmission_engine.h"
#include "watch/pause_prompt.h"
#include "watch/watchlist_store.h"
#include "support/fake_web_server.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace tst_pause {

using namespace std::chrono_literals;

namespace {

const QString rpcPath = QStringLiteral("/transmission/rpc");

// A task that finishes at once, for operations that must be awaitable but should do nothing.
QCoro::Task<> nothing() {
    co_return;
}

struct Call {
    QString method;
    qint64 at = 0; // ms since the fixture was made
};

// A store whose daemon is a fake RPC server that answers by a handler the test sets.
struct PauseFixture {
    TestFolders folders;
    FakeWebServer rpc;
    FakeWebServer web;
    QElapsedTimer clock;
    QList<Call> calls;
    // Until a test sets its own handler, each RPC call fails with 503, which is how the tests
    // imitate a daemon that is down.
    std::function<FakeResponse(const QString& method)> answer = [](const QString&) {
        return FakeResponse::withStatus(503);
    };
    // The store gets a bare pointer to this engine. The tests declare the store after the fixture,
    // so it is destroyed first and never outlives the engine.
    std::unique_ptr<TransmissionEngine> engine;
    // The force flag of each check cycle the store asked for, in order; no cycle really runs.
    QList<bool> sweeps;

    PauseFixture() {
        clock.start();
        // The handler captures this, so the fixture has to stay at its address. The call is
        // recorded before it is answered, so failed attempts count too.
        rpc.on("POST", rpcPath, [this](const FakeRequest& request) {
            const QString method = QJsonDocument::fromJson(request.body).object().value("method").toString();
            calls.append(Call{method, clock.elapsed()});
            return answer(method);
        });
    }

    QList<Call> callsOf(const QString& method) const {
        QList<Call> out;
        for (const Call& call : calls)
            if (call.method == method)
                out.append(call);
        return out;
    }

    // Replaces the whole file, so the JSON must name each setting the test relies on. Call it
    // before make().
    void putSettings(const QByteArray& json) {
        QFile f(folders.state() + QStringLiteral("/settings.json"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    }

    // The hour-long intervals keep the countdown and the poll from firing during a test, and the
    // 100 ms delay makes retries quick. pauseEngine is left alone here, so the real job runs
    // unless a test replaces it.
    WatchlistStore::Options options() {
        WatchlistStore::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.root();
        o.sources = TorrentIndexList{};
        o.tmdbBase = web.url(QStringLiteral("/3")).toString();
        o.tvmazeBase = web.url(QStringLiteral("")).toString();
        o.rpc.timeout = 2s;
        o.countdownInterval = 1h;
        o.pollInterval = 1h;
        o.engineRetryDelay = 100ms;
        o.operations.pollDownloads = [] { return nothing(); };
        o.operations.removeLeftoverTorrents = [](int) { return nothing(); };
        o.operations.refreshAirInfoNow = [] { return nothing(); };
        o.operations.refreshCalendar = [](bool) {};
        o.operations.startCheckCycle = [this](bool force) { sweeps.append(force); };
        return o;
    }

    // Creates the engine first, because the store needs its pointer. A second call replaces the
    // engine, so a store made earlier must be gone by then.
    std::unique_ptr<WatchlistStore> make(WatchlistStore::Options o) {
        engine = std::make_unique<TransmissionEngine>(folders.path(QStringLiteral("resources")), folders.root(),
                                                      folders.state(), rpc.port());
        o.rpc.daemonProcess = fakeDaemonInThisProcess();
        return std::make_unique<WatchlistStore>(engine.get(), std::move(o));
    }
    std::unique_ptr<WatchlistStore> make() { return make(options()); }
};

FakeResponse success(const QJsonObject& arguments = {}) {
    return FakeResponse::json(
        QJsonDocument(QJsonObject{{"result", "success"}, {"arguments", arguments}}).toJson(QJsonDocument::Compact));
}

// Builds the arguments of a torrent-get answer with the same status for each hash. An empty list
// of hashes gives a valid answer that names no torrents, which the tests use for a daemon that
// lists none.
QJsonObject torrentsWithStatus(const QStringList& hashes, int status) {
    QJsonArray torrents;
    for (const QString& hash : hashes)
        torrents.append(QJsonObject{{"hashString", hash}, {"name", hash}, {"percentDone", 0.5}, {"status", status}});
    return QJsonObject{{"torrents", torrents}};
}

// Answers at once instead of waiting for a user, and keeps the texts of each question. With the
// default false it acts as a user who keeps downloads paused.
class FakePrompt : public PausePrompt {
public:
    bool answer = false;
    QStringList asked; // title | message | confirm | cancel
    bool ask(const QString& title, const QString& message, const QString& confirm, const QString& cancel) override {
        asked.append(title + u'|' + message + u'|' + confirm + u'|' + cancel);
        return answer;
    }
};

QStringList activityLines(const WatchlistStore& store) {
    QStringList out;
    for (const ActivityEntry& entry : store.activity())
        out.append(entry.message);
    return out;
}

} // namespace

class PauseSwitchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Follows one pause, a repeated pause and one resume. The pause must reach the settings, the
    // job, the activity list and the file, while only the resume starts a sweep.
    void switchingSavesLogsAndTellsTheDaemon() {
        PauseFixture f;
        QList<QPair<int, bool>> jobs;
        auto options = f.options();
        options.operations.pauseEngine = [&](int retries, bool paused) {
            jobs.append({retries, paused});
            return nothing();
        };
        auto store = f.make(options);
        // The lines logged before the switch are counted, so that the later check can ask for
        // exactly one more.
        const qsizetype lines = store->activity().size();

        store->setPaused(true);
        QVERIFY(store->settings().paused);
        // The operation receives the number of retries first and then the new state; the switch
        // asks for 5 retries both ways.
        QCOMPARE(jobs, (QList<QPair<int, bool>>{{5, true}}));
        QCOMPARE(store->activity().first().message, QStringLiteral("Paused: no checks or downloads until you resume"));
        QVERIFY(store->activity().first().kind == ActivityEntry::Kind::check);
        // Forces the pending state to disk, so the file can be read right away.
        store->flushStateFiles();
        QFile settings(store->settingsURL());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(settings.readAll()).object().value("paused"), QJsonValue(true));
        QVERIFY(f.sweeps.isEmpty());

        // The same value again changes nothing.
        store->setPaused(true);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(store->activity().size(), lines + 1);

        store->setPaused(false);
        QVERIFY(!store->settings().paused);
        QCOMPARE(jobs.last(), qMakePair(5, false));
        QCOMPARE(store->activity().first().message, QStringLiteral("Resumed"));
        // Exactly one sweep, and with force set: neither of the two setPaused(true) calls may have
        // added one.
        QCOMPARE(f.sweeps, QList<bool>{true});
    }

    // The pause must hold across a restart: the store reads it from the settings and sends the
    // stop without anyone using the switch.
    void startingPausedStopsTheTorrentsAgain() {
        PauseFixture f;
        f.putSettings(R"({"paused":true,"seedMigratedV1":true})");
        // The store has no downloads of its own here, so an empty list is enough for the job to go
        // on, and the accepted stop ends it.
        f.answer = [](const QString& method) { return method == "torrent-stop" ? success() : success(torrentsWithStatus({}, 0)); };
        auto store = f.make();
        QTRY_COMPARE(f.callsOf("torrent-stop").size(), 1);
        // Three times the retry delay of 100 ms, long enough for a needless second stop to appear.
        QTest::qWait(300);
        QCOMPARE(f.callsOf("torrent-stop").size(), 1);
        QCOMPARE(f.callsOf("torrent-start").size(), 0);
    }
};

class PausePromptTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two finds in a row lead to a single question, and it names the first one. The prompt is
    // queued, so the flag is already set while nothing has been asked yet.
    void oneQueuedPromptNamingTheFirstFind() {
        PauseFixture f;
        f.putSettings(R"({"paused":true,"seedMigratedV1":true})");
        auto options = f.options();
        options.operations.pauseEngine = [](int, bool) { return nothing(); };
        auto store = f.make(options);
        FakePrompt prompt;
        store->setPausePrompt(&prompt);

        store->promptIfPaused(QStringLiteral("Show S01E01"));
        store->promptIfPaused(QStringLiteral("Show S01E02"));
        QVERIFY(prompt.asked.isEmpty()); // never inside the caller's step
        QVERIFY(store->pausePromptShowing);
        QTRY_COMPARE(prompt.asked.size(), 1);
        QCOMPARE(prompt.asked.first(),
                 QStringLiteral("Downloads are paused|Show S01E01 was found, but Glimmerfen downloads are paused.\n"
                                "|Resume|Keep Paused"));
        QVERIFY(!store->pausePromptShowing);
        QTest::qWait(50);
        QCOMPARE(prompt.asked.size(), 1);
    }

    // A refusal counts only for the current pause: later finds stay silent, finds while not paused
    // ask nothing, and pausing again makes the next find ask once more.
    void keepPausedSilencesUntilTheNextSwitch() {
        PauseFixture f;
        f.putSettings(R"({"paused":true,"seedMigratedV1":true})");
        auto options = f.options();
        options.operations.pauseEngine = [](int, bool) { return nothing(); };
        auto store = f.make(options);
        FakePrompt prompt;
        store->setPausePrompt(&prompt);

        store->promptIfPaused(QStringLiteral("Film (2024)"));
        QTRY_COMPARE(prompt.asked.size(), 1);
        QVERIFY(store->pausePromptDeclined);
        QVERIFY(store->settings().paused);
        store->promptIfPaused(QStringLiteral("Film (2024)"));
        QTest::qWait(50);
        QCOMPARE(prompt.asked.size(), 1);

        // Resuming ends the pause that was refused, but the next find must still ask nothing, as
        // there is nothing to resume.
        store->setPaused(false);
        store->promptIfPaused(QStringLiteral("Not paused"));
        QTest::qWait(50);
        QCOMPARE(prompt.asked.size(), 1);

        store->setPaused(true);
        store->promptIfPaused(QStringLiteral("Again"));
        QTRY_COMPARE(prompt.asked.size(), 2);
    }

    // Accepting the prompt has to lead to the same results as the switch: the setting, the log
    // line, a job with paused false and one forced sweep.
    void resumeFromThePrompt() {
        PauseFixture f;
        f.putSettings(R"({"paused":true,"seedMigratedV1":true})");
        auto options = f.options();
        QList<bool> jobs;
        options.operations.pauseEngine = [&](int, bool paused) {
            jobs.append(paused);
            return nothing();
        };
        auto store = f.make(options);
        FakePrompt prompt;
        prompt.answer = true;
        store->setPausePrompt(&prompt);
        store->promptIfPaused(QStringLiteral("Show S02E03"));
        QTRY_VERIFY(!store->settings().paused);
        QCOMPARE(store->activity().first().message, QStringLiteral("Resumed"));
        QCOMPARE(jobs.last(), false);
        QCOMPARE(f.sweeps, QList<bool>{true});
        QVERIFY(!store->pausePromptDeclined);
    }

    // With no prompt set, the queued question must still clear its flag, or it would look as if a
    // prompt were open. It must not count as a refusal either, and the pause stays on.
    void withoutAPromptNothingIsShown() {
        PauseFixture f;
        f.putSettings(R"({"paused":true,"seedMigratedV1":true})");
        auto options = f.options();
        options.operations.pauseEngine = [](int, bool) { return nothing(); };
        auto store = f.make(options);
        store->promptIfPaused(QStringLiteral("Show S01E01"));
        QTRY_VERIFY(!store->pausePromptShowing);
        QVERIFY(!store->pausePromptDeclined);
        QVERIFY(store->settings().paused);
    }
};

class PauseEngineJobTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sixAttemptsSpacedWhileTheDaemonIsDown_data() {
        QTest::addColumn<bool>("pause"); // else the session options
        QTest::newRow("pause") << true;
        QTest::newRow("session options") << false;
    }
    // The fixture answers 503 to everything, so each job uses up its first attempt and five
    // retries. One row covers the pause job, which starts by itself from the saved setting, the
    // other the session options.
    void sixAttemptsSpacedWhileTheDaemonIsDown() {
        QFETCH(bool, pause);
        PauseFixture f;
        if (pause)
            f.putSettings(R"({"paused":true,"seedMigratedV1":true})");
        auto options = f.options();
        // Puts back the store's own default delay in place of the fixture's 100 ms, since the
        // spacing itself is under test.
        options.engineRetryDelay = WatchlistStore::Options().engineRetryDelay;
        QCOMPARE(options.engineRetryDelay, 1500ms);
        auto store = f.make(options);
        // Each attempt of the pause first asks for the daemon's torrents.
        const QString method = pause ? QStringLiteral("torrent-get") : QStringLiteral("session-get");
        if (!pause)
            store->pushSeedRatioToEngine(false, 0, 5);
        // Six attempts have five gaps of 1.5 s, about 7.5 s in all, so the limit of 15 s leaves
        // room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(f.callsOf(method).size(), 6, 15000);
        // Longer than one retry delay, so a seventh attempt would be seen.
        QTest::qWait(2000);
        const QList<Call> calls = f.callsOf(method);
        QCOMPARE(calls.size(), 6);
        // Qt's coarse timers may fire up to 5 % early.
        for (qsizetype i = 1; i < calls.size(); ++i)
            QVERIFY2(calls[i].at - calls[i - 1].at >= 1400, qPrintable(QString::number(calls[i].at - calls[i - 1].at)));
        QCOMPARE(f.calls.size(), 6); // nothing else was sent
    }

    // The job first asks for the session and only then sends two separate session-set calls, the
    // seed ratio before the stalled queue.
    void sessionOptionsAfterTheProbe() {
        PauseFixture f;
        QList<QJsonObject> sets;
        // Takes the place of the fixture's handler, because this test needs the arguments as well
        // as the method. The times are not used, hence the 0.
        f.rpc.on("POST", rpcPath, [&](const FakeRequest& request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            f.calls.append(Call{body.value("method").toString(), 0});
            if (body.value("method") == "session-set")
                sets.append(body.value("arguments").toObject());
            return success();
        });
        auto store = f.make();
        QCoro::waitFor(store->pushSeedRatioToEngine(false, 0, 5));
        QCOMPARE(f.calls.size(), 3);
        QCOMPARE(f.calls.first().method, QStringLiteral("session-get"));
        QCOMPARE(sets.size(), 2);
        // The fallback of -1 makes a missing value fail, which a fallback of 0 would hide.
        QCOMPARE(sets[0].value("seedRatioLimit").toDouble(-1), 0.0);
        QCOMPARE(sets[0].value("seedRatioLimited"), QJsonValue(false));
        QCOMPARE(sets[1].value("queue-stalled-enabled"), QJsonValue(true));
        QCOMPARE(sets[1].value("queue-stalled-minutes").toInt(), 5);
    }

    void aStopCountsOnlyOnceTheTorrentsAreListedStopped() {
        // A daemon still loading its torrents answers the stop but lists them running (or not at all).
        PauseFixture f;
        const QString a = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        const QString b = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
        QFile downloads(f.folders.state() + QStringLiteral("/downloads.json"));
        QVERIFY(downloads.open(QIODevice::WriteOnly));
        // Only a belongs to the store; b is known to the daemon alone. The file has to be there
        // before make(), so the store knows which torrent to wait for.
        downloads.write(QJsonDocument(QJsonObject{{a, QJsonObject{{"showID", "0F8FAD5B-D9CB-469F-A165-70867728950E"}}}})
                            .toJson());
        downloads.close();
        f.putSettings(R"({"paused":true,"seedMigratedV1":true})");
        int gets = 0;
        // The answers go by the count of lists asked for. The first is empty, so no stop is sent;
        // the second shows a running and leads to the first stop; the third still shows it
        // running, so a new attempt lists again and sends the second stop; the fifth shows it
        // stopped and ends the job.
        f.answer = [&](const QString& method) {
            if (method != "torrent-get")
                return success();
            ++gets;
            // Not loaded yet: asked again before any stop is sent; then listed running after the
            // first stop, and stopped after the second.
            if (gets == 1)
                return success(torrentsWithStatus({}, 0));
            if (gets <= 4)
                return success(torrentsWithStatus({a, b}, 4));
            return success(torrentsWithStatus({a}, 0));
        };
        auto store = f.make();
        QTRY_COMPARE(gets, 5);
        // Four retry delays, in which neither a third stop nor a sixth list may follow.
        QTest::qWait(400);
        QCOMPARE(f.callsOf("torrent-stop").size(), 2);
        QCOMPARE(gets, 5);
    }

    // A daemon that never lists the store's torrents is not told to stop every torrent: the job
    // gives up after the wait and says so once.
    void aDaemonWithoutOurTorrentsIsLeftAsItIs() {
        PauseFixture f;
        const QString a = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        QFile downloads(f.folders.state() + QStringLiteral("/downloads.json"));
        QVERIFY(downloads.open(QIODevice::WriteOnly));
        downloads.write(QJsonDocument(QJsonObject{{a, QJsonObject{{"showID", "0F8FAD5B-D9CB-469F-A165-70867728950E"}}}})
                            .toJson());
        downloads.close();
        f.answer = [](const QString& method) {
            return method == "torrent-get" ? success(torrentsWithStatus({}, 0)) : success();
        };
        auto options = f.options();
        // Keeps the store from starting a job of its own, so the calls counted below come from the
        // direct call to pauseEngine().
        options.operations.pauseEngine = [](int, bool) { return nothing(); };
        // Shortens the time the job waits for the store's torrents to be listed, so that the test
        // sees it give up quickly.
        options.torrentsLoadWait = 300ms;
        auto store = f.make(options);
        // The method takes the state first and the retries second, the reverse of the operation of
        // the same name.
        QCoro::waitFor(store->pauseEngine(false, 5));
        QVERIFY(f.callsOf("torrent-start").isEmpty());
        // At least two lists show that the job asked again during the wait and did not give up
        // after the first empty answer.
        QVERIFY(f.callsOf("torrent-get").size() >= 2);
        const QString line = QStringLiteral("Couldn’t resume downloads — the download engine listed none of "
                                            "Glimmerfen’s downloads");
        QCOMPARE(activityLines(*store).count(line), 1);
        QVERIFY(store->activity().first().kind == ActivityEntry::Kind::error);
    }

    // The older job still has retries left when the switch is used. If it went on, its stops would
    // mix with the starts of the newer one.
    void aNewerSwitchEndsTheOlderJob() {
        PauseFixture f;
        // The daemon lists its torrents but takes neither a stop nor a start.
        f.answer = [](const QString& method) {
            return method == "torrent-get" ? success(torrentsWithStatus({}, 0)) : FakeResponse::withStatus(503);
        };
        f.putSettings(R"({"paused":true,"seedMigratedV1":true})");
        auto options = f.options();
        // Long enough that the switch comes while the first job waits, even on a busy machine.
        options.engineRetryDelay = 1000ms;
        auto store = f.make(options);
        // One refused stop means that the first job is now waiting out its delay of 1 s, the
        // moment at which the switch has to come.
        QTRY_COMPARE(f.callsOf("torrent-stop").size(), 1);
        store->setPaused(false);
        // The newer job gets its full six attempts, five gaps of 1 s, and is not cut short by what
        // the older one had used.
        QTRY_COMPARE_WITH_TIMEOUT(f.callsOf("torrent-start").size(), 6, 15000);
        // Longer than one delay, so a stop still pending from the older job would have been sent
        // by the final check.
        QTest::qWait(1200);
        QCOMPARE(f.callsOf("torrent-stop").size(), 1);
    }
};

GF_TEST(PauseSwitchTest)
GF_TEST(PausePromptTest)
GF_TEST(PauseEngineJobTest)

} // namespace tst_pause

#include "tst_pause.moc"
