/*
 * Tests what a store does when a search finds an episode only in resolutions the series did not
 * ask for. A miss first starts a grace period kept in the series' own saved fields; once that has
 * ended, the store puts a pick on offer, which can then be accepted, dismissed or cleared. A test
 * fills in the fixture's series, publishes it to the store, then reports misses while moving a
 * fake clock. The outcome is read from four places: the store's state, its activity messages, the
 * saved shows.json and a recorder of notifications.
 */
#include "cycle_test_helpers.h"

#include "model/date_text.h"
#include "model/json_values.h"
#include "model/magnet.h"
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QTest>

namespace tst_quality_grace {

namespace {

// The fields stand in the order of post()'s parameters, because post() fills them by position.
struct Posted {
    QString title;
    QString body;
    NotificationUserInfo userInfo;
    bool withSound = false;
};

// Stands in for the desktop's notification service and keeps what it is given in call order, so a
// test can count announcements as well as read them.
class RecordingNotifications : public UserNotifications {
public:
    void post(const QString& title, const QString& body, const NotificationUserInfo& userInfo,
              bool withSound) override {
        posted.append({title, body, userInfo, withSound});
    }
    QList<Posted> posted;
};

// Monday; the episode aired on Sunday 8 March.
const QDateTime monday(QDate(2026, 3, 9), QTime(10, 0), Qt::UTC);
const QString code = QStringLiteral("S01E05");

// The deadline's day as the holding line writes it under TZ=UTC and the default locale.
QString abbreviatedDateOf(const QDateTime& deadline) {
    return abbreviatedDate(deadline.toUTC().date());
}

// The title and everything hashed from it depend only on quality and episode, so two calls with
// the same arguments give equal results. Without an episode the title still names S01E05 but
// episodeCode stays empty, which is the case accept() needs for a release without a code.
SearchResult alternate(const QString& quality, qint64 seeders, std::optional<QString> episode = std::nullopt) {
    SearchResult result;
    // The episode has to be read here, before it is moved into the result below.
    result.title = QStringLiteral("Example.Show.%1.%2.WEB").arg(episode.value_or(code), quality);
    result.id = hashOf(result.title);
    result.quality = quality;
    result.episodeCode = std::move(episode);
    result.seeders = seeders;
    result.source = QStringLiteral("Knaben");
    result.magnetURL = magnetOf(result.title);
    return result;
}

// The store's own grace handling (the fixture's recording hook removed) and a recording
// notification service, with the sound setting off.
struct GraceFixture {
    GraceFixture() {
        fixture.clock.set(monday);
        WatchlistStore::Options o = fixture.options();
        o.operations.handleQualityMiss = {};
        store = fixture.make(std::move(o));
        store->setUserNotifications(&notifications);
        // Sound is switched off so that heldThenOffered() can show that the pick's notification
        // asks for sound regardless of the setting.
        AppSettings settings = store->settings();
        settings.notificationSoundEnabled = false;
        store->setSettings(settings);
        show = makeShow(QStringLiteral("Example Show"));
        show.quality = Show::Quality::p1080;
    }
    // The store holds a plain pointer to the recorder, so it is detached before the members go.
    // This also means a test that resets the store must put a new one in its place before it
    // returns.
    ~GraceFixture() { store->setUserNotifications(nullptr); }

    // The buffer is added to a coming air date and counts in hours; the fallback is added to the
    // first sighting and counts in days. The settings are read first so that the others, such as
    // the sound setting, keep their values.
    void setGrace(qint64 bufferHours, qint64 fallbackDays) {
        AppSettings settings = store->settings();
        settings.qualityGraceBufferHours = bufferHours;
        settings.qualityGraceFallbackDays = fallbackDays;
        store->setSettings(settings);
    }
    // The store gets a copy of the series. Fields set on `show` afterwards have no effect until
    // the next publish(), and what the store changes never shows up in `show`; read that through
    // current().
    void publish() { store->setShows({show}); }
    const Show& current() const { return store->shows().first(); }
    // Reports one miss at the clock's present time. The result is true when the grace is over and
    // the pick is on offer, and false while the store is still holding off.
    bool miss(const QList<SearchResult>& alternates = {alternate(QStringLiteral("720p"), 9)}) {
        return store->handleQualityMiss(code, alternates, show.id);
    }
    // Returns the first series in the file, which is enough because the tests here publish just
    // one.
    QJsonObject savedShow() {
        return stateFile(*store, fixture.state(QStringLiteral("shows.json"))).array().first().toObject();
    }

