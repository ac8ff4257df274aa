/*
 * Runs a watchlist store against scripted index hits and a fake or real Transmission daemon, and
 * checks that a release, known by its torrent hash, is held by one followed item at a time. The
 * tests share a pattern: give one item the release or let two compete for it, drive a sweep,
 * search or pick, then compare active downloads, history, log messages and torrent-add requests.
 * Hashes and magnets are derived from titles, so the same title means the same torrent wherever it
 * turns up. Sweeps end before the daemon has answered an add, so results are polled, and a short
 * fixed wait then gives an unwanted second add time to show up.
 */
#include "cycle_test_helpers.h"
#include "daemon_rig_helpers.h"

#include "model/magnet.h"
#include "support/test_daemon.h"
#include "support/test_registry.h"

#include <QJsonObject>
#include <QTest>

namespace tst_release_claims {

using namespace std::chrono_literals;

namespace {

const QString code = QStringLiteral("S02E07");
// Both series carry this id and the series hits are tagged with it. That is why a release named
// after Glass Meridian is also a candidate for A Royal Academy, whose name does not occur in the
// title.
const QString imdb = QStringLiteral("tt0000017");
const QString bestTitle = QStringLiteral("Glass.Meridian.S02E07.1080p.WEB.x264-GRP");
// Same episode and resolution as bestTitle but a different string, so hashOf gives it a different
// hash and the store sees a separate torrent.
const QString nextTitle = QStringLiteral("Glass.Meridian.S02E07.1080p.WEB.h264-OTHER");
const QString filmName = QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-GRP");
const QString filmNext = QStringLiteral("Example.Film.2024.1080p.BluRay.x264-OTHER");

// A series that an index searching by IMDb id answers with the other's releases.
Show seriesOf(const QString& name) {
    Show show = makeShow(name);
    show.imdbID = imdb;
    // With S02E06 already downloaded, S02E07 is the episode left to look for, which is the one the
    // titles above carry.
    show.downloadedEpisodes = {QStringLiteral("S02E06")};
    return show;
}

SearchResult resultOf(const QString& title, qint64 seeders) {
    SearchResult result;
    result.title = title;
    // The id and the magnet come from the same title, so a result built here collides with an
    // index hit of that title. Picking resultOf(bestTitle, 50) therefore aims at the download
    // stored under hashOf(bestTitle).
    result.id = hashOf(title);
    result.quality = QStringLiteral("1080p");
    result.episodeCode = code;
    result.seeders = seeders;
    result.source = QStringLiteral("Knaben");
    result.magnetURL = magnetOf(title);
    return result;
}

// Name, year and quality agree with both film titles above, so either one can serve this film. The
// year also appears in log lines, where the film is written "Example Film (2024)".
Movie makeMovie() {
    Movie movie;
    movie.name = QStringLiteral("Example Film");
    movie.year = QStringLiteral("2024");
    movie.quality = Quality::p1080;
    return movie;
}

std::unique_ptr<WatchlistStore> makeFilmStore(CycleFixture& f) {
    WatchlistStore::Options o = f.options();
    // The options are moved into the store, so the hook has to be emptied before make. The film
    // tests start their one hunt or download themselves.
    o.operations.huntMovies = {};
    return f.make(std::move(o));
}

// Looks through the shows first and then the movies, giving names in the form the log uses. An id
// that belongs to neither, such as that of a removed series, yields a placeholder that no "Started
// downloading" line can match, so a download left without an owner does not pass as announced.
QString nameOf(const WatchlistStore& store, const QUuid& id) {
    for (const Show& show : store.shows())
        if (show.id == id)
            return show.name;
    for (const Movie& movie : store.movies())
        if (movie.id == id)
            return movie.displayTitle();
    return QStringLiteral("<unknown>");
}

// Every "Started downloading" line has a download of its own that it announces, and every
// download has its history record under its own item.
void verifyStartsAreFollowed(const WatchlistStore& store) {
    // The check macros return from this helper only: a failure here marks the test as failed, but
    // the calling test carries on with its next statement.
    QStringList followed;
    for (auto it = store.activeDownloads().cbegin(); it != store.activeDownloads().cend(); ++it) {
        const QString name = nameOf(store, it->showID);
        // Rebuilds the text that follows "Started downloading " in the log. A series gives "A
        // Royal Academy S02E07"; a film download has an empty episode code and gives just "Example
        // Film (2024)".
        followed.append(it->episodeCode.isEmpty() ? name : name + u' ' + it->episodeCode);
        // A download and its history record are tied by the hash: it is the key of the active map
        // and the id of the record. A test that seeds an active download without a record would
        // fail here.
        const auto record = std::find_if(store.history().cbegin(), store.history().cend(),
                                         [&](const DownloadRecord& r) { return r.id == it.key(); });
        QVERIFY2(record != store.history().cend(), qPrintable(it.key()));
        QCOMPARE(record->showID, it->showID);
    }
    QStringList started;
    for (const QString& line : messages(store))
        if (line.startsWith(QStringLiteral("Started downloading ")))
            started.append(line.mid(QStringLiteral("Started downloading ").size()));
    // removeOne uses up the entry it finds, so two start lines for one download fail on the
    // second. The check runs one way: a download seeded through setActiveDownloads has no start
    // line and simply stays in the list, which is not an error.
    for (const QString& line : std::as_const(started))
        QVERIFY2(followed.removeOne(line), qPrintable(QStringLiteral("not followed: ") + line));
}

// A link the daemon may hold without ever reaching a tracker outside the machine.
QString loopbackMagnet(const QString& title) {
    // The hash goes in unchanged, so the daemon lists the torrent under hashOf(title) and the
    // tests can compare its list directly. Title and tracker are percent-encoded because they are
    // values inside the link's query.
    return QStringLiteral("magnet:?xt=urn:btih:") + hashOf(title) + QStringLiteral("&dn=") +
           encodeQueryComponent(title) + QStringLiteral("&tr=http%3A%2F%2F127.0.0.1%3A9%2Fannounce");
}

// Counts requests that reached the fake server since the fixture was made, not downloads the store
// follows. The active map is keyed by hash, so a second add of the same release could hide there
// but still raises this number.
int adds(const CycleFixture& f) {
    return int(f.rpcCalls(QStringLiteral("torrent-add")).size());
}

// The record of an archived copy that could not be filed: its torrent was left to the user.
DownloadRecord unfiledRecord(const QString& hash, const Show& show) {
    DownloadRecord record = recordFor(hash, show, code, bestTitle);
    // The callers put no active download beside this record, so the record alone links the hash to
    // the series. Whether it still blocks others depends on the daemon having the torrent.
    record.state = DownloadRecord::State::error;
    record.detail = QStringLiteral("archived release — in /tmp/Working");
    record.unfiled = true;
    return record;
}

// Glass Meridian, whose copy of the release was an archive so that it never takes it again,
// and A Royal Academy, which wants it; both followed by the store.
std::pair<Show, Show> archivedBesideWanting(WatchlistStore& store, bool glassEnabled = true) {
    Show glass = seriesOf(QStringLiteral("Glass Meridian"));
    // Rejecting the hash stops Glass Meridian from taking the release itself, so any new download
    // of it in these tests has to belong to A Royal Academy.
    glass.rejectedHashes = {hashOf(bestTitle)};
    glass.isEnabled = glassEnabled;
    const Show academy = seriesOf(QStringLiteral("A Royal Academy"));
    // The order matters to callers that read shows().last() as A Royal Academy. The returned pair
    // holds local copies; the tests use them for their ids and names, while current status has to
    // be read from the store.
    store.setShows({glass, academy});
    return {glass, academy};
}

// The user's pick of the release, or a sweep that finds it.
void offerTheRelease(WatchlistStore& store, const QString& how, const Show& show) {
    if (how == QLatin1String("pick")) {
        // A pick returns without waiting for its outcome, so callers have to poll for the download
        // or the message.
        store.grabPickedRelease(resultOf(bestTitle, 50), code, show.id);
        return;
    }
    // Passing true is the "check now" form, as opposed to the plain sweep with false. The wait
    // covers the check only: an add it sent may still be unanswered afterwards.
    store.startCheckCycle(true);
    QTRY_VERIFY_WITH_TIMEOUT(!store.isChecking(), 5000);
}

} // namespace

// Each test builds its own fixture or rig and its own store, so no claim, message or request count
// carries over from one row to the next. The fixture is declared ahead of the store, which is
// therefore destroyed first, while the fake index and server still exist.
class ReleaseClaimTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two series that match one release, due together: the first takes it, the second its next
    // candidate, or it waits and says why.
    void twoSeriesOneRelease_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("addsHeld");
        QTest::addColumn<bool>("nextCandidate");
        // Three ways to start, adds answered or held, and one or two candidates make twelve rows,
        // with tags such as "sweep, add unanswered, one release".
        for (const QString& how : {QStringLiteral("sweep"), QStringLiteral("check now"), QStringLiteral("search now")}) {
            for (const bool held : {false, true}) {
                for (const bool next : {false, true}) {
                    const QString tag = how + (held ? QStringLiteral(", add unanswered") : QString()) +
                                        (next ? QStringLiteral(", next candidate") : QStringLiteral(", one release"));
                    QTest::newRow(qPrintable(tag)) << how << held << next;
                }
            }
        }
    }
    void twoSeriesOneRelease() {
        QFETCH(QString, how);
        QFETCH(bool, addsHeld);
        QFETCH(bool, nextCandidate);
        CycleFixture f;
        // With adds held, the second series has to be turned away while the first one's request
        // has no answer yet, so the claim cannot depend on the daemon having confirmed the
        // download.
        f.holdAdds = addsHeld;
        QList<RawHit> hits{hit(bestTitle).seeders(50).imdb(imdb)};
        if (nextCandidate)
            hits.append(hit(nextTitle).seeders(20).imdb(imdb));
        f.index->setHits(hits);
        auto store = f.make();
        const Show glass = seriesOf(QStringLiteral("Glass Meridian"));
        const Show academy = seriesOf(QStringLiteral("A Royal Academy"));
        store->setShows({glass, academy});

        if (how == QLatin1String("search now")) {
            // Both searches are started before either is awaited, so they overlap; awaiting the
            // first before starting the second would test them one after the other. In the held
            // rows the answers are released further down, so a search has to finish without
            // waiting for its add to be answered.
            auto first = store->searchNow(glass.id);
            auto second = store->searchNow(academy.id);
            QCoro::waitFor(first);
            QCoro::waitFor(second);
        } else {
            store->startCheckCycle(how == QLatin1String("check now"));
            QTRY_VERIFY_WITH_TIMEOUT(!store->isChecking(), 5000);
        }
        if (addsHeld) {
            // The answers go out only once the expected requests are waiting at the server. Two
            // candidates give two requests, one for each series; a single release gives one.
            QTRY_COMPARE(f.web.heldCount(), nextCandidate ? 2 : 1);
            f.web.release(QStringLiteral("/transmission/rpc"));
        }
        QTRY_COMPARE(store->activeDownloads().size(), nextCandidate ? 2 : 1);
        // The poll above stops at the first match, so a surplus add could still be on its way. The
        // pause lets it arrive before the requests are counted.
        QTest::qWait(50);
        QCOMPARE(adds(f), nextCandidate ? 2 : 1);
        verifyStartsAreFollowed(*store);

        const QString best = hashOf(bestTitle);
        // Either series may win, so the winner is read back from the store and the expected texts
        // are built around it. If the hash is missing, value() returns a default download whose
        // owner is neither series, and the next check fails.
        const QUuid holder = store->activeDownloads().value(best).showID;
        QVERIFY(holder == glass.id || holder == academy.id);
        const QString holderName = nameOf(*store, holder);
        const Show& other = holder == glass.id ? academy : glass;
        const QString waiting = other.name + u' ' + code + QStringLiteral(" — its release is already downloading for ") +
                                holderName + u' ' + code + QStringLiteral("; waiting for another copy");
        if (nextCandidate) {
            const QString next = hashOf(nextTitle);
            QCOMPARE(store->activeDownloads().value(next).showID, other.id);
            QCOMPARE(store->activeDownloads().value(next).episodeCode, code);
            // Losing the first choice is not reported when a fallback was taken; the waiting line
            // belongs to the case with nothing else to download.
            QVERIFY(!messages(*store).contains(waiting));
        } else {
            QVERIFY2(messages(*store).contains(waiting), qPrintable(messages(*store).join(u'\n')));
            // The series that lost out must leave no trace of a start: no history record of its
            // own and no downloading status.
            QCOMPARE(store->history().size(), 1);
            QCOMPARE(store->history().first().showName, holderName);
            for (const Show& show : store->shows())
                if (show.id == other.id)
                    QVERIFY(show.status.state != ShowStatus::State::downloading);
        }

        // The next sweep leaves both as they are.
        store->startCheckCycle(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store->isChecking(), 5000);
        QTest::qWait(50);
        // The count covers the whole test, so an unchanged number means the second sweep sent no
        // add, neither for the running download nor for the waiting series.
        QCOMPARE(adds(f), nextCandidate ? 2 : 1);
        QCOMPARE(store->activeDownloads().value(best).showID, holder);
        verifyStartsAreFollowed(*store);
    }

    // The same on the real daemon: it is handed the release once, for the series that holds it.
    void twoSeriesOneReleaseOnTheDaemon() {
        DaemonRig rig;
        GF_START_DAEMON_RIG(rig);
        WatchlistStore& store = *rig.store;
        rig.f.index->setHits({hit(bestTitle).seeders(50).imdb(imdb).link(loopbackMagnet(bestTitle))});
        const Show glass = seriesOf(QStringLiteral("Glass Meridian"));
        const Show academy = seriesOf(QStringLiteral("A Royal Academy"));
        store.setShows({glass, academy});

        store.startCheckCycle(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isChecking(), 10000);
        const QString hash = hashOf(bestTitle);
        QTRY_VERIFY_WITH_TIMEOUT(store.activeDownloads().contains(hash), 10000);
        QTest::qWait(200);
        QCOMPARE(store.activeDownloads().size(), 1);
        // Here the winner is fixed: Glass Meridian comes first in the list and must get the
        // release, whereas the test with the fake server accepts either.
        QCOMPARE(store.activeDownloads().value(hash).showID, glass.id);
        QCOMPARE(store.history().size(), 1);
        QCOMPARE(store.history().first().showID, glass.id);
        QVERIFY(messages(store).contains(QStringLiteral("A Royal Academy S02E07 — its release is already downloading "
                                                        "for Glass Meridian S02E07; waiting for another copy")));
        verifyStartsAreFollowed(store);
        // Transmission keeps one torrent per hash, so this list alone could not reveal a repeated
        // add; the single download, single record and waiting message above cover that. The result
        // is optional and has to be checked before it is dereferenced.
        const auto held = QCoro::waitFor(store.transmission().allHashes());
        QVERIFY(held);
        QCOMPARE(*held, QStringList{hash});
    }

    // The wait ends with the holder: once its series is removed, the next sweep takes the release.
    void waitingSeriesTakesTheReleaseOnceFree() {
        CycleFixture f;
        f.index->setHits({hit(bestTitle).seeders(50).imdb(imdb)});
        auto store = f.make();
        const Show glass = seriesOf(QStringLiteral("Glass Meridian"));
        const Show academy = seriesOf(QStringLiteral("A Royal Academy"));
        store->setShows({glass, academy});
        const QString hash = hashOf(bestTitle);
        // Active download and record are seeded as a pair, as a running download has both. Nothing
        // was announced for it, so the only start line expected later is the one for A Royal
        // Academy.
        store->setActiveDownloads({{hash, activeFor(glass, code)}});
        store->setHistory({recordFor(hash, glass, code)});

        store->startCheckCycle(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store->isChecking(), 5000);
        QVERIFY(messages(*store).contains(QStringLiteral("A Royal Academy S02E07 — its release is already downloading "
                                                         "for Glass Meridian S02E07; waiting for another copy")));
        QCOMPARE(adds(f), 0);

        // The sweep follows the removal at once, without waiting for the daemon. Old and new
        // torrent share a hash, so if the removal arrived after the add it would take away the new
        // download, which is why the request order is checked below.
        store->removeShow(glass.id);
        store->startCheckCycle(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store->isChecking(), 5000);
        QTRY_COMPARE(store->activeDownloads().value(hash).showID, academy.id);
        QCOMPARE(messages(*store).last(), QStringLiteral("Started downloading A Royal Academy S02E07"));
        // New records are expected at the front of the history, so first() is the one made by this
        // add.
        QCOMPARE(store->history().first().showID, academy.id);
        // The removal of the holder's torrent reached the daemon before the new add.
        QStringList methods;
        for (const QJsonObject& request : std::as_const(f.rpcRequests))
            methods.append(request.value(QStringLiteral("method")).toString());
        // indexOf gives -1 when no such request was made, and -1 would pass the order check on the
        // next line. This check rules that out.
        QVERIFY(methods.indexOf(QStringLiteral("torrent-remove")) >= 0);
        QVERIFY(methods.indexOf(QStringLiteral("torrent-remove")) < methods.indexOf(QStringLiteral("torrent-add")));
        verifyStartsAreFollowed(*store);
    }

    // A series' record left unfiled holds its release only while its torrent is in the daemon:
    // once gone, another series takes the release, whether the first is still followed, switched
    // off or removed.
    void unfiledHolderWhoseTorrentIsGone_data() {
        QTest::addColumn<QString>("holderNow");
        QTest::addColumn<QString>("how");
        for (const char* holder : {"followed", "switched off", "removed"})
            for (const char* how : {"sweep", "pick"})
                QTest::addRow("%s, %s", holder, how) << QString::fromLatin1(holder) << QString::fromLatin1(how);
    }
    void unfiledHolderWhoseTorrentIsGone() {
        QFETCH(QString, holderNow);
        QFETCH(QString, how);
        CycleFixture f;
        f.index->setHits({hit(bestTitle).seeders(50).imdb(imdb)});
        auto store = f.make();
        const QString hash = hashOf(bestTitle);
        const auto [glass, academy] = archivedBesideWanting(*store, holderNow != QLatin1String("switched off"));
        // The fake daemon's list of torrents is left unset here, so the record claims a torrent
        // that the daemon does not have.
        store->setHistory({unfiledRecord(hash, glass)});
        // The series is removed after its record is in place, so the removal meets a history that
        // already contains the unfiled copy.
        if (holderNow == QLatin1String("removed"))
            store->removeShow(glass.id);

        offerTheRelease(*store, how, academy);
        QTRY_COMPARE(store->activeDownloads().value(hash).showID, academy.id);
        // One request is enough: the add that finds out whether the old torrent is still there is
        // also the one that starts the new download.
        QCOMPARE(adds(f), 1);
        QCOMPARE(messages(*store).last(), QStringLiteral("Started downloading A Royal Academy S02E07"));
        QCOMPARE(store->history().first().showID, academy.id);
        verifyStartsAreFollowed(*store);
    }

    // A held release is refused with what its holder does with it; a record left unfiled holds
    // it once the daemon says it still has the torrent, and later sweeps ask no more.
    void heldReleaseNamesWhatItsHolderDoes_data() {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("doing");
        for (const char* how : {"sweep", "pick"}) {
            // The last column is the phrase the refusal must use for what the holder is doing. It
            // is pasted into the expected message, so it has to match the log word for word.
            QTest::addRow("downloading, %s", how) << "downloading" << how << "already downloading";
            QTest::addRow("seeding, %s", how) << "seeding" << how << "seeding";
        }
        QTest::addRow("unfiled, sweep") << "unfiled" << "sweep" << "left unfiled";
    }
    void heldReleaseNamesWhatItsHolderDoes() {
        QFETCH(QString, holder);
        QFETCH(QString, how);
        QFETCH(QString, doing);
        CycleFixture f;
        f.index->setHits({hit(bestTitle).seeders(50).imdb(imdb)});
        auto store = f.make();
        const QString hash = hashOf(bestTitle);
        const auto [glass, academy] = archivedBesideWanting(*store);
        // The three kinds of holder are recorded in different places. A download has an active
        // entry and a record, a seeding copy has only a sorted record marked as seeding, and an
        // unfiled one has an error record plus a torrent known to the daemon.
        if (holder == QLatin1String("downloading")) {
            store->setActiveDownloads({{hash, activeFor(glass, code)}});
            store->setHistory({recordFor(hash, glass, code)});
        } else if (holder == QLatin1String("seeding")) {
            DownloadRecord record = recordFor(hash, glass, code);
            record.state = DownloadRecord::State::sorted;
            record.isSeeding = true;
            store->setHistory({record});
        } else {
            store->setHistory({unfiledRecord(hash, glass)});
            f.daemonHas = {hash};
        }
        // Copies taken once the holder is set up and before anything is offered. Comparing against
        // them after each round shows that a refusal changes neither the downloads nor the
        // history.
        const QList<DownloadRecord> history = store->history();
        const QMap<QString, ActiveDownload> active = store->activeDownloads();
        const QString line = how == QLatin1String("pick")
                                 ? QStringLiteral("A Royal Academy S02E07 — that release is ") + doing +
                                       QStringLiteral(" for Glass Meridian S02E07; pick another copy")
                                 : QStringLiteral("A Royal Academy S02E07 — its release is ") + doing +
                                       QStringLiteral(" for Glass Meridian S02E07; waiting for another copy");
        // Only the unfiled holder needs the daemon's word. The total stays at 1 after both rounds
        // because the first sweep asks and the second relies on that answer; for the other holders
        // the store already knows and sends nothing.
        const int asked = holder == QLatin1String("unfiled") ? 1 : 0;

        for (int round = 0; round < 2; ++round) {
            offerTheRelease(*store, how, academy);
            // filter() keeps the messages containing the line, so the count must be 1 after the
            // first round and 2 after the second: the refusal is logged again each time the
            // release is offered.
            QTRY_COMPARE(messages(*store).filter(line).size(), round + 1);
            QTest::qWait(50);
            QCOMPARE(adds(f), asked);
            QCOMPARE(store->activeDownloads(), active);
            QCOMPARE(store->history(), history);
            QVERIFY(store->shows().last().status.state != ShowStatus::State::downloading);
        }
    }

    // The same on the real daemon: its answer to the add tells whether the unfiled torrent is
    // still there.
    void unfiledHolderOnTheDaemon_data() {
        QTest::addColumn<bool>("stillThere");
        QTest::newRow("torrent still there") << true;
        QTest::newRow("torrent gone") << false;
    }
    void unfiledHolderOnTheDaemon() {
        QFETCH(bool, stillThere);
        DaemonRig rig;
        GF_START_DAEMON_RIG(rig);
        WatchlistStore& store = *rig.store;
        const QString link = loopbackMagnet(bestTitle);
        const QString hash = hashOf(bestTitle);
        rig.f.index->setHits({hit(bestTitle).seeders(50).imdb(imdb).link(link)});
        const auto [glass, academy] = archivedBesideWanting(store);
        store.setHistory({unfiledRecord(hash, glass)});
        // The magnet is handed to the daemon directly, past the store's own download path, so the
        // store gets no active download from it and the unfiled record remains its only link to
        // the torrent.
        if (stillThere)
            QVERIFY(QCoro::waitFor(store.transmission().addMagnet(QUrl(link), rig.f.engine->downloadDir(), true)));

        store.startCheckCycle(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isChecking(), 10000);
        if (stillThere) {
            QTRY_VERIFY_WITH_TIMEOUT(messages(store).contains(QStringLiteral(
                                         "A Royal Academy S02E07 — its release is left unfiled for Glass Meridian "
                                         "S02E07; waiting for another copy")),
                                     10000);
            QVERIFY(store.activeDownloads().isEmpty());
            QCOMPARE(store.history().size(), 1);
            QCOMPARE(store.history().first().showID, glass.id);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(store.activeDownloads().value(hash).showID, academy.id, 10000);
            QCOMPARE(store.history().first().showID, academy.id);
        }
        const auto held = QCoro::waitFor(store.transmission().allHashes());
        QVERIFY(held);
        // Both rows end with the same single hash, either the torrent that was there before or the
        // one just added. The owner checks above are what tell the two outcomes apart.
        QCOMPARE(*held, QStringList{hash});
        // In the row where the torrent is still there no download is active, so any "Started
        // downloading" line at all would fail this check.
        verifyStartsAreFollowed(store);
    }

    // The user's pick of a copy that another series or a film holds, or whose add is under way
    // for it, is refused; the pick stays on offer and the holder's download is untouched.
    void pickOfAHeldRelease_data() {
        QTest::addColumn<QString>("heldBy");
        QTest::addColumn<bool>("pendingPick");
        // Two routes for the pick times four kinds of holder give eight rows. A pending pick goes
        // through acceptQualityPick, one from the episode list through grabPickedRelease.
        for (const bool pending : {true, false}) {
            const QString via = pending ? QStringLiteral("Choose a copy") : QStringLiteral("episode list");
            QTest::newRow(qPrintable(via + QStringLiteral(", series downloading"))) << "series" << pending;
            QTest::newRow(qPrintable(via + QStringLiteral(", series add unanswered"))) << "add" << pending;
            QTest::newRow(qPrintable(via + QStringLiteral(", series seeding"))) << "seeding" << pending;
            QTest::newRow(qPrintable(via + QStringLiteral(", film downloading"))) << "film" << pending;
        }
    }
    void pickOfAHeldRelease() {
        QFETCH(QString, heldBy);
        QFETCH(bool, pendingPick);
        CycleFixture f;
        f.holdAdds = heldBy == QLatin1String("add");
        auto store = f.make();
        const Show glass = seriesOf(QStringLiteral("Glass Meridian"));
        const Show academy = seriesOf(QStringLiteral("A Royal Academy"));
        const Movie film = makeMovie();
        store->setShows({glass, academy});
        store->setMovies({film});
        const SearchResult chosen = resultOf(bestTitle, 50);
        const QString hash = hashOf(bestTitle);

        QString holderText = QStringLiteral("Glass Meridian S02E07");
        const QString doing = heldBy == QLatin1String("seeding") ? QStringLiteral("seeding")
                                                                 : QStringLiteral("already downloading");
        if (heldBy == QLatin1String("add")) {
            store->grab(WatchlistStore::matchFromRelease(chosen, code, glass.id));
            // The pick must come while the add is at the server without an answer, so the test
            // goes on only when the request is being held.
            QTRY_COMPARE(f.web.heldCount(), 1);
        } else if (heldBy == QLatin1String("film")) {
            // The film gets an active entry but no history record, enough to hold the release.
            // verifyStartsAreFollowed demands a record for each download, so it could not be
            // called for this row.
            ActiveDownload download;
            download.kind = ActiveDownload::Kind::movie;
            download.showID = film.id;
            store->setActiveDownloads({{hash, download}});
            holderText = film.displayTitle();
        } else if (heldBy == QLatin1String("seeding")) {
            DownloadRecord record = recordFor(hash, glass, code);
            record.state = DownloadRecord::State::sorted;
            record.isSeeding = true;
            store->setHistory({record});
        } else {
            store->setActiveDownloads({{hash, activeFor(glass, code)}});
            store->setHistory({recordFor(hash, glass, code)});
        }
        const QList<DownloadRecord> history = store->history();
        const QMap<QString, ActiveDownload> active = store->activeDownloads();
        if (pendingPick)
            store->setPendingQualityPicks({{academy.id, EpisodePick{code, {chosen}}}});
        // Taken after the setup because the row with an unanswered add has already made a request
        // of its own; the pick must not add to it.
        const int before = adds(f);

        if (pendingPick)
            store->acceptQualityPick(chosen, academy.id);
        else
            store->grabPickedRelease(chosen, code, academy.id);
        QTest::qWait(50);
        // The message is compared directly, not polled for, so the refusal has to be logged within
        // the pause above.
        QCOMPARE(messages(*store).last(), QStringLiteral("A Royal Academy S02E07 — that release is ") + doing +
                                              QStringLiteral(" for ") + holderText + QStringLiteral("; pick another copy"));
        QCOMPARE(adds(f), before);
        QCOMPARE(store->activeDownloads(), active);
        QCOMPARE(store->history(), history);
        // A refused pending pick stays on offer, so another copy can still be chosen, and the
        // episode list route must not create an offer where there was none.
        QCOMPARE(store->pendingQualityPicks().contains(academy.id), pendingPick);
        QCOMPARE(toString(store->shows().last().status.state), toString(ShowStatus::State::idle));

        if (heldBy == QLatin1String("add")) {
            // Answering the held add now lets the first series finish its start, which shows that
            // the refused pick did not disturb the claim.
            f.web.release(QStringLiteral("/transmission/rpc"));
            QTRY_COMPARE(store->activeDownloads().value(hash).showID, glass.id);
            verifyStartsAreFollowed(*store);
        }
    }

    // A stalled download is not switched to a release that another series holds.
    void stalledSwitchSkipsAHeldRelease() {
        CycleFixture f;
        auto store = f.make();
        const Show glass = seriesOf(QStringLiteral("Glass Meridian"));
        const Show academy = seriesOf(QStringLiteral("A Royal Academy"));
        store->setShows({glass, academy});
        const QString stalled = hashOf(QStringLiteral("stalled"));
        const QString held = hashOf(bestTitle);
        store->setActiveDownloads({{held, activeFor(glass, code)}, {stalled, activeFor(academy, code)}});
        store->setHistory({recordFor(held, glass, code), recordFor(stalled, academy, code)});
        // The held release has 50 seeders against 5 for the other, so it is the more attractive
        // switch. Ending up with nextTitle shows that it was passed over for being held.
        f.index->setHits({hit(bestTitle).seeders(50).imdb(imdb), hit(nextTitle).seeders(5).imdb(imdb)});

        store->switchStalledRelease(stalled, activeFor(academy, code), false);
        QTRY_VERIFY(store->activeDownloads().contains(hashOf(nextTitle)));
        QCOMPARE(store->activeDownloads().value(held).showID, glass.id);
        QCOMPARE(store->activeDownloads().value(hashOf(nextTitle)).showID, academy.id);
        verifyStartsAreFollowed(*store);

        // The user's own switch to the held release leaves the running download alone.
        const QString next = hashOf(nextTitle);
        const DownloadRecord running = store->history().first();
        // Confirms that the newest record is the download just switched to before it is passed on
        // as the one to replace.
        QCOMPARE(running.id, next);
        store->switchEpisodeRelease(running, resultOf(bestTitle, 50), academy.id);
        QTest::qWait(50);
        // A refused switch must not drop the running copy first: both hashes keep their owners,
        // and A Royal Academy still has a download.
        QCOMPARE(store->activeDownloads().value(next).showID, academy.id);
        QCOMPARE(store->activeDownloads().value(held).showID, glass.id);
        QCOMPARE(messages(*store).last(), QStringLiteral("A Royal Academy S02E07 — that release is already downloading for "
                                                         "Glass Meridian S02E07; pick another copy"));
    }

    // A film never takes a release a series holds: it takes its next candidate or waits.
    void filmBesideASeries_data() {
        QTest::addColumn<bool>("nextCandidate");
        QTest::addColumn<bool>("handPicked");
        QTest::newRow("next candidate") << true << false;
        QTest::newRow("one release") << false << false;
        QTest::newRow("hand-picked") << false << true;
    }
    void filmBesideASeries() {
        QFETCH(bool, nextCandidate);
        QFETCH(bool, handPicked);
        CycleFixture f;
        QList<RawHit> hits{hit(filmName).seeders(50)};
        if (nextCandidate)
            hits.append(hit(filmNext).seeders(10));
        f.index->setHits(hits);
        auto store = makeFilmStore(f);
        const Show glass = seriesOf(QStringLiteral("Glass Meridian"));
        Movie film = makeMovie();
        // The magnet is set before the film is given to the store, so the stored film and the copy
        // passed to huntMovie both carry the user's pick.
        if (handPicked)
            film.pendingMagnet = magnetOf(filmName);
        store->setShows({glass});
        store->setMovies({film});
        const QString held = hashOf(filmName);
        // The film's release is put under the series' name. The titles do not fit each other, but
        // the claim goes by hash, so the film has to respect it.
        store->setActiveDownloads({{held, activeFor(glass, code)}});
        store->setHistory({recordFor(held, glass, code)});

        store->huntMovie(film);
        QTRY_VERIFY(store->movies().first().status.state != ShowStatus::State::found);
        QTest::qWait(50);
        QCOMPARE(store->activeDownloads().value(held).showID, glass.id);
        if (nextCandidate) {
            QTRY_VERIFY(store->activeDownloads().contains(hashOf(filmNext)));
            QCOMPARE(store->activeDownloads().value(hashOf(filmNext)).showID, film.id);
        } else {
            // A hunted film waits for another copy by itself, while a hand-picked release asks the
            // user to pick again, hence the two wordings.
            const QString why = handPicked ? QStringLiteral("that release is already downloading for Glass Meridian "
                                                            "S02E07; pick another copy")
                                           : QStringLiteral("its release is already downloading for Glass Meridian "
                                                            "S02E07; waiting for another copy");
            QCOMPARE(messages(*store).last(), QStringLiteral("Example Film (2024) — ") + why);
            QCOMPARE(adds(f), 0);
            QCOMPARE(store->activeDownloads().size(), 1);
            QCOMPARE(toString(store->movies().first().status.state), toString(ShowStatus::State::idle));
            // The refused magnet is not kept on the film. With the status back at idle, the film
            // is free to look for or be given another copy.
            QVERIFY(!store->movies().first().pendingMagnet);
        }
        verifyStartsAreFollowed(*store);
    }

    // A series never takes a release a film holds, nor one whose add is under way for the film.
    void seriesBesideAFilm_data() {
        QTest::addColumn<bool>("addUnanswered");
        QTest::newRow("film downloading") << false;
        QTest::newRow("film add unanswered") << true;
    }
    void seriesBesideAFilm() {
        QFETCH(bool, addUnanswered);
        CycleFixture f;
        f.holdAdds = addUnanswered;
        auto store = makeFilmStore(f);
        const Show glass = seriesOf(QStringLiteral("Glass Meridian"));
        const Movie film = makeMovie();
        store->setShows({glass});
        store->setMovies({film});
        const QUrl link = magnetOf(bestTitle);
        const QString hash = hashOf(bestTitle);
        // The film takes a release named after the series' episode, so that the sweep below finds
        // the very hash the film holds. The index gets its hits only after this start, so Glass
        // Meridian cannot get there first.
        auto started = store->startMovieDownload({link, bestTitle, 50, QStringLiteral("Knaben")}, film.id,
                                                 film.displayTitle(), std::nullopt, film.year);
        // With adds held, the start cannot be awaited yet because its answer is released only
        // after the sweep. The test waits for the request to reach the server instead.
        if (addUnanswered)
            QTRY_COMPARE(f.web.heldCount(), 1);
        else
            QCoro::waitFor(started);

        f.index->setHits({hit(bestTitle).seeders(50).imdb(imdb)});
        store->startCheckCycle(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store->isChecking(), 5000);
        QTest::qWait(50);
        if (addUnanswered) {
            // Released after the sweep has ended, so Glass Meridian was turned away while the
            // film's add was still open. Only then can the start be awaited to its end.
            f.web.release(QStringLiteral("/transmission/rpc"));
            QCoro::waitFor(started);
        }
        QCOMPARE(adds(f), 1);
        // Comparing the whole key list, not just looking up the hash, also rules out a second
        // download for the series.
        QCOMPARE(store->activeDownloads().keys(), QStringList{hash});
        QCOMPARE(store->activeDownloads().value(hash).showID, film.id);
        QVERIFY(messages(*store).contains(QStringLiteral("Glass Meridian S02E07 — its release is already downloading "
                                                         "for Example Film (2024); waiting for another copy")));
        verifyStartsAreFollowed(*store);
    }
};

GF_TEST(ReleaseClaimTest)

} // namespace tst_release_claims

#include "tst_release_claims.moc"
