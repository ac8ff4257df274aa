/*
 * Drives a WatchlistStore through the life of a film, from the search for a release to the running
 * download and its removal, with a fixture standing in for the index, the daemon's RPC and the
 * clock. Most tests seed the store with setMovies, trigger one action, wait on the event loop for
 * the asynchronous part, then compare log lines, film state, recorded RPC calls and the saved
 * JSON. FilmHuntTest covers when a film is searched for and what is picked; FilmDownloadTest
 * covers handing a picked release to the daemon. The fixture is declared before the store in each
 * test, so the store is destroyed first.
 */
#include "cycle_test_helpers.h"

#include "model/magnet.h"
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QTest>

namespace tst_films {

using namespace std::chrono_literals;

namespace {

// The display form of makeMovie's default name and year. Expected titles in history, prompts and
// log lines depend on it, so the defaults and this string have to change together.
const QString filmTitle = QStringLiteral("Example Film (2024)");

// Sets no id, yet tests tell two films made this way apart by id, so a Movie has to get its own on
// construction. Fields not set here keep their defaults, among them fallbackAnyQuality, which
// resolutionChange() expects to be on.
Movie makeMovie(const QString& name = QStringLiteral("Example Film"), const QString& year = QStringLiteral("2024")) {
    Movie movie;
    movie.name = name;
    movie.year = year;
    movie.quality = Quality::p1080;
    return movie;
}

// Only the resolution varies: "720p" gives "Example.Film.2024.720p.WEB-DL.x264-GRP". Tests feed
// the same name to hashOf(), so the hash of an added torrent tells which release was picked.
QString releaseName(const QString& resolution) {
    return QStringLiteral("Example.Film.2024.") + resolution + QStringLiteral(".WEB-DL.x264-GRP");
}

// The film store with the sweep's film step left to the store itself.
std::unique_ptr<WatchlistStore> makeFilmStore(CycleFixture& f) {
    WatchlistStore::Options o = f.options();
    o.operations.huntMovies = {};
    return f.make(std::move(o));
}

// Reads the recorded requests in the order they were made, so an add the daemon refused is listed
// as well as one it took.
QStringList addedLinks(const CycleFixture& f) {
    QStringList links;
    for (const QJsonObject& add : f.rpcCalls(QStringLiteral("torrent-add")))
        links.append(add.value(QStringLiteral("arguments")).toObject().value(QStringLiteral("filename")).toString());
    return links;
}

QStringList addedHashes(const CycleFixture& f) {
    QStringList hashes;
    // A link without a usable info hash becomes an empty string instead of being skipped. The list
    // keeps one entry per add, and a bad link fails the comparison rather than shortening the list
    // unnoticed.
    for (const QString& link : addedLinks(f))
        hashes.append(infoHash(QUrl(link)).value_or(QString()));
    return hashes;
}

// Needs at least one film in the store, as first() may not be called on an empty list. With
// several films it gives the first. The reference points into the store's list, so call this again
// after an action that may change the list.
const Movie& onlyMovie(const WatchlistStore& store) {
    return store.movies().first();
}

QString stateText(const Movie& movie) {
    return toString(movie.status.state);
}

// Waits until the film's hunt has settled: neither searching nor starting its download.
bool huntSettled(const WatchlistStore& store, const CycleFixture& f, int adds) {
    const Movie& movie = onlyMovie(store);
    // A film is in the found state during the search too: grace() sees it with the detail
    // "searching" right after the hunt begins.
    if (movie.status.state == ShowStatus::State::found)
        return false;
    // Compares for the exact number. With adds at 0, a hunt that starts a download it shouldn't
    // makes this false for good, and the caller's wait times out instead of passing.
    return f.rpcCalls(QStringLiteral("torrent-add")).size() == adds;
}

// A history entry that belongs to the torrent and film given. The peer count matters to
// resolutionChange(): with 0 a running download counts as stalled, with 3 as live. It defaults to
// 0, so records made without it are stalled ones.
DownloadRecord filmRecord(const QString& hash, const Movie& movie, qint64 peers = 0) {
    DownloadRecord record;
    record.id = hash;
    record.showID = movie.id;
    record.showName = movie.displayTitle();
    record.year = movie.year;
    record.episode = QStringLiteral("Movie");
    record.title = releaseName(QStringLiteral("1080p"));
    record.addedAt = QDateTime(QDate(2026, 3, 9), QTime(8, 0), Qt::UTC);
    record.peers = peers;
    return record;
}

// Holds no hash itself; callers store it in a map keyed by the torrent's info hash. The link to
// the film is showID alone.
ActiveDownload filmDownload(const Movie& movie) {
    ActiveDownload download;
    download.kind = ActiveDownload::Kind::movie;
    download.showID = movie.id;
    download.source = QStringLiteral("Knaben");
    return download;
}

} // namespace

// Each test builds its own fixture and store, so no state passes from one to the next. Where a
// test has to prove that nothing happens there is no event to wait for, so it lets the event loop
// run for a fixed time and then checks.
class FilmHuntTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows are built around the 24-hour buffer that grace() sets: a release 0 days ago lies
    // inside it, one 2 days ago lies past it.
    void grace_data() {
        QTest::addColumn<bool>("anyQuality");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QStringList>("resolutions"); // of the releases the index has
        QTest::addColumn<int>("releaseDaysAgo"); // -1: no release date
        QTest::addColumn<QString>("taken"); // the resolution downloaded, empty for none
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("detail"); // of the film after the hunt, empty for none

        // The source and the 30 seeders come from the hits that grace() builds, so both places
        // have to change together.
        const QString found = QStringLiteral("Found: Example Film (2024) via Knaben (30 seeders)");
        QTest::newRow("wanted exists") << false << true << QStringList{QStringLiteral("1080p"), QStringLiteral("720p")}
                                       << 0 << QStringLiteral("1080p") << QStringList{found} << QString();
        // At least 48 hours have passed since the release date, more than the 24 of the buffer, so
        // the 720p copy is accepted. A second line says that it is a substitute.
        QTest::newRow("fallback after the grace")
            << false << true << QStringList{QStringLiteral("720p")} << 2 << QStringLiteral("720p")
            << QStringList{found, QStringLiteral("Example Film (2024) — no 1080p release exists, took 720p instead")}
            << QString();
        // The same index answer as in the row above, but the film came out today. The copy is seen
        // and left alone, and the film ends in the error state with a detail that differs from "no
        // release found yet".
        QTest::newRow("fallback during the grace")
            << false << true << QStringList{QStringLiteral("720p")} << 0 << QString()
            << QStringList{QStringLiteral("Example Film (2024) — found a copy, but not in 1080p — holding off until Mar 10, 2026 in case the real release is just late")}
            << QStringLiteral("release pending — holding for a real copy");
        // Without a release date there is no grace period to count from, so the 720p copy is taken
        // at once. Unlike the row past the grace, no substitute line is expected here.
        QTest::newRow("fallback without a release date") << false << true << QStringList{QStringLiteral("720p")} << -1
                                                         << QStringLiteral("720p") << QStringList{found} << QString();
        // With the fallback off, a 720p copy counts as no release at all, even long after the
        // grace. The line is the same as for an empty index.
        QTest::newRow("wanted only") << false << false << QStringList{QStringLiteral("720p")} << 2 << QString()
                                     << QStringList{QStringLiteral("Example Film (2024) — no release found yet")}
                                     << QStringLiteral("no release found yet");
        // With any resolution wanted, 720p is a proper match and not a fallback, so the grace
        // doesn't apply on the day of release and no substitute line is written.
        QTest::newRow("any resolution") << true << false << QStringList{QStringLiteral("720p")} << 0
                                        << QStringLiteral("720p") << QStringList{found} << QString();
        QTest::newRow("nothing at all") << false << true << QStringList{} << 2 << QString()
                                        << QStringList{QStringLiteral("Example Film (2024) — no release found yet")}
                                        << QStringLiteral("no release found yet");
    }
    void grace() {
        QFETCH(bool, anyQuality);
        QFETCH(bool, fallback);
        QFETCH(QStringList, resolutions);
        QFETCH(int, releaseDaysAgo);
        QFETCH(QString, taken);
        QFETCH(QStringList, lines);
        QFETCH(QString, detail);

        // Midnight UTC is still the evening before in New York. A mix-up of UTC and local dates
        // would therefore move the day named in the holding line.
        const ScopedTimeZone zone("America/New_York");
        CycleFixture f;
        QList<RawHit> hits;
        for (const QString& resolution : std::as_const(resolutions))
            hits.append(hit(releaseName(resolution)).seeders(30).source(QStringLiteral("Knaben")));
        f.index->setHits(hits);
        // The delay keeps the answer from arriving inside huntMovie(), so the searching state is
        // there to be checked right after the call.
        f.index->setDelay(20);
        auto store = makeFilmStore(f);
        AppSettings settings = store->settings();
        settings.qualityGraceBufferHours = 24;
        store->setSettings(settings);
        Movie movie = makeMovie();
        movie.anyQuality = anyQuality;
        movie.fallbackAnyQuality = fallback;
        // The row value -1 leaves the release date unset, which is a case of its own and not the
        // same as a release today.
        if (releaseDaysAgo >= 0)
            movie.releaseDate = QDateTime(f.clock.now().date().addDays(-releaseDaysAgo), QTime(0, 0), Qt::UTC);
        store->setMovies({movie});

        store->huntMovie(movie);
        // Checked without waiting: the film has to be marked as searching before huntMovie()
        // returns, so that a second request made straight after can see it.
        QCOMPARE(stateText(onlyMovie(*store)), QStringLiteral("found"));
        QCOMPARE(onlyMovie(*store).status.detail, QStringLiteral("searching"));
        const int adds = taken.isEmpty() ? 0 : 1;
        QTRY_VERIFY(huntSettled(*store, f, adds));
        // The add request is recorded before the store has handled the daemon's answer. Waiting
        // for the active download makes the log and the film's state final before they are
        // compared.
        if (adds)
            QTRY_VERIFY(!store->activeDownloads().isEmpty());

        QStringList logged = messages(*store);
        // Appears only in the rows that take a release, so it is removed here and the rows list
        // just the lines of the search.
        logged.removeAll(QStringLiteral("Started downloading Example Film (2024)"));
        QCOMPARE(logged, lines);
        // One query serves the whole hunt. The fallback is judged from the same answer, with no
        // second search for another resolution.
        QCOMPARE(f.index->queries().size(), 1);
        const TorrentQuery& query = f.index->queries().first();
        QCOMPARE(query.text, QStringLiteral("Example Film"));
        QVERIFY(query.kind == TorrentQuery::Kind::movie);
        QCOMPARE(query.size, 150);
        // The query names no resolution, so the index returns every copy. Otherwise the store
        // couldn't tell "nothing exists" from "exists, but not in 1080p".
        QVERIFY(!query.quality);
        if (adds) {
            QCOMPARE(addedHashes(f), QStringList{hashOf(releaseName(taken))});
            QCOMPARE(stateText(onlyMovie(*store)), QStringLiteral("downloading"));
        } else {
            QCOMPARE(stateText(onlyMovie(*store)), QStringLiteral("error"));
            QCOMPARE(onlyMovie(*store).status.detail, detail);
            QVERIFY(store->activeDownloads().isEmpty());
        }
    }