    // Members are destroyed in reverse order, so the store goes before the recorder it points to
    // and before the fixture whose clock and options it was made from. Keep the store declared
    // after both.
    CycleFixture fixture;
    RecordingNotifications notifications;
    std::unique_ptr<WatchlistStore> store;
    Show show;
};

// The %1 takes the deadline's date. The 1080p here and in the pick line matches the quality the
// fixture gives its series.
const QString holdingLine =
    QStringLiteral("Example Show S01E05: found a copy, but not in 1080p — holding off until %1 in case the real "
                   "release is just late");
const QString pickLine = QStringLiteral("Example Show S01E05: no 1080p release available — choose another resolution");

} // namespace

// Each test function builds its own GraceFixture, so no grace, pick or message carries over from
// one data row to the next.
class QualityGraceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // When the grace of a miss first seen at `monday` (or at firstSeen, when an earlier check
    // began it) ends, and whether the holding line was written.
    void deadline_data() {
        QTest::addColumn<std::optional<QDateTime>>("firstSeen");
        QTest::addColumn<std::optional<QDateTime>>("nextAirDate");
        QTest::addColumn<qint64>("bufferHours");
        QTest::addColumn<qint64>("fallbackDays");
        QTest::addColumn<QDateTime>("deadline");
        using Date = std::optional<QDateTime>;
        // Stands for an absent date: in the first column no earlier check began a grace, in the
        // second no next air date is known.
        const Date none;
        // The rows follow one rule: an air date later than the first sighting gives that date plus
        // the buffer, and anything else gives the first sighting plus the fallback. Here the
        // episode aired on 8 March, before the sighting on 9 March at 10:00, so the three-day
        // fallback ends the grace on 12 March at 10:00.
        QTest::newRow("aired Sunday, found Monday") << none << Date(QDateTime(QDate(2026, 3, 8), QTime(1, 0), Qt::UTC))
                                                    << qint64(24) << qint64(3) << monday.addDays(3);
        QTest::newRow("no next air date") << none << none << qint64(24) << qint64(3) << monday.addDays(3);
        // An air date equal to the first sighting does not count as later, so the fallback applies
        // and not the buffer.
        QTest::newRow("airs at the first sighting") << none << Date(monday) << qint64(24) << qint64(3)
                                                    << monday.addDays(3);
        // Airing two hours after the sighting plus a buffer of 24 hours makes 26 hours, which is
        // shorter than the three-day fallback: the air date decides even when it ends the grace
        // sooner.
        QTest::newRow("airs after the first sighting") << none << Date(monday.addSecs(2 * 3600)) << qint64(24)
                                                       << qint64(3) << monday.addSecs(26 * 3600);
        QTest::newRow("airs in a week, buffer 6 hours") << none << Date(monday.addDays(7)) << qint64(6) << qint64(3)
                                                        << monday.addDays(7).addSecs(6 * 3600);
        QTest::newRow("fallback 1 day") << none << none << qint64(24) << qint64(1) << monday.addDays(1);
        QTest::newRow("fallback 0, no air date") << none << none << qint64(24) << qint64(0) << monday;
        QTest::newRow("fallback 0, aired") << none << Date(monday.addDays(-1)) << qint64(24) << qint64(0) << monday;
        // The fallback runs from the first sighting and not from the present check: two days ago
        // plus three days leaves one day.
        QTest::newRow("held since an earlier check") << Date(monday.addDays(-2)) << none << qint64(24) << qint64(3)
                                                     << monday.addDays(1);
        // The air date is compared with the first sighting, not with the present time. It is
        // already past on Monday but lies a day after the sighting, so the buffer applies: one day
        // ago plus 24 hours ends the grace exactly now.
        QTest::newRow("held, aired after the first sighting")
            << Date(monday.addDays(-2)) << Date(monday.addDays(-1)) << qint64(24) << qint64(3) << monday;
        QTest::newRow("held, air date long past") << Date(monday.addDays(-4)) << Date(monday.addDays(-5))
                                                  << qint64(24) << qint64(3) << monday.addDays(-1);
    }
    void deadline() {
        QFETCH(std::optional<QDateTime>, firstSeen);
        QFETCH(std::optional<QDateTime>, nextAirDate);
        QFETCH(qint64, bufferHours);
        QFETCH(qint64, fallbackDays);
        QFETCH(QDateTime, deadline);
        // The holding line contains a date written in the default locale, so the zone and locale
        // are fixed before the store can write it. Tests that never compare that line do without
        // this.
        ScopedTimeZone zone("UTC");
        GraceFixture f;
        f.setGrace(bufferHours, fallbackDays);
        f.show.nextAirDate = nextAirDate;
        // Storing the two grace fields before publishing plays the part of an earlier check that
        // had already begun holding this episode.
        if (firstSeen) {
            f.show.qualityGraceEpisode = code;
            f.show.qualityGraceFirstSeenAt = firstSeen;
        }
        f.publish();

        // The deadline itself already counts as ended, hence >= and not >. The "fallback 0" rows
        // rely on it, as their deadline equals the present time.
        const bool endedAtOnce = monday >= deadline;
        QCOMPARE(f.miss(), endedAtOnce);
        QCOMPARE(f.current().qualityGraceEpisode, std::optional(code));
        // A first sighting that is already stored is kept; only a new grace takes the present
        // time. Otherwise each check would push the deadline further away.
        QCOMPARE(f.current().qualityGraceFirstSeenAt, std::optional(firstSeen.value_or(monday)));
        QCOMPARE(f.store->qualityGraceDeadline(f.current()), deadline);
        // Only the miss that begins a grace writes the holding line. A grace begun earlier and
        // still running stays silent, so that row expects no message at all.
        const bool holding = !endedAtOnce && !firstSeen;
        QCOMPARE(messages(*f.store).size(), holding || endedAtOnce ? 1 : 0);
        if (holding)
            QCOMPARE(messages(*f.store).first(), holdingLine.arg(abbreviatedDateOf(deadline)));
        QCOMPARE(f.notifications.posted.size(), endedAtOnce ? 1 : 0);
        if (endedAtOnce) {
            QCOMPARE(messages(*f.store).first(), pickLine);
            QCOMPARE(f.store->pendingQualityPicks().value(f.show.id).episodeCode, code);
            // The pick is already on offer in these rows, so the steps below, which expect none
            // just before the deadline, cannot apply.
            return;
        }

        // One second short of the deadline still holds and offers nothing; the next miss, at the
        // deadline itself, makes the offer.
        f.fixture.clock.set(deadline.addSecs(-1));
        QVERIFY(!f.miss());
        QVERIFY(f.store->pendingQualityPicks().isEmpty());
        f.fixture.clock.set(deadline);
        QVERIFY(f.miss());
        QCOMPARE(f.store->pendingQualityPicks().value(f.show.id).episodeCode, code);
        QCOMPARE(messages(*f.store).last(), pickLine);
        // A grace begun in this test leaves the holding line and the pick line, so two messages;
        // one begun earlier leaves only the pick line.
        QCOMPARE(messages(*f.store).size(), holding ? 2 : 1);
        QCOMPARE(f.notifications.posted.size(), 1);
    }

