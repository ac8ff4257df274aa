#include "app/app_delegate.h"
#include "app/notifier.h"
#include "app/show_window_request.h"
#include "app/termination_signals.h"
#include "support/fake_notification_server.h"
#include "support/fake_web_server.h"
#include "support/private_bus.h"
#include "support/test_daemon.h"
#include "support/test_folders.h"
#include "support/test_registry.h"
#include "watch/cycle_test_helpers.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <sys/types.h>

namespace tst_app_shutdown {

namespace {

const QString kHash = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QUuid kSeriesID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QString kRelease = QStringLiteral("Example.Show.S01E01.1080p.WEB.mkv");

// A delegate whose store talks to a scripted daemon: "torrent-get" lists one finished torrent
// of a large file, every other call succeeds. Its engine has no daemon to start.
struct FilingQuitRig {
    TestFolders folders;
    FakeWebServer rpc;

    FilingQuitRig() {
        rpc.on("POST", QStringLiteral("/transmission/rpc"), [this](const FakeRequest& request) {
            QJsonObject arguments;
            if (QJsonDocument::fromJson(request.body).object().value(QLatin1String("method")).toString() ==
                QLatin1String("torrent-get"))
                arguments.insert(QStringLiteral("torrents"), QJsonArray{torrent().json()});
            const QJsonObject answer{{QStringLiteral("arguments"), arguments},
                                     {QStringLiteral("result"), QStringLiteral("success")}};
            return FakeResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        });
    }

    QString working() const { return folders.root() + QStringLiteral("/Working"); }
    QString season() const { return folders.root() + QStringLiteral("/Series/Example Show.2019/Season_01"); }

    ListedTorrent torrent() const {
        return {.hash = kHash,
                .folder = working(),
                .files = {kRelease},
                .name = kRelease,
                .size = 16 << 20,
                .uploadRatio = 0.5};
    }

    AppDelegate::Options options() {
        AppDelegate::Options options;
        options.stateFolder = folders.state();
        options.defaultRootFolder = folders.root();
        options.resourceFolder = folders.path(QStringLiteral("resources"));
        options.socketFolder = folders.path(QStringLiteral("run"));
        options.rpcPort = rpc.port();
        WatchlistStoreOptions& store = options.storeOptions;
        // The scripted daemon is this process: without it no request goes out and nothing is filed.
        store.rpc.daemonProcess = fakeDaemonInThisProcess();
        store.pollInterval = std::chrono::hours(1);
        store.countdownInterval = std::chrono::hours(1);
        store.operations.countdownTick = [] {
        };
        store.operations.removeLeftoverTorrents = [](int) {
            return nothing();
        };
        store.operations.refreshAirInfoNow = [] {
            return nothing();
        };
        store.operations.refreshCalendar = [](bool) {
        };
        return options;
    }
    static QCoro::Task<> nothing() { co_return; }

    // One series whose S01E01 has finished downloading, kept seeding, as saved on disk.
    void followTheDownload(WatchlistStore& store) {
        Show show;
        show.id = kSeriesID;
        show.name = QStringLiteral("Example Show");
        show.firstAirYear = QStringLiteral("2019");
        store.setShows({show});
        store.saveShows();
        AppSettings settings = store.settings();
        settings.seedRatioEnabled = false;
        store.setSettings(settings);
        store.saveSettings();
        ActiveDownload download;
        download.showID = kSeriesID;
        download.episodeCode = QStringLiteral("S01E01");
        store.setActiveDownloads({{kHash, download}});
        store.saveDownloads();
        DownloadRecord record;
        record.id = kHash;
        record.showID = kSeriesID;
        record.showName = show.name;
        record.episode = download.episodeCode;
        record.title = kRelease;
        record.addedAt = QDateTime::currentDateTimeUtc();
        store.setHistory({record});
        store.saveHistory();
        store.flushStateFiles();
    }

    std::optional<DownloadRecord> recordOnDisk() const {
        QFile file(folders.state() + QStringLiteral("/history.json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array())
            if (auto record = DownloadRecord::fromJson(value); record && record->id == kHash)
                return record;
        return std::nullopt;
    }
};

} // namespace

class AppShutdownTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void terminationSignalsArriveOnTheEventLoop_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignalsArriveOnTheEventLoop() {
        QFETCH(int, number);
        TerminationSignals signals_;
        QVERIFY(signals_.isInstalled());
        QSignalSpy spy(&signals_, &TerminationSignals::terminationRequested);
        ::raise(number);
        QVERIFY(spy.isEmpty()); // not from inside the handler
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), number);
        QVERIFY(signals_.isRequested());
    }

