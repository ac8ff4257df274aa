/*
 * Checks how the watchlist store replaces a running download with another release, either on its
 * own when the download has stalled or because the user chose one. A SwitchFixture seeds the store
 * with one running episode or film and its history record. A test then sets the index's hits,
 * calls one of the switch methods and compares the activity lines, active downloads, history,
 * rejected hashes and recorded RPC calls. The switches finish asynchronously, so results are
 * polled for, and a test that expects no change waits a while before it looks. The last two tests
 * repeat the main cases against a real transmission-daemon and skip themselves where it is not
 * installed.
 */
#include "cycle_test_helpers.h"

#include "model/magnet.h"
#include "support/test_daemon.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

namespace tst_release_switching {

using namespace std::chrono_literals;

namespace {

// A release's identity in these tests is hashOf(title). A hit carrying this title therefore has
// the same hash as the running download, which is how a row says "the index offers the stalled
// release again".
const QString stalledTitle = QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-STALLED");
const QString filmStalledTitle = QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-STALLED");

// "title|seeders|source" per hit, in the order the index gives them.
QList<RawHit> hitsOf(const QStringList& specs) {
    // The first three fields are required, since parts.at() may not go past the end. "X|30|Nyaa"
    // becomes title X, 30 seeders, source Nyaa. No field may itself contain a bar, or the fields
    // after it would shift.
    QList<RawHit> hits;
    for (const QString& spec : specs) {
        const QStringList parts = spec.split(u'|');
        HitBuilder builder = hit(parts.at(0));
        builder.seeders(parts.at(1).toLongLong()).source(parts.at(2));
        // An optional fourth field replaces the hit's link. Rows without it rely on the builder's
        // own link, which the tests expect to carry hashOf(title).
        if (parts.size() > 3)
            builder.link(parts.at(3));
        hits.append(builder);
    }
    return hits;
}

// Reads the info hash out of the link in each torrent-add call, in call order. A link without a
// readable hash leaves an empty string instead of being skipped, so an unexpected add still makes
// the comparison with the expected list fail.
QStringList addedHashes(const CycleFixture& f) {
    QStringList hashes;
    for (const QJsonObject& add : f.rpcCalls(QStringLiteral("torrent-add")))
        hashes.append(infoHash(QUrl(add.value(QStringLiteral("arguments")).toObject().value(QStringLiteral("filename")).toString()))
                          .value_or(QString()));
    return hashes;
}

// Shortens each torrent-remove call to one string: the first id, followed by "+data" when the call
// also asks for the files to be deleted. Removing hash H with its files gives "H+data", so a
// removal that left the data behind would not compare equal.
QStringList removals(const CycleFixture& f) {
    QStringList out;
    for (const QJsonObject& remove : f.rpcCalls(QStringLiteral("torrent-remove"))) {
        const QJsonObject arguments = remove.value(QStringLiteral("arguments")).toObject();
        QString text = arguments.value(QStringLiteral("ids")).toArray().at(0).toString();
        if (arguments.value(QStringLiteral("delete-local-data")).toBool())
            text += QStringLiteral("+data");
        out.append(text);
    }
    return out;
}

// A store following one running episode download (Example Show S01E01 from Knaben) or one film
// download (Example Film (2024)), each with its history record.
struct SwitchFixture {
    // Declared before the store so that it is destroyed after it: the store is built from this
    // fixture's options and uses its index and clock.
    CycleFixture f;
    std::unique_ptr<WatchlistStore> store;
    Show show = makeShow(QStringLiteral("Example Show"));
    Movie movie;
    QString running;

    // The adjust callback runs after the defaults are set and before the options are moved into
    // the store, so what it changes wins. Show and movie are completed before they go into the
    // store, because the lists hold copies and later edits to the members would not reach it.
    explicit SwitchFixture(bool film = false, const std::function<void(WatchlistStore::Options&)>& adjust = {}) {
        WatchlistStore::Options o = f.options();
        o.operations.huntMovies = {};
        if (adjust)
            adjust(o);
        store = f.make(std::move(o));
        // Gives "the series' resolution" in the episode rows its meaning: 1080p releases are
        // preferred, and 720p or 480p ones come into play when there is none.
        show.quality = Quality::p1080;
        movie.name = QStringLiteral("Example Film");
        movie.year = QStringLiteral("2024");
        store->setShows({show});
        store->setMovies({movie});
        // Derived from the title rather than fixed, so that the running download, its record and a
        // hit with the same title agree on one hash.
        running = hashOf(film ? filmStalledTitle : stalledTitle);
        follow(running, film, QStringLiteral("Knaben"));
    }

