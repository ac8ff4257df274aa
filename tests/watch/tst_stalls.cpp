/*
 * Drives a store's handling of stuck downloads against a scripted daemon and a clock that the
 * tests move by hand. A test follows a download, sets the tracker note and peer count, then
 * alternates clock steps with polls. The daemon builds its answer from the store's own active
 * downloads, so a download has to be followed before the poll that should see it. Results are read
 * back from the activity log, switch counts, stall trackers, history records, posted notifications
 * and recorded requests. One test class covers refreshes, switch attempts and reannounces within a
 * stall; the other covers the notification about a long stall and its snoozing.
 */
#include "seeding_test_helpers.h"
#include "support/test_registry.h"
#include "watch/watchlist_store.h"

#include "model/json_values.h"

#include <QCoroTask>
#include <QTest>

namespace tst_stalls {

namespace {

// Fixed ids, because the expected notification info and the expected film key spell them out as
// literal text.
const QUuid seriesID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid filmID = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
const QString hashA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");

// The arguments of one post call, copied so that a test can look at them after the poll has
// returned.
struct Posted {
    QString title;
    QString body;
    NotificationUserInfo userInfo;
    bool withSound = false;
};

// Stands in for the desktop: a post is appended to a list, so a test can check both how many were
// made and what they said.
class RecordingNotifications : public UserNotifications {
public:
    void post(const QString& title, const QString& body, const NotificationUserInfo& userInfo,
              bool withSound) override {
        posted.append({title, body, userInfo, withSound});
    }
    QList<Posted> posted;
};

// What the trackers report of a torrent, as the stall note reads it.
QJsonArray trackerStats(const QString& note) {
    // A successful scrape with a count of 0 puts the store on the short schedule: refresh after 60
    // seconds, switch after 300.
    if (note == QLatin1String("noSeeds"))
        return {QJsonObject{{QStringLiteral("lastScrapeSucceeded"), true}, {QStringLiteral("seederCount"), 0}}};
    // Seeds exist but no peer is connected, which gives the long schedule: refresh after 600
    // seconds, switch after 1800.
    if (note == QLatin1String("foundSeeds"))
        return {QJsonObject{{QStringLiteral("lastScrapeSucceeded"), true}, {QStringLiteral("seederCount"), 3}}};
    // A failed announce and no scrape result. The test rows expect the long schedule here, not the
    // one for zero seeders.
    if (note == QLatin1String("noTracker"))
        return {QJsonObject{{QStringLiteral("lastAnnounceSucceeded"), false}, {QStringLiteral("lastAnnounceTime"), 100}}};
    // Any other note, such as "none", reports no tracker at all.
    return {};
}

// A store with one series ("Example Show") and one film ("Heat", 1995) on a scripted daemon
// that speaks RPC 17: "torrent-get" answers the torrents the test sets (their tracker lists
// empty when asked for), every other call succeeds and is recorded by the web server. The
// stall handling and the nudge are the store's own; the indexes find nothing.
struct StallFixture : SeedingFixture {
    RecordingNotifications notifications;
    // The note and the peer count are read when a request is answered, so a test can change them
    // between two polls and the next poll sees the new state.
    QString stallNote = QStringLiteral("noSeeds");
    qint64 peers = 0;

    StallFixture() {
        rpc.on("POST", QString::fromLatin1(rpcPath), [this](const FakeRequest& request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString method = body.value(QLatin1String("method")).toString();
            const QJsonObject sent = body.value(QLatin1String("arguments")).toObject();
            // Stays empty for methods without a branch below, so torrent-set and
            // torrent-reannounce get a plain success.
            QJsonObject arguments;
            if (method == QLatin1String("session-get"))
                arguments.insert(QStringLiteral("rpc-version"), 17);
            if (method == QLatin1String("torrent-get")) {
                // The store sends torrent-get for two purposes. A request that names the
                // trackerList field gets one entry per id asked for; otherwise the answer is the
                // polled state of the active downloads.
                if (sent.value(QLatin1String("fields")).toArray().contains(QStringLiteral("trackerList"))) {
                    QJsonArray lists;
                    for (const QJsonValue& id : sent.value(QLatin1String("ids")).toArray())
                        lists.append(QJsonObject{{QStringLiteral("hashString"), id},
                                                 {QStringLiteral("trackerList"), QString()}});
                    arguments.insert(QStringLiteral("torrents"), lists);
                } else {
                    arguments.insert(QStringLiteral("torrents"), polled());
                }
            }
            const QJsonObject answer{{QStringLiteral("arguments"), arguments},
                                     {QStringLiteral("result"), QStringLiteral("success")}};
            return FakeResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        });
        Show show;
        show.id = seriesID;
        show.name = QStringLiteral("Example Show");
        store->setShows({show});
        Movie movie;
        movie.id = filmID;
        movie.name = QStringLiteral("Heat");
        movie.year = QStringLiteral("1995");
        store->setMovies({movie});
        // The store keeps working with this object after the constructor, so it has to be detached
        // again before the fixture's members go.
        store->setUserNotifications(&notifications);
    }
    // The store belongs to the base class and outlives the members declared here, so without this
    // reset it would be left with a pointer to a destroyed recorder.
    ~StallFixture() { store->setUserNotifications(nullptr); }

