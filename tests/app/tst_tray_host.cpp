// The window's close with and without a tray item, and a tray host that starts after the program.
#include "app/content_parts.h"
#include "app/main_content_view.h"
#include "app/main_window.h"
#include "app/tray_host_watch.h"
#include "program_helpers.h"
#include "tray_test_helpers.h"

#include "support/fake_status_notifier_watcher.h"
#include "support/private_bus.h"
#include "support/test_registry.h"
#include "support/xvfb_display.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/types.h>

#include <xcb/xcb.h>

namespace tst_tray_host {

namespace {

constexpr int kNotQuit = -1;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// Runs the application's own loop with `action` as its first step: the code it ended with, or
// kNotQuit when nothing quit it within the time.
int runApplicationLoop(const std::function<void()>& action, int ms = 800) {
    QTimer::singleShot(0, qApp, action);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(kNotQuit); });
    guard.start(ms);
    return QCoreApplication::exec();
}

// A delegate on a private bus whose tray item can be made only while a host's watcher is there.
struct HostFixture {
    PrivateBus bus;
    QDBusConnection appBus = QDBusConnection(QString());
    TrayFixture tray;

    bool start() {
        if (!bus.start())
            return false;
        appBus = bus.connect(QStringLiteral("app"));
        return appBus.isConnected();
    }
    AppDelegate& make() {
        AppDelegate::Options options = tray.options();
        options.trayBus = appBus;
        options.hooks.showWelcome = [](auto) {};
        auto make = options.makeStatusItem;
        QDBusConnection connection = appBus;
        options.makeStatusItem = [make, connection](QObject* parent) -> StatusItem* {
            const QString watcher = QString::fromLatin1(TrayHostWatch::kWatcherService);
            if (!connection.interface()->isServiceRegistered(watcher).value())
                return nullptr;
            return make(parent);
        };
        tray.delegate = std::make_unique<AppDelegate>(options);
        return *tray.delegate;
    }
    void close(const QString& how) {
        KeyableWindow* window = tray.delegate->mainWindow();
        if (how == QLatin1String("button"))
            QTest::mouseClick(qobject_cast<MainContentView*>(window->content())->closeButton(), Qt::LeftButton);
        else
            window->close(); // as the window manager's close does
    }
};

} // namespace

class TrayHostTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << QStringLiteral("button");
        QTest::newRow("window manager") << QStringLiteral("window manager");
    }

    // No tray: the window opened at start-up is the only way in and out, and closing it quits.
    void closing() {
        QFETCH(QString, how);
        HostFixture f;
        QVERIFY2(f.start(), qPrintable(f.bus.errorString()));
        AppDelegate& delegate = f.make();
        QVERIFY(delegate.didFinishLaunching());
        QVERIFY(!delegate.statusItem());
        QVERIFY(delegate.mainWindow() && delegate.mainWindow()->isVisible());
        // The loop ends as soon as the quit comes; a loaded machine may take seconds to get there.
        QCOMPARE(runApplicationLoop([&f, how] { f.close(how); }, 30000), 0);
        delegate.willTerminate();
    }

    // A host that comes after start-up gets the item; from then on closing hides the window.
    void hostAppearsLater() {
        HostFixture f;
        QVERIFY2(f.start(), qPrintable(f.bus.errorString()));
        AppDelegate& delegate = f.make();
        QVERIFY(delegate.didFinishLaunching());
        QVERIFY(!delegate.statusItem());
        KeyableWindow* window = delegate.mainWindow();
        QVERIFY(window && window->isVisible());

        FakeStatusNotifierWatcher watcher(f.bus.connect(QStringLiteral("host")));
        QVERIFY(watcher.claim());
        QTRY_VERIFY(delegate.statusItem());
        QCOMPARE(delegate.statusItem(), f.tray.item.data());
        QCOMPARE(f.tray.item->shown, 1);
        QCOMPARE(f.tray.item->menus.size(), 1);
        QVERIFY(window->isVisible()); // left as it was

        for (const QString& how : {QStringLiteral("button"), QStringLiteral("window manager")}) {
            delegate.showMainWindow();
            QVERIFY(window->isVisible());
            QCOMPARE(runApplicationLoop([&f, how] { f.close(how); }), kNotQuit);
            QVERIFY2(!window->isVisible(), qPrintable(how));
        }
        // A click on the item brings it back.
        f.tray.item->click();
        QVERIFY(window->isVisible());
        delegate.willTerminate();
    }

    // The real program on an X display with no tray: once a StatusNotifierItem host starts, the
    // program's own tray item registers with it.
    void realProgramMeetsALateHost() {
        RealProgram program;
        if (const QString why = program.unavailable(); !why.isEmpty())
            GF_SKIP_IF_MISSING_ELSE_FAIL(program.missing(), why);
        XvfbDisplay x;
        if (!x.start())
            GF_SKIP_IF_MISSING_ELSE_FAIL(x.missing(), x.errorString());
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        program.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.environment().insert(QStringLiteral("DISPLAY"), x.display());
        program.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        QVERIFY(program.start());
        QVERIFY(program.waitForDaemon()); // start-up is over, without a tray item
        QTest::qWait(500);

        FakeStatusNotifierWatcher watcher(bus.connect(QStringLiteral("host")));
        QVERIFY(watcher.claim());
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.registeredItems().isEmpty(), 15000);
        QVERIFY(program.process().state() == QProcess::Running);
        QCOMPARE(::kill(pid_t(program.pid()), SIGTERM), 0);
        QVERIFY(program.waitForExit(20000));
        QCOMPARE(program.process().exitCode(), 0);
    }

    // The same with an XEmbed tray: the test takes the tray manager's selection, announces it as a
    // tray does, and waits for the program's item to ask to be docked.
    void realProgramMeetsALateXEmbedTray() {
        RealProgram program;
        if (const QString why = program.unavailable(); !why.isEmpty())
            GF_SKIP_IF_MISSING_ELSE_FAIL(program.missing(), why);
        XvfbDisplay x;
        if (!x.start())
            GF_SKIP_IF_MISSING_ELSE_FAIL(x.missing(), x.errorString());
        program.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.environment().insert(QStringLiteral("DISPLAY"), x.display());
        QVERIFY(program.start());
        QVERIFY(program.waitForDaemon());
        QTest::qWait(500);

        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(x.display().toLatin1().constData(), &screenNumber);
        QVERIFY(c && !xcb_connection_has_error(c));
        auto disconnect = qScopeGuard([c] { xcb_disconnect(c); });
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t tray = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S0");
        const xcb_atom_t opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(c, tray, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = atom(c, "MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = tray;
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        xcb_flush(c);

        bool dockRequested = false;
        QDeadlineTimer deadline(15000);
        while (!dockRequested && !deadline.hasExpired()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    // SYSTEM_TRAY_REQUEST_DOCK is opcode 0.
                    if (message->type == opcode && message->data.data32[1] == 0)
                        dockRequested = true;
                }
                std::free(event);
            }
            QTest::qWait(50);
        }
        QVERIFY(dockRequested);
        QCOMPARE(::kill(pid_t(program.pid()), SIGTERM), 0);
        QVERIFY(program.waitForExit(20000));
        QCOMPARE(program.process().exitCode(), 0);
    }

    // The watch says so when a host's watcher takes its name on the bus, and not before.
    void watcherAppears() {
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        TrayHostWatch watch(bus.connect(QStringLiteral("app")));
        QVERIFY(!watch.statusNotifierHostPresent());
        QVERIFY(!watch.hostPresent());
        QSignalSpy appeared(&watch, &TrayHostWatch::appeared);
        watch.start();
        QTest::qWait(100);
        QVERIFY(appeared.isEmpty());
        FakeStatusNotifierWatcher watcher(bus.connect(QStringLiteral("host")));
        QVERIFY(watcher.claim());
        QTRY_VERIFY(!appeared.isEmpty());
    }
};

GF_TEST(TrayHostTests)

} // namespace tst_tray_host

#include "tst_tray_host.moc"
