#pragma once

#include "engine/transmission_engine.h"
#include "watch/watchlist_store.h"
#include "support/fake_web_server.h"
#include "support/test_clock.h"
#include "support/test_folders.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace SeasonTest {

inline QCoro::Task<> nothing() {
    co_return;
}

// A store in temporary folders whose TMDB and TVmaze are one fake server, with a TMDB key set
// and the start-up tasks switched off (the calendar's own start-up rebuild, and the air-information
// refresh that runs beside it, only when asked).
struct StoreFixture {
    TestFolders folders;
    FakeWebServer web;
    TestClock clock;
    std::unique_ptr<TransmissionEngine> engine;
    std::unique_ptr<WatchlistStore> store;

    explicit StoreFixture(bool ownCalendarAtStart = false, const QByteArray& showsJson = QByteArray(),
                          bool ownAirRefreshAtStart = false) {
        using namespace std::chrono_literals;
        // The key is in place before the store is built, so a start-up rebuild can use it.
        writeState(QStringLiteral("settings.json"), R"({"tmdbAPIKey":"testkey","seedMigratedV1":true})");
        if (!showsJson.isEmpty())
            writeState(QStringLiteral("shows.json"), showsJson);
        WatchlistStore::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.path(QStringLiteral("default-root"));
        o.clock = clock.clock();
        o.sources = TorrentIndexList{};
        o.tmdbBase = web.url(QStringLiteral("/3")).toString();
        o.tvmazeBase = web.url(QStringLiteral("")).toString();
        // The fake services take requests as fast as they come.
        o.tmdbPace = RequestPace::Limits{1000, 1s, 10ms};
        o.tvmazePace = RequestPace::Limits{1000, 1s, 10ms};
        o.rpc.timeout = 500ms;
        o.pollInterval = 1h;
        o.countdownInterval = 1h;
        o.operations.pollDownloads = [] { return nothing(); };
        o.operations.removeLeftoverTorrents = [](int) { return nothing(); };
        o.operations.pauseEngine = [](int, bool) { return nothing(); };
        if (!ownAirRefreshAtStart)
            o.operations.refreshAirInfoNow = [] { return nothing(); };
        if (!ownCalendarAtStart)
            o.operations.refreshCalendar = [](bool) {};
        engine = std::make_unique<TransmissionEngine>(folders.path(QStringLiteral("resources")), folders.root(),
                                                      folders.state(), web.port());
        o.rpc.daemonProcess = fakeDaemonInThisProcess();
        store = std::make_unique<WatchlistStore>(engine.get(), std::move(o));
    }

    void writeState(const QString& name, const QByteArray& bytes) {
        QFile f(folders.state() + u'/' + name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }
    QString state(const QString& name) const { return folders.state() + u'/' + name; }

    void route(const QString& path, const QString& fixture) { web.on("GET", path, FakeResponse::fixture(fixture)); }

    // The paths the fake server was asked for, in order.
    QStringList requestedPaths() const {
        QStringList paths;
        for (const FakeRequest& r : web.requests())
            paths.append(r.path);
        return paths;
    }

    const Show* show(const QUuid& id) const {
        for (const Show& s : store->shows())
            if (s.id == id)
                return &s;
        return nullptr;
    }
};

// As TMDB answers a series' details: the fixture, and each season asked in append_to_response
// that `seasons` holds (TMDB number -> the season's own answer) carried as "season/N".
inline FakeWebServer::Handler detailsWithSeasons(const QString& detailsFixture, QMap<int, QByteArray> seasons) {
    const QByteArray details = readFixture(detailsFixture);
    return [details, seasons](const FakeRequest& request) {
        QJsonObject answer = QJsonDocument::fromJson(details).object();
        for (const QString& item : request.queryValue(QStringLiteral("append_to_response")).split(u',')) {
            const int season = item.startsWith(QLatin1String("season/")) ? item.mid(7).toInt() : 0;
            if (seasons.contains(season))
                answer.insert(item, QJsonDocument::fromJson(seasons.value(season)).object());
        }
        return FakeResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    };
}

} // namespace SeasonTest