    // The holding line names the deadline's UTC day, as the user's locale writes it, wherever
    // the user lives.
    void holdingLineDate_data() {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QDateTime>("firstSeen");
        QTest::addColumn<QString>("date");
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
        // In a POSIX TZ value the sign is reversed: UTC+10 is ten hours behind UTC. The deadline
        // is 12 March 02:00 UTC, still 11 March for this user, yet the line must say 12 March.
        QTest::newRow("behind UTC, early UTC morning")
            << QByteArray("UTC+10") << us << QDateTime(QDate(2026, 3, 9), QTime(2, 0), Qt::UTC) << "Mar 12, 2026";
        // UTC-11 is eleven hours ahead. The deadline of 12 March 20:00 UTC is already 13 March for
        // this user, and the line must still say 12 March.
        QTest::newRow("ahead of UTC, late UTC evening")
            << QByteArray("UTC-11") << gb << QDateTime(QDate(2026, 3, 9), QTime(20, 0), Qt::UTC) << "12 Mar 2026";
        QTest::newRow("across the year's end")
            << QByteArray("UTC") << us << QDateTime(QDate(2026, 12, 30), QTime(12, 0), Qt::UTC) << "Jan 2, 2027";
    }
    void holdingLineDate() {
        QFETCH(QByteArray, tz);
        QFETCH(QLocale, locale);
        QFETCH(QDateTime, firstSeen);
        QFETCH(QString, date);
        ScopedTimeZone zone(tz, locale);
        GraceFixture f;
        // The settings are left at their defaults here, so the expected dates, three days after
        // each sighting, also depend on the default fallback.
        f.fixture.clock.set(firstSeen);
        f.publish();
        QVERIFY(!f.miss());
        QCOMPARE(messages(*f.store), QStringList{holdingLine.arg(date)});
        QCOMPARE(toString(f.store->activity().first().kind), toString(ActivityEntry::Kind::check));
    }

