/*
 * Checks the updater from the comparison of two version strings up to the dialogs a user sees,
 * with a local web server in place of the release feed. The first tests drive UpdateFeedChecker
 * alone; later ones build an UpdaterFixture, set the feed's answer, run a check through the
 * controller and look at two results: the dialogs handed to the presenter and AppUpdater's
 * pendingVersion(). A check comes either from the schedule or from the user, and many cases turn
 * on that difference and on whether the application counts as active. A presented dialog holds its
 * cycle open until its done callback runs, so a test that goes on to another check closes it
 * first. The last test lets the timers run by themselves and reads the stored choice back.
 */
#include "app/app_updater.h"
#include "support/fake_web_server.h"
#include "support/test_folders.h"
#include "support/test_registry.h"
#include "tray_test_helpers.h"
#include "views/shared/tidy_panel_view.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace tst_app_updater {

using namespace std::chrono_literals;
using Kind = UpdateCheckResult::Kind;

namespace {

// An updater on the fake feed whose dialogs are recorded, not shown.
struct UpdaterFixture {
    // Members come down in reverse order, so the updater goes first, while the flag, the dialog
    // list and the server that its callbacks and feed address refer to still exist. Keep updater
    // last when adding members.
    FakeWebServer web;
    TestFolders folders;
    // Read afresh each time the controller calls isActive, so a test can change it after the
    // fixture is built.
    bool active = false;
    QList<UpdateDialog> dialogs;
    // The done callback of the latest dialog. It is empty until a dialog has been presented, and
    // calling it then throws, so check dialogs.size() first; a second dialog replaces the callback
    // of the first.
    std::function<void()> closeDialog;
    std::unique_ptr<AppUpdater> updater;

    // recorded: the dialogs are recorded; otherwise the controller shows its own.
    explicit UpdaterFixture(std::chrono::milliseconds first = 1h, std::chrono::milliseconds interval = 24h,
                            bool recorded = true) {
        AppUpdaterOptions o;
        o.feed = web.url(QStringLiteral("/feed.json"));
        o.currentVersion = QStringLiteral("1.3");
        // The defaults of an hour and a day keep timers out of the tests that run their checks by
        // hand. Only schedule() passes short ones.
        o.controller.firstCheckDelay = first;
        o.controller.checkInterval = interval;
        o.controller.stateFolder = folders.state();
        // This callback and the presenter capture the fixture's address, so the fixture must stay
        // where it was built.
        o.controller.isActive = [this] { return active; };
        if (recorded)
            o.controller.presenter = [this](const UpdateDialog& dialog, std::function<void()> done) {
                dialogs << dialog;
                closeDialog = std::move(done);
            };
        updater = std::make_unique<AppUpdater>(std::move(o));
    }
    // Calling this again replaces the route's answer, which is how one test takes the feed from
    // 1.4 to 1.3 between two checks. The version goes into the JSON unescaped, so it must hold no
    // quotes or backslashes.
    void feed(const QByteArray& version) {
        web.on("GET", QStringLiteral("/feed.json"), FakeResponse::json("{\"version\": \"" + version + "\"}"));
    }
    UpdateController* controller() { return updater->controller(); }
    // Runs one check and waits for its end.
    void run(bool user) {
        // The spy has to exist before the check starts, or an early checkFinished would go
        // uncounted.
        QSignalSpy done(controller(), &UpdateController::checkFinished);
        user ? controller()->checkForUpdates() : controller()->checkInBackground();
        // wait() counts only signals that arrive while it runs; that suffices here because the
        // check needs the server's answer first. A timeout is recorded as a failure, but the macro
        // returns from this helper only, and the calling test runs on.
        QVERIFY(done.wait(5000));
    }
};

} // namespace

class AppUpdaterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Compared as numbers, 10 is above 9 and gives 1; compared as text, "10" would sort before
        // "9" and give -1.
        QTest::newRow("numeric, not text") << QStringLiteral("1.10") << QStringLiteral("1.9") << 1;
        QTest::newRow("missing parts are 0") << QStringLiteral("1.4") << QStringLiteral("1.4.0.0") << 0;
        QTest::newRow("older") << QStringLiteral("1.2.9") << QStringLiteral("1.3") << -1;
        QTest::newRow("leading zeros") << QStringLiteral("01.004") << QStringLiteral("1.4") << 0;
        // Both numbers have more digits than a 64-bit integer can hold and differ only in the last
        // one, so a conversion that overflowed or rounded could not tell them apart.
        QTest::newRow("longer than any integer") << QStringLiteral("99999999999999999999999")
                                                 << QStringLiteral("99999999999999999999998") << 1;
    }
    void versions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(UpdateFeedChecker::compareVersions(a, b), order);
        // The swapped pair must give the opposite sign, so each row tests both directions; for
        // equal versions -0 is still 0.
        QCOMPARE(UpdateFeedChecker::compareVersions(b, a), -order);
    }

    void feed_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("version");
        QTest::newRow("newer") << FakeResponse::json(R"({"version": "1.4"})") << Kind::newer << QStringLiteral("1.4");
        QTest::newRow("newer by a fourth part") << FakeResponse::json(R"({"version": "1.3.0.1"})") << Kind::newer
                                                << QStringLiteral("1.3.0.1");
        QTest::newRow("same") << FakeResponse::json(R"({"version": "1.3.0"})") << Kind::upToDate << QString();
        // The second part decides, 2 against 3, and the 99 after it no longer counts.
        QTest::newRow("older") << FakeResponse::json(R"({"version": "1.2.99"})") << Kind::upToDate << QString();
        // Read as numbers this would be newer than 1.3, but a version with a fifth part is refused
        // as a failed check, not cut down to four.
        QTest::newRow("five parts") << FakeResponse::json(R"({"version": "1.4.0.0.1"})") << Kind::failed << QString();
        QTest::newRow("not numbers") << FakeResponse::json(R"({"version": "1.4-beta"})") << Kind::failed << QString();
        QTest::newRow("a number, not text") << FakeResponse::json(R"({"version": 2})") << Kind::failed << QString();
        // The doubled backslash leaves a JSON escape in the body, so the decoded version ends in a
        // line feed. A pattern that ends in a plain $ would let that through.
        QTest::newRow("trailing line") << FakeResponse::json("{\"version\": \"1.4\\n\"}") << Kind::failed << QString();
        QTest::newRow("404") << FakeResponse::withStatus(404) << Kind::failed << QString();
        QTest::newRow("not JSON") << FakeResponse::text("<html>1.4</html>") << Kind::failed << QString();
        // The JSON is valid and the version newer, so only the 71680 bytes of padding can make
        // this row fail.
        QTest::newRow("too large")
            << FakeResponse::json("{\"version\": \"1.4\", \"pad\": \"" + QByteArray(70 * 1024, 'x') + "\"}")
            << Kind::failed << QString();
        FakeResponse hang;
        hang.hang = true;
        QTest::newRow("hanging") << hang << Kind::failed << QString();
    }
    void feed() {
        QFETCH(FakeResponse, response);
        QFETCH(Kind, kind);
        QFETCH(QString, version);
        FakeWebServer web;
        web.on("GET", QStringLiteral("/feed.json"), response);
        UpdateFeedChecker checker(web.url(QStringLiteral("/feed.json")), QStringLiteral("1.3"), nullptr, 500ms);
        QVERIFY(checker.hasFeed());
        // waitFor() runs an event loop until the coroutine ends, so the network events the check
        // depends on are still delivered.
        const UpdateCheckResult result = QCoro::waitFor(checker.check());
        QCOMPARE(result.kind, kind);
        QCOMPARE(result.version, version);
        // A failed check must carry an error text, and the other two kinds must carry none.
        QCOMPARE(result.error.isEmpty(), kind != Kind::failed);
        // One request for every row: a failed answer is not tried again within the same check.
        QCOMPARE(web.requests().size(), 1);
    }

    void noFeed() {
        FakeWebServer web;
        AppUpdaterOptions o;
        o.feed = QUrl();
        QList<UpdateDialog> dialogs;
        std::function<void()> close;
        // With so short a delay a schedule that started in spite of the missing feed would soon
        // run a check and spoil the counts below.
        o.controller.firstCheckDelay = 1ms;
        o.controller.presenter = [&](const UpdateDialog& d, std::function<void()> done) {
            dialogs << d;
            close = done;
        };
        AppUpdater updater(std::move(o));
        QVERIFY(!updater.hasFeed());
        updater.controller()->startUpdater();
        QVERIFY(!updater.controller()->isScheduled());
        QSignalSpy done(updater.controller(), &UpdateController::checkFinished);
        updater.controller()->checkForUpdates();
        // Without a feed there is nothing to wait for, so checkFinished may come inside the call
        // above. wait() alone would miss that signal and time out, hence the look at the count
        // first.
        QVERIFY(done.count() == 1 || done.wait(2000));
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().text, QStringLiteral("Update checks are turned off in this build."));
        close();
        QCOMPARE(updater.pendingVersion(), std::nullopt);
    }

    // The answer to the user shows in the program's own panel, never a stock message box; its
    // button ends the cycle, also once the updater is gone.
    void answerShowsInTheProgramsOwnPanel_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("updaterGoesFirst");
        QTest::newRow("up to date") << FakeResponse::json(R"({"version": "1.3"})")
                                    << QStringLiteral("You\u2019re up to date")
                                    << QStringLiteral("Glimmerfen 1.3 is the newest version.") << false;
        QTest::newRow("newer") << FakeResponse::json(R"({"version": "1.4"})")
                               << QStringLiteral("A new version of Glimmerfen is available")
                               << QStringLiteral("Glimmerfen 1.4 is available.") << false;
        // The empty message means that the exact text is left open; the test then asks only that
        // some text is shown.
        QTest::newRow("failed, the updater gone before the click")
            << FakeResponse::withStatus(500) << QStringLiteral("Update check failed") << QString() << true;
    }
    void answerShowsInTheProgramsOwnPanel() {
        QFETCH(FakeResponse, response);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(bool, updaterGoesFirst);
        UpdaterFixture f(1h, 24h, false);
        f.web.on("GET", QStringLiteral("/feed.json"), response);
        f.run(true);
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<QMessageBox*>(widget), "a stock message box");
        TidyPanelView* view = shownPanel();
        QVERIFY(view);
        // The pointer turns null when the panel is deleted, so the wait after the click sees the
        // panel really go, not just hide.
        const QPointer<QWidget> panel = view->window();
        QCOMPARE(view->titleLabel()->text(), title);
        if (!message.isEmpty())
            QCOMPARE(view->messageLabel()->text(), message);
        QVERIFY(!view->messageLabel()->text().isEmpty());
        QVERIFY(!view->confirmButton());
        QVERIFY(f.controller()->sessionOpen());
        // Deleting the updater takes its controller along while the panel is still up. The button
        // must close the panel all the same, and the session can then no longer be asked about.
        if (updaterGoesFirst)
            f.updater.reset();
        QTest::mouseClick(view->defaultButton(), Qt::LeftButton);
        QTRY_VERIFY(!panel);
        if (!updaterGoesFirst)
            QVERIFY(!f.controller()->sessionOpen());
    }

    // A scheduled check with nobody looking leaves the version waiting until a later check finds
    // nothing newer; a failed check in between keeps it.
    void scheduledWithoutFocus() {
        UpdaterFixture f;
        QSignalSpy changed(f.updater.get(), &AppUpdater::pendingVersionChanged);
        f.feed("1.4");
        f.run(false);
        QCOMPARE(f.updater->pendingVersion(), std::optional<QString>(QStringLiteral("1.4")));
        // One change for the arrival of 1.4. The count of 2 at the end is that one plus the
        // clearing by 1.3, so the failed check in between must not have signalled at all.
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.dialogs.isEmpty());
        f.web.on("GET", QStringLiteral("/feed.json"), FakeResponse::withStatus(500));
        f.run(false);
        QCOMPARE(f.updater->pendingVersion(), std::optional<QString>(QStringLiteral("1.4")));
        f.feed("1.3");
        f.run(false);
        QCOMPARE(f.updater->pendingVersion(), std::nullopt);
        QCOMPARE(changed.count(), 2);
    }

    // With the application in front the dialog shows, and the version waits until it is closed.
    void scheduledWithFocus() {
        UpdaterFixture f;
        f.active = true;
        f.feed("2.0");
        f.run(false);
        QCOMPARE(f.dialogs.size(), 1);
        QVERIFY(f.dialogs.first().text.contains(QStringLiteral("2.0")));
        QCOMPARE(f.updater->pendingVersion(), std::optional<QString>(QStringLiteral("2.0")));
        f.closeDialog();
        QCOMPARE(f.updater->pendingVersion(), std::nullopt);
    }

    // A check the user starts never sets the waiting version; its dialog closing ends the cycle.
    void userCheck() {
        UpdaterFixture f;
        f.feed("1.4");
        f.run(false);
        QCOMPARE(f.updater->pendingVersion(), std::optional<QString>(QStringLiteral("1.4")));
        f.feed("1.5");
        f.run(true);
        QCOMPARE(f.dialogs.size(), 1);
        QVERIFY(f.dialogs.first().text.contains(QStringLiteral("1.5")));
        // The dialog is about 1.5, yet the waiting version is still the 1.4 of the scheduled
        // check. Closing the dialog then clears it, although the two versions differ.
        QCOMPARE(f.updater->pendingVersion(), std::optional<QString>(QStringLiteral("1.4")));
        f.closeDialog();
        QCOMPARE(f.updater->pendingVersion(), std::nullopt);
        // Up to date: says so, and sets nothing.
        f.feed("1.3");
        f.run(true);
        QCOMPARE(f.dialogs.size(), 2);
        QCOMPARE(f.updater->pendingVersion(), std::nullopt);
    }

    // The user asks while a scheduled check waits for the feed: no second look, and the answer of
    // the one under way is shown to the user when it ends (and, being the user's, sets nothing).
    void userCheckDuringScheduledCheck_data() {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("title");
        QTest::newRow("newer") << QByteArray("1.4") << QStringLiteral("A new version of Glimmerfen is available");
        QTest::newRow("up to date") << QByteArray("1.3") << QStringLiteral("You\u2019re up to date");
    }
    void userCheckDuringScheduledCheck() {
        QFETCH(QByteArray, version);
        QFETCH(QString, title);
        UpdaterFixture f;
        FakeResponse slow = FakeResponse::json("{\"version\": \"" + version + "\"}");
        // The delay keeps the scheduled check open while the user's request comes in; with an
        // instant answer the two might not overlap.
        slow.delayMs = 300;
        f.web.on("GET", QStringLiteral("/feed.json"), slow);
        QSignalSpy done(f.controller(), &UpdateController::checkFinished);
        f.controller()->checkInBackground();
        QVERIFY(f.controller()->isChecking());
        f.controller()->checkForUpdates();
        QVERIFY(done.wait(5000));
        // The application is not active here, so the scheduled check alone would have shown
        // nothing: this dialog is there because the user asked.
        QCOMPARE(f.dialogs.size(), 1);
        QCOMPARE(f.dialogs.first().title, title);
        QCOMPARE(f.updater->pendingVersion(), std::nullopt);
        QCOMPARE(f.web.requests().size(), 1);
        f.closeDialog();
        // The next scheduled check is the schedule's again: nobody looking, no dialog.
        f.feed("1.4");
        // Shows that the user's request does not stick to the controller: the same feed now gives
        // a waiting version and no further dialog.
        f.run(false);
        QCOMPARE(f.dialogs.size(), 1);
        QCOMPARE(f.updater->pendingVersion(), std::optional<QString>(QStringLiteral("1.4")));
    }

    void schedule() {
        UpdaterFixture f(50ms, 100ms);
        f.feed("1.3");
        f.controller()->startUpdater();
        QVERIFY(f.controller()->isScheduled());
        // The first request comes from the 50 ms delay, the second only if the 100 ms interval
        // starts another check.
        QVERIFY(f.web.waitForRequests(2, 5000));
        // Switched off: no more checks, and the choice is kept for the next start.
        f.controller()->setAutomaticallyChecksForUpdates(false);
        QVERIFY(!f.controller()->isScheduled());
        const int seen = int(f.web.requests().size());
        // Three intervals of 100 ms, long enough for a timer left running to show up as a further
        // request.
        QTest::qWait(300);
        QCOMPARE(int(f.web.requests().size()), seen);
        UpdateControllerOptions again;
        again.stateFolder = f.folders.state();
        UpdateFeedChecker checker(f.web.url(QStringLiteral("/feed.json")), QStringLiteral("1.3"));
        // A second controller on the same state folder stands for the next start of the program;
        // it can know the choice only from what the first one stored.
        UpdateController reread(&checker, f.updater.get(), again);
        QVERIFY(!reread.automaticallyChecksForUpdates());
        reread.startUpdater();
        QVERIFY(!reread.isScheduled());
    }
};

GF_TEST(AppUpdaterTest)

} // namespace tst_app_updater

#include "tst_app_updater.moc"
