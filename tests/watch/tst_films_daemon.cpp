/*
 * Runs film downloads through a WatchlistStore and checks its movie list, history, messages and
 * saved file against what the torrent daemon reports. Two tests start a real transmission-daemon
 * through DaemonRig and are skipped when none is installed; the third points the store at a port
 * without a listener. In each, a film goes into the store first, then a hunt or a direct download
 * is started. Hunts finish in the background, so their results are polled before the remaining
 * checks run.
 */
#include "cycle_test_helpers.h"

#include "model/magnet.h"
#include "support/test_daemon.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

namespace tst_films_daemon {

using namespace std::chrono_literals;

namespace {

// Without trackers the daemon never reaches out for the torrent.
QUrl quietMagnet(const QString& hash, const QString& name) {
    // The name is encoded because a raw ampersand would end the dn value early: "A&B" would be
    // read as "A".
    return QUrl(QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&dn=") + encodeQueryComponent(name));
}

QStringList daemonHashes(WatchlistStore& store) {
    const auto hashes = QCoro::waitFor(store.transmission().allHashes());
    // A failed request yields a one-item placeholder list, so a silent daemon can't pass for an
    // empty one in the isEmpty() and equality checks.
    return hashes ? *hashes : QStringList{QStringLiteral("<no answer>")};
}

// The store hunts films itself rather than through the fixture's counting hook.
void useOwnFilmHunt(WatchlistStore::Options& options) {
    options.operations.huntMovies = {};
}

bool haveDaemon() {
    return !QStandardPaths::findExecutable(QStringLiteral("transmission-daemon")).isEmpty();
}

// The expected messages spell out "Example Film (2024)", so a change to the name or year here must
// be carried over to them.
Movie makeFilm() {
    Movie movie;
    movie.name = QStringLiteral("Example Film");
    movie.year = QStringLiteral("2024");
    return movie;
}

} // namespace

class FilmDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pickedFilmDownloadsAndIsRemoved() {
        if (!haveDaemon())
            QSKIP("transmission-daemon is not installed");
        DaemonRig rig;
        QString error;
        // QVERIFY2 leaves the test on failure, so rig.store is dereferenced only after a
        // successful start.
        QVERIFY2(rig.start(&error, useOwnFilmHunt), qPrintable(error));
        WatchlistStore& store = *rig.store;

        const QString hash = hashOf(QStringLiteral("Example.Film.2024.1080p"));
        Movie movie = makeFilm();
        movie.pendingMagnet = quietMagnet(hash, QStringLiteral("Example.Film.2024.1080p"));
        store.setMovies({movie});

        store.huntMovies();
        // huntMovies() is not awaited, so this poll of up to 10 seconds has to come before the
        // checks that need the torrent to be present.
        QTRY_VERIFY_WITH_TIMEOUT(store.activeDownloads().contains(hash), 10000);
        QCOMPARE(daemonHashes(store), QStringList{hash});
        const auto infos = QCoro::waitFor(store.transmission().torrentInfos({hash}));
        QVERIFY(infos && infos->size() == 1);
        QCOMPARE(infos->first().downloadDir, rig.f.engine->downloadDir());
        QCOMPARE(toString(store.movies().first().status.state), toString(ShowStatus::State::downloading));
        // The picked link is used up once the download has started; the unreachable-daemon test
        // checks the opposite.
        QVERIFY(!store.movies().first().pendingMagnet);
        QCOMPARE(store.history().first().id, hash);
        QCOMPARE(messages(store), (QStringList{QStringLiteral("Found: Example Film (2024) via hand-picked"),
                                               QStringLiteral("Started downloading Example Film (2024)")}));

        store.removeMovie(movie.id);
        QVERIFY(store.movies().isEmpty());
        // The film leaves the store's list at once, but the daemon drops the torrent later, hence
        // the polling.
        QTRY_VERIFY_WITH_TIMEOUT(daemonHashes(store).isEmpty(), 10000);
        // Removal keeps the history record and changes its detail text.
        QCOMPARE(store.history().size(), 1);
        QCOMPARE(store.history().first().detail, QStringLiteral("Cancelled — movie removed"));
        QCOMPARE(stateFile(store, rig.f.state(QStringLiteral("movies.json"))).array(), QJsonArray());
    }