    // One index that answers, even with nothing, is enough to turn the outcome from an error into
    // an ordinary check without result. That changes both the line and its kind.
    void huntWithoutAnyIndexAnswering_data() {
        QTest::addColumn<bool>("knabenOpen");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        QTest::newRow("all six closed") << false << "Example Film (2024) — indexes unreachable"
                                        << int(ActivityEntry::Kind::error) << "indexes unreachable";
        QTest::newRow("one open and empty") << true << "Example Film (2024) — no release found yet"
                                            << int(ActivityEntry::Kind::check) << "no release found yet";
    }
    void huntWithoutAnyIndexAnswering() {
        QFETCH(bool, knabenOpen);
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, detail);
        CycleFixture f;
        FakeWebServer knaben;
        // A well-formed answer with an empty list, which counts as reached and empty rather than
        // as failed.
        knaben.on("POST", QStringLiteral("/v1"), FakeResponse::json(QByteArray("{\"hits\": []}")));
        WatchlistStore::Options o = f.options();
        o.operations.huntMovies = {};
        // Only one source can be opened to the local server, and only in the second row; the rest
        // stay closed in both.
        o.sources = closedIndexes(knabenOpen ? &knaben : nullptr);
        auto store = f.make(std::move(o));
        const Movie movie = makeMovie();
        store->setMovies({movie});
        store->huntMovie(movie);
        // Failing connections can take longer than the five seconds QTRY_VERIFY waits by default.
        QTRY_VERIFY_WITH_TIMEOUT(huntSettled(*store, f, 0), 10000);
        QCOMPARE(messages(*store), QStringList{line});
        QCOMPARE(int(store->activity().first().kind), kind);
        QCOMPARE(stateText(onlyMovie(*store)), QStringLiteral("error"));
        QCOMPARE(onlyMovie(*store).status.detail, detail);
        // The server was contacted exactly when it was offered. Without this, the second row could
        // pass although the store never asked it.
        QCOMPARE(knaben.requests().isEmpty(), !knabenOpen);
    }
    void holdingLineRepeatsAtEverySweep() {
        CycleFixture f;
        f.index->setHits({hit(releaseName(QStringLiteral("720p"))).seeders(5)});
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        // An hour after the release the film is still in its grace period, so the 720p copy is
        // held back and each sweep reaches the same verdict.
        movie.releaseDate = f.clock.now().addSecs(-3600);
        store->setMovies({movie});
        for (int sweep = 1; sweep <= 2; ++sweep) {
            store->huntMovies();
            // In the second round the film is already in the error state left by the first. The
            // count below therefore depends on huntMovies() having left that state, or finished,
            // by the time it returns.
            QTRY_COMPARE(stateText(onlyMovie(*store)), QStringLiteral("error"));
            QCOMPARE(messages(*store).size(), sweep);
        }
        // The text is the same both times, so a repeated line isn't swallowed as a duplicate.
        QCOMPARE(messages(*store).first(), messages(*store).last());
    }

    void unlabelledFallbackIsNamed() {
        CycleFixture f;
        // The name has no resolution in it, so the store can't say what it took instead of 1080p.
        // Three days after the release the grace is over and the copy is accepted.
        f.index->setHits({hit(QStringLiteral("Example.Film.2024.WEB-DL.x264-GRP")).seeders(5)});
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        movie.releaseDate = f.clock.now().addDays(-3);
        store->setMovies({movie});
        store->huntMovie(movie);
        QTRY_COMPARE(f.rpcCalls(QStringLiteral("torrent-add")).size(), 1);
        QVERIFY(messages(*store).contains(
            QStringLiteral("Example Film (2024) — no 1080p release exists, took an unlabelled resolution instead")));
    }

    // A link picked by the user goes straight to the daemon: no index query and no identity
    // lookup. The 1080p hit in the index is there to show that it is ignored.
    void handPickedReleaseSkipsTheSearch() {
        CycleFixture f;
        f.index->setHits({hit(releaseName(QStringLiteral("1080p"))).seeders(30)});
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        // Gives an ordinary hunt an identity to look up, so the check that nothing but RPC
        // requests reached the web server means something.
        movie.tmdbID = 42;
        // A 2160p name for a film that wants 1080p: the wanted resolution doesn't overrule the
        // user's pick.
        const QUrl picked = magnetOf(QStringLiteral("Example.Film.2024.2160p.REMUX"));
        movie.pendingMagnet = picked;
        store->setMovies({movie});

        store->huntMovie(movie);
        QTRY_VERIFY(!store->activeDownloads().isEmpty());
        QCOMPARE(messages(*store), (QStringList{QStringLiteral("Found: Example Film (2024) via hand-picked"),
                                                QStringLiteral("Started downloading Example Film (2024)")}));
        QVERIFY(f.index->queries().isEmpty());
        // Both lists have the same length only if every request to the web server was an RPC call.
        QVERIFY(f.web.requests().size() == f.rpcRequests.size()); // TMDB not asked
        QCOMPARE(addedLinks(f), QStringList{picked.toString()});
        const QString hash = *infoHash(picked);
        QVERIFY(store->activeDownloads().value(hash).userPicked);
        QCOMPARE(store->activeDownloads().value(hash).source, QStringLiteral("hand-picked"));
        // The history shows the film's title here, not a release name, as no index hit supplied
        // one.
        QCOMPARE(store->history().first().title, filmTitle);
        // Once the download has started the link is used up, in memory and in the saved file. If
        // it stayed, a later hunt could start the same pick again.
        QVERIFY(!onlyMovie(*store).pendingMagnet);
        const QJsonObject saved =
            stateFile(*store, f.state(QStringLiteral("movies.json"))).array().first().toObject();
        QVERIFY(!saved.contains(QStringLiteral("pendingMagnet")));
    }

    // Each link fails for a different reason: the first two aren't magnet links, the third names
    // two torrents, and the last has a hash far shorter than the 40 hex digits of a BitTorrent v1
    // hash.
    void unusableHandPickedLinkIsDropped_data() {
        QTest::addColumn<QUrl>("link");
        // A well-formed hash, so the row with two xt values is turned down for the second value
        // and not for a bad first one.
        const QString hash = hashOf(QStringLiteral("picked"));
        QTest::newRow("web address") << QUrl(QStringLiteral("http://127.0.0.1:9/film.torrent"));
        QTest::newRow("local path") << QUrl::fromLocalFile(QStringLiteral("/tmp/film.torrent"));
        QTest::newRow("two xt") << QUrl(QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&xt=urn:btih:") +
                                        hashOf(QStringLiteral("other")));
        QTest::newRow("short hash") << QUrl(QStringLiteral("magnet:?xt=urn:btih:abc123"));
    }
    void unusableHandPickedLinkIsDropped() {
        QFETCH(QUrl, link);
        CycleFixture f;
        f.index->setHits({hit(releaseName(QStringLiteral("1080p"))).seeders(30)});
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        movie.pendingMagnet = link;
        store->setMovies({movie});

        store->huntMovies();
        // Checked before any waiting: the link is dropped within the huntMovies() call, and the
        // search follows in the same sweep rather than the next.
        QVERIFY(!onlyMovie(*store).pendingMagnet);
        QTRY_VERIFY(!store->activeDownloads().isEmpty());
        QCOMPARE(messages(*store).first(),
                 QStringLiteral("Example Film (2024) — the picked release link can’t be used; searching again"));
        // messages() lists the oldest line first and activity() the newest, so the first message
        // and the last activity entry are the same event.
        QCOMPARE(toString(store->activity().last().kind), toString(ActivityEntry::Kind::error));
        QCOMPARE(f.index->queries().size(), 1);
        QCOMPARE(addedHashes(f), QStringList{hashOf(releaseName(QStringLiteral("1080p")))});
        // The release comes from the search, so the mark of a user's pick must not carry over from
        // the dropped link.
        QVERIFY(!store->activeDownloads().first().userPicked);
        const QJsonObject saved =
            stateFile(*store, f.state(QStringLiteral("movies.json"))).array().first().toObject();
        QVERIFY(!saved.contains(QStringLiteral("pendingMagnet")));
    }

    // Of eight films, just the idle one and the one whose last hunt failed should be searched for.
    // Each of the other six differs in one respect that has to keep it out of the sweep on its
    // own.
    void sweepHuntsOnlyFilmsThatNeedIt() {
        CycleFixture f;
        f.index->setAnswer([](const TorrentQuery&) { return QList<RawHit>{}; });
        auto store = makeFilmStore(f);
        auto named = [](const QString& name) {
            Movie movie = makeMovie(name, QString());
            return movie;
        };
        Movie idle = named(QStringLiteral("Idle"));
        Movie failed = named(QStringLiteral("Failed"));
        failed.status.state = ShowStatus::State::error;
        Movie off = named(QStringLiteral("Off"));
        off.isEnabled = false;
        Movie unmonitored = named(QStringLiteral("Unmonitored"));
        unmonitored.monitor = false;
        Movie done = named(QStringLiteral("Done"));
        done.downloaded = true;
        Movie searching = named(QStringLiteral("Searching"));
        searching.status.state = ShowStatus::State::found;
        Movie downloading = named(QStringLiteral("Downloading"));
        downloading.status.state = ShowStatus::State::downloading;
        // Its own state stays idle, so only the entry in the active downloads keeps it from being
        // hunted.
        Movie active = named(QStringLiteral("Active"));
        store->setMovies({idle, failed, off, unmonitored, done, searching, downloading, active});
        store->setActiveDownloads({{hashOf(QStringLiteral("active")), filmDownload(active)}});

        // The sweep's own film step, with no series to check.
        store->setIsChecking(true);
        store->checkAll(true);
        // checkAll() is called directly, so the flag was set by hand above, and its clearing marks
        // the end of the sweep. The searches may still be on their way then, hence the second wait
        // for the two queries.
        QTRY_VERIFY(!store->isChecking());
        QTRY_COMPARE(f.index->queries().size(), 2);
        QStringList asked;
        for (const TorrentQuery& query : f.index->queries())
            asked.append(query.text);
        QCOMPARE(asked, (QStringList{QStringLiteral("Idle"), QStringLiteral("Failed")}));
        // The last film is the one with the active download. Being passed over must not change its
        // state either.
        QCOMPARE(toString(store->movies().last().status.state), toString(ShowStatus::State::idle));
    }

    // A sweep over many films that have no release yet says so in one line: how many, and the
    // first few by their place in the list. A film hunted on its own keeps its own line.
    void sweepOverFilmsWithoutAReleaseWritesOneLine() {
        CycleFixture f;
        f.index->setAnswer([](const TorrentQuery&) { return QList<RawHit>{}; });
        auto store = makeFilmStore(f);
        QList<Movie> movies;
        // The year is padded to two digits after "20": film 1 gets 2001 and film 8 gets 2008. The
        // summary line below relies on these years.
        for (int i = 1; i <= 8; ++i)
            movies.append(makeMovie(QStringLiteral("Film %1").arg(i), QStringLiteral("20%1").arg(i, 2, 10, QLatin1Char('0'))));
        store->setMovies(movies);
        auto allFailed = [&] {
            for (const Movie& movie : store->movies())
                if (movie.status.state != ShowStatus::State::error)
                    return false;
            return true;
        };
        // Three of the eight are named, which leaves "5 more". They come in list order, whichever
        // search finishes first.
        const QString line = QStringLiteral(
            "8 films — no release found yet: Film 1 (2001), Film 2 (2002), Film 3 (2003) and 5 more");
        store->huntMovies();
        QTRY_VERIFY(allFailed());
        QTRY_COMPARE(messages(*store), QStringList{line});
        QCOMPARE(int(store->activity().first().kind), int(ActivityEntry::Kind::check));
        // The summary replaces the separate log lines only; each film still gets its own detail.
        for (const Movie& movie : store->movies())
            QCOMPARE(movie.status.detail, QStringLiteral("no release found yet"));

        // The next sweep: one more line.
        store->huntMovies();
        QTRY_COMPARE(messages(*store), (QStringList{line, line}));
        // Index 1 is Film 2. Hunted alone it gets the single-film wording, although it failed in
        // both sweeps before.
        store->huntMovie(store->movies().at(1));
        QTRY_COMPARE(messages(*store).size(), 3);
        QCOMPARE(messages(*store).last(), QStringLiteral("Film 2 (2002) — no release found yet"));
    }

    void filmWithActiveDownloadIsNotHunted() {
        CycleFixture f;
        auto store = makeFilmStore(f);
        const Movie movie = makeMovie();
        store->setMovies({movie});
        store->setActiveDownloads({{hashOf(QStringLiteral("x")), filmDownload(movie)}});
        store->huntMovie(movie);
        QTest::qWait(50);
        // Equal to a fresh status, so the refused hunt never marked the film as searching, not
        // even for a moment that would leave a trace.
        QCOMPARE(onlyMovie(*store).status, ShowStatus());
        QVERIFY(f.index->queries().isEmpty());
        QVERIFY(store->activity().isEmpty());
    }

    // A film in the library is never hunted again, whoever asks.
    void downloadedFilmIsNotHunted() {
        CycleFixture f;
        f.index->setHits({hit(releaseName(QStringLiteral("1080p"))).seeders(30)});
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        movie.downloaded = true;
        movie.status.state = ShowStatus::State::sorted;
        store->setMovies({movie});
        // Three separate ways into a hunt: a direct request, a picked link, and a change of
        // resolution. The picked link needs no search, so the check on RPC requests below is the
        // one that covers it.
        store->huntMovie(movie);
        store->huntWithPendingMagnet(movie.id, magnetOf(QStringLiteral("picked")));
        store->setMovieQuality(movie.id, Quality::p720);
        QTest::qWait(50);
        QVERIFY(f.index->queries().isEmpty());
        QVERIFY(f.rpcRequests.isEmpty());
        QCOMPARE(toString(onlyMovie(*store).status.state), toString(ShowStatus::State::sorted));
        // The new resolution is stored and logged, but without the "searching again" that a film
        // not yet downloaded gets.
        QCOMPARE(messages(*store), QStringList{QStringLiteral("Example Film (2024) — resolution set to 720p")});
    }

    void filmRemovedWhileSearching() {
        CycleFixture f;
        f.index->setHits({hit(releaseName(QStringLiteral("1080p"))).seeders(30)});
        // Leaves 200 ms in which the film can be removed while its search is open. The 400 ms wait
        // further down makes sure the answer has come in before the test looks for effects.
        f.index->setDelay(200);
        auto store = makeFilmStore(f);
        const Movie movie = makeMovie();
        store->setMovies({movie});
        store->huntMovie(movie);
        store->removeMovie(movie.id);
        QTRY_COMPARE(f.index->queries().size(), 1);
        QTest::qWait(400);
        // The late answer finds no film to act on, so it must neither log, nor add a torrent, nor
        // bring the film back.
        QVERIFY(store->movies().isEmpty());
        QVERIFY(store->activity().isEmpty());
        QVERIFY(f.rpcCalls(QStringLiteral("torrent-add")).isEmpty());
    }

    // The first hunt wants 1080p and gets its answer after 300 ms. The second wants 720p and is
    // answered at once, so the older result arrives last and has to be thrown away.
    void onlyTheNewestHuntActs() {
        CycleFixture f;
        f.index->setHits({hit(releaseName(QStringLiteral("1080p"))).seeders(30),
                          hit(releaseName(QStringLiteral("720p"))).seeders(20)});
        f.index->setDelay(300);
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        // Without the fallback each hunt can accept one of the two releases only, so the hash of
        // the add tells which hunt acted.
        movie.fallbackAnyQuality = false;
        store->setMovies({movie});

        store->huntMovie(movie);
        // The first query has to be in with its long delay before the delay is dropped for the
        // second.
        QTRY_COMPARE(f.index->queries().size(), 1);
        f.index->setDelay(0);
        store->setMovieQuality(movie.id, Quality::p720);
        QTRY_COMPARE(f.rpcCalls(QStringLiteral("torrent-add")).size(), 1);
        // Longer than the first query's 300 ms, so its answer has had time to do harm before the
        // counts are checked.
        QTest::qWait(500);
        QCOMPARE(f.index->queries().size(), 2);
        QCOMPARE(addedHashes(f), QStringList{hashOf(releaseName(QStringLiteral("720p")))});
        QCOMPARE(store->activeDownloads().size(), 1);
        QCOMPARE(messages(*store).filter(QStringLiteral("Found:")).size(), 1);
        QCOMPARE(stateText(onlyMovie(*store)), QStringLiteral("downloading"));
    }

    // An identity that was fetched is stored with the film, and the later hunt uses it without
    // asking again. The request counter covers both calls.
    void identityIsAskedOnce() {
        CycleFixture f;
        int asked = 0;
        f.web.on("GET", QStringLiteral("/3/movie/42"), [&asked](const FakeRequest&) {
            ++asked;
            return FakeResponse::json(R"({"title":"Example Film","original_title":"Exemple",
                "imdb_id":"tt0042","alternative_titles":{"titles":[{"iso_3166_1":"GB","title":"Sample Film"}]}})");
        });
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        movie.tmdbID = 42;
        store->setMovies({movie});

        const TMDBClient::MovieIdentity first = QCoro::waitFor(store->fetchMovieIdentity(movie.id));
        QCOMPARE(first.imdbID, QStringLiteral("tt0042"));
        // The order is title, original title, then alternative titles.
        QCOMPARE(first.titles, (QStringList{QStringLiteral("Example Film"), QStringLiteral("Exemple"),
                                            QStringLiteral("Sample Film")}));
        QVERIFY(onlyMovie(*store).identityFetched);
        QCOMPARE(onlyMovie(*store).imdbID, QStringLiteral("tt0042"));
        const QJsonObject saved =
            stateFile(*store, f.state(QStringLiteral("movies.json"))).array().first().toObject();
        QCOMPARE(saved.value(QStringLiteral("imdbID")).toString(), QStringLiteral("tt0042"));

        // Passes the film as the store now holds it, since the local copy was made before the
        // identity was known. The index has no hits, so the hunt ends in the error state.
        store->huntMovie(onlyMovie(*store));
        QTRY_COMPARE(stateText(onlyMovie(*store)), QStringLiteral("error"));
        QCOMPARE(asked, 1);
        QCOMPARE(f.index->queries().first().imdbID, QStringLiteral("tt0042"));
    }

    // When the lookup fails, the caller gets what the film already has, and the film isn't marked
    // as fetched. That mark would stop all later attempts, so a passing outage would leave the
    // identity incomplete.
    void failedIdentityIsAskedAgain() {
        CycleFixture f;
        int asked = 0;
        f.web.on("GET", QStringLiteral("/3/movie/42"), [&asked](const FakeRequest&) {
            ++asked;
            return FakeResponse::withStatus(500);
        });
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        movie.tmdbID = 42;
        movie.imdbID = QStringLiteral("tt0007");
        movie.altTitles = {QStringLiteral("Stored Title")};
        store->setMovies({movie});
        for (int round = 1; round <= 2; ++round) {
            const TMDBClient::MovieIdentity identity = QCoro::waitFor(store->fetchMovieIdentity(movie.id));
            QCOMPARE(identity.imdbID, QStringLiteral("tt0007"));
            QCOMPARE(identity.titles, QStringList{QStringLiteral("Stored Title")});
            // One more request per round: after a failure the next call asks again.
            QCOMPARE(asked, round);
            QVERIFY(!onlyMovie(*store).identityFetched);
        }
        // An id that belongs to no film gives an empty identity instead of an error.
        const TMDBClient::MovieIdentity unknown = QCoro::waitFor(store->fetchMovieIdentity(QUuid::createUuid()));
        QVERIFY(!unknown.imdbID && unknown.titles.isEmpty());
    }

    // The peers decide what happens to a running download. With 3 it is live and stays, and no new
    // search starts; with 0 it is stalled, gets cancelled and makes room for a new hunt.
    void resolutionChange_data() {
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<qint64>("peers");
        QTest::addColumn<bool>("any");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("huntsAgain");

        QTest::newRow("live download") << true << qint64(3) << false
                                       << QStringList{QStringLiteral(
                                              "Example Film (2024) — resolution set to 720p; its download is live, so it was left running")}
                                       << false;
        QTest::newRow("stalled download")
            << true << qint64(0) << false
            << QStringList{QStringLiteral("Cancelled Example Film (2024) Movie"),
                           QStringLiteral(
                               "Example Film (2024) — resolution set to 720p, stalled download discontinued, searching again")}
            << true;
        QTest::newRow("no download") << false << qint64(0) << false
                                     << QStringList{QStringLiteral(
                                            "Example Film (2024) — resolution set to 720p, searching again")}
                                     << true;
        // Choosing Any sets a flag and leaves the stored resolution at 1080p, as the test checks.
        QTest::newRow("any") << false << qint64(0) << true
                             << QStringList{QStringLiteral("Example Film (2024) — resolution set to Any, searching again")}
                             << true;
    }
    void resolutionChange() {
        QFETCH(bool, downloading);
        QFETCH(qint64, peers);
        QFETCH(bool, any);
        QFETCH(QStringList, lines);
        QFETCH(bool, huntsAgain);

        CycleFixture f;
        f.index->setDelay(20);
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        const QString hash = hashOf(QStringLiteral("running"));
        if (downloading) {
            movie.status.state = ShowStatus::State::downloading;
            store->setActiveDownloads({{hash, filmDownload(movie)}});
            store->setHistory({filmRecord(hash, movie, peers)});
        }
        store->setMovies({movie});

        // No value means any resolution. The other branch has to be spelled as an optional, since
        // the conditional needs one type for both sides.
        store->setMovieQuality(movie.id, any ? std::nullopt : std::optional<Quality>(Quality::p720));
        const Movie& changed = onlyMovie(*store);
        QCOMPARE(changed.anyQuality, any);
        QCOMPARE(toString(changed.quality), toString(any ? Quality::p1080 : Quality::p720));
        QVERIFY(changed.fallbackAnyQuality);
        // Compared without waiting: the decision on the running download and its log lines have to
        // be there when setMovieQuality() returns. Only the search and the daemon's part follow
        // later.
        QCOMPARE(messages(*store), lines);
        if (huntsAgain) {
            QCOMPARE(onlyMovie(*store).status.detail, QStringLiteral("searching"));
            QTRY_COMPARE(f.index->queries().size(), 1);
            QTRY_COMPARE(messages(*store).last(), QStringLiteral("Example Film (2024) — no release found yet"));
            // The old torrent must not stay on as the film's download once the new hunt is done.
            QVERIFY(!store->activeDownloads().contains(hash));
        } else {
            QCOMPARE(stateText(onlyMovie(*store)), QStringLiteral("downloading"));
            QVERIFY(store->activeDownloads().contains(hash));
            QTest::qWait(50);
            QVERIFY(f.index->queries().isEmpty());
        }
        // True for the stalled row alone. There the cancelling shows in the history and as one
        // removal sent to the daemon; in the other rows no torrent may be removed.
        if (downloading && huntsAgain) {
            QCOMPARE(store->history().first().detail, QStringLiteral("Cancelled"));
            QTRY_COMPARE(f.rpcCalls(QStringLiteral("torrent-remove")).size(), 1);
        } else {
            QVERIFY(f.rpcCalls(QStringLiteral("torrent-remove")).isEmpty());
        }
        const QJsonObject saved =
            stateFile(*store, f.state(QStringLiteral("movies.json"))).array().first().toObject();
        QCOMPARE(saved.value(QStringLiteral("anyQuality")).toBool(), any);
    }

    // The film has two torrents, one still downloading and one finished that is being shared.
    // Removing the film has to end both, while their history entries stay.
    void removeCancelsAndStopsSharing() {
        CycleFixture f;
        auto store = makeFilmStore(f);
        const Movie movie = makeMovie();
        const Movie other = makeMovie(QStringLiteral("Other Film"));
        store->setMovies({movie, other});
        const QString running = hashOf(QStringLiteral("running"));
        const QString sharing = hashOf(QStringLiteral("sharing"));
        DownloadRecord shared = filmRecord(sharing, movie);
        shared.state = DownloadRecord::State::sorted;
        shared.isSeeding = true;
        store->setActiveDownloads({{running, filmDownload(movie)}});
        store->setHistory({filmRecord(running, movie), shared});

        store->removeMovie(movie.id);
        QCOMPARE(store->movies().size(), 1);
        QCOMPARE(store->movies().first().id, other.id);
        QVERIFY(store->activeDownloads().isEmpty());
        QCOMPARE(store->history().size(), 2);
        // The two records end differently: the unfinished one becomes an error with a reason, and
        // the finished one just loses its sharing mark.
        QCOMPARE(store->history().first().detail, QStringLiteral("Cancelled — movie removed"));
        QCOMPARE(toString(store->history().first().state), toString(DownloadRecord::State::error));
        QVERIFY(!store->history().last().isSeeding);
        QTRY_COMPARE(f.rpcCalls(QStringLiteral("torrent-remove")).size(), 2);
        QStringList removed;
        for (const QJsonObject& call : f.rpcCalls(QStringLiteral("torrent-remove"))) {
            const QJsonObject arguments = call.value(QStringLiteral("arguments")).toObject();
            // Removing the film deletes the data of both torrents, unlike the stale add in
            // staleAddIsTakenOut(), whose data is kept.
            QVERIFY(arguments.value(QStringLiteral("delete-local-data")).toBool());
            for (const QJsonValue& id : arguments.value(QStringLiteral("ids")).toArray())
                removed.append(id.toString().toLower());
        }
        // Sorted on both sides because the order of the two removals doesn't matter.
        removed.sort();
        QStringList expected{running, sharing};
        expected.sort();
        QCOMPARE(removed, expected);
        QCOMPARE(stateFile(*store, f.state(QStringLiteral("movies.json"))).array().size(), 1);
    }

    void toggleAndReset() {
        CycleFixture f;
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        movie.status.state = ShowStatus::State::error;
        movie.status.detail = QStringLiteral("no release found yet");
        store->setMovies({movie, makeMovie(QStringLiteral("Other Film"))});
        // Writes out what setMovies() left pending, so that the counter below starts without an
        // outstanding write.
        store->flushStateFiles();
        int writes = 0;
        connect(store.get(), &WatchlistStore::stateFileWritten, store.get(), [&writes] { ++writes; });

        // Ids that match no film must change nothing, and so cause no write even when a flush is
        // asked for.
        store->toggleMovieEnabled(QUuid::createUuid());
        store->resetMovieStatus(QUuid::createUuid());
        store->flushStateFiles();
        QCOMPARE(writes, 0);

        store->toggleMovieEnabled(movie.id);
        QVERIFY(!onlyMovie(*store).isEnabled);
        // The second film shows that the switch reaches only the film named.
        QVERIFY(store->movies().last().isEnabled);
        store->toggleMovieEnabled(movie.id);
        QVERIFY(onlyMovie(*store).isEnabled);
        store->resetMovieStatus(movie.id);
        QCOMPARE(onlyMovie(*store).status, ShowStatus());
        const QJsonObject saved =
            stateFile(*store, f.state(QStringLiteral("movies.json"))).array().first().toObject();
        QCOMPARE(saved.value(QStringLiteral("status")).toObject().value(QStringLiteral("state")).toString(),
                 QStringLiteral("idle"));
        // Also proves that the counter is connected, without which the earlier check for zero
        // writes would say nothing.
        QVERIFY(writes > 0);
    }
};

