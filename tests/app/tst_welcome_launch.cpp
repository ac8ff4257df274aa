// The first-run guide at launch: shown when not yet seen, and what each way out leaves behind.
#include "app/app_delegate.h"
#include "views/shared/tidy_panel_view.h"
#include "views/welcome/welcome_presenter.h"
#include "views/welcome/welcome_view.h"

#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace tst_welcome_launch {

namespace {

// A delegate on temporary folders with nothing started, whose guide step uses the real presenter.
struct Launch {
    // Holds the state, root and socket paths the options point to, so it has to outlive any
    // delegate built from them.
    TestFolders folders;
    // Counts calls of the showMainWindow hook; no window is opened for them.
    int shown = 0;

    // The showMainWindow hook captures this Launch by pointer, so the Launch must stay where it is
    // and outlive the delegate. The tests declare it first, which makes it the last to be
    // destroyed.
    AppDelegate::Options options() {
        AppDelegate::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.root();
        o.resourceFolder = folders.path(QStringLiteral("no-resources"));
        o.socketFolder = folders.path(QStringLiteral("run"));
        o.rpcPort = 1;
        o.peerPort = 1;
        o.lockAttempts = 2;
        o.lockDelaySeconds = 0.01;
        o.storeOptions.operations.countdownTick = [] {};
        o.storeOptions.operations.startCheckCycle = [](bool) {};
        o.storeOptions.operations.refreshCalendar = [](bool) {};
        o.hooks.showMainWindow = [this] { ++shown; };
        o.hooks.startUpdater = [] {};
        o.hooks.installNotifier = [](auto) {};
        o.hooks.createStatusItem = [] {};
        o.hooks.refreshStatusIcon = [] {};
        o.hooks.presentFolderTidyAlert = [] {};
        // The hook has to hand back a task, so the lambda is a coroutine whose lone co_return
        // finishes without doing any work.
        o.hooks.pushSeedRatioToEngine = [](WatchlistStore&, bool, double, int) -> QCoro::Task<> { co_return; };
        return o;
    }
    QString settingsFile() const { return folders.state() + QStringLiteral("/settings.json"); }
    // Reads the flag from disk, not from the store, so a caller flushes the store first. A file
    // that can't be opened gives nullopt.
    std::optional<bool> savedSeen() const {
        QFile file(settingsFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // A missing key, or text that isn't JSON, reads as false, because toBool falls back to
        // false.
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("hasSeenWelcome")).toBool();
    }
};

} // namespace

