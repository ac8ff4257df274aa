/*
 * Runs a whole AppDelegate in the test process and checks how its store, notifier, main window
 * hook and pause prompt are joined. A notification goes from the store through the notifier to a
 * fake server on a private bus; a click comes back the same way and ends as a window show and a
 * pending navigation target. The pause prompt is driven through its real panel, with simulated
 * keys and clicks. Fixture supplies the options and counts window shows, and it has to outlive the
 * delegate built from them.
 */
#include "app/app_delegate.h"
#include "app/notifier.h"
#include "views/shared/tidy_panel_view.h"

#include "support/fake_notification_server.h"
#include "support/private_bus.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace tst_shell_wiring {

namespace {

using Target = WatchlistStore::PendingNavigationTarget;

// The two ids differ only in their last digit, and the tests compare kind and id together, so a
// show taken for a movie fails even though both ids are valid.
const QUuid kShow = QUuid::fromString(QStringLiteral("{5b1f6c1e-2a7b-4d0e-9a51-0c7f3e0d1a01}"));
const QUuid kMovie = QUuid::fromString(QStringLiteral("{5b1f6c1e-2a7b-4d0e-9a51-0c7f3e0d1a02}"));

// The co_return is what makes this a coroutine: callers get a task that finishes without waiting
// for anything.
QCoro::Task<> nothing() {
    co_return;
}

// A delegate as the product builds it (its own notifier, navigation and pause prompt), on
// temporary folders, with no daemon and no timers; only the main window is a stand-in.
struct Fixture {
    TestFolders folders;
    // Raised by the showMainWindow hook. Launching may already raise it, so tests compare against
    // the value read after launch and not against zero.
    int shown = 0;

    // The hook below captures this Fixture by pointer, so the Fixture must stay in place and
    // outlive the delegate. The tests declare it first, which destroys it last.
    AppDelegate::Options options() {
        AppDelegate::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.root();
        o.resourceFolder = folders.path(QStringLiteral("no-resources"));
        o.socketFolder = folders.path(QStringLiteral("run"));
        o.rpcPort = 1;
        o.peerPort = 1;
        // Keeps a failed launch short: two attempts at the lock, a hundredth of a second apart.
        o.lockAttempts = 2;
        o.lockDelaySeconds = 0.01;
        // The store's own sweep, with nothing to search and no service to reach.
        o.storeOptions.sources = TorrentIndexList{};
        // Both bases point at port 1 on loopback, so a lookup that slips through stays on this
        // machine and does not reach the public services.
        o.storeOptions.tmdbBase = QStringLiteral("http://127.0.0.1:1/3");
        o.storeOptions.tvmazeBase = QStringLiteral("http://127.0.0.1:1");
        o.storeOptions.operations.countdownTick = [] {};
        o.storeOptions.operations.refreshCalendar = [](bool) {};
        // Pausing and resuming call this; it returns a finished task, so the pause state can
        // change with no engine behind it.
        o.storeOptions.operations.pauseEngine = [](int, bool) { return nothing(); };
        o.hooks.showMainWindow = [this] { ++shown; };
        o.hooks.pushSeedRatioToEngine = [](WatchlistStore&, bool, double, int) { return nothing(); };
        return o;
    }
};

// Acts on the modal panel once it is up; the prompt blocks until then.
void whenPanelShows(std::function<void(TidyPanelView*)> act) {
    // On the heap because this function returns before the panel exists. The prompt's own event
    // loop keeps delivering the ticks, which is how act runs while the caller is blocked. Whatever
    // act captures by reference must still be alive then.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Null until a modal window is up. A tick that finds no panel, or one not yet visible,
        // just leaves the timer to try again.
        QWidget* modal = QApplication::activeModalWidget();
        auto* view = modal ? modal->findChild<TidyPanelView*>() : nullptr;
        if (!view || !modal->isVisible())
            return;
        // Stopped before act runs: a key or click may process events, and another tick would then
        // call act a second time. The timer is inside its own signal here, so it is deleted later
        // and not at once.
        timer->stop();
        timer->deleteLater();
        act(view);
    });
    timer->start();
}

} // namespace