    // One episode from its first sighting through the end of its grace, a refreshed offer, a
    // dismissal and the silent offer after it.
    void heldThenOffered() {
        ScopedTimeZone zone("UTC");
        GraceFixture f;
        f.show.status.state = ShowStatus::State::found;
        f.show.status.detail = QStringLiteral("Searching…");
        f.publish();

        QVERIFY(!f.miss());
        QCOMPARE(messages(*f.store), QStringList{holdingLine.arg(QStringLiteral("Mar 12, 2026"))});
        QVERIFY(f.store->pendingQualityPicks().isEmpty());
        QVERIFY(f.notifications.posted.isEmpty());
        // Held: the one-series check resets the searching status itself.
        QCOMPARE(f.current().status.detail, std::optional<QString>(QStringLiteral("Searching…")));
        QJsonObject saved = f.savedShow();
        QCOMPARE(saved.value("qualityGraceEpisode").toString(), code);
        QCOMPARE(JsonValues::referenceDate(saved.value("qualityGraceFirstSeenAt")), std::optional(monday));

        // Later checks during the grace change nothing.
        f.fixture.clock.set(monday.addDays(2));
        QVERIFY(!f.miss());
        QCOMPARE(messages(*f.store).size(), 1);
        QCOMPARE(f.current().qualityGraceFirstSeenAt, std::optional(monday));

        // Exactly the deadline: first seen on 9 March at 10:00 plus three days.
        f.fixture.clock.set(monday.addDays(3));
        const QList<SearchResult> first{alternate(QStringLiteral("720p"), 9), alternate(QStringLiteral("480p"), 3)};
        QVERIFY(f.miss(first));
        QCOMPARE(f.store->pendingQualityPicks(), (QMap<QUuid, EpisodePick>{{f.show.id, EpisodePick{code, first}}}));
        // Making the offer puts the series' whole status back to its default, and the searching
        // text disappears from the saved file too.
        QCOMPARE(f.current().status, ShowStatus());
        QVERIFY(!f.savedShow().value("status").toObject().contains("detail"));
        QCOMPARE(messages(*f.store).last(), pickLine);
        QCOMPARE(toString(f.store->activity().first().kind), toString(ActivityEntry::Kind::check));
        QCOMPARE(f.notifications.posted.size(), 1);
        const Posted& posted = f.notifications.posted.first();
        QCOMPARE(posted.title, QStringLiteral("Example Show — no 1080p release"));
        QCOMPARE(posted.body, QStringLiteral("S01E05 isn’t available in 1080p. Open Glimmerfen to pick another resolution."));
        QCOMPARE(posted.userInfo, (NotificationUserInfo{{QStringLiteral("showID"), JsonValues::uuidText(f.show.id).toUpper()}}));
        QVERIFY(posted.withSound); // whatever the sound setting says

        // The offer follows the latest alternates, without a second line or notification.
        f.fixture.clock.set(monday.addDays(4));
        // The new list replaces the old alternates and is not merged with them: only the 4K
        // release remains on offer.
        const QList<SearchResult> second{alternate(QStringLiteral("4K"), 20)};
        QVERIFY(f.miss(second));
        QCOMPARE(f.store->pendingQualityPicks().value(f.show.id).alternates, second);
        QCOMPARE(messages(*f.store).size(), 2);
        QCOMPARE(f.notifications.posted.size(), 1);

        // Dismissing removes the pick and records its episode but leaves the grace fields alone.
        // The next miss therefore finds the grace already over and offers at once, and the
        // recorded episode is what keeps that offer silent.
        f.store->dismissQualityPick(f.show.id);
        QVERIFY(f.store->pendingQualityPicks().isEmpty());
        QCOMPARE(f.current().qualityGraceDismissedEpisode, std::optional(code));
        QCOMPARE(f.current().qualityGraceEpisode, std::optional(code));
        QCOMPARE(f.savedShow().value("qualityGraceDismissedEpisode").toString(), code);

        // Offered again, silently.
        QVERIFY(f.miss(first));
        QCOMPARE(f.store->pendingQualityPicks().value(f.show.id), (EpisodePick{code, first}));
        QCOMPARE(messages(*f.store).size(), 2);
        QCOMPARE(f.notifications.posted.size(), 1);
    }