    // Writes the two halves the store needs to know a download by: the active entry keyed by hash,
    // and the history record with the same hash as its id. It can be called again to restore both
    // after a test has cleared one of them.
    void follow(const QString& hash, bool film, const QString& source) {
        ActiveDownload download;
        download.kind = film ? ActiveDownload::Kind::movie : ActiveDownload::Kind::episode;
        download.showID = film ? movie.id : show.id;
        download.episodeCode = film ? QString() : QStringLiteral("S01E01");
        download.source = source;
        // The setters take the whole collection, so the current one is copied, extended and handed
        // back. Other downloads survive, and an entry with the same hash is overwritten.
        QMap<QString, ActiveDownload> downloads = store->activeDownloads();
        downloads.insert(hash, download);
        store->setActiveDownloads(downloads);
        DownloadRecord record;
        record.id = hash;
        record.showID = download.showID;
        record.showName = film ? movie.displayTitle() : show.name;
        record.episode = film ? QStringLiteral("Movie") : QStringLiteral("S01E01");
        record.title = film ? filmStalledTitle : stalledTitle;
        // Dated a day back by the fixture's clock, which makes this record older than one a switch
        // adds during the test. Newer records go to the front of the history, and the tests rely
        // on that order.
        record.addedAt = f.clock.now().addDays(-1);
        QList<DownloadRecord> history = store->history();
        history.prepend(record);
        store->setHistory(history);
    }