// The tests share one presenter, WelcomePresenter::shared(), which outlives each delegate;
// cleanup() keeps a panel from leaking into the next test.
class WelcomeLaunchTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test and each data row, also after a failed check, when the test's own
    // Launch and delegate are already gone.
    void cleanup() {
        WelcomePresenter& presenter = WelcomePresenter::shared();
        if (presenter.panel())
            presenter.dismiss(false, {});
        // No event loop is running here to carry out deleteLater calls, so the pending deletions
        // are forced now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Each way out marks the guide as seen; the rows differ in whether the main window follows.
    void launchOutcome_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("mainWindowShown");
        QTest::newRow("Got it opens the main window") << "got-it" << 1;
        QTest::newRow("Skip opens nothing") << "skip" << 0;
        QTest::newRow("Escape opens nothing") << "escape" << 0;
    }
    void launchOutcome() {
        QFETCH(QString, action);
        QFETCH(int, mainWindowShown);
        Launch launch;
        // Shared ownership, since the presenter is a singleton and may keep the time source after
        // this function has returned.
        auto now = std::make_shared<double>(0);
        WelcomePresenter::shared().setTimeSource([now] { return *now; });
        AppDelegate delegate(launch.options());
        QVERIFY(delegate.didFinishLaunching());
        WelcomePresenter& presenter = WelcomePresenter::shared();
        QTRY_VERIFY(presenter.panel() && presenter.panel()->isVisible());
        WelcomeView* view = presenter.view();
        // Showing the guide must not count as having seen it.
        QVERIFY(!delegate.store().settings().hasSeenWelcome);

        if (action == QLatin1String("got-it")) {
            // Five presses of Next reach the closing card; the end watch then finishes the guide.
            *now = 3;
            // The clock moves only by hand: 3 for this press, then 5, 7, 9, 11 and 13 in the loop,
            // and 14.5 for the end.
            view->next();
            for (int i = 0; i < 5; ++i) {
                *now += 2;
                QVERIFY(view->clock().held);
                view->next();
            }
            *now += 1.5;
            // The retry runs the event loop, which gives the guide the chance to notice the new
            // time.
            QTRY_VERIFY_WITH_TIMEOUT(view->finished(), 1000);
            QVERIFY(view->gotItButton()->isVisible());
            QTest::mouseClick(view->gotItButton(), Qt::LeftButton);
        } else if (action == QLatin1String("skip")) {
            QTest::mouseClick(view->skipButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(view, Qt::Key_Escape);
        }
        // Checked without a retry: the panel has to be gone by the time the click or key press
        // returns.
        QVERIFY(!presenter.panel());
        QVERIFY(delegate.store().settings().hasSeenWelcome);
        delegate.store().flushStateFiles(); // writes are gathered
        QCOMPARE(launch.savedSeen(), std::optional<bool>(true));
        QCOMPARE(launch.shown, mainWindowShown);
    }

    // Quitting closes every window; the guide's panel goes with them, but only Skip or the end
    // of the guide mark it as seen, so it comes back at the next start.
    void closingLeavesItUnseen() {
        Launch launch;
        AppDelegate delegate(launch.options());
        QVERIFY(delegate.didFinishLaunching());
        WelcomePresenter& presenter = WelcomePresenter::shared();
        QTRY_VERIFY(presenter.panel() && presenter.panel()->isVisible());
        QApplication::closeAllWindows();
        QTRY_VERIFY(!presenter.panel() || !presenter.panel()->isVisible());
        QVERIFY(!delegate.store().settings().hasSeenWelcome);
        delegate.store().flushStateFiles();
        // Passes both when no file was written and when the file says false.
        QVERIFY(launch.savedSeen() != std::optional<bool>(true));
        QCOMPARE(launch.shown, 0);
    }

    void seenBeforeShowsNothing() {
        Launch launch;
        // QFile creates the file but not its folder.
        QDir().mkpath(launch.folders.state());
        QFile file(launch.settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("hasSeenWelcome"), true}}).toJson());
        // Closing writes out the buffered text before the delegate is built on this folder.
        file.close();
        AppDelegate delegate(launch.options());
        QVERIFY(delegate.didFinishLaunching());
        // The guide may come up from the event loop, so an immediate check could pass too early.
        QTest::qWait(50);
        QVERIFY(!WelcomePresenter::shared().panel());
    }

    // Replayed from About (no completion), closing it leaves the settings alone; while the launch
    // guide is up, a replay request keeps the launch completion.
    void replayLeavesSettingsAlone() {
        Launch launch;
        AppDelegate delegate(launch.options());
        QVERIFY(delegate.didFinishLaunching());
        WelcomePresenter& presenter = WelcomePresenter::shared();
        QTRY_VERIFY(presenter.panel());
        presenter.show(); // About's "Welcome tour" while the launch guide is up
        QTest::mouseClick(presenter.view()->skipButton(), Qt::LeftButton);
        delegate.store().flushStateFiles();
        QCOMPARE(launch.savedSeen(), std::optional<bool>(true));
        // With the file gone and nothing left to flush, a later write would show up as the file
        // coming back.
        QFile::remove(launch.settingsFile());

        presenter.show();
        QTest::mouseClick(presenter.view()->skipButton(), Qt::LeftButton);
        delegate.store().flushStateFiles();
        QVERIFY(!QFile::exists(launch.settingsFile()));
        QCOMPARE(launch.shown, 0);
    }
};

GF_TEST(WelcomeLaunchTests)

} // namespace tst_welcome_launch

#include "tst_welcome_launch.moc"
