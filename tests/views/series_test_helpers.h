#pragma once

#include "engine/transmission_engine.h"
#include "support/fake_web_server.h"
#include "support/test_clock.h"
#include "support/test_daemon.h"
#include "support/test_folders.h"
#include "watch/watchlist_store.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QScrollArea>
#include <QSet>
#include <QString>
#include <memory>

class PosterLoader;

// A store for the series views: state files written before it starts (so that decoding defaults
// are the real ones), its timers and start-up tasks off, TMDB and the posters on one fake server,
// and in-process indexes when a test gives them.
class SeriesStore {
public:
    struct Files {
        QByteArray shows;    // empty: no file
        QByteArray settings; // empty: no file
        QByteArray history;  // empty: no file
    };
    // withDaemon: the store talks to a real transmission-daemon of its own (see daemonError).
    explicit SeriesStore(const Files& files = {}, std::optional<TorrentIndexList> sources = std::nullopt,
                         bool withDaemon = false);
    ~SeriesStore();

    WatchlistStore* operator->() const { return store.get(); }
    WatchlistStore& operator*() const { return *store; }

    // A loader for the fake server's image routes.
    PosterLoader* posters();

    TestFolders folders;
    FakeWebServer web;
    TestClock clock;
    std::unique_ptr<TestDaemon> daemon;
    // Why the daemon asked for did not start; empty when it runs.
    QString daemonError;
    std::unique_ptr<TransmissionEngine> engine;
    std::unique_ptr<WatchlistStore> store;
    std::unique_ptr<PosterLoader> posterLoader;
};

// JSON text of a list of records.
QByteArray showsJson(const QList<Show>& shows);
QByteArray historyJson(const QList<DownloadRecord>& records);

// A series with a name and a state; subscribed and enabled.
Show series(const QString& name, ShowStatus::State state = ShowStatus::State::idle);
// A history record of the series.
DownloadRecord record(const Show& show, const QString& episode, DownloadRecord::State state, const QDateTime& addedAt);

// Long lists whose rows differ in height as a heavy user's do: 1 in 7 downloading (a progress
// bar below), 1 in 11 with a name that wraps; each with a poster of its own, "/p<n>.png" for a
// series and "/f<n>.png" for a film.
QList<Show> mixedSeries(int count);
QList<Movie> mixedFilms(int count);
// The items whose posters ("/<prefix><n>.png") were asked for, by their place in the mixed list.
QList<int> postersAskedFor(const FakeWebServer& web, QChar prefix);

// A list of rows built as they come into view: the places not built yet (spacers) that lie
// in its view, by number.
QList<int> unbuiltPlacesInView(const QScrollArea* scroll);
// Where a widget of the list lies in its view.
QRect rectInView(const QScrollArea* scroll, const QWidget* widget);
// The places of the items whose rows are built and lie in the view of a list (a ShowsView or a
// MoviesView).
template <class View, class Item> QSet<int> placesInView(const View& view, const QList<Item>& items) {
    const QScrollArea* scroll = view.scrollArea();
    QSet<int> places;
    for (int i = 0; i < items.size(); ++i)
        if (const QWidget* row = view.row(items[i].id);
            row && rectInView(scroll, row).intersects(scroll->viewport()->rect()))
            places.insert(i);
    return places;
}
// Runs the event loop until the list's layout and its queued builds are done.
void settleList();
// Shows a list at the size of the tab (600 x 470) and settles it; false when it never came on screen.
[[nodiscard]] bool showListSettled(QWidget& view);