    // After a restart the picks are gone and the stored grace has ended: the offer comes back,
    // announced again unless the user had dismissed it.
    void offeredAgainAfterRestart_data() {
        QTest::addColumn<bool>("dismissed");
        QTest::newRow("not dismissed") << false;
        QTest::newRow("dismissed") << true;
    }
    void offeredAgainAfterRestart() {
        QFETCH(bool, dismissed);
        GraceFixture f;
        f.show.qualityGraceEpisode = code;
        // Four days ago plus the default fallback of three days ended the grace a day before the
        // clock's Monday, so the first miss after the restart must offer.
        f.show.qualityGraceFirstSeenAt = monday.addDays(-4);
        if (dismissed)
            f.show.qualityGraceDismissedEpisode = code;
        f.publish();
        // The grace fields have to be on disk before the store is destroyed, because the second
        // store can learn of them only from the files.
        f.store->saveShows();
        f.store->flushStateFiles();
        f.store.reset();
        f.store = f.fixture.make([&] {
            WatchlistStore::Options o = f.fixture.options();
            // The options are built afresh for the second store, so the fixture's hook has to be
            // emptied again, and the recorder attached again below.
            o.operations.handleQualityMiss = {};
            return o;
        }());
        f.store->setUserNotifications(&f.notifications);
        QCOMPARE(f.current().qualityGraceEpisode, std::optional(code));

        QVERIFY(f.miss());
        QCOMPARE(f.store->pendingQualityPicks().value(f.show.id).episodeCode, code);
        QCOMPARE(messages(*f.store).contains(pickLine), !dismissed);
        QCOMPARE(f.notifications.posted.size(), dismissed ? 0 : 1);
    }

    // A series holds one grace at a time. The miss of S01E05 replaces the one for S01E04 and
    // starts counting anew, so the line names 12 March and not 10 March, where the old sighting
    // would have ended.
    void anotherEpisodeTakesOverTheGrace() {
        ScopedTimeZone zone("UTC");
        GraceFixture f;
        f.show.qualityGraceEpisode = QStringLiteral("S01E04");
        f.show.qualityGraceFirstSeenAt = monday.addDays(-2);
        f.publish();
        QVERIFY(!f.miss());
        QCOMPARE(f.current().qualityGraceEpisode, std::optional(code));
        QCOMPARE(f.current().qualityGraceFirstSeenAt, std::optional(monday));
        QCOMPARE(messages(*f.store), QStringList{holdingLine.arg(QStringLiteral("Mar 12, 2026"))});
        QCOMPARE(f.savedShow().value("qualityGraceEpisode").toString(), code);
    }

    // With a fallback of 0 the grace begins and ends at the first sighting; what it began is on
    // disk even though the pick was already on offer from an on-demand search.
    void endsAtFirstSightingWhilePending() {
        GraceFixture f;
        f.setGrace(24, 0);
        f.publish();
        f.store->setPendingQualityPicks({{f.show.id, EpisodePick{code, {}}}});
        // The grace is over at once, so the miss returns true, but a pick already on offer for
        // this episode is not announced a second time.
        QVERIFY(f.miss());
        QCOMPARE(f.savedShow().value("qualityGraceEpisode").toString(), code);
        QVERIFY(messages(*f.store).isEmpty());
        QVERIFY(f.notifications.posted.isEmpty());
    }

