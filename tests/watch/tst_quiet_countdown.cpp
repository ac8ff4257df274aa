#include "engine/transmission_engine.h"
#include "watch/watchlist_store.h"
#include "support/fake_web_server.h"
#include "support/test_clock.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace tst_quiet_countdown {

using namespace std::chrono_literals;

namespace {

QCoro::Task<> nothing() {
    co_return;
}

// A store whose countdown ticks every 20 ms and whose sweeps are only counted.
struct CountdownFixture {
    TestFolders folders;
    FakeWebServer web;
    TestClock clock;
    std::unique_ptr<TransmissionEngine> engine;
    std::unique_ptr<WatchlistStore> store;
    int sweeps = 0;
    QElapsedTimer sinceStart;

    CountdownFixture() {
        WatchlistStore::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.root();
        o.clock = clock.clock();
        o.sources = TorrentIndexList{};
        o.tmdbBase = web.url(QStringLiteral("/3")).toString();
        o.tvmazeBase = web.url(QStringLiteral("")).toString();
        o.pollInterval = 1h;
        o.countdownInterval = 20ms;
        o.operations.pollDownloads = [] { return nothing(); };
        o.operations.removeLeftoverTorrents = [](int) { return nothing(); };
        o.operations.pauseEngine = [](int, bool) { return nothing(); };
        o.operations.refreshAirInfoNow = [] { return nothing(); };
        o.operations.refreshCalendar = [](bool) {};
        o.operations.startCheckCycle = [this](bool) { ++sweeps; };
        engine = std::make_unique<TransmissionEngine>(folders.path(QStringLiteral("resources")), folders.root(),
                                                      folders.state(), web.port());
        o.rpc.daemonProcess = fakeDaemonInThisProcess();
        store = std::make_unique<WatchlistStore>(engine.get(), std::move(o));
        sinceStart.start();
    }

    QTimer* timer() const { return store->findChild<QTimer*>(QStringLiteral("countdown")); }
};

} // namespace

class QuietCountdownTest : public QObject {
    Q_OBJECT

private slots:
    // Unwatched, the count still runs down when read, but the timer waits for the sweep's tick.
    void unwatchedCountRunsWithoutTicks() {
        CountdownFixture f;
        f.store->setSecondsUntilNextCheck(100);
        QTRY_VERIFY(f.store->secondsUntilNextCheck() <= 96);
        QVERIFY(f.store->secondsUntilNextCheck() >= 0);
        QVERIFY(f.timer());
        QVERIFY(f.timer()->remainingTime() > 1000);
        QCOMPARE(f.sweeps, 0);
    }

    // A watcher gets the count settled and then every tick; once it goes, the ticks stop again.
    void watcherGetsEveryTick() {
        CountdownFixture f;
        f.store->setSecondsUntilNextCheck(100);
        QTest::qWait(100);
        auto spy = std::make_unique<QSignalSpy>(f.store.get(), &WatchlistStore::secondsUntilNextCheckChanged);
        const qint64 settled = f.store->secondsUntilNextCheck();
        QVERIFY(settled <= 96);
        QVERIFY(f.timer()->remainingTime() <= 20);
        QTRY_VERIFY(spy->count() >= 3);
        QVERIFY(f.store->secondsUntilNextCheck() <= settled - 2);
        spy.reset();
        QTRY_VERIFY(f.timer()->remainingTime() > 1000);
    }

    // The sweep starts at the tick after zero, never earlier, and is asked for again each tick
    // while the count stays at zero.
    void sweepAtTheTickAfterZero() {
        CountdownFixture f;
        QElapsedTimer since;
        since.start();
        f.store->setSecondsUntilNextCheck(2);
        QTRY_VERIFY(f.sweeps >= 1);
        QVERIFY(since.elapsed() >= 60);
        QCOMPARE(f.store->secondsUntilNextCheck(), 0);
        QTRY_VERIFY(f.sweeps >= 3);
        QCOMPARE(f.store->countdownText(), QStringLiteral("0s"));
    }
};

GF_TEST(QuietCountdownTest)

} // namespace tst_quiet_countdown

#include "tst_quiet_countdown.moc"