// Each test row builds its own Fixture and delegate, so shows, pause state and pending navigation
// never carry over from one row to the next.
class ShellWiringTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A notification the store posts reaches the desktop's server through the delegate's notifier,
    // and a click on it brings the main window forward on what it names.
    void notificationClickNavigates_data() {
        // The first two columns choose which ids go with the notification, and the third names the
        // expected target. With both ids the show is expected to win; an empty string means no
        // target at all.
        QTest::addColumn<bool>("withShow");
        QTest::addColumn<bool>("withMovie");
        QTest::addColumn<QString>("expected");
        QTest::newRow("series") << true << false << "series";
        QTest::newRow("film") << false << true << "film";
        QTest::newRow("series wins") << true << true << "series";
        QTest::newRow("neither: window only") << false << false << "";
    }
    void notificationClickNavigates() {
        QFETCH(bool, withShow);
        QFETCH(bool, withMovie);
        QFETCH(QString, expected);
        // Declared before the server and the delegate, so that it is destroyed after both of their
        // connections have gone out of use.
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        FakeNotificationServer server(bus.connect(QStringLiteral("server")));
        QVERIFY(server.claim());
        Fixture f;
        AppDelegate::Options options = f.options();
        // A second connection, apart from the server's, so the call and the click really cross the
        // bus.
        options.notificationBus = bus.connect(QStringLiteral("app"));
        AppDelegate delegate(options);
        QVERIFY(delegate.didFinishLaunching());
        // Without a tray the window opens at start-up; count the shows that follow.
        const int shownAtStart = f.shown;
        QVERIFY(delegate.notifier());
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(delegate.store().userNotifications(), static_cast<UserNotifications*>(delegate.notifier()));
        delegate.notifier()->setUrlOpener([](const QUrl&) { QFAIL("nothing to open"); });

        delegate.store().postNotification(QStringLiteral("Example Show"), QStringLiteral("S01E01 downloaded and sorted."),
                                          std::nullopt, withShow ? std::optional(kShow) : std::nullopt,
                                          withMovie ? std::optional(kMovie) : std::nullopt);
        QTRY_COMPARE(server.calls().size(), 1);
        const NotifyCall call = server.calls().first();
        QCOMPARE(call.summary, QStringLiteral("Example Show"));
        // The server records the call before its reply with the id is back at the notifier.
        // Waiting for the id here keeps the click from arriving while the notifier does not know
        // it yet.
        QTRY_VERIFY(delegate.notifier()->openNotifications().contains(call.id));
        // Posting alone must not raise the window; only the click may.
        QCOMPARE(f.shown, shownAtStart);

        server.emitActionInvoked(call.id);
        QTRY_COMPARE(f.shown, shownAtStart + 1);
        const std::optional<Target> target =
            expected == QLatin1String("series") ? std::optional(Target{Target::Kind::show, kShow})
            : expected == QLatin1String("film") ? std::optional(Target{Target::Kind::movie, kMovie})
                                                : std::nullopt;
        // In the row with neither id both sides are empty: the window came forward, but nothing
        // was navigated to.
        QCOMPARE(delegate.store().pendingNavigation(), target);
    }

    // A hook that installs another notifier leaves the delegate without one of its own.
    void installHookReplacesTheNotifier() {
        Fixture f;
        AppDelegate::Options options = f.options();
        // Receives the delegate's own tap handler. Calling it later plays the part of a click,
        // with no bus involved.
        std::function<void(std::optional<QUuid>, std::optional<QUuid>)> tap;
        options.hooks.installNotifier = [&tap](auto onTap) { tap = std::move(onTap); };
        AppDelegate delegate(options);
        QVERIFY(delegate.didFinishLaunching());
        const int shownAtStart = f.shown;
        QVERIFY(!delegate.notifier());
        QVERIFY(!delegate.store().userNotifications());
        QVERIFY(tap);
        tap(std::nullopt, kMovie);
        QCOMPARE(f.shown, shownAtStart + 1);
        QCOMPARE(delegate.store().pendingNavigation(), std::optional(Target{Target::Kind::movie, kMovie}));
    }

    // The question a release found while paused raises, as the shell shows it, and what its keys
    // and buttons do to the pause.
    void pausePrompt_data() {
        // Return and Escape both have to end as Keep Paused, the default button, so an unthinking
        // key press never resumes downloads. Only the click on the confirm button does.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("stillPaused");
        QTest::newRow("Return keeps paused") << "return" << true;
        QTest::newRow("Escape keeps paused") << "escape" << true;
        QTest::newRow("Keep Paused") << "click-default" << true;
        QTest::newRow("Resume") << "click-confirm" << false;
    }
    void pausePrompt() {
        QFETCH(QString, action);
        QFETCH(bool, stillPaused);
        Fixture f;
        AppDelegate delegate(f.options());
        QVERIFY(delegate.didFinishLaunching());
        WatchlistStore& store = delegate.store();
        store.setPaused(true);

        QString title, message, confirm, cancel;
        bool acted = false;
        // Armed before the prompt is raised, since the prompt blocks. The texts are copied out
        // here because the view may be gone once it is answered, and they are compared after that.
        whenPanelShows([&](TidyPanelView* view) {
            acted = true;
            title = view->titleLabel()->text();
            message = view->message();
            confirm = view->confirmButton() ? view->confirmButton()->text() : QString();
            cancel = view->defaultButton()->text();
            if (action == QLatin1String("return"))
                QTest::keyClick(view, Qt::Key_Return);
            else if (action == QLatin1String("escape"))
                QTest::keyClick(view, Qt::Key_Escape);
            else if (action == QLatin1String("click-default"))
                QTest::mouseClick(view->defaultButton(), Qt::LeftButton);
            else
                QTest::mouseClick(view->confirmButton(), Qt::LeftButton);
        });
        // Created before the prompt so that a sweep started by the answer is not missed.
        QSignalSpy checking(&store, &WatchlistStore::isCheckingChanged);
        store.promptIfPaused(QStringLiteral("Severance S02E04"));
        QTRY_VERIFY(acted);
        // The answer is handled only after act returns, so the results are read once the store has
        // cleared this flag.
        QTRY_VERIFY(!store.pausePromptShowing);
        QVERIFY(!QApplication::activeModalWidget());

        QCOMPARE(title, QStringLiteral("Downloads are paused"));
        QCOMPARE(message, QStringLiteral("Severance S02E04 was found, but Glimmerfen downloads are paused.\n"));
        QCOMPARE(confirm, QStringLiteral("Resume"));
        QCOMPARE(cancel, QStringLiteral("Keep Paused"));
        // In the Resume row paused and declined both end false and a check has started; in the
        // other three rows both end true and none has.
        QCOMPARE(store.settings().paused, stillPaused);
        QCOMPARE(store.pausePromptDeclined, stillPaused);
        // Resuming starts a forced sweep at once.
        QCOMPARE(!checking.isEmpty(), !stillPaused);

        // Declined: the next release found while still paused queues no prompt.
        if (stillPaused) {
            store.promptIfPaused(QStringLiteral("Severance S02E05"));
            QVERIFY(!store.pausePromptShowing);
        }
    }
};

GF_TEST(ShellWiringTests)

} // namespace tst_shell_wiring

#include "tst_shell_wiring.moc"