    void unknownSeries() {
        GraceFixture f;
        // With a fallback of 0 a known series would be offered its pick at once, so the refusal
        // below can come only from the unknown ID.
        f.setGrace(24, 0);
        f.publish();
        QVERIFY(!f.store->handleQualityMiss(code, {alternate(QStringLiteral("720p"), 9)}, QUuid::createUuid()));
        QVERIFY(f.store->pendingQualityPicks().isEmpty());
        QVERIFY(!f.current().qualityGraceEpisode);
        QVERIFY(messages(*f.store).isEmpty());
        QVERIFY(f.notifications.posted.isEmpty());
    }

    // Applied check results reach the store's own grace when no hook replaces it.
    void checkResultsOfferThePick() {
        GraceFixture f;
        f.setGrace(24, 0);
        f.publish();
        ShowCheckResult result;
        result.showID = f.show.id;
        // Pending picks are kept by series, so only one of these two can stay on offer. It is
        // S01E05, the last listed, and the single notification shows that S01E04 was not announced
        // on the way.
        result.picks = {EpisodePick{QStringLiteral("S01E04"), {alternate(QStringLiteral("720p"), 2)}},
                        EpisodePick{code, {alternate(QStringLiteral("720p"), 9)}}};
        QVERIFY(f.store->applyCheckResults({result}));
        QCOMPARE(f.store->pendingQualityPicks().value(f.show.id).episodeCode, code);
        QCOMPARE(f.notifications.posted.size(), 1);
    }

    void accept_data() {
        QTest::addColumn<std::optional<QString>>("releaseCode");
        QTest::addColumn<QString>("grabbedCode");
        QTest::newRow("release without a code") << std::optional<QString>() << code;
        QTest::newRow("release names its episode") << std::optional(code) << code;
        // The episode named by the release wins over the pick's own: the pick is for S01E05, but
        // S01E06 is what gets logged and downloaded.
        QTest::newRow("release names another episode") << std::optional<QString>(QStringLiteral("S01E06"))
                                                       << QStringLiteral("S01E06");
    }
    void accept() {
        QFETCH(std::optional<QString>, releaseCode);
        QFETCH(QString, grabbedCode);
        GraceFixture f;
        // All three grace fields are set so that the checks below can see each of them cleared,
        // even when the grabbed release is for another episode.
        f.show.qualityGraceEpisode = code;
        f.show.qualityGraceFirstSeenAt = monday.addDays(-4);
        f.show.qualityGraceDismissedEpisode = code;
        f.publish();
        const SearchResult chosen = alternate(QStringLiteral("720p"), 7, releaseCode);
        // The chosen release is the second alternate, so taking simply the first one would fail
        // the checks on source title and magnet link.
        f.store->setPendingQualityPicks({{f.show.id, EpisodePick{code, {alternate(QStringLiteral("4K"), 3), chosen}}}});

        f.store->acceptQualityPick(chosen, f.show.id);
        // The message, the dropped pick and the cleared grace are checked straight after the call.
        // Only the download itself is waited for further down, since it depends on the engine's
        // answer.
        QCOMPARE(messages(*f.store).first(), QStringLiteral("Found: Example Show %1 via Knaben (7 seeders)").arg(grabbedCode));
        QVERIFY(f.store->pendingQualityPicks().isEmpty());
        QVERIFY(!f.current().qualityGraceEpisode);
        QVERIFY(!f.current().qualityGraceFirstSeenAt);
        QVERIFY(!f.current().qualityGraceDismissedEpisode);
        const QJsonObject saved = f.savedShow();
        QVERIFY(!saved.contains("qualityGraceEpisode"));
        QVERIFY(!saved.contains("qualityGraceDismissedEpisode"));

        const QString hash = *infoHash(chosen.magnetURL);
        QTRY_VERIFY(f.store->activeDownloads().contains(hash));
        // value() returns a copy, and binding it to a const reference keeps that copy alive to the
        // end of the function.
        const ActiveDownload& active = f.store->activeDownloads().value(hash);
        QCOMPARE(active.episodeCode, grabbedCode);
        QCOMPARE(active.source, QStringLiteral("Knaben"));
        // A release accepted from a pick is not marked as userPicked, although the user chose it.
        QVERIFY(!active.userPicked);
        QCOMPARE(f.store->history().first().title, chosen.title);
        const QList<QJsonObject> adds = f.fixture.rpcCalls(QStringLiteral("torrent-add"));
        QCOMPARE(adds.size(), 1);
        QCOMPARE(adds.first().value("arguments").toObject().value("filename").toString(), chosen.magnetURL.toString());
    }

