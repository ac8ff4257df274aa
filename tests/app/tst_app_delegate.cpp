/*
 * Runs AppDelegate through URL handling, the folder rename, start-up, the first-run guide and the
 * meeting of two copies, all inside one process, and checks the version text besides. A test that
 * needs a delegate takes a Fixture, prepares files in its folders, builds the delegate from
 * options() and calls into it; the hooks write back into the Fixture, whose call list and counter
 * the test then compares. The hooks hold a pointer to the Fixture, so it is declared before its
 * delegate and outlives it. Results that come through the event loop are awaited with
 * QTRY_COMPARE, the others are compared at once.
 */
#include "app/app_delegate.h"
#include "app/app_version.h"
#include "app/show_window_request.h"
#include "app/status_strip.h"
#include "build_config.h"
#include "support/test_folders.h"
#include "support/test_registry.h"
#include "views/shared/tidy_panel_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <memory>

namespace tst_app_delegate {

namespace {

// Creates missing parent folders and overwrites an existing file. A failed QVERIFY marks the test
// as failed but returns from this helper alone, so the calling test still runs on.
void writeFile(const QString& path, const QByteArray& data = QByteArray("x")) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A delegate on temporary folders: no daemon executable (nothing starts), no reachable RPC port,
// quick lock attempts, every hook recording what ran into `calls`.
struct Fixture {
    TestFolders folders;
    QStringList calls;
    // Kept apart from `calls`, so a test can count window requests without regard to what else was
    // recorded.
    int shown = 0;
    // Empty until the showWelcome hook has run; a test checks it before calling it.
    std::function<void(bool)> welcomeCompletion;

    AppDelegate::Options options() {
        AppDelegate::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.root();
        // Nothing here creates this folder, and the missing-daemon test expects its path in the
        // message.
        o.resourceFolder = folders.path(QStringLiteral("no-resources"));
        o.socketFolder = folders.path(QStringLiteral("run"));
        o.rpcPort = 1;
        o.peerPort = 1;
        o.lockAttempts = 2;
        o.lockDelaySeconds = 0.01;
        // Empty operations keep the store's countdown, check cycle and calendar refresh from doing
        // real work while a test waits on the event loop.
        o.storeOptions.operations.countdownTick = [] {};
        o.storeOptions.operations.startCheckCycle = [](bool) {};
        o.storeOptions.operations.refreshCalendar = [](bool) {};
        AppDelegate::Hooks& h = o.hooks;
        h.showMainWindow = [this] {
            ++shown;
            calls << QStringLiteral("showMainWindow");
        };
        h.startUpdater = [this] { calls << QStringLiteral("startUpdater"); };
        h.installNotifier = [this](auto) { calls << QStringLiteral("installNotifier"); };
        h.createStatusItem = [this] { calls << QStringLiteral("createStatusItem"); };
        h.refreshStatusIcon = [this] { calls << QStringLiteral("refreshStatusIcon"); };
        // The completion is stored instead of called, so the guide stays open until the test ends
        // it with true or false.
        h.showWelcome = [this](std::function<void(bool)> completion) {
            calls << QStringLiteral("showWelcome");
            welcomeCompletion = std::move(completion);
        };
        h.presentFolderTidyAlert = [this] { calls << QStringLiteral("alert"); };
        // Paths are recorded relative to the root folder, which turns the temporary folder's
        // Incomplete into plain "Incomplete" and lets tests compare fixed text. The co_return
        // makes the lambda the coroutine that the hook's return type calls for.
        h.reconnectTorrentsAfterRename = [this](WatchlistStore&, QString from, QString to,
                                                int retries) -> QCoro::Task<> {
            calls << QStringLiteral("reconnect %1 %2 %3")
                         .arg(QDir(folders.root()).relativeFilePath(from), QDir(folders.root()).relativeFilePath(to))
                         .arg(retries);
            co_return;
        };
        // The flag is formatted as a number: false, a limit of 0 and 5 retries give "pushSeedRatio
        // 0 0 5".
        h.pushSeedRatioToEngine = [this](WatchlistStore&, bool enabled, double limit, int retries) -> QCoro::Task<> {
            calls << QStringLiteral("pushSeedRatio %1 %2 %3").arg(enabled).arg(limit).arg(retries);
            co_return;
        };
        return o;
    }

