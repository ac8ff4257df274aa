/*
 * Assembles a WatchlistStore on prepared state files, with a fake web server and, on request, a
 * real daemon behind it, and supplies the data and list measurements that view tests need.
 * Construction runs from files to options, daemon, engine and store, because each step uses
 * results of earlier ones; the destructor goes the other way. The builders make shows, films and
 * records with predictable names and poster numbers. The measuring functions then relate rows and
 * poster requests back to positions in those lists.
 */
#include "series_test_helpers.h"

#include "views/shared/poster_loader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {
QCoro::Task<> doNothing() {
    co_return;
}
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}
} // namespace

SeriesStore::SeriesStore(const Files& files, std::optional<TorrentIndexList> sources, bool withDaemon) {
    using namespace std::chrono_literals;
    if (!files.shows.isEmpty())
        writeFile(folders.state() + QStringLiteral("/shows.json"), files.shows);
    if (!files.settings.isEmpty())
        writeFile(folders.state() + QStringLiteral("/settings.json"), files.settings);
    if (!files.history.isEmpty())
        writeFile(folders.state() + QStringLiteral("/history.json"), files.history);
    WatchlistStore::Options o;
    o.stateFolder = folders.state();
    o.defaultRootFolder = folders.root();
    o.clock = clock.clock();
    o.sources = sources ? *sources : TorrentIndexList{};
    o.tmdbBase = web.url(QStringLiteral("/3")).toString();
    o.tvmazeBase = web.url(QStringLiteral("")).toString();
    o.rpc.timeout = 500ms;
    o.pollInterval = 1h;
    o.countdownInterval = 1h;
    o.operations.countdownTick = [] {};
    o.operations.pollDownloads = [] { return doNothing(); };
    o.operations.removeLeftoverTorrents = [](int) { return doNothing(); };
    o.operations.pauseEngine = [](int, bool) { return doNothing(); };
    o.operations.refreshAirInfoNow = [] { return doNothing(); };
    o.operations.refreshCalendar = [](bool) {};
    o.operations.startCheckCycle = [](bool) {};
    // The fake server holds the RPC port unless a daemon starts below, so a failed start still
    // leaves a complete store and the reason in daemonError.
    quint16 rpcPort = web.port();
    if (withDaemon) {
        TransmissionCredentials credentials;
        {
            // This short-lived engine is asked only for the RPC login that belongs to these
            // folders, and its port is never used. The daemon must exist before the real engine,
            // which needs the daemon's port.
            const TransmissionEngine probe(folders.path(QStringLiteral("resources")), folders.root(), folders.state(), 1);
            credentials = probe.rpcCredentials();
        }
        TestDaemon::Options daemonOptions;
        daemonOptions.userName = credentials.userName;
        daemonOptions.password = credentials.password;
        daemon = std::make_unique<TestDaemon>(daemonOptions);
        if (daemon->start()) {
            rpcPort = daemon->rpcPort();
            // Replaces the whole rpc group, including the 500 ms timeout set above. For the same
            // reason daemonProcess is filled in only after this point.
            o.rpc = daemon->clientOptions();
        } else {
            daemonError = daemon->errorString();
        }
    }
    // Only the engine's folders and RPC port are used; its own daemon is never started. The test
    // daemon, or the fake server, holds the port in its place.
    engine = std::make_unique<TransmissionEngine>(folders.path(QStringLiteral("resources")), folders.root(),
                                                  folders.state(), rpcPort);
    // The process id is copied now, so the callback keeps giving this number even if the daemon is
    // later stopped or restarted.
    if (daemon && daemon->isRunning())
        o.rpc.daemonProcess = [pid = daemon->processId()] { return pid; };
    else
        o.rpc.daemonProcess = fakeDaemonInThisProcess();
    store = std::make_unique<WatchlistStore>(engine.get(), std::move(o));
}

// Users go before what they use: the store before the engine it has a raw pointer to, and the
// daemon last, so that it is still there while the store shuts down.
SeriesStore::~SeriesStore() {
    posterLoader.reset();
    store.reset();
    engine.reset();
    if (daemon)
        daemon->stop();
}

// Created on the first call and kept, so later calls return the same loader. This object owns it,
// and the pointer is valid until the destructor runs.
PosterLoader* SeriesStore::posters() {
    if (!posterLoader)
        posterLoader = std::make_unique<PosterLoader>(web.url().toString());
    return posterLoader.get();
}

// An empty list still yields the text of an empty array, so passing it in Files writes a file,
// whereas an empty QByteArray writes none.
QByteArray showsJson(const QList<Show>& shows) {
    QJsonArray array;
    for (const Show& show : shows)
        array.append(show.toJson());
    return QJsonDocument(array).toJson();
}

QByteArray historyJson(const QList<DownloadRecord>& records) {
    QJsonArray array;
    for (const DownloadRecord& r : records)
        array.append(r.toJson());
    return QJsonDocument(array).toJson();
}