    // Returns a copy, or a default-constructed download once the running hash is gone. Tests that
    // end the download first must therefore take their copy beforehand.
    ActiveDownload download() const { return store->activeDownloads().value(running); }
    // Finds the record by hash, wherever it stands in the history. A missing one comes back
    // default-constructed, so a following check of its detail or state fails instead of crashing.
    DownloadRecord record(const QString& hash) const {
        for (const DownloadRecord& r : store->history())
            if (r.id == hash)
                return r;
        return {};
    }
    // Needs at least one show in the store, because first() may not be called on an empty list.
    // The same goes for currentMovie().
    const Show& currentShow() const { return store->shows().first(); }
    const Movie& currentMovie() const { return store->movies().first(); }
};

// The default code S01E02 deliberately differs from the running S01E01, so a test can tell whether
// the new download took its code from the result or from the old record. Pass std::nullopt for a
// result without a code. The seeder count and source reappear in the expected "Found" line.
SearchResult resultFor(const QString& title, const QUrl& link, std::optional<QString> code = QStringLiteral("S01E02")) {
    SearchResult result;
    result.title = title;
    result.quality = QStringLiteral("1080p");
    result.episodeCode = std::move(code);
    result.seeders = 7;
    result.source = QStringLiteral("Nyaa");
    result.magnetURL = link;
    return result;
}

// Four links that must not start a download: a web address, a local file, a magnet naming two
// different hashes, and a magnet whose hash has 6 characters where a hexadecimal one has 40. The
// order matters, because userSwitchThatChangesNothing_data pairs them with its labels by position.
QList<QUrl> unusableLinks() {
    const QString hash = hashOf(QStringLiteral("picked"));
    return {QUrl(QStringLiteral("http://127.0.0.1:9/show.torrent")), QUrl::fromLocalFile(QStringLiteral("/tmp/show.torrent")),
            QUrl(QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&xt=urn:btih:") + hashOf(QStringLiteral("other"))),
            QUrl(QStringLiteral("magnet:?xt=urn:btih:abc123"))};
}

// Searches the executable path. An empty result means the program is absent, and the daemon tests
// then skip instead of failing.
bool haveDaemon() {
    return !QStandardPaths::findExecutable(QStringLiteral("transmission-daemon")).isEmpty();
}

// Without trackers the daemon never reaches out for the torrent.
QUrl quietMagnet(const QString& hash, const QString& name) {
    // The name is encoded because a raw "&" in it would end the dn parameter and start another.
    return QUrl(QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&dn=") + encodeQueryComponent(name));
}

// Blocks until the daemon answers. A failed call yields a placeholder entry instead of an empty
// list, so "no answer" cannot pass for "no torrents". Inside the QTRY macros it is evaluated again
// on each attempt, which asks the daemon afresh.
QStringList daemonHashes(WatchlistStore& store) {
    const auto hashes = QCoro::waitFor(store.transmission().allHashes());
    return hashes ? *hashes : QStringList{QStringLiteral("<no answer>")};
}

} // namespace

// Runs the switches against the fixture's own index and a recorded RPC endpoint. A slot with a
// matching _data slot runs once per row, and each run builds a new SwitchFixture, so no state
// passes from one row to the next.
class ReleaseSwitchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The running download came from Knaben, which decides what "another index" means below. The
    // noSeeds flag changes both the choice of release and the reason given in the line: "no
    // seeders on any tracker" when true, "stuck with no peers" when false.
    void automaticEpisodeSwitch_data() {
        QTest::addColumn<bool>("noSeeds");
        QTest::addColumn<QStringList>("hits");
        QTest::addColumn<QString>("chosen"); // the title switched to; empty: none
        QTest::addColumn<QString>("line"); // the first line of the switch

        const QString rejected = QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-REJECTED");
        // Each hit is ruled out for a different reason: the first is the running release, the
        // second is in the show's rejected hashes, the third has 0 seeders. High counts of 80 and
        // 60 do not bring the first two back.
        QTest::newRow("only the stalled, rejected and unseeded releases")
            << true
            << QStringList{stalledTitle + QStringLiteral("|80|Nyaa"), rejected + QStringLiteral("|60|Nyaa"),
                           QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-DEAD|0|Nyaa")}
            << QString() << QStringLiteral("Example Show S01E01 — no other release available, still waiting for seeders");
        // B wins with 10 seeders against 90, because A comes from Knaben, the index of the release
        // that turned out to have no seeds.
        QTest::newRow("no seeds: another index first")
            << true
            << QStringList{QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-A|90|Knaben"),
                           QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-B|10|Nyaa")}
            << QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-B")
            << QStringLiteral("Example Show S01E01 — no seeders on any tracker, switching to a healthier release (10 seeders via Nyaa)");
        // The preference for another index is not a ban. With Knaben alone on offer, its most
        // seeded release is taken, 90 over 30.
        QTest::newRow("no seeds: the same index when no other has one")
            << true
            << QStringList{QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-A|90|Knaben"),
                           QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-C|30|Knaben")}
            << QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-A")
            << QStringLiteral("Example Show S01E01 — no seeders on any tracker, switching to a healthier release (90 seeders via Knaben)");
        // The same two hits as in the first "no seeds" row, with the opposite result: without the
        // noSeeds flag the index does not count, so 90 beats 10.
        QTest::newRow("other stall: any index")
            << false
            << QStringList{QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-A|90|Knaben"),
                           QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-B|10|Nyaa")}
            << QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-A")
            << QStringLiteral("Example Show S01E01 — stuck with no peers, switching to a healthier release (90 seeders via Knaben)");
        // Resolution is weighed before seeders: the 1080p release with 5 beats the 720p one with
        // 200.
        QTest::newRow("the series' resolution first")
            << false
            << QStringList{QStringLiteral("Example.Show.S01E01.720p.WEB.x264-A|200|Nyaa"),
                           QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-B|5|Nyaa")}
            << QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-B")
            << QStringLiteral("Example Show S01E01 — stuck with no peers, switching to a healthier release (5 seeders via Nyaa)");
        // Once nothing matches the series' resolution, seeders alone decide. The 480p release wins
        // 50 to 20, although 720p is nearer to 1080p.
        QTest::newRow("no release at the series' resolution")
            << false
            << QStringList{QStringLiteral("Example.Show.S01E01.720p.WEB.x264-A|20|Nyaa"),
                           QStringLiteral("Example.Show.S01E01.480p.WEB.x264-B|50|Nyaa")}
            << QStringLiteral("Example.Show.S01E01.480p.WEB.x264-B")
            << QStringLiteral("Example Show S01E01 — stuck with no peers, switching to a healthier release (50 seeders via Nyaa)");
        // Both have 30 seeders, so the order in which the index lists them settles it. Swapping
        // the two hits would swap the expected title.
        QTest::newRow("a tie goes to the earlier release")
            << false
            << QStringList{QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-X|30|Nyaa"),
                           QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-Y|30|Nyaa")}
            << QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-X")
            << QStringLiteral("Example Show S01E01 — stuck with no peers, switching to a healthier release (30 seeders via Nyaa)");
        // The link carries a valid hash but also a path, which disqualifies it. Its 500 seeders
        // would win otherwise, so choosing B shows that the link is checked before the candidates
        // are compared.
        QTest::newRow("a link the daemon may not see is no candidate")
            << false
            << QStringList{QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-PATH|500|Nyaa|magnet:/etc/hostname?xt=urn:btih:") +
                               hashOf(QStringLiteral("path")),
                           QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-B|5|Nyaa")}
            << QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-B")
            << QStringLiteral("Example Show S01E01 — stuck with no peers, switching to a healthier release (5 seeders via Nyaa)");
    }
    void automaticEpisodeSwitch() {
        QFETCH(bool, noSeeds);
        QFETCH(QStringList, hits);
        QFETCH(QString, chosen);
        QFETCH(QString, line);

        SwitchFixture s;
        // Matches the REJECTED title of the first data row, so that row's second hit is one the
        // show has already turned down. In the other rows it serves as an older entry whose place
        // in the list is checked after the switch.
        const QString older = hashOf(QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-REJECTED"));
        QList<Show> shows = s.store->shows();
        shows.first().rejectedHashes = {older};
        s.store->setShows(shows);
        s.f.index->setHits(hitsOf(hits));

        // Returns before the index search is done, hence the polling in both branches.
        s.store->switchStalledRelease(s.running, s.download(), noSeeds);
        if (chosen.isEmpty()) {
            QTRY_COMPARE(messages(*s.store), QStringList{line});
            // The line has already appeared. The extra 50 ms gives a wrongly sent second line,
            // removal or add time to show up before the checks for their absence.
            QTest::qWait(50);
            QCOMPARE(messages(*s.store), QStringList{line});
            QVERIFY(s.store->activeDownloads().contains(s.running));
            QCOMPARE(s.currentShow().rejectedHashes, QStringList{older});
            QVERIFY(s.f.rpcRequests.isEmpty());
            return;
        }

        const QString hash = hashOf(chosen);
        QTRY_VERIFY(s.store->activeDownloads().contains(hash));
        // Takes the expected source and count from the line itself, to keep the row short. For
        // "... (10 seeders via Nyaa)", the text after " via " is "Nyaa)", and dropping the last
        // character leaves "Nyaa". The next statement takes "10 seeders via Nyaa)" after the
        // bracket and keeps its first word, "10".
        const QString source = line.section(QStringLiteral(" via "), 1).chopped(1);
        const QString seeders = line.section(u'(', 1).section(u' ', 0, 0);
        QCOMPARE(messages(*s.store),
                 (QStringList{line, QStringLiteral("Cancelled Example Show S01E01"),
                              QStringLiteral("Found: Example Show S01E01 via %1 (%2 seeders)").arg(source, seeders),
                              QStringLiteral("Started downloading Example Show S01E01")}));
        QCOMPARE(toString(s.store->activity().at(3).kind), toString(ActivityEntry::Kind::found));
        QVERIFY(!s.store->activeDownloads().contains(s.running));
        // The new download counts as the user's pick: the bad-copy check leaves it alone.
        QVERIFY(s.store->activeDownloads().value(hash).userPicked);
        QCOMPARE(s.store->activeDownloads().value(hash).source, source);
        QCOMPARE(s.store->activeDownloads().value(hash).episodeCode, QStringLiteral("S01E01"));
        // The release just given up goes in front and the earlier rejection stays. This is what
        // keeps a later search from returning to either of them.
        QCOMPARE(s.currentShow().rejectedHashes, (QStringList{s.running, older}));
        // The rejection must also reach shows.json, since one held in memory alone would be lost
        // on a restart.
        const QJsonArray saved = stateFile(*s.store, s.f.state(QStringLiteral("shows.json"))).array();
        QCOMPARE(saved.first().toObject().value(QStringLiteral("rejectedHashes")).toArray().first().toString(), s.running);
        // The old record is kept and marked as a cancelled error, not deleted. The new download
        // gets a record of its own at the front of the history.
        QCOMPARE(s.record(s.running).detail, std::optional<QString>(QStringLiteral("Cancelled")));
        QCOMPARE(toString(s.record(s.running).state), toString(DownloadRecord::State::error));
        QCOMPARE(s.store->history().first().id, hash);
        QCOMPARE(addedHashes(s.f), QStringList{hash});
        // Polled, because the removal may arrive after the new download is already listed. The
        // "+data" part requires that the stalled release's partial files go too.
        QTRY_COMPARE(removals(s.f), QStringList{s.running + QStringLiteral("+data")});
    }

    // The search takes time, and the download can end while it runs. The store has to look again
    // when the hits arrive: a switch based on the state at the start would reject and replace
    // something that is no longer downloading.
    void downloadEndingDuringTheSearchChangesNothing() {
        SwitchFixture s;
        s.f.index->setHits(hitsOf({QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-B|10|Nyaa")}));
        s.f.index->setDelay(200);
        s.store->switchStalledRelease(s.running, s.download(), true);
        // Waits until the search is really under way. Clearing the downloads earlier would test a
        // switch that found nothing to do at the start.
        QTRY_COMPARE(s.f.index->queries().size(), 1);
        // Filed meanwhile.
        s.store->setActiveDownloads({});
        // Twice the index's delay of 200 ms, so the answer has arrived and been handled before the
        // checks that nothing happened.
        QTest::qWait(400);
        QVERIFY(s.store->activity().isEmpty());
        QVERIFY(s.currentShow().rejectedHashes.isEmpty());
        QVERIFY(s.f.rpcRequests.isEmpty());
    }

    // Covers two missing halves in turn: first the history record is gone, then the show. Both
    // must stop the switch before the search, which is why the index may not have received a
    // single query.
    void switchWithoutRecordOrItemDoesNothing() {
        SwitchFixture s;
        s.f.index->setHits(hitsOf({QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-B|10|Nyaa")}));
        const ActiveDownload download = s.download();
        s.store->setHistory({});
        s.store->switchStalledRelease(s.running, download, true);
        // Puts the record back, so that in the second call the missing show is the only thing left
        // to stop the switch.
        s.follow(s.running, false, QStringLiteral("Knaben"));
        s.store->setShows({});
        s.store->switchStalledRelease(s.running, download, true);
        QTest::qWait(100);
        QVERIFY(s.f.index->queries().isEmpty());
        QVERIFY(s.store->activity().isEmpty());
    }

    void automaticFilmSwitch_data() {
        QTest::addColumn<QStringList>("hits");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("line");
        // The running release is out despite its 90 seeders, and GOOD with 40 is passed over
        // because it shares Knaben with it. OTHER wins with 12, by the same rule as for episodes.
        QTest::newRow("another index")
            << QStringList{filmStalledTitle + QStringLiteral("|90|Knaben"),
                           QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-GOOD|40|Knaben"),
                           QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-OTHER|12|Nyaa")}
            << QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-OTHER")
            << QStringLiteral("Example Film (2024) — no seeders on any tracker, switching to a healthier release (12 seeders via Nyaa)");
        QTest::newRow("the same index when no other has one")
            << QStringList{filmStalledTitle + QStringLiteral("|90|Knaben"),
                           QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-GOOD|40|Knaben")}
            << QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-GOOD")
            << QStringLiteral("Example Film (2024) — no seeders on any tracker, switching to a healthier release (40 seeders via Knaben)");
        QTest::newRow("only the stalled release") << QStringList{filmStalledTitle + QStringLiteral("|90|Nyaa")} << QString()
                                                  << QStringLiteral("Example Film (2024) — no other release available, still waiting for seeders");
    }
    // The film counterpart of automaticEpisodeSwitch, run with noSeeds set in each row. The
    // visible difference is the "Found" line: it says "via hand-picked" where the episode's names
    // the index and the seeders.
    void automaticFilmSwitch() {
        QFETCH(QStringList, hits);
        QFETCH(QString, chosen);
        QFETCH(QString, line);
        SwitchFixture s(true);
        s.f.index->setHits(hitsOf(hits));
        s.store->switchStalledRelease(s.running, s.download(), true);
        if (chosen.isEmpty()) {
            QTRY_COMPARE(messages(*s.store), QStringList{line});
            QTest::qWait(50);
            QVERIFY(s.store->activeDownloads().contains(s.running));
            QVERIFY(s.currentMovie().rejectedHashes.isEmpty());
            QVERIFY(s.f.rpcRequests.isEmpty());
            return;
        }
        const QString hash = hashOf(chosen);
        QTRY_VERIFY(s.store->activeDownloads().contains(hash));
        QCOMPARE(messages(*s.store),
                 (QStringList{line, QStringLiteral("Cancelled Example Film (2024) Movie"),
                              QStringLiteral("Found: Example Film (2024) via hand-picked"),
                              QStringLiteral("Started downloading Example Film (2024)")}));
        QVERIFY(s.store->activeDownloads().value(hash).userPicked);
        QCOMPARE(s.currentMovie().rejectedHashes, QStringList{s.running});
        // A pending magnet is what huntMovie starts a film from, as the daemon test below shows.
        // One left behind after the switch could start the same release again.
        QVERIFY(!s.currentMovie().pendingMagnet);
        QCOMPARE(s.record(s.running).detail, std::optional<QString>(QStringLiteral("Cancelled")));
        QCOMPARE(addedHashes(s.f), QStringList{hash});
        const QJsonObject saved = stateFile(*s.store, s.f.state(QStringLiteral("movies.json"))).array().first().toObject();
        QCOMPARE(saved.value(QStringLiteral("rejectedHashes")).toArray(), QJsonArray{s.running});
    }

    // The user's own choice replaces the download without rejecting the old release.
    void userSwitch_data() {
        QTest::addColumn<bool>("film");
        QTest::addColumn<bool>("withCode");
        QTest::newRow("episode release with its own code") << false << true;
        QTest::newRow("episode release without a code") << false << false;
        QTest::newRow("film") << true << false;
    }
    // The old download is cancelled and its data removed, as in a stall switch, but its hash must
    // not end up among the rejected ones: the user preferred another release and did not rule this
    // one out.
    void userSwitch() {
        QFETCH(bool, film);
        QFETCH(bool, withCode);
        SwitchFixture s(film);
        const QString title = QStringLiteral("Picked.Release.1080p");
        const QUrl link = magnetOf(title);
        // The dereference needs a link with a readable hash, which magnetOf has to supply.
        const QString hash = *infoHash(link);
        const SearchResult result = resultFor(title, link, withCode ? std::optional<QString>(QStringLiteral("S01E02")) : std::nullopt);
        const DownloadRecord record = s.record(s.running);
        if (film)
            s.store->switchMovieRelease(record, result, s.movie.id);
        else
            s.store->switchEpisodeRelease(record, result, s.show.id);

        QTRY_VERIFY(s.store->activeDownloads().contains(hash));
        const ActiveDownload started = s.store->activeDownloads().value(hash);
        QVERIFY(started.userPicked);
        QVERIFY(!s.store->activeDownloads().contains(s.running));
        QCOMPARE(s.record(s.running).detail, std::optional<QString>(QStringLiteral("Cancelled")));
        QCOMPARE(addedHashes(s.f), QStringList{hash});
        QTRY_COMPARE(removals(s.f), QStringList{s.running + QStringLiteral("+data")});
        if (film) {
            QCOMPARE(messages(*s.store), (QStringList{QStringLiteral("Cancelled Example Film (2024) Movie"),
                                                      QStringLiteral("Found: Example Film (2024) via hand-picked"),
                                                      QStringLiteral("Started downloading Example Film (2024)")}));
            QVERIFY(s.currentMovie().rejectedHashes.isEmpty());
            QVERIFY(!s.currentMovie().pendingMagnet);
            return;
        }
        // A result without a code takes over the episode of the download it replaces, here S01E01.
        // A result with its own code keeps it, so the new download may be for S01E02 while the
        // "Cancelled" line still names S01E01.
        const QString code = withCode ? QStringLiteral("S01E02") : QStringLiteral("S01E01");
        QCOMPARE(started.episodeCode, code);
        QCOMPARE(started.source, QStringLiteral("Nyaa"));
        QCOMPARE(messages(*s.store).first(), QStringLiteral("Cancelled Example Show S01E01"));
        QCOMPARE(messages(*s.store).at(1), QStringLiteral("Found: Example Show %1 via Nyaa (7 seeders)").arg(code));
        QVERIFY(s.currentShow().rejectedHashes.isEmpty());
    }

    // A link the daemon may not see, or the release already downloading, leaves the running
    // download exactly as it was.
    void userSwitchThatChangesNothing_data() {
        QTest::addColumn<bool>("film");
        QTest::addColumn<QUrl>("link");
        // One label per link of unusableLinks(), in the same order. A link added there needs a
        // label here, or labels.at(i) runs past the end.
        const QStringList labels{QStringLiteral("web address"), QStringLiteral("local path"), QStringLiteral("two xt"),
                                 QStringLiteral("short hash")};
        for (bool film : {false, true}) {
            const char* kind = film ? "film" : "episode";
            const QList<QUrl> links = unusableLinks();
            for (qsizetype i = 0; i < links.size(); ++i)
                QTest::addRow("%s, %s", kind, qPrintable(labels.at(i))) << film << links.at(i);
            // Picking the running release again must not be treated as a replacement, since
            // cancelling the old one would delete the very data the new one needs. The capitals
            // row checks that hashes are compared without regard to case: "ab12" and "AB12" name
            // the same torrent.
            const QString running = hashOf(film ? filmStalledTitle : stalledTitle);
            QTest::addRow("%s, the running release", kind) << film << magnetOf(film ? filmStalledTitle : stalledTitle);
            QTest::addRow("%s, the running release in capitals", kind)
                << film << QUrl(QStringLiteral("magnet:?xt=urn:btih:") + running.toUpper());
        }
    }
    // Compares snapshots taken before the call with the state 100 ms later. For an episode the
    // result carries the default code S01E02, so even a different code does not make the running
    // release count as a new one.
    void userSwitchThatChangesNothing() {
        QFETCH(bool, film);
        QFETCH(QUrl, link);
        SwitchFixture s(film);
        const DownloadRecord record = s.record(s.running);
        const auto downloads = s.store->activeDownloads();
        const auto movies = s.store->movies();
        if (film)
            s.store->switchMovieRelease(record, resultFor(QStringLiteral("Picked"), link), s.movie.id);
        else
            s.store->switchEpisodeRelease(record, resultFor(QStringLiteral("Picked"), link), s.show.id);
        QTest::qWait(100);
        QCOMPARE(s.store->activeDownloads(), downloads);
        QCOMPARE(s.record(s.running), record);
        QCOMPARE(s.store->movies(), movies);
        QVERIFY(s.store->activity().isEmpty());
        QVERIFY(s.f.rpcRequests.isEmpty());
    }

    // A switch asked for a download that has ended (a view's list left open, a stall search that
    // outlived it) changes nothing: no line, no removal, no new download.
    void switchOfAnEndedDownloadChangesNothing_data() {
        QTest::addColumn<bool>("film");
        QTest::addColumn<QString>("ended");
        QTest::addColumn<QString>("request");
        // Crosses 2 kinds, 4 ways of ending and 2 kinds of request into 16 rows. The pair
        // "finished" and "seeding" differs only in isSeeding, and "cancelled" and "unfiled" only
        // in the unfiled flag.
        for (const bool film : {false, true})
            for (const char* ended : {"finished", "seeding", "cancelled", "unfiled"})
                for (const char* request : {"user", "stall"})
                    QTest::addRow("%s, %s, %s switch", film ? "film" : "episode", ended, request)
                        << film << QString::fromLatin1(ended) << QString::fromLatin1(request);
    }
    void switchOfAnEndedDownloadChangesNothing() {
        QFETCH(bool, film);
        QFETCH(QString, ended);
        QFETCH(QString, request);
        SwitchFixture s(film);
        const QString other = film ? QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-OTHER")
                                   : QStringLiteral("Example.Show.S01E01.1080p.WEB.x264-OTHER");
        // A perfectly acceptable candidate: another release with 30 seeders from another index. If
        // the switch went ahead by mistake it would find something to start, so the checks below
        // could not pass for lack of hits.
        s.f.index->setHits(hitsOf({other + QStringLiteral("|30|Nyaa")}));
        // Copied while the download still runs. The stall request later passes this outdated copy,
        // just as a search that outlived its download would.
        const ActiveDownload download = s.download();
        DownloadRecord record = s.record(s.running);
        if (ended == QLatin1String("finished") || ended == QLatin1String("seeding")) {
            record.state = DownloadRecord::State::sorted;
            record.isSeeding = ended == QLatin1String("seeding");
            // A finished download also leaves its mark on the item, so the film is flagged as
            // downloaded or the episode recorded. The state then matches a real ending, and the
            // later comparison of shows and movies would catch a switch that reset it.
            if (film) {
                QList<Movie> movies = s.store->movies();
                movies.first().downloaded = true;
                movies.first().status.state = ShowStatus::State::sorted;
                s.store->setMovies(movies);
            } else {
                QList<Show> shows = s.store->shows();
                shows.first().recordDownloadedEpisode(QStringLiteral("S01E01"));
                s.store->setShows(shows);
            }
        } else {
            record.state = DownloadRecord::State::error;
            record.detail = QStringLiteral("Cancelled");
            record.unfiled = ended == QLatin1String("unfiled");
        }
        // The record stays while the active entry goes. The existence of a record alone must
        // therefore not be enough for a switch to proceed.
        s.store->setActiveDownloads({});
        s.store->setHistory({record});
        const auto shows = s.store->shows();
        const auto movies = s.store->movies();

        if (request == QLatin1String("stall"))
            s.store->switchStalledRelease(s.running, download, true);
        else if (film)
            s.store->switchMovieRelease(record, resultFor(other, magnetOf(other)), s.movie.id);
        else
            s.store->switchEpisodeRelease(record, resultFor(other, magnetOf(other), QStringLiteral("S01E01")), s.show.id);
        QTest::qWait(100);
        QCOMPARE(s.store->history(), QList<DownloadRecord>{record});
        QVERIFY(s.store->activeDownloads().isEmpty());
        QCOMPARE(s.store->shows(), shows);
        QCOMPARE(s.store->movies(), movies);
        QVERIFY(s.store->activity().isEmpty());
        QVERIFY(s.f.rpcRequests.isEmpty());
    }

    // The list of alternatives is for the user to choose from, so it leaves out neither the
    // running release nor a rejected one: the stalled title is both, and still comes first with
    // 90, ahead of 40 and 5.
    void movieAlternativesMostSeededFirst() {
        SwitchFixture s(true);
        s.f.index->setHits(hitsOf({QStringLiteral("Example.Film.2024.720p.WEB-DL.x264-A|5|Knaben"),
                                   filmStalledTitle + QStringLiteral("|90|Knaben"),
                                   QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-B|40|Nyaa")}));
        // A local copy, passed straight to the fetch without being stored. Accepting any quality
        // is what lets the 720p release appear beside the 1080p ones.
        Movie movie = s.currentMovie();
        movie.anyQuality = true;
        movie.rejectedHashes = {hashOf(filmStalledTitle)};
        const QList<SearchResult> results = QCoro::waitFor(s.store->fetchMovieAlternatives(movie));
        QCOMPARE(titlesOf(results), (QStringList{filmStalledTitle, QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-B"),
                                                 QStringLiteral("Example.Film.2024.720p.WEB-DL.x264-A")}));
        // One query is enough for the whole list, and it asks for the name without the year.
        QCOMPARE(s.f.index->queries().size(), 1);
        QCOMPARE(s.f.index->queries().first().text, QStringLiteral("Example Film"));
    }
};

// The switches on the real daemon.
class ReleaseSwitchDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Switching to the release already downloading keeps its torrent and the data it has; a
    // switch to another release removes both.
    void switchToTheRunningReleaseKeepsItsData() {
        if (!haveDaemon())
            QSKIP("transmission-daemon is not installed");
        DaemonRig rig;
        QString error;
        // The macro leaves the test when the rig fails to start, so the store is not touched below
        // unless the daemon is running.
        QVERIFY2(rig.start(&error), qPrintable(error));
        WatchlistStore& store = *rig.store;

        const QString working = rig.f.engine->downloadDir();
        QVERIFY(QDir().mkpath(working));
        const QString name = QStringLiteral("Example.Show.S01E01.1080p.mkv");
        // The file is put in the download directory before the torrent is made from it, so the
        // daemon has real data on disk that a wrong removal would delete.
        QFile data(working + u'/' + name);
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write(QByteArray(64 * 1024, 'v'));
        // Closing flushes the buffered bytes. Building the torrent earlier could describe a
        // shorter file.
        data.close();
        const QString torrentPath = rig.f.folders.path(QStringLiteral("episode.torrent"));
        QVERIFY(TestDaemon::createTorrent(data.fileName(), QStringLiteral("http://127.0.0.1:9/announce"), torrentPath, &error));
        QFile torrent(torrentPath);
        QVERIFY(torrent.open(QIODevice::ReadOnly));
        // Added straight through RPC, from the torrent's contents in base64, with the store
        // knowing nothing of it. Paused and with a tracker address on the local machine, it does
        // not go looking for peers.
        const auto answer = QCoro::waitFor(store.transmission().rpc(QJsonObject{
            {QStringLiteral("method"), QStringLiteral("torrent-add")},
            {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("metainfo"), QString::fromLatin1(torrent.readAll().toBase64())},
                                                      {QStringLiteral("download-dir"), working},
                                                      {QStringLiteral("paused"), true}}}}));
        QVERIFY(answer);
        const QString hash = answer->value(QStringLiteral("arguments")).toObject().value(QStringLiteral("torrent-added"))
                                 .toObject().value(QStringLiteral("hashString")).toString().toLower();
        // The hash is read from "torrent-added". A refused or duplicate torrent does not answer
        // under that key, which leaves the hash empty and ends the test here.
        QVERIFY(!hash.isEmpty());

        Show show = makeShow(QStringLiteral("Example Show"));
        store.setShows({show});
        ActiveDownload download;
        download.showID = show.id;
        download.episodeCode = QStringLiteral("S01E01");
        download.source = QStringLiteral("Knaben");
        // The torrent was added behind the store's back, so the active entry and the record are
        // written by hand under the hash the daemon reported. Both are needed for the switch to
        // see a running download.
        store.setActiveDownloads({{hash, download}});
        DownloadRecord record;
        record.id = hash;
        record.showID = show.id;
        record.showName = show.name;
        record.episode = QStringLiteral("S01E01");
        record.title = name;
        record.addedAt = rig.f.clock.now();
        store.setHistory({record});

        store.switchEpisodeRelease(record, resultFor(name, quietMagnet(hash, name), QStringLiteral("S01E01")), show.id);
        // There is no event to wait for when nothing should happen, so the test allows half a
        // second in which a wrong removal would reach the daemon and the disk.
        QTest::qWait(500);
        QCOMPARE(daemonHashes(store), QStringList{hash});
        QVERIFY(QFile::exists(data.fileName()));
        QVERIFY(store.activeDownloads().contains(hash));
        for (const DownloadRecord& r : store.history())
            QVERIFY(r.detail != std::optional<QString>(QStringLiteral("Cancelled")));

        // Another release does replace it, data and all.
        const QString other = hashOf(QStringLiteral("Example.Show.S01E01.720p"));
        // The earlier record can be used again because the first switch left the download running.
        // This time the hash differs, which is the one condition that separates keeping the data
        // from deleting it.
        store.switchEpisodeRelease(record, resultFor(QStringLiteral("Example.Show.S01E01.720p"),
                                                     quietMagnet(other, QStringLiteral("Example.Show.S01E01.720p")),
                                                     QStringLiteral("S01E01")),
                                   show.id);
        // The daemon adds and removes at its own pace, hence the longer limit. Comparing the whole
        // list demands both halves of the switch: the old hash gone and the new one present.
        QTRY_COMPARE_WITH_TIMEOUT(daemonHashes(store), QStringList{other}, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(data.fileName()), 10000);
        QTRY_VERIFY(store.activeDownloads().contains(other));
        // The old record is last because the new download's record was put in front of it.
        QCOMPARE(store.history().last().detail, std::optional<QString>(QStringLiteral("Cancelled")));
    }

    // A stalled film download replaced by a healthier release, torrent for torrent.
    void automaticFilmSwitchReplacesTheTorrent() {
        if (!haveDaemon())
            QSKIP("transmission-daemon is not installed");
        DaemonRig rig;
        QString error;
        QVERIFY2(rig.start(&error, [](WatchlistStore::Options& o) { o.operations.huntMovies = {}; }), qPrintable(error));
        WatchlistStore& store = *rig.store;

        const QString stalled = hashOf(filmStalledTitle);
        Movie movie;
        movie.name = QStringLiteral("Example Film");
        movie.year = QStringLiteral("2024");
        // Names the release the film is to start with, so huntMovie takes this magnet and the test
        // gets its "stalled" torrent through the store's normal path. It is set before setMovies,
        // which stores a copy.
        movie.pendingMagnet = quietMagnet(stalled, filmStalledTitle);
        store.setMovies({movie});
        store.huntMovie(movie);
        QTRY_VERIFY_WITH_TIMEOUT(store.activeDownloads().contains(stalled), 10000);

        const QString otherTitle = QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-OTHER");
        const QString other = hashOf(otherTitle);
        // The hit gets an explicit link without trackers, because here a real daemon will open it.
        rig.f.index->setHits({hit(otherTitle).seeders(12).source(QStringLiteral("Nyaa")).link(quietMagnet(other, otherTitle).toString())});
        ActiveDownload download = store.activeDownloads().value(stalled);
        // Changes the local copy, not the store's entry. The switch is told that the stalled
        // release came from Knaben, which makes the Nyaa hit one from another index.
        download.source = QStringLiteral("Knaben");
        store.switchStalledRelease(stalled, download, true);
        QTRY_VERIFY_WITH_TIMEOUT(store.activeDownloads().contains(other), 10000);
        // The store may list the new download before the daemon has dropped the old torrent, so
        // the daemon is polled separately.
        QTRY_COMPARE_WITH_TIMEOUT(daemonHashes(store), QStringList{other}, 10000);
        QCOMPARE(store.movies().first().rejectedHashes, QStringList{stalled});
        QCOMPARE(toString(store.movies().first().status.state), toString(ShowStatus::State::downloading));
    }
};

// Both classes use Q_OBJECT inside a .cpp file, so the moc output included at the end is needed
// for their slots and meta-objects to exist.
GF_TEST(ReleaseSwitchTest)
GF_TEST(ReleaseSwitchDaemonTest)

} // namespace tst_release_switching

#include "tst_release_switching.moc"