    void quitStopsTheDaemonForGood() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("transmission-daemon"));
        if (daemon.isEmpty())
            QSKIP("transmission-daemon is not installed");
        TestFolders folders;
        const QString resources = folders.path(QStringLiteral("resources"));
        QVERIFY(QDir().mkpath(resources + QStringLiteral("/TransmissionEngine/bin")));
        QVERIFY(QFile::link(daemon, resources + QStringLiteral("/TransmissionEngine/bin/transmission-daemon")));

        AppDelegate::Options options;
        options.stateFolder = folders.state();
        options.defaultRootFolder = folders.root();
        options.resourceFolder = resources;
        options.socketFolder = folders.path(QStringLiteral("run"));
        options.rpcPort = TestDaemon::freeLoopbackPort();
        options.peerPort = TestDaemon::freeLoopbackPort();
        options.storeOptions.operations.countdownTick = [] {};
        AppDelegate delegate(options);
        TransmissionEngine::Timings timings;
        timings.restartDelay = std::chrono::milliseconds(100);
        delegate.engine().setTimings(timings);
        QVERIFY(delegate.didFinishLaunching());
        QTRY_VERIFY_WITH_TIMEOUT(delegate.engine().isRunning(), 20000);
        const qint64 pid = delegate.engine().processId();
        QVERIFY(pid > 0);
        QVERIFY(ShowWindowRequest::send(delegate.socketPath()));

        delegate.willTerminate();
        QVERIFY(!delegate.engine().isRunning());
        // A copy started now finds nobody to show its window: it waits for the lock instead of
        // leaving it to a copy that is going.
        QVERIFY(!ShowWindowRequest::send(delegate.socketPath()));
        // The daemon ends and no restart follows.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), 15000);
        QTest::qWait(500);
        QVERIFY(!delegate.engine().isRunning());
        QCOMPARE(delegate.engine().processId(), 0);
        delegate.willTerminate(); // twice is harmless
    }

    // A quit while a seeding episode is being copied into the library: the copy is waited for
    // and recorded before the last save, so the next start files it no second time.
    void quitDuringACopyFilingRecordsIt() {
        FilingQuitRig rig;
        rig.torrent().onDisk(QByteArray(16 << 20, 'v'));
        {
            AppDelegate delegate(rig.options());
            WatchlistStore& store = delegate.store();
            rig.followTheDownload(store);
            QCoro::waitFor(store.pollDownloads());
            if (!store.isFiling(kHash))
                QSKIP("the file system filed the file at once");
            delegate.willTerminate();
            QVERIFY(!store.isFiling(kHash));
            const auto record = rig.recordOnDisk();
            QVERIFY(record);
            QCOMPARE(toString(record->state), toString(DownloadRecord::State::sorted));
            QCOMPARE(record->detail, std::optional<QString>(rig.season() + u'/' + kRelease));
            QVERIFY(record->isSeeding);
        }
        {
            AppDelegate next(rig.options());
            WatchlistStore& store = next.store();
            QCoro::waitFor(store.pollDownloads());
            QTRY_VERIFY_WITH_TIMEOUT(!store.isFiling(kHash), 60000);
            QVERIFY(store.activeDownloads().isEmpty());
        }
        QCOMPARE(QDir(rig.season()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{kRelease});
        QCOMPARE(toString(rig.recordOnDisk()->state), toString(DownloadRecord::State::sorted));
    }

    // A notification posted as the quit begins (a filing recorded during the quit posts one)
    // reaches the desktop's server before the quit ends; with no server on the bus the quit
    // waits only for the bus to say so.
    void aNotificationPostedAsTheQuitBeginsIsSent_data() {
        QTest::addColumn<bool>("withServer");
        QTest::newRow("a notification server") << true;
        QTest::newRow("no notification server") << false;
    }
    void aNotificationPostedAsTheQuitBeginsIsSent() {
        QFETCH(bool, withServer);
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        std::optional<FakeNotificationServer> server;
        if (withServer) {
            server.emplace(bus.connect(QStringLiteral("server")));
            QVERIFY(server->claim());
        }
        FilingQuitRig rig;
        AppDelegate::Options options = rig.options();
        options.notificationBus = bus.connect(QStringLiteral("app"));
        // Nothing but the quit runs in its wait: no window, no first-run guide.
        options.hooks.showMainWindow = [] {};
        options.hooks.createStatusItem = [] {};
        options.hooks.showWelcome = [](const std::function<void(bool)>&) {};
        // Beyond the test's own time limit: a quit that did not end on the answer fails the test.
        options.notificationQuitWait = std::chrono::hours(1);
        AppDelegate delegate(options);
        QVERIFY(delegate.didFinishLaunching());
        QVERIFY(delegate.notifier());

        delegate.store().postNotification(QStringLiteral("Example Show"),
                                          QStringLiteral("S01E01 downloaded and sorted."), std::nullopt, kSeriesID);
        delegate.willTerminate();
        // Nothing has run since the quit: what the server has, it got during the quit.
        if (withServer) {
            QCOMPARE(server->calls().size(), 1);
            QCOMPARE(server->calls().first().summary, QStringLiteral("Example Show"));
            QCOMPARE(server->calls().first().body, QStringLiteral("S01E01 downloaded and sorted."));
        }
        QVERIFY(!delegate.notifier()->isSending());
    }
};

GF_TEST(AppShutdownTests)

} // namespace tst_app_shutdown

#include "tst_app_shutdown.moc"