    void acceptWithoutAPickDoesNothing() {
        GraceFixture f;
        f.show.qualityGraceEpisode = code;
        f.show.qualityGraceFirstSeenAt = monday;
        f.publish();
        f.store->acceptQualityPick(alternate(QStringLiteral("720p"), 7), f.show.id);
        // Gives queued work a chance to run, so that the absence of a download or an RPC call is
        // not merely a matter of checking too early.
        QCoreApplication::processEvents();
        QVERIFY(messages(*f.store).isEmpty());
        QVERIFY(f.store->activeDownloads().isEmpty());
        QVERIFY(f.fixture.rpcCalls(QStringLiteral("torrent-add")).isEmpty());
        QCOMPARE(f.current().qualityGraceEpisode, std::optional(code));
    }

    // Dismissing a series that has no pick must neither record a dismissed episode on it nor touch
    // the pick of another series.
    void dismissWithoutAPick() {
        GraceFixture f;
        f.publish();
        const QUuid other = QUuid::createUuid();
        f.store->setPendingQualityPicks({{other, EpisodePick{code, {}}}});
        f.store->dismissQualityPick(f.show.id);
        QVERIFY(!f.current().qualityGraceDismissedEpisode);
        QCOMPARE(f.store->pendingQualityPicks().keys(), QList<QUuid>{other});
        // A pick of a series that is gone is only dropped.
        f.store->dismissQualityPick(other);
        QVERIFY(f.store->pendingQualityPicks().isEmpty());
        QVERIFY(!f.current().qualityGraceDismissedEpisode);
    }

    void clear_data() {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("cleared");
        QTest::addColumn<bool>("removed");
        QTest::newRow("the pick's episode") << true << code << true;
        QTest::newRow("another episode") << true << QStringLiteral("S01E04") << false;
        // The episode matches the stored grace, but without a pending pick nothing is cleared: the
        // code is compared with the pick, not with the grace.
        QTest::newRow("no pick") << false << code << false;
    }
    void clear() {
        QFETCH(bool, pending);
        QFETCH(QString, cleared);
        QFETCH(bool, removed);
        GraceFixture f;
        f.show.qualityGraceEpisode = code;
        f.show.qualityGraceFirstSeenAt = monday.addDays(-4);
        f.show.qualityGraceDismissedEpisode = code;
        f.publish();
        // The grace is written to disk first, so the check of the saved file can tell a removed
        // key from one that was never saved.
        f.store->saveShows();
        f.store->flushStateFiles();
        if (pending)
            f.store->setPendingQualityPicks({{f.show.id, EpisodePick{code, {alternate(QStringLiteral("720p"), 9)}}}});

        f.store->clearQualityPick(f.show.id, cleared);
        // The pick survives only when there was one and the cleared episode was a different one,
        // as in the S01E04 row.
        QCOMPARE(f.store->pendingQualityPicks().contains(f.show.id), pending && !removed);
        QCOMPARE(f.current().qualityGraceEpisode.has_value(), !removed);
        QCOMPARE(f.current().qualityGraceFirstSeenAt.has_value(), !removed);
        QCOMPARE(f.current().qualityGraceDismissedEpisode.has_value(), !removed);
        QCOMPARE(f.savedShow().contains("qualityGraceEpisode"), !removed);
        // Clearing is silent in every row, whether or not it removed something.
        QVERIFY(messages(*f.store).isEmpty());
    }
};

GF_TEST(QualityGraceTest)

} // namespace tst_quality_grace

#include "tst_quality_grace.moc"