// Mostly calls startMovieDownload() directly, so no search has to run first. Where the timing of
// the daemon's answer matters, the fixture holds the add open, the test changes something
// meanwhile and then releases the answer.
class FilmDownloadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startRecordsTheDownload() {
        CycleFixture f;
        auto store = makeFilmStore(f);
        const Movie movie = makeMovie();
        store->setMovies({movie});
        const QString title = releaseName(QStringLiteral("1080p"));
        const QUrl link = magnetOf(title);
        const QString hash = hashOf(title);
        // An older record of the same torrent gives way to the new one.
        DownloadRecord older = filmRecord(hash, movie);
        older.state = DownloadRecord::State::error;
        DownloadRecord unrelated = filmRecord(hashOf(QStringLiteral("unrelated")), movie);
        store->setHistory({older, unrelated});

        // The arguments are the release with its seeders and source, the film's id and title, the
        // picked link and the year. No picked link here means the release came from a search.
        QCoro::waitFor(store->startMovieDownload({link, title, 30, QStringLiteral("Knaben")}, movie.id, filmTitle,
                                                 std::nullopt, QStringLiteral("2024")));
        QCOMPARE(messages(*store), QStringList{QStringLiteral("Started downloading Example Film (2024)")});
        QCOMPARE(toString(store->activity().first().kind), toString(ActivityEntry::Kind::downloaded));
        const ActiveDownload active = store->activeDownloads().value(hash);
        QCOMPARE(toString(active.kind), toString(ActiveDownload::Kind::movie));
        QCOMPARE(active.showID, movie.id);
        // A film has no episode code in the active download, while its history record carries the
        // fixed text "Movie" as its episode.
        QVERIFY(active.episodeCode.isEmpty());
        QVERIFY(!active.userPicked);
        QCOMPARE(active.source, QStringLiteral("Knaben"));