    // Follows a download of the episode S01E01 or of the film, with a history record unless told.
    void follow(const QString& hash, bool movie, bool withRecord = true) {
        ActiveDownload download;
        download.kind = movie ? ActiveDownload::Kind::movie : ActiveDownload::Kind::episode;
        download.showID = movie ? filmID : seriesID;
        download.episodeCode = movie ? QString() : QStringLiteral("S01E01");
        download.source = QStringLiteral("Knaben");
        // The map is read, extended and set back as a whole, so following a second hash keeps the
        // first one.
        QMap<QString, ActiveDownload> downloads = store->activeDownloads();
        downloads.insert(hash, download);
        store->setActiveDownloads(downloads);
        if (!withRecord)
            return;
        // The new record goes to the front, which is why tests can reach the record they just
        // followed with history.first().
        QList<DownloadRecord> history = store->history();
        // Title and label are kept apart in the record. The refresh line joins them, as in "Heat
        // (1995) Movie", while the notification for a film uses the title alone.
        history.prepend(makeRecord(hash, download.showID, movie ? QStringLiteral("Heat (1995)") : QStringLiteral("Example Show"),
                                   movie ? QStringLiteral("Movie") : QStringLiteral("S01E01"),
                                   DownloadRecord::State::downloading));
        store->setHistory(history);
    }

    // Reports one torrent for each active download. Progress stays at 0.25, so the peer count and
    // the rate tied to it are what tell a moving download from a stuck one: 0 peers gives rate 0,
    // 1 peer gives rate 500. All torrents share the same note and peer count.
    QJsonArray polled() const {
        QJsonArray out;
        for (auto it = store->activeDownloads().cbegin(); it != store->activeDownloads().cend(); ++it)
            out.append(QJsonObject{{QStringLiteral("hashString"), it.key()},
                                   {QStringLiteral("name"), QStringLiteral("Some.Torrent.Name")},
                                   {QStringLiteral("percentDone"), 0.25},
                                   {QStringLiteral("status"), 4},
                                   {QStringLiteral("peersConnected"), peers},
                                   {QStringLiteral("rateDownload"), peers > 0 ? 500 : 0},
                                   {QStringLiteral("sizeWhenDone"), 1000},
                                   {QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("a.mkv")}}}},
                                   {QStringLiteral("trackerStats"), trackerStats(stallNote)}});
        return out;
    }

    // Blocks until the poll's coroutine has finished. Work that the poll sets off may still be
    // running then, so tests wait for the resulting requests with QTRY_COMPARE.
    void poll() { QCoro::waitFor(store->pollDownloads()); }

    // Changes two fields of the current settings and sets them back, leaving the others as they
    // were.
    void setNudgeDays(qint64 days, bool sound = true) {
        AppSettings settings = store->settings();
        settings.staleNudgeDays = days;
        settings.notificationSoundEnabled = sound;
        store->setSettings(settings);
    }

    // Returns a copy, so a record taken before a poll stays a snapshot to compare with. An unknown
    // hash gives a default record, not a failure.
    DownloadRecord record(const QString& hash) const {
        for (const DownloadRecord& r : store->history())
            if (r.id == hash)
                return r;
        return {};
    }

    // The log holds the newest entry first. Reversed, the messages read in the order they happened
    // and last() is the latest one.
    QStringList lines() const {
        QStringList out = activityMessages();
        std::reverse(out.begin(), out.end());
        return out;
    }
};