    // Call it before building the delegate, so the file is in place whenever the settings are
    // loaded. Keys left out of the object are absent from the file.
    void writeSettings(const QJsonObject& settings) {
        writeFile(folders.state() + QStringLiteral("/settings.json"), QJsonDocument(settings).toJson());
    }
};

} // namespace

class AppDelegateTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void handleOpenURLs_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<int>("shown");
        QTest::newRow("show") << QStringList{"glimmerfen://show"} << 1;
        // QUrl lowercases scheme and host while parsing, so this row comes down to scheme
        // "glimmerfen" and host "show"; the rest of the URL has no say.
        QTest::newRow("any case, path, query, fragment")
            << QStringList{"GlimmerFen://SHOW/some/path?x=1#top"} << 1;
        QTest::newRow("every match counts") << QStringList{"glimmerfen://show", "glimmerfen://show/again"} << 2;
        QTest::newRow("other host") << QStringList{"glimmerfen://settings"} << 0;
        // Without the two slashes "show" is parsed as the path and the host is empty. In the next
        // row the third slash starts the path, with the same result.
        QTest::newRow("no host") << QStringList{"glimmerfen:show"} << 0;
        QTest::newRow("empty host") << QStringList{"glimmerfen:///show"} << 0;
        QTest::newRow("other scheme") << QStringList{"https://show"} << 0;
        QTest::newRow("no scheme") << QStringList{"show"} << 0;
        QTest::newRow("mixed") << QStringList{"https://show", "glimmerfen://show", "glimmerfen://x"} << 1;
    }
    void handleOpenURLs() {
        QFETCH(QStringList, urls);
        QFETCH(int, shown);
        Fixture f;
        // Start-up is not run here: a URL reaches the showMainWindow hook on a delegate that has
        // merely been built.
        AppDelegate delegate(f.options());
        QList<QUrl> list;
        for (const QString& url : urls)
            list << QUrl(url);
        delegate.handleOpenURLs(list);
        QCOMPARE(f.shown, shown);
    }

    void appVersionString_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << "0.1" << "42" << "Version 0.1 (build 42)";
        // An empty part is shown as an em dash, so the text keeps its shape.
        QTest::newRow("no build number") << "0.1" << "" << "Version 0.1 (build \u2014)";
        QTest::newRow("nothing") << "" << "" << "Version \u2014 (build \u2014)";
    }
    void appVersionString() {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, expected);
        // The leading :: picks the free function; inside this class the plain name means the test
        // slot.
        QCOMPARE(::appVersionString(version, build), expected);
    }
    void appVersionStringOfThisBuild() {
        // The comparison stops before the build number, so it holds whatever that number is.
        QVERIFY(::appVersionString().startsWith(QStringLiteral("Version " GLIMMERFEN_VERSION " (build ")));
    }

    // The alert is the program's own panel with one "Proceed" button, not a stock message box.
    void folderTidyAlertIsTheProgramsPanel() {
        // The caller owns the returned panel; deleting it also deletes the view found below.
        std::unique_ptr<KeyablePanel> alert(AppDelegate::makeFolderTidyAlert());
        auto* view = alert->findChild<TidyPanelView*>();
        QVERIFY(view);
        QCOMPARE(view->titleLabel()->text(), QString::fromUtf8(AppDelegate::kFolderTidyTitle));
        QCOMPARE(view->messageLabel()->text(), QString::fromUtf8(AppDelegate::kFolderTidyText));
        QStringList buttons;
        // Comparing the whole list catches an extra button as well as a wrong label.
        for (PanelButton* button : view->findChildren<PanelButton*>())
            buttons.append(button->text());
        QCOMPARE(buttons, QStringList{QStringLiteral("Proceed")});
    }

    void confirmFolderTidy_data() {
        QTest::addColumn<QStringList>("incomplete"); // entries; empty list: no Incomplete folder
        // When set, a file is put into the target folder Working, which makes the rename fail.
        QTest::addColumn<bool>("blockWorking");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("alert");
        QTest::newRow("no rename pending") << QStringList{} << false << false << false;
        // A trailing slash makes the entry a folder, otherwise it is a file. Hidden entries are
        // moved along with the rename but do not bring up the alert.
        QTest::newRow("only hidden entries: silent") << QStringList{".DS_Store", ".keep/"} << false << true << false;
        QTest::newRow("visible entry: alert first") << QStringList{"Show.S01E01.mkv"} << false << true << true;
        // The alert comes before the attempt, so it is expected even though the result is false.
        QTest::newRow("rename fails") << QStringList{"a.part"} << true << false << true;
    }
    void confirmFolderTidy() {
        QFETCH(QStringList, incomplete);
        QFETCH(bool, blockWorking);
        QFETCH(bool, expected);
        QFETCH(bool, alert);
        Fixture f;
        const QString from = f.folders.root() + QStringLiteral("/Incomplete");
        const QString to = f.folders.root() + QStringLiteral("/Working");
        if (!incomplete.isEmpty()) {
            QDir().mkpath(from);
            for (const QString& name : incomplete) {
                if (name.endsWith(u'/'))
                    QDir().mkpath(from + u'/' + name);
                else
                    writeFile(from + u'/' + name);
            }
        }
        // The Incomplete folder must exist by now: the next line expects the constructor to have
        // noted the pending rename.
        AppDelegate delegate(f.options());
        QCOMPARE(delegate.engine().pendingRename().has_value(), !incomplete.isEmpty());
        // Done after construction, so the rename is already pending when the obstacle appears.
        if (blockWorking)
            writeFile(to + QStringLiteral("/someone-elses-file"));

        QCOMPARE(delegate.confirmFolderTidy(), expected);
        QCOMPARE(f.calls.contains(QStringLiteral("alert")), alert);
        if (incomplete.isEmpty())
            return;
        if (expected) {
            QVERIFY(!QFileInfo::exists(from));
            for (const QString& name : incomplete)
                QVERIFY(QFileInfo::exists(to + u'/' + name));
            QCOMPARE(delegate.engine().downloadDir(), to);
        } else {
            // A failed rename leaves the old folder in place and stays pending.
            QVERIFY(QFileInfo::exists(from));
            QVERIFY(delegate.engine().pendingRename().has_value());
        }
    }

    void startUpRunsItsStepsInOrder() {
        Fixture f;
        // A hidden entry makes a rename pending without an alert, which is why "alert" is missing
        // from the expected calls.
        writeFile(f.folders.root() + QStringLiteral("/Incomplete/.hidden"));
        AppDelegate delegate(f.options());
        QVERIFY(delegate.didFinishLaunching());
        QVERIFY(delegate.hasStore());
        // The two store tasks begin only once start-up has returned, the reconnection first.
        QCOMPARE(f.calls, (QStringList{"startUpdater", "installNotifier", "createStatusItem", "refreshStatusIcon",
                                       "showWelcome"}));
        // Waiting runs the event loop, which lets the two tasks add their entries: 5 + 2 = 7.
        QTRY_COMPARE(f.calls.size(), 7);
        QCOMPARE(f.calls.mid(5), (QStringList{"reconnect Incomplete Working 8", "pushSeedRatio 0 0 5"}));
    }

    void startUpWithoutRenameOrGuide() {
        Fixture f;
        f.writeSettings(QJsonObject{{"hasSeenWelcome", true}});
        AppDelegate delegate(f.options());
        QVERIFY(delegate.didFinishLaunching());
        // Two of the seven calls drop out: no Incomplete folder means no reconnection, and
        // hasSeenWelcome means no guide.
        QTRY_COMPARE(f.calls.size(), 5);
        QCOMPARE(f.calls, (QStringList{"startUpdater", "installNotifier", "createStatusItem", "refreshStatusIcon",
                                       "pushSeedRatio 0 0 5"}));
        // The application palette follows the settings' theme.
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(248, 242, 224));
        AppSettings settings = delegate.store().settings();
        settings.theme = AppTheme::dark;
        delegate.store().setSettings(settings);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(Qt::black));
        // The palette belongs to the whole application, so leaving it dark would carry over into
        // tests that run later in this process.
        settings.theme = AppTheme::light;
        delegate.store().setSettings(settings);
        // A history change refreshes the icon.
        f.calls.clear();
        // The list was cleared first because start-up had already recorded a refresh; exactly one
        // new entry is expected, without waiting.
        delegate.store().setHistory({});
        QCOMPARE(f.calls, QStringList{"refreshStatusIcon"});
    }

    // Without the daemon program next to the binary, the strip and the log say that it is missing
    // and where it was looked for, instead of a download later failing with "engine unreachable".
    void aMissingDaemonIsNamedWithItsPlace() {
        Fixture f;
        f.writeSettings(QJsonObject{{"hasSeenWelcome", true}});
        AppDelegate delegate(f.options());
        QVERIFY(delegate.didFinishLaunching());
        const QString text =
            QStringLiteral(
                "Download engine unavailable \u2014 the download daemon is missing (looked for it at ") +
            f.folders.path(QStringLiteral("no-resources")) +
            QStringLiteral("/TransmissionEngine/bin/transmission-daemon)");
        QCOMPARE(delegate.store().engineUnavailableText(), text);
        QCOMPARE(delegate.store().activity().first().message, text);
        QCOMPARE(toString(delegate.store().activity().first().kind), QStringLiteral("error"));
        StatusStrip strip(delegate.store(), Qt::blue, Qt::green);
        QCOMPARE(strip.shownText(), text);
    }

    void finishWelcome_data() {
        QTest::addColumn<bool>("finished");
        QTest::newRow("finished: window shown") << true;
        QTest::newRow("skipped: no window") << false;
    }
    void finishWelcome() {
        QFETCH(bool, finished);
        Fixture f;
        AppDelegate delegate(f.options());
        QVERIFY(delegate.didFinishLaunching());
        // Calling an empty std::function would throw, so the test stops here if the guide was not
        // shown.
        QVERIFY(f.welcomeCompletion);
        f.welcomeCompletion(finished);
        // Skipping counts as having seen the guide too; the two rows differ only in whether the
        // window opens.
        QVERIFY(delegate.store().settings().hasSeenWelcome);
        // Puts pending saves on disk before the file is read back.
        delegate.store().flushStateFiles();
        QFile file(f.folders.state() + QStringLiteral("/settings.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("hasSeenWelcome").toBool(), true);
        QCOMPARE(f.shown, finished ? 1 : 0);
    }

    void secondCopyAsksTheFirstToShowItsWindow() {
        Fixture first;
        AppDelegate running(first.options());
        QVERIFY(running.didFinishLaunching());

        AppDelegate::Options options = first.options();
        // The folders, and with them the lock and socket, stay those of the first copy, but the
        // hooks are dropped. A rise in first.shown can then come only from the running copy
        // answering the request.
        options.hooks = {};
        AppDelegate second(options);
        QVERIFY(!second.didFinishLaunching());
        QVERIFY(!second.hasStore());
        // Both copies share this thread's event loop, so the first one answers only while the test
        // waits.
        QTRY_COMPARE(first.shown, 1);
    }

    void staleSocketIsReplacedOnceTheLockIsHeld() {
        Fixture f;
        AppDelegate delegate(f.options());
        // An ordinary file occupies the socket's path before start-up, which has to clear it away
        // to listen there.
        writeFile(delegate.socketPath(), "left by a crashed copy");
        QVERIFY(delegate.didFinishLaunching());
        QVERIFY(ShowWindowRequest::send(delegate.socketPath()));
        QTRY_COMPARE(f.shown, 1);
        // The second request shows that the listener goes on serving after its first one.
        QVERIFY(ShowWindowRequest::send(delegate.socketPath()));
        QTRY_COMPARE(f.shown, 2);
    }

    void secondCopyLine() {
        QCOMPARE(AppDelegate::secondCopyLine(QStringLiteral("/opt/glimmerfen/bin/glimmerfen")),
                 QStringLiteral("Glimmerfen is already running \u2014 this copy (/opt/glimmerfen/bin/glimmerfen) is "
                                "exiting."));
    }
};

GF_TEST(AppDelegateTests)

} // namespace tst_app_delegate

#include "tst_app_delegate.moc"
