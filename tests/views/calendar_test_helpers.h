/*
 * Builds a WatchlistStore whose background work is replaced by empty operations, so a calendar
 * test sees only the changes it makes itself. The constructor fills the options, creates the
 * engine, and then passes both to the store. Calls to refresh the calendar are recorded in a
 * shared list, which is emptied once the store is built. Tests reach the store through the pointer
 * operators and can pair it with events made by calEvent.
 */
#pragma once

#include "engine/transmission_engine.h"
#include "support/fake_web_server.h"
#include "support/test_clock.h"
#include "support/test_folders.h"
#include "watch/watchlist_store.h"

#include <QTimeZone>

#include <memory>

// A store in temporary folders for the calendar, agenda and activity views: its timers and
// start-up tasks do nothing, no web service answers, and every calendar refresh is counted.
class CalendarViewStore {
public:
    // The default moment is fixed in UTC, so its local date depends on the machine: 18:30 is still
    // 14 March less than 5 h 30 min ahead of UTC, and already 15 March from there on.
    explicit CalendarViewStore(QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(18, 30), QTimeZone::utc()))
        : clock(std::move(now)) {
        using namespace std::chrono_literals;
        WatchlistStore::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.root();
        o.clock = clock.clock();
        o.sources = TorrentIndexList{};
        // Port 1 on the loopback address keeps a stray lookup on this machine.
        o.tmdbBase = QStringLiteral("http://127.0.0.1:1/3");
        o.tvmazeBase = QStringLiteral("http://127.0.0.1:1");
        o.pollInterval = 1h;
        o.countdownInterval = 1h;
        o.operations.countdownTick = [] {};
        o.operations.pollDownloads = [] { return nothing(); };
        o.operations.removeLeftoverTorrents = [](int) { return nothing(); };
        o.operations.pauseEngine = [](int, bool) { return nothing(); };
        o.operations.refreshAirInfoNow = [] { return nothing(); };
        o.operations.startCheckCycle = [](bool) {};
        // The callback holds its own reference to the list and not to this object, so the list
        // exists for as long as the callback does.
        auto calls = refreshes;
        o.operations.refreshCalendar = [calls](bool force) { calls->append(force); };
        engine = std::make_unique<TransmissionEngine>(folders.path(QStringLiteral("resources")), folders.root(),
                                                      folders.state(), quint16(1), quint16(1));
        o.rpc.daemonProcess = fakeDaemonInThisProcess();
        store = std::make_unique<WatchlistStore>(engine.get(), std::move(o));
        refreshes->clear(); // the store's own forced refresh at start-up
    }

    WatchlistStore& operator*() const { return *store; }
    WatchlistStore* operator->() const { return store.get(); }

    TestFolders folders;
    TestClock clock;
    // Holds the force flag of each refresh in call order: an ordinary refresh followed by a forced
    // one leaves false, true.
    std::shared_ptr<QList<bool>> refreshes = std::make_shared<QList<bool>>();
    // Must stay declared before store: members are destroyed in reverse order, and the store is
    // given a raw pointer to the engine.
    std::unique_ptr<TransmissionEngine> engine;
    std::unique_ptr<WatchlistStore> store;

private:
    static QCoro::Task<> nothing() { co_return; }
};

// An event on a local day.
inline CalEvent calEvent(const QUuid& showID, const QString& name, const QString& code, QDate day,
                         EpisodeState state = EpisodeState::upcoming) {
    CalEvent event;
    event.showID = showID;
    event.showName = name;
    event.code = code;
    // The first moment that exists on that day, which is 01:00 and not midnight where the clocks
    // jump forward at midnight.
    event.date = day.startOfDay(Qt::LocalTime);
    event.state = state;
    return event;
}