// Has to match the key the store uses for this episode: the series id, a bar, then the episode
// code. With a different spelling the preset counts would not be found and the counts read back
// would be 0.
QString episodeKey() {
    return JsonValues::uuidText(seriesID) + QStringLiteral("|S01E01");
}

} // namespace

// Checks the timing within a stall, the log lines it writes, the requests it sends and how switch
// attempts are counted.
class StallHandlingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One stuck download polled at the given seconds after its stall began ("p": that poll sees
    // a peer); what each poll did: a tracker refresh, a switch attempt, or only a reannounce.
    void course_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<qint64>("attemptsBefore");
        QTest::addColumn<QStringList>("polls");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<qint64>("attemptsAfter");

        // A switch starts the timing again: after the one at 300, the refresh is due at 360 and
        // the next switch at 600. The fourth is at 1200, so 1500 finds no attempt left and
        // reannounces, and the next reannounce is due at 1500 + 1800 = 3300. The polls at 59, 299,
        // 359 and 3299 each come one second too early.
        QTest::newRow("no seeds, four attempts, then a reannounce every 1800 s")
            << QStringLiteral("noSeeds") << qint64(0)
            << QStringList{"0", "59", "60", "299", "300", "359", "360", "600", "660", "900", "960", "1200",
                           "1260", "1500", "3299", "3300"}
            << QStringList{"60 refresh", "300 switch", "360 refresh", "600 switch", "660 refresh", "900 switch",
                           "960 refresh", "1200 switch", "1260 refresh", "1500 reannounce", "3300 reannounce"}
            << qint64(4);
        // Here two attempts are allowed. They fall at 1800 and 3600, so 5400 is the first
        // exhausted step and 7200 the second.
        QTest::newRow("found seeds, two attempts, then a reannounce every 1800 s")
            << QStringLiteral("foundSeeds") << qint64(0)
            << QStringList{"0", "599", "600", "1799", "1800", "2400", "3600", "4200", "5400", "7199", "7200"}
            << QStringList{"600 refresh", "1800 switch", "2400 refresh", "3600 switch", "4200 refresh",
                           "5400 reannounce", "7200 reannounce"}
            << qint64(2);
        // The polls at 60 and 300 would act on the short schedule; that they do nothing shows the
        // long one applies.
        QTest::newRow("no tracker connection") << QStringLiteral("noTracker") << qint64(0)
                                               << QStringList{"0", "60", "300", "600", "1800"}
                                               << QStringList{"600 refresh", "1800 switch"} << qint64(1);
        QTest::newRow("no stall note") << QStringLiteral("none") << qint64(0) << QStringList{"0", "600", "1800"}
                                       << QStringList{"600 refresh", "1800 switch"} << qint64(1);
        // The count is shared between schedules but the limit depends on the note: 2 of 4 are
        // used, so the switches at 300 and 600 are still allowed and 900 is exhausted.
        QTest::newRow("two attempts on the other schedule leave two on no seeds")
            << QStringLiteral("noSeeds") << qint64(2) << QStringList{"0", "60", "300", "360", "600", "660", "900"}
            << QStringList{"60 refresh", "300 switch", "360 refresh", "600 switch", "660 refresh", "900 reannounce"}
            << qint64(4);
        QTest::newRow("two attempts leave none on the other schedule")
            << QStringLiteral("foundSeeds") << qint64(2) << QStringList{"0", "600", "1800"}
            << QStringList{"600 refresh", "1800 reannounce"} << qint64(2);
        // The first refresh still comes at 60 although no attempt is left. Once exhausted there
        // are no more refreshes: the poll at 2099 is long past 300 + 60 and does nothing.
        QTest::newRow("four attempts leave none on no seeds")
            << QStringLiteral("noSeeds") << qint64(4) << QStringList{"0", "60", "300", "2099", "2100", "3900"}
            << QStringList{"60 refresh", "300 reannounce", "2100 reannounce", "3900 reannounce"} << qint64(4);
        // The peer at 50 ends the stall, and the poll at 60 starts a new one. Its refresh is
        // therefore due at 120 and its switch at 360; 119 and 359 are one second short.
        QTest::newRow("one poll with a peer starts the stall again")
            << QStringLiteral("noSeeds") << qint64(0) << QStringList{"0", "30", "50p", "60", "119", "120", "359", "360"}
            << QStringList{"120 refresh", "360 switch"} << qint64(1);
    }
    void course() {
        QFETCH(QString, note);
        QFETCH(qint64, attemptsBefore);
        QFETCH(QStringList, polls);
        QFETCH(QStringList, events);
        QFETCH(qint64, attemptsAfter);

        StallFixture f;
        f.stallNote = note;
        f.follow(hashA, false);
        // Presets the attempts already spent. With 0 the key is left out, and looking it up gives
        // 0 as well.
        if (attemptsBefore > 0)
            f.store->autoSwitchCounts().insert(episodeKey(), attemptsBefore);
        // Poll times are absolute offsets from this moment, not steps from the previous poll.
        const QDateTime start = f.clock.now();

        QStringList seen;
        int refreshes = 0;
        int reannounces = 0;
        // Taken by value because the "p" mark is cut off before the text is turned into seconds.
        for (QString step : polls) {
            const bool withPeer = step.endsWith(u'p');
            if (withPeer)
                step.chop(1);
            f.clock.set(start.addSecs(step.toLongLong()));
            f.peers = withPeer ? 1 : 0;
            // Count and log size are noted before the poll, so that what this poll did shows as
            // the difference afterwards.
            const qint64 attempts = f.store->autoSwitchCounts().value(episodeKey());
            const qsizetype lines = f.store->activity().size();
            f.poll();
            QStringList happened;
            // New entries sit at the front of the log. If it grew from 3 to 5, indexes 1 and 0 are
            // new, and walking down visits the older one first. Without growth the loop starts at
            // -1 and does not run.
            for (qsizetype i = f.store->activity().size() - lines - 1; i >= 0; --i)
                if (f.store->activity().at(i).message.endsWith(QStringLiteral(", refreshing trackers")))
                    happened.append(QStringLiteral("refresh"));
            // The count rises with the attempt itself, even though no other release is ever found
            // here.
            if (f.store->autoSwitchCounts().value(episodeKey()) > attempts)
                happened.append(QStringLiteral("switch"));
            const auto tracker = f.store->stallTrackers().constFind(hashA);
            if (withPeer) {
                // A poll that sees a peer drops the tracker. Nothing is collected for that step,
                // so an expected event can't carry a "p" time.
                QVERIFY(tracker == f.store->stallTrackers().cend());
                continue;
            }
            // Kept from the first stuck poll on, also when nothing happened.
            QVERIFY(tracker != f.store->stallTrackers().cend());
            // A lone reannounce writes no log line, so it is recognised by its effect: the tracker
            // is exhausted and its stall start was just moved to the current time. The isEmpty
            // check keeps a refresh or switch from being counted as a reannounce too.
            if (tracker->exhausted && tracker->stalledSince == f.clock.now() && happened.isEmpty())
                happened.append(QStringLiteral("reannounce"));
            refreshes += int(happened.count(QStringLiteral("refresh")));
            reannounces += int(happened.count(QStringLiteral("reannounce")));
            for (const QString& what : std::as_const(happened))
                seen.append(step + u' ' + what);
        }
        QCOMPARE(seen, events);
        QCOMPARE(f.store->autoSwitchCounts().value(episodeKey()), attemptsAfter);
        // The exhausted steps log nothing; the refreshes one line each.
        QCOMPARE(f.lines().filter(QStringLiteral("refreshing trackers")).size(), refreshes);

        // What reached the daemon: each refresh tops up the trackers and reannounces, each
        // exhausted step only reannounces.
        QTRY_COMPARE(f.requests(QStringLiteral("torrent-reannounce")).size(), refreshes + reannounces);
        // QTRY_COMPARE stops as soon as the number is reached. The extra wait lets a surplus
        // request arrive, which the repeated comparison would then catch.
        QTest::qWait(50);
        QCOMPARE(f.requests(QStringLiteral("torrent-reannounce")).size(), refreshes + reannounces);
        QCOMPARE(f.requests(QStringLiteral("torrent-set")).size(), refreshes);
        for (const QJsonObject& request : f.requests(QStringLiteral("torrent-reannounce")))
            QCOMPARE(request.value(QLatin1String("ids")).toArray(), QJsonArray{hashA});
    }

    // The "after" column is the refresh time of the row's note: 60 seconds without seeders, 600
    // otherwise. Without a history record the line falls back on the torrent's name as the daemon
    // reports it.
    void refreshLine_data() {
        QTest::addColumn<bool>("film");
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<QString>("note");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("line");
        QTest::newRow("episode without seeds") << false << true << QStringLiteral("noSeeds") << qint64(60)
                                               << QStringLiteral("Example Show S01E01 — no seeders on any tracker, refreshing trackers");
        QTest::newRow("film with seeds somewhere") << true << true << QStringLiteral("foundSeeds") << qint64(600)
                                                   << QStringLiteral("Heat (1995) Movie — no peers yet, refreshing trackers");
        QTest::newRow("no history record") << false << false << QStringLiteral("noSeeds") << qint64(60)
                                           << QStringLiteral("Some.Torrent.Name — no seeders on any tracker, refreshing trackers");
    }
    void refreshLine() {
        QFETCH(bool, film);
        QFETCH(bool, withRecord);
        QFETCH(QString, note);
        QFETCH(qint64, after);
        QFETCH(QString, line);
        StallFixture f;
        f.stallNote = note;
        f.follow(hashA, film, withRecord);
        // The first poll starts the stall and the second, "after" seconds later, finds the refresh
        // due. A single late poll would only start the stall.
        f.poll();
        f.clock.advance(after);
        f.poll();
        QCOMPARE(f.lines(), QStringList{line});
        QCOMPARE(toString(f.store->activity().first().kind), toString(ActivityEntry::Kind::check));

        // The torrent's own (empty) list topped up with the built-in trackers, then a reannounce.
        QTRY_COMPARE(f.requests(QStringLiteral("torrent-reannounce")).size(), 1);
        const QList<QJsonObject> sets = f.requests(QStringLiteral("torrent-set"));
        QCOMPARE(sets.size(), 1);
        QCOMPARE(sets.first().value(QLatin1String("ids")).toArray(), QJsonArray{hashA});
        // The daemon returned an empty list, so text in this request has to come from the store.
        QVERIFY(!sets.first().value(QLatin1String("trackerList")).toString().isEmpty());
        // Collects the methods of all requests in order of arrival. The counts checked above
        // matter here: a missing torrent-set would have index -1 and pass the comparison.
        QStringList order;
        for (const FakeRequest& request : f.rpc.requests())
            order.append(QJsonDocument::fromJson(request.body).object().value(QLatin1String("method")).toString());
        QVERIFY(order.indexOf(QStringLiteral("torrent-set")) < order.indexOf(QStringLiteral("torrent-reannounce")));
    }

    // A switch attempt that finds nothing says so and leaves the download running.
    void attemptWithoutOtherReleases() {
        StallFixture f;
        f.follow(hashA, false);
        f.poll();
        f.clock.advance(60);
        f.poll();
        // 60 + 240 = 300 seconds of stall, the time of the first switch. The poll in between
        // writes the refresh line, so the outcome of the attempt is line two.
        f.clock.advance(240);
        f.poll();
        // The attempt may finish after the poll has returned, so its line is waited for.
        QTRY_COMPARE(f.lines().size(), 2);
        QCOMPARE(f.lines().last(),
                 QStringLiteral("Example Show S01E01 — no other release available, still waiting for seeders"));
        QVERIFY(f.store->activeDownloads().contains(hashA));
        QCOMPARE(f.store->autoSwitchCounts().value(episodeKey()), 1);
    }

    // Every download of one episode counts against one key, and the count outlives the tracker.
    void countIsSharedByEveryHashOfTheEpisode() {
        StallFixture f;
        // Three attempts are booked on the episode before this hash is followed. Its first switch
        // makes 4, which shows that the count does not start over with a new hash.
        f.store->autoSwitchCounts().insert(episodeKey(), 3);
        const QString hashB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
        f.follow(hashB, false);
        f.poll();
        f.clock.advance(60);
        f.poll();
        f.clock.advance(240);
        f.poll();
        QCOMPARE(f.store->autoSwitchCounts().value(episodeKey()), 4);
        // A peer removes the stall tracker but does not give the spent attempts back.
        f.peers = 1;
        f.poll();
        QVERIFY(!f.store->stallTrackers().contains(hashB));
        QCOMPARE(f.store->autoSwitchCounts().value(episodeKey()), 4);
    }

    void filmKeyEndsWithTheBar() {
        ActiveDownload download;
        // The episode code is left unset, so nothing follows the bar.
        download.kind = ActiveDownload::Kind::movie;
        download.showID = filmID;
        QCOMPARE(WatchlistStore::switchCountKey(download), QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7|"));
    }
};

