#pragma once

#include "engine/transmission_engine.h"
#include "support/fake_web_server.h"
#include "support/test_clock.h"
#include "support/test_folders.h"
#include "watch/watchlist_store.h"

#include <memory>

// A store in temporary folders whose timers and start-up tasks do nothing and whose web services
// are a fake server with no routes; its engine's daemon is never started. For tests of what the
// store does when called, not of what it does by itself.
class QuietStore {
public:
    QuietStore() {
        using namespace std::chrono_literals;
        WatchlistStore::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.root();
        o.clock = clock.clock();
        o.sources = TorrentIndexList{};
        o.tmdbBase = web.url(QStringLiteral("/3")).toString();
        o.tvmazeBase = web.url(QStringLiteral("")).toString();
        o.rpc.timeout = 500ms;
        o.pollInterval = 1h;
        o.countdownInterval = 1h;
        o.operations.pollDownloads = [] {
            return nothing();
        };
        o.operations.removeLeftoverTorrents = [](int) {
            return nothing();
        };
        o.operations.pauseEngine = [](int, bool) {
            return nothing();
        };
        o.operations.refreshAirInfoNow = [] {
            return nothing();
        };
        o.operations.refreshCalendar = [](bool) {
        };
        engine = std::make_unique<TransmissionEngine>(folders.path(QStringLiteral("resources")),
                                                      folders.root(), folders.state(), web.port());
        store = std::make_unique<WatchlistStore>(engine.get(), std::move(o));
    }

    WatchlistStore* operator->() const { return store.get(); }
    WatchlistStore* get() const { return store.get(); }

    TestFolders folders;
    FakeWebServer web;
    TestClock clock;
    std::unique_ptr<TransmissionEngine> engine;
    std::unique_ptr<WatchlistStore> store;

private:
    static QCoro::Task<> nothing() { co_return; }
};
