/*
 * Follows a notification's ids to the store's pending navigation target and to a window coming
 * forward, at three depths: navigateFromNotification called by hand, a Notifier joined to a store
 * over a private bus, and a full AppDelegate with its main window. The bus tests share one order:
 * start the bus, let the fake server claim the service name, post, then click. Posting is
 * asynchronous, so before a click they wait twice, first for the server to record the call and
 * then for the notifier to list the id as open.
 */
#include "app/main_content_view.h"
#include "app/main_window.h"
#include "app/notification_navigation.h"
#include "app/notifier.h"
#include "support/fake_notification_server.h"
#include "support/private_bus.h"
#include "support/quiet_store.h"
#include "support/test_registry.h"
#include "tray_test_helpers.h"
#include "views/series/shows_view.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace tst_notification_navigation {

namespace {

using Target = WatchlistStore::PendingNavigationTarget;

const QUuid showA(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
const QUuid movieA(QStringLiteral("{7c9e6679-7425-40de-944b-e07fc1f90ae7}"));
// Preset as the pending target before the call, so that a target left alone can be told from one
// that was cleared or replaced.
const QUuid earlier(QStringLiteral("{16fd2706-8baf-433b-82eb-8c7fada847da}"));

} // namespace

class NotificationNavigationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void target_data() {
        QTest::addColumn<std::optional<QUuid>>("showID");
        QTest::addColumn<std::optional<QUuid>>("movieID");
        QTest::addColumn<std::optional<Target>>("expected");
        // Has to equal what target() presets. In the last row neither id is given, so the film
        // target with this id must come out unchanged rather than as nullopt.
        const std::optional<Target> before = Target{Target::Kind::movie, earlier};
        // Both ids are given here: showA must win and movieA leave no trace in the target.
        QTest::newRow("series wins") << std::optional(showA) << std::optional(movieA)
                                     << std::optional(Target{Target::Kind::show, showA});
        QTest::newRow("film only") << std::optional<QUuid>() << std::optional(movieA)
                                   << std::optional(Target{Target::Kind::movie, movieA});
        QTest::newRow("no target keeps the last one")
            << std::optional<QUuid>() << std::optional<QUuid>() << before;
    }
    void target() {
        QFETCH(std::optional<QUuid>, showID);
        QFETCH(std::optional<QUuid>, movieID);
        QFETCH(std::optional<Target>, expected);
        QuietStore store;
        store->setPendingNavigation(Target{Target::Kind::movie, earlier});
        int shown = 0;
        navigateFromNotification(
            store.get(), [&] { ++shown; }, showID, movieID);
        QCOMPARE(store->pendingNavigation(), expected);
        // The window comes forward whether or not there is something to show in it.
        QCOMPARE(shown, 1);
    }

    // A store that has been destroyed shows up as a null QPointer. Unlike a call with no ids,
    // which still brings the window forward, this one must not run the callback at all, even
    // though a show id is given.
    void storeGone() {
        QPointer<WatchlistStore> gone;
        int shown = 0;
        navigateFromNotification(
            gone, [&] { ++shown; }, showA, std::nullopt);
        QCOMPARE(shown, 0);
    }