        // Two and not three: the older record with this hash was replaced, and the new one stands
        // first, ahead of the unrelated entry.
        QCOMPARE(store->history().size(), 2);
        const DownloadRecord& record = store->history().first();
        DownloadRecord expected;
        expected.id = hash;
        expected.showID = movie.id;
        expected.showName = filmTitle;
        expected.year = QStringLiteral("2024");
        expected.episode = QStringLiteral("Movie");
        expected.title = title;
        expected.addedAt = f.clock.now();
        expected.state = DownloadRecord::State::downloading;
        // Compares the whole record, so a field that isn't set above has to keep its default, too.
        QCOMPARE(record, expected);
        QCOMPARE(store->history().last().id, unrelated.id);

        const Movie& started = onlyMovie(*store);
        QCOMPARE(stateText(started), QStringLiteral("downloading"));
        QVERIFY(!started.status.detail && !started.status.episode);
        QCOMPARE(started.status.lastEventDate, f.clock.now());
        // Starting a download has to start the polling as well, otherwise its progress would not
        // be followed.
        QVERIFY(store->isPollTimerRunning());

        const QJsonObject arguments =
            f.rpcCalls(QStringLiteral("torrent-add")).first().value(QStringLiteral("arguments")).toObject();
        QCOMPARE(arguments.value(QStringLiteral("download-dir")).toString(), f.engine->downloadDir());
        QCOMPARE(arguments.value(QStringLiteral("paused")).toBool(), false);
        QVERIFY(stateFile(*store, f.state(QStringLiteral("downloads.json"))).object().contains(hash));
        QCOMPARE(stateFile(*store, f.state(QStringLiteral("history.json"))).array().size(), 2);
    }

    void pausedAddWaits() {
        CycleFixture f;
        auto store = makeFilmStore(f);
        AppSettings settings = store->settings();
        settings.paused = true;
        store->setSettings(settings);
        Movie movie = makeMovie();
        const QUrl link = magnetOf(QStringLiteral("picked"));
        movie.pendingMagnet = link;
        store->setMovies({movie});

        // The link is passed twice, once as the release and once as the picked link. The second is
        // what makes the download count as the user's pick and clears pendingMagnet.
        QCoro::waitFor(store->startMovieDownload({link, filmTitle, 0, QStringLiteral("hand-picked")}, movie.id,
                                                 filmTitle, link, QStringLiteral("2024")));
        // Pausing doesn't hold the add back. The torrent goes to the daemon in paused state, and
        // the store follows it like any other download, with a different log line and one prompt.
        QCOMPARE(f.rpcCalls(QStringLiteral("torrent-add"))
                     .first()
                     .value(QStringLiteral("arguments"))
                     .toObject()
                     .value(QStringLiteral("paused"))
                     .toBool(),
                 true);
        QCOMPARE(messages(*store), QStringList{QStringLiteral("Found Example Film (2024) — waiting: downloads are paused")});
        QCOMPARE(toString(store->activity().first().kind), toString(ActivityEntry::Kind::check));
        QCOMPARE(f.prompts, QStringList{filmTitle});
        QVERIFY(store->activeDownloads().value(*infoHash(link)).userPicked);
        QCOMPARE(stateText(onlyMovie(*store)), QStringLiteral("downloading"));
        QVERIFY(!onlyMovie(*store).pendingMagnet);
    }

    // A daemon that is down is unreachable; one that answers with a refusal has it told. The
    // picked link stays either way.
    void addNotTakenKeepsThePickedLink_data() { addNotTakenRows(); }
    void addNotTakenKeepsThePickedLink() {
        QFETCH(QString, refusal);
        QFETCH(QString, why);
        CycleFixture f;
        refuseAdds(f, refusal);
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        const QUrl link = magnetOf(QStringLiteral("picked"));
        movie.pendingMagnet = link;
        store->setMovies({movie});

        // Goes through the hunt, which uses the stored link and therefore needs no index answer to
        // reach the daemon.
        store->huntMovie(movie);
        QTRY_COMPARE(stateText(onlyMovie(*store)), QStringLiteral("error"));
        QCOMPARE(onlyMovie(*store).status.detail, why);
        QCOMPARE(messages(*store).last(), QStringLiteral("Couldn’t start Example Film (2024) — ") + why);
        QCOMPARE(toString(store->activity().first().kind), toString(ActivityEntry::Kind::error));
        // An add that failed leaves no trace besides the film's state and the log: no active
        // download and no history entry.
        QVERIFY(store->activeDownloads().isEmpty());
        QVERIFY(store->history().isEmpty());
        QCOMPARE(onlyMovie(*store).pendingMagnet, std::optional<QUrl>(link));

        // The next sweep tries the same link again.
        f.daemonUp = true;
        f.addResult = QStringLiteral("success");
        store->huntMovies();
        QTRY_VERIFY(store->activeDownloads().contains(*infoHash(link)));
        // The last entry is the one that counts, as the refused attempt may be in the list too.
        QCOMPARE(addedLinks(f).last(), link.toString());
        QVERIFY(!onlyMovie(*store).pendingMagnet);
    }

    void daemonNamingNoTorrentUsesTheLinkHash() {
        CycleFixture f;
        // The daemon reports success without naming the torrent. The store then has to take the
        // hash from the link, or the download would have no key.
        f.addAnswersHash = false;
        auto store = makeFilmStore(f);
        const Movie movie = makeMovie();
        store->setMovies({movie});
        const QUrl link = magnetOf(QStringLiteral("named"));
        QCoro::waitFor(store->startMovieDownload({link, QStringLiteral("named"), 3, QStringLiteral("Knaben")},
                                                 movie.id, filmTitle, std::nullopt, QStringLiteral("2024")));
        QVERIFY(store->activeDownloads().contains(*infoHash(link)));
    }

    void filmRemovedWhileTheDaemonAnswers() {
        CycleFixture f;
        f.holdAdds = true;
        auto store = makeFilmStore(f);
        const Movie movie = makeMovie();
        store->setMovies({movie});
        const QUrl link = magnetOf(QStringLiteral("late"));
        // The returned task isn't waited for, because the daemon's answer is held and the test has
        // to go on while the add is open.
        store->startMovieDownload({link, QStringLiteral("late"), 3, QStringLiteral("Knaben")}, movie.id, filmTitle,
                                  std::nullopt, QStringLiteral("2024"));
        // The request has to be at the server before the film is removed, otherwise the removal
        // would come before the add and not during it.
        QVERIFY(f.web.waitForRequests(1));
        QVERIFY(store->isAddUnderWay(*infoHash(link)));
        store->removeMovie(movie.id);
        // Releases the held answers and returns their number; one means that exactly this add was
        // waiting.
        QCOMPARE(f.web.release(QStringLiteral("/transmission/rpc")), 1);
        QTRY_VERIFY(!store->isAddUnderWay(*infoHash(link)));
        QTest::qWait(50);
        QVERIFY(store->activeDownloads().isEmpty());
        QVERIFY(store->history().isEmpty());
        QVERIFY(store->activity().isEmpty());
    }

    // While a hunt's add waits for the daemon, a resolution change or a second hunt starts no
    // other download of the film.
    void addUnderWayCountsAsTheDownload() {
        CycleFixture f;
        f.holdAdds = true;
        f.index->setHits({hit(releaseName(QStringLiteral("1080p"))).seeders(30),
                          hit(releaseName(QStringLiteral("720p"))).seeders(20)});
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        // Keeps the two resolutions apart: a new hunt after the change could only pick the 720p
        // release, so a second download would show by its hash.
        movie.fallbackAnyQuality = false;
        store->setMovies({movie});

        store->huntMovie(movie);
        QTRY_COMPARE(f.rpcCalls(QStringLiteral("torrent-add")).size(), 1);
        QVERIFY(store->isAddUnderWay(hashOf(releaseName(QStringLiteral("1080p")))));
        // Three attempts to start another hunt while the add is open. All have to be ignored,
        // though the film has no active download yet that would stop them.
        store->setMovieQuality(movie.id, Quality::p720);
        store->huntMovie(onlyMovie(*store));
        store->huntMovies();
        // Gives an unwanted search or add time to show up while the first is still held.
        QTest::qWait(100);
        QCOMPARE(f.web.release(QStringLiteral("/transmission/rpc")), 1);
        QTRY_COMPARE(store->activeDownloads().size(), 1);
        QTest::qWait(100);

        QCOMPARE(f.index->queries().size(), 1);
        QCOMPARE(addedHashes(f), QStringList{hashOf(releaseName(QStringLiteral("1080p")))});
        QVERIFY(f.rpcCalls(QStringLiteral("torrent-remove")).isEmpty());
        QCOMPARE(store->activeDownloads().keys(), QStringList{hashOf(releaseName(QStringLiteral("1080p")))});
        QCOMPARE(store->history().size(), 1);
        QCOMPARE(stateText(onlyMovie(*store)), QStringLiteral("downloading"));
        // The new resolution is kept for later, even though the 1080p download goes on.
        QCOMPARE(toString(onlyMovie(*store).quality), toString(Quality::p720));
        QVERIFY(messages(*store).contains(QStringLiteral(
            "Example Film (2024) — resolution set to 720p; its download is starting, so it was left running")));
    }

    // The add of a hunt that is no longer the film's newest, or of a film removed meanwhile, is
    // taken out of the daemon with its data kept, unless the store follows that torrent anyway.
    void staleAddIsTakenOut_data() {
        QTest::addColumn<bool>("removeFilm");
        QTest::addColumn<bool>("followed");
        QTest::newRow("newer hunt") << false << false;
        QTest::newRow("film removed") << true << false;
        QTest::newRow("newer hunt, torrent followed") << false << true;
    }
    void staleAddIsTakenOut() {
        QFETCH(bool, removeFilm);
        QFETCH(bool, followed);
        CycleFixture f;
        f.holdAdds = true;
        auto store = makeFilmStore(f);
        const Movie movie = makeMovie();
        store->setMovies({movie});
        const QString title = releaseName(QStringLiteral("1080p"));
        const QString hash = hashOf(title);
        // The last argument ties the add to a hunt. No hunt of this film was started, so 5 can't
        // be its newest; the row for the removed film passes 0 and leaves it to the removal to
        // make the add stale.
        store->startMovieDownload({magnetOf(title), title, 30, QStringLiteral("Knaben")}, movie.id, filmTitle,
                                  std::nullopt, QStringLiteral("2024"), removeFilm ? 0 : 5);
        QVERIFY(f.web.waitForRequests(1));
        if (removeFilm)
            store->removeMovie(movie.id);
        // Puts the same torrent into the store while the add is open. Taking it out of the daemon
        // then would break a download the store relies on.
        if (followed) {
            store->setActiveDownloads({{hash, filmDownload(movie)}});
            store->setHistory({filmRecord(hash, movie)});
        }
        // Taken before the answer is released, so the later comparison shows that the stale add
        // wrote nothing to the history.
        const QList<DownloadRecord> history = store->history();
        QCOMPARE(f.web.release(QStringLiteral("/transmission/rpc")), 1);
        QTRY_VERIFY(!store->isAddUnderWay(hash));
        QTest::qWait(100);

        QCOMPARE(store->activeDownloads().size(), followed ? 1 : 0);
        QCOMPARE(store->history(), history);
        QVERIFY(store->activity().isEmpty());
        const QList<QJsonObject> removals = f.rpcCalls(QStringLiteral("torrent-remove"));
        QCOMPARE(removals.size(), followed ? 0 : 1);
        if (!followed) {
            const QJsonObject arguments = removals.first().value(QStringLiteral("arguments")).toObject();
            QCOMPARE(arguments.value(QStringLiteral("ids")).toArray().first().toString().toLower(), hash);
            QVERIFY(!arguments.value(QStringLiteral("delete-local-data")).toBool());
        }
    }

    // The old and the new download share one hash. If the add reached the daemon before the
    // removal was done, the removal could take out the new torrent, so the add has to wait.
    void sameReleaseWaitsForItsRemoval() {
        CycleFixture f;
        auto store = makeFilmStore(f);
        Movie movie = makeMovie();
        movie.fallbackAnyQuality = false;
        const QString title = releaseName(QStringLiteral("1080p"));
        const QString hash = hashOf(title);
        f.index->setHits({hit(title).seeders(30)});
        store->setActiveDownloads({{hash, filmDownload(movie)}});
        // The record has 0 peers, so the download counts as stalled and the change below cancels
        // it.
        store->setHistory({filmRecord(hash, movie)});
        store->setMovies({movie});
        // Replaces the fixture's RPC handler. It has to record the requests itself, because
        // rpcCalls() reads them from the same list.
        f.web.on("POST", QStringLiteral("/transmission/rpc"), [&f](const FakeRequest& request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            f.rpcRequests.append(body);
            FakeResponse response = FakeResponse::json(R"({"result":"success","arguments":{}})");
            // Holds back only the answer to the removal. An add would be answered at once, so
            // nothing but the store's own waiting can delay it.
            response.held = body.value(QStringLiteral("method")).toString() == QLatin1String("torrent-remove");
            return response;
        });

        // The change cancels the stalled download, and the new hunt picks the same release.
        store->setMovieQuality(movie.id, Quality::p1080);
        QVERIFY(store->isRemovalInFlight(hash));
        QTRY_COMPARE(f.index->queries().size(), 1);
        // Time enough for the search to finish and the release to be picked, after which the add
        // must still be missing.
        QTest::qWait(200);
        QVERIFY(f.rpcCalls(QStringLiteral("torrent-add")).isEmpty());
        QCOMPARE(f.web.release(QStringLiteral("/transmission/rpc")), 1);
        QTRY_VERIFY(store->activeDownloads().contains(hash));
        QStringList methods;
        for (const QJsonObject& request : std::as_const(f.rpcRequests))
            methods.append(request.value(QStringLiteral("method")).toString());
        // The full list of requests, so it checks the order and also that each was sent once.
        QCOMPARE(methods, (QStringList{QStringLiteral("torrent-remove"), QStringLiteral("torrent-add")}));
        // The newest record is the new download, not the cancelled one with the same hash.
        QCOMPARE(toString(store->history().first().state), toString(DownloadRecord::State::downloading));
    }
};

GF_TEST(FilmHuntTest)
GF_TEST(FilmDownloadTest)

} // namespace tst_films

#include "tst_films.moc"