// Checks when a long stall leads to a notification, what it says, and how snoozing postpones it
// once and then ends it for good.
class StaleNudgeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nudge_data() {
        QTest::addColumn<bool>("film");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<qint64>("stuckFor");
        QTest::addColumn<qint64>("snoozedFor"); // seconds the snooze still runs; 0: none
        QTest::addColumn<bool>("nudgedBefore");
        QTest::addColumn<bool>("abandoned");
        QTest::addColumn<bool>("expected");
        const qint64 week = 7 * 86400;
        // The limit is inclusive: stuck for exactly 604800 seconds is enough for seven days, and
        // the row with one second less is not.
        QTest::newRow("film after a week") << true << qint64(7) << week << qint64(0) << false << false << true;
        QTest::newRow("episode after a week") << false << qint64(7) << week << qint64(0) << false << false << true;
        QTest::newRow("a second short") << false << qint64(7) << week - 1 << qint64(0) << false << false << false;
        QTest::newRow("after a day with one day set") << false << qint64(1) << qint64(86400) << qint64(0) << false << false << true;
        // Zero days switches the nudge off, however long the download has been stuck.
        QTest::newRow("nudge switched off") << false << qint64(0) << 10 * week << qint64(0) << false << false << false;
        QTest::newRow("already nudged") << false << qint64(7) << week << qint64(0) << true << false << false;
        // The snooze still runs for a minute, which holds the nudge back although the stall is
        // twice as long as needed. In the next row it ended a minute ago.
        QTest::newRow("snoozed") << false << qint64(7) << 2 * week << qint64(60) << false << false << false;
        QTest::newRow("snooze over") << false << qint64(7) << 2 * week << qint64(-60) << false << false << true;
        QTest::newRow("given up") << true << qint64(7) << 2 * week << qint64(0) << false << true << false;
    }
    void nudge() {
        QFETCH(bool, film);
        QFETCH(qint64, days);
        QFETCH(qint64, stuckFor);
        QFETCH(qint64, snoozedFor);
        QFETCH(bool, nudgedBefore);
        QFETCH(bool, abandoned);
        QFETCH(bool, expected);

        StallFixture f;
        // The nudge brings the desktop's sound whatever the setting says.
        f.setNudgeDays(days, false);
        f.follow(hashA, film);
        const QDateTime now = f.clock.now();
        QList<DownloadRecord> history = f.store->history();
        // Dating the stall back lets a single poll judge it without moving the clock.
        history.first().stuckSince = now.addSecs(-stuckFor);
        if (snoozedFor != 0)
            history.first().staleSnoozedUntil = now.addSecs(snoozedFor);
        if (nudgedBefore)
            history.first().staleNotifiedAt = now.addDays(-1);
        history.first().staleAbandoned = abandoned;
        f.store->setHistory(history);
        // Taken after the record is prepared, so the rows without a nudge can show that the poll
        // left an earlier notification time, or its absence, unchanged.
        const DownloadRecord before = f.record(hashA);

        f.poll();
        if (!expected) {
            QVERIFY(f.notifications.posted.isEmpty());
            QCOMPARE(f.record(hashA).staleNotifiedAt, before.staleNotifiedAt);
            return;
        }
        QCOMPARE(f.notifications.posted.size(), 1);
        const Posted& posted = f.notifications.posted.first();
        QCOMPARE(posted.title, QStringLiteral("Download stuck"));
        QCOMPARE(posted.body, film ? QStringLiteral("Heat (1995) hasn’t moved in a while — check it in Glimmerfen.")
                                   : QStringLiteral("Example Show S01E01 hasn’t moved in a while — check it in Glimmerfen."));
        // The info holds one entry, and its key depends on the kind of download: movieID for a
        // film, showID for an episode.
        NotificationUserInfo info;
        if (film)
            info.insert(QStringLiteral("movieID"), QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
        else
            info.insert(QStringLiteral("showID"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        QCOMPARE(posted.userInfo, info);
        QVERIFY(posted.withSound);
        QCOMPARE(f.record(hashA).staleNotifiedAt, std::optional<QDateTime>(now));
        // The time is checked in the saved history as well, so it would survive a restart. Reading
        // may yield nothing, hence the check before it is dereferenced.
        const auto onDisk = f.historyOnDisk();
        QVERIFY(onDisk && !onDisk->isEmpty());
        QCOMPARE(onDisk->first().staleNotifiedAt, std::optional<QDateTime>(now));
        // The next poll does not nudge again.
        f.poll();
        QCOMPARE(f.notifications.posted.size(), 1);
    }

    // The first snooze lasts as many days as the nudge is set to, but at least one: 0 days still
    // gives 86400 seconds.
    void snooze_data() {
        QTest::addColumn<qint64>("days");
        QTest::addColumn<qint64>("firstFor");
        QTest::newRow("nudge off") << qint64(0) << qint64(86400);
        QTest::newRow("one day") << qint64(1) << qint64(86400);
        QTest::newRow("a week") << qint64(7) << qint64(7 * 86400);
    }
    void snooze() {
        QFETCH(qint64, days);
        QFETCH(qint64, firstFor);
        StallFixture f;
        f.setNudgeDays(days);
        f.follow(hashA, false);
        QList<DownloadRecord> history = f.store->history();
        history.first().stuckSince = f.clock.now().addDays(-30);
        // Starts from a download already nudged, so that the snooze has a notification time to
        // clear. As long as that time is set, no further nudge comes.
        history.first().staleNotifiedAt = f.clock.now().addDays(-1);
        f.store->setHistory(history);

        f.store->snoozeStaleDownload(hashA);
        DownloadRecord record = f.record(hashA);
        QCOMPARE(record.snoozeCount, 1);
        QCOMPARE(record.staleSnoozedUntil, std::optional<QDateTime>(f.clock.now().addSecs(firstFor)));
        QVERIFY(!record.staleNotifiedAt);
        QVERIFY(!record.staleAbandoned);
        QCOMPARE(f.historyOnDisk()->first(), record);

        // Moves to the exact end of the first snooze. The second one then sets no new end time but
        // gives the nudge up.
        f.clock.advance(firstFor);
        f.store->snoozeStaleDownload(hashA);
        record = f.record(hashA);
        QCOMPARE(record.snoozeCount, 2);
        QVERIFY(record.staleAbandoned);
        QVERIFY(!record.staleSnoozedUntil);
        QVERIFY(!record.staleNotifiedAt);
        // Asks a year ahead, and for at least one day where the setting is 0, so the answer rests
        // on the nudge having been given up and not on a limit of zero.
        QVERIFY(!record.needsAttention(std::max<qint64>(days, 1), f.clock.now().addDays(365)));
        QCOMPARE(f.historyOnDisk()->first(), record);
        // The download itself goes on.
        QVERIFY(f.store->activeDownloads().contains(hashA));
    }

    void snoozeOfAnUnknownHashWritesNothing() {
        StallFixture f;
        f.store->snoozeStaleDownload(hashA);
        // The download is not followed here, so no history was set. An absent file shows that the
        // call returned without saving.
        QVERIFY(!f.historyOnDisk());
    }

    // Nudged once; moving again and stalling anew does not nudge again, a snooze in between does.
    void course() {
        StallFixture f;
        f.setNudgeDays(7);
        f.follow(hashA, false);
        f.stallNote = QStringLiteral("foundSeeds");
        f.poll();
        // The first poll dated the stall, so exactly seven days later the nudge is due.
        f.clock.advance(7 * 86400);
        f.poll();
        QCOMPARE(f.notifications.posted.size(), 1);

        f.peers = 1;
        f.poll();
        // Moving again clears the start of the stall but not the notification time. That is why
        // the eight days of new stall below stay silent.
        QVERIFY(!f.record(hashA).stuckSince);
        f.peers = 0;
        f.poll();
        f.clock.advance(8 * 86400);
        f.poll();
        QCOMPARE(f.notifications.posted.size(), 1);

        f.store->snoozeStaleDownload(hashA);
        // The snooze runs for seven days. One second before its end nothing is posted; at its end
        // the stall is already 15 days old, so the nudge comes at once.
        f.clock.advance(7 * 86400 - 1);
        f.poll();
        QCOMPARE(f.notifications.posted.size(), 1);
        f.clock.advance(1);
        f.poll();
        QCOMPARE(f.notifications.posted.size(), 2);

        // This is the second snooze of the same record, so 30 more days bring nothing.
        f.store->snoozeStaleDownload(hashA);
        f.clock.advance(30 * 86400);
        f.poll();
        QCOMPARE(f.notifications.posted.size(), 2);
        QVERIFY(f.record(hashA).staleAbandoned);
    }
};

GF_TEST(StallHandlingTest)
GF_TEST(StaleNudgeTest)

} // namespace tst_stalls

#include "tst_stalls.moc"