    // A filed episode's notification goes out through the store, and the user's click on it comes back
    // as the series in the main window.
    void fromPostToWindow() {
        // Declared first and so destroyed last: the server and the notifier, which both hold
        // connections to this bus, go before it does.
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        FakeNotificationServer server(bus.connect(QStringLiteral("server")));
        QVERIFY(server.claim());
        QuietStore store;
        Notifier notifier(bus.connect(QStringLiteral("app")));
        store->setUserNotifications(&notifier);
        // The notification carries no link, so reaching the opener is an error. QFAIL only returns
        // from the lambda, but the failure it records still counts against the test.
        notifier.setUrlOpener([](const QUrl&) { QFAIL("nothing to open"); });
        int shown = 0;
        // The tap handler holds the store weakly. A tap that ran after the store was gone would
        // pass null on, which is the case storeGone() covers.
        QPointer<WatchlistStore> weak(store.get());
        notifier.onTap = [weak, &shown](std::optional<QUuid> s, std::optional<QUuid> m) {
            navigateFromNotification(
                weak, [&shown] { ++shown; }, s, m);
        };
        // Set up before the post, so a change made by posting alone would be counted too. The
        // single signal expected at the end therefore belongs to the click.
        QSignalSpy navigation(store.get(), &WatchlistStore::pendingNavigationChanged);

        store->postNotification(QStringLiteral("Example Show"),
                                QStringLiteral("S01E01 downloaded and sorted."), std::nullopt, showA);
        QTRY_COMPARE(server.calls().size(), 1);
        const NotifyCall call = server.calls().first();
        QCOMPARE(call.summary, QStringLiteral("Example Show"));
        QCOMPARE(call.body, QStringLiteral("S01E01 downloaded and sorted."));
        QCOMPARE(call.hints.value(QStringLiteral("sound-name")).toString(),
                 QStringLiteral("message-new-instant"));
        // The server records the call before its reply with the id has reached the notifier. A
        // click sent in between would name an id the notifier does not know yet.
        QTRY_VERIFY(notifier.openNotifications().contains(call.id));

        server.emitActionInvoked(call.id);
        QTRY_COMPARE(shown, 1);
        QCOMPARE(store->pendingNavigation(), std::optional(Target{Target::Kind::show, showA}));
        QCOMPARE(navigation.size(), 1);
        // The notifier is declared after the store and is destroyed before it, so it is unhooked
        // while both still exist.
        store->setUserNotifications(nullptr);
    }

    // Desktop servers close a clicked notification right after reporting the click; the click
    // still brings the window forward on the series, its drawer open.
    void clickThenClosed_data() {
        QTest::addColumn<int>("closeAfterMs");
        QTest::newRow("closed at once") << 0;
        QTest::newRow("closed 2 s later") << 2000;
    }
    void clickThenClosed() {
        QFETCH(int, closeAfterMs);
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        FakeNotificationServer server(bus.connect(QStringLiteral("server")));
        QVERIFY(server.claim());
        TrayFixture f;
        AppDelegate::Options options = f.options();
        // Puts the delegate's notifier on the private bus, where the fake server answers, and has
        // to be set before the delegate is built from these options.
        options.notificationBus = bus.connect(QStringLiteral("app"));
        f.delegate = std::make_unique<AppDelegate>(options);
        AppDelegate& delegate = *f.delegate;
        QVERIFY(delegate.didFinishLaunching());
        QVERIFY(delegate.notifier());
        // No window exists yet, so the visible one found later is owed to the click and not to
        // launching.
        QVERIFY(!delegate.mainWindow());
        Show show;
        show.name = QStringLiteral("Example Show");
        // The series must be in the store for its drawer to open. Its id is both what the post
        // carries and what expandedShowID() is compared with.
        delegate.store().setShows({show});

        delegate.store().postNotification(QStringLiteral("Example Show"),
                                          QStringLiteral("S01E01 downloaded and sorted."), std::nullopt,
                                          show.id);
        QTRY_COMPARE(server.calls().size(), 1);
        const uint id = server.calls().first().id;
        QTRY_VERIFY(delegate.notifier()->openNotifications().contains(id));

        server.emitClick(id, closeAfterMs);
        QTRY_VERIFY(delegate.mainWindow() && delegate.mainWindow()->isVisible());
        auto* content = qobject_cast<MainContentView*>(delegate.mainWindow()->content());
        QVERIFY(content);
        QCOMPARE(content->selectedTab(), SidebarTab::shows);
        QTRY_VERIFY(content->findChild<ShowsView*>());
        QTRY_COMPARE(content->findChild<ShowsView*>()->expandedShowID(), std::optional(show.id));
        // The close arrives after the window is up, by two seconds in the slower row. The default
        // five-second limit of QTRY_VERIFY leaves room for that.
        QTRY_VERIFY(delegate.notifier()->openNotifications().isEmpty());
        delegate.store().setUserNotifications(nullptr);
    }
};

GF_TEST(NotificationNavigationTest)

} // namespace tst_notification_navigation

#include "tst_notification_navigation.moc"