    void pausedStartAndAKnownTorrent() {
        if (!haveDaemon())
            QSKIP("transmission-daemon is not installed");
        DaemonRig rig;
        QString error;
        QVERIFY2(rig.start(&error, useOwnFilmHunt), qPrintable(error));
        WatchlistStore& store = *rig.store;
        AppSettings settings = store.settings();
        settings.paused = true;
        store.setSettings(settings);

        // The daemon already holds the release, and an older record of it is in the history.
        const QString hash = hashOf(QStringLiteral("Example.Film.2024.720p"));
        const QUrl link = quietMagnet(hash, QStringLiteral("Example.Film.2024.720p"));
        QVERIFY(QCoro::waitFor(store.transmission().addMagnet(link, rig.f.engine->downloadDir(), true)));
        const Movie movie = makeFilm();
        store.setMovies({movie});
        // The older record shares the torrent's hash but differs in state and is two days old, so
        // reusing it without updating it would fail the checks below.
        DownloadRecord older;
        older.id = hash;
        older.showID = movie.id;
        older.showName = movie.displayTitle();
        older.episode = QStringLiteral("Movie");
        older.state = DownloadRecord::State::error;
        older.addedAt = rig.f.clock.now().addDays(-2);
        store.setHistory({older});

        // waitFor blocks until the download call has finished, so the checks that follow need no
        // polling.
        QCoro::waitFor(store.startMovieDownload({link, QStringLiteral("Example.Film.2024.720p"), 4,
                                                 QStringLiteral("Knaben")},
                                                movie.id, movie.displayTitle(), std::nullopt, movie.year));
        QVERIFY(store.activeDownloads().contains(hash));
        // Still one record: the hash identifies the entry, so starting again refreshes it and adds
        // no duplicate.
        QCOMPARE(store.history().size(), 1);
        QCOMPARE(toString(store.history().first().state), toString(DownloadRecord::State::downloading));
        QCOMPARE(store.history().first().addedAt, rig.f.clock.now());
        QCOMPARE(messages(store), QStringList{QStringLiteral("Found Example Film (2024) — waiting: downloads are paused")});
        const auto infos = QCoro::waitFor(store.transmission().torrentInfos({hash}));
        QVERIFY(infos && infos->size() == 1);
        QCOMPARE(infos->first().status, 0); // stopped
        QCOMPARE(daemonHashes(store), QStringList{hash});
    }

    void daemonDownKeepsThePickedLink() {
        CycleFixture f;
        // The port is set before options() and make() so that it is in place when the store is
        // built.
        f.rpcPort = TestDaemon::freeLoopbackPort(); // nothing listens there
        WatchlistStore::Options options = f.options();
        options.operations.huntMovies = {};
        auto store = f.make(options);
        Movie movie = makeFilm();
        const QUrl link = quietMagnet(hashOf(QStringLiteral("picked")), QStringLiteral("picked"));
        movie.pendingMagnet = link;
        store->setMovies({movie});

        store->huntMovie(movie);
        // The detail text is polled first because the failure arrives after huntMovie() returns;
        // the state is then read once.
        QTRY_COMPARE_WITH_TIMEOUT(store->movies().first().status.detail, QStringLiteral("engine unreachable"), 10000);
        QCOMPARE(toString(store->movies().first().status.state), toString(ShowStatus::State::error));
        QCOMPARE(store->movies().first().pendingMagnet, std::optional<QUrl>(link));
        QVERIFY(store->activeDownloads().isEmpty());
        QVERIFY(store->history().isEmpty());
        // The link must also survive in movies.json, so that the user's pick is not lost with the
        // running store.
        const QJsonObject saved = stateFile(*store, f.state(QStringLiteral("movies.json"))).array().first().toObject();
        QCOMPARE(saved.value(QStringLiteral("pendingMagnet")).toString(), link.toString());
    }
};

GF_TEST(FilmDaemonTest)

} // namespace tst_films_daemon

#include "tst_films_daemon.moc"