Show series(const QString& name, ShowStatus::State state) {
    Show show;
    show.name = name;
    show.status.state = state;
    return show;
}

DownloadRecord record(const Show& show, const QString& episode, DownloadRecord::State state, const QDateTime& addedAt) {
    DownloadRecord r;
    // The id depends only on the name, the episode and the time, so equal input gives an equal id
    // in every run. The time's text stops at whole seconds: two records of one episode less than a
    // second apart can share an id, whatever their states.
    r.id = QString::fromLatin1(QCryptographicHash::hash((show.name + episode + addedAt.toString()).toUtf8(),
                                                        QCryptographicHash::Sha1)
                                   .toHex());
    r.showID = show.id;
    r.showName = show.name;
    r.episode = episode;
    r.title = show.name + QLatin1Char('.') + episode + QStringLiteral(".1080p");
    r.addedAt = addedAt;
    r.state = state;
    return r;
}

QList<Show> mixedSeries(int count) {
    QList<Show> shows;
    for (int i = 0; i < count; ++i) {
        // Padding to four digits makes the names sort in list order up to 9999: item 7 is "Series
        // 0007", ahead of "Series 0010".
        QString name = QStringLiteral("Series %1").arg(i, 4, 10, QLatin1Char('0'));
        // Items 0, 11, 22 and so on get the long name, and 0, 7, 14 and so on are downloading;
        // both fall together at 0, 77, 154, which gives the tallest rows.
        if (i % 11 == 0)
            name +=
                QStringLiteral(" and the Extraordinarily Long Subtitle That Has to Wrap Onto a Second Line");
        Show show = series(name, i % 7 == 0 ? ShowStatus::State::downloading : ShowStatus::State::idle);
        show.status.episode = QStringLiteral("S01E01");
        show.status.progress = 0.4;
        show.posterPath = QStringLiteral("/p%1.png").arg(i);
        shows.append(show);
    }
    return shows;
}

QList<Movie> mixedFilms(int count) {
    QList<Movie> movies;
    for (int i = 0; i < count; ++i) {
        Movie movie;
        movie.name = QStringLiteral("Film %1").arg(i, 4, 10, QLatin1Char('0'));
        if (i % 11 == 0)
            movie.name +=
                QStringLiteral(" and the Extraordinarily Long Subtitle That Has to Wrap Onto a Second Line");
        movie.year = QStringLiteral("2024");
        movie.status.state = i % 7 == 0 ? ShowStatus::State::downloading : ShowStatus::State::idle;
        movie.status.progress = 0.4;
        // The letter differs from the series posters, so requests for both kinds can be told apart
        // on one server. The number is the plain index, which postersAskedFor reads back.
        movie.posterPath = QStringLiteral("/f%1.png").arg(i);
        movies.append(movie);
    }
    return movies;
}

// With prefix 'p', a request for "/t/p/w92/p12.png" leaves "12.png" after the start is cut off,
// and so gives 12. Other image sizes are ignored. The result keeps the order of the requests, and
// repeated requests appear repeatedly.
QList<int> postersAskedFor(const FakeWebServer& web, QChar prefix) {
    const QString start = QStringLiteral("/t/p/w92/") + prefix;
    QList<int> asked;
    for (const FakeRequest& request : web.requests())
        if (request.path.startsWith(start))
            asked.append(request.path.mid(start.size()).section(u'.', 0, 0).toInt());
    return asked;
}

QList<int> unbuiltPlacesInView(const QScrollArea* scroll) {
    const QLayout* column = scroll->widget()->layout();
    // Layout items are placed in the coordinates of the scrolled widget, so the view is moved down
    // by the scroll position: at 300 with a height of 470 it covers y 300 to 769.
    const QRect view(0, scroll->verticalScrollBar()->value(), scroll->widget()->width(),
                     scroll->viewport()->height());
    QList<int> unbuilt;
    // The last item is the stretch below the rows.
    for (int i = 0; i + 1 < column->count(); ++i) {
        QLayoutItem* item = column->itemAt(i);
        // A built row is a widget item, for which spacerItem() is null. Spacers that only touch
        // the edge of the view do not intersect it.
        if (item->spacerItem() && item->geometry().intersects(view))
            unbuilt.append(i);
    }
    return unbuilt;
}

// The widget must be a descendant of the viewport for mapTo to work. A row at 200 in a list
// scrolled to 300 gets y = -100.
QRect rectInView(const QScrollArea* scroll, const QWidget* widget) {
    return QRect(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
}

// Handling one round of events can queue more, hence the fixed number of rounds. Deferred
// deletions are sent explicitly because processEvents() alone may leave them waiting, and replaced
// widgets would linger.
void settleList() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool showListSettled(QWidget& view) {
    // Sized before it is shown, so the first layout already decides which rows are in view at the
    // final size.
    view.resize(600, 470);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    settleList();
    return true;
}
