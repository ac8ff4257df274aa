/*
 * Removes a series with two running downloads against a real Transmission daemon and checks that
 * the store and the daemon end up in agreement. Made-up magnets are grabbed and polled for until
 * three downloads are active, their history records are given stall data, and the series is
 * removed. The store has to forget the downloads at once, while the daemon is given time to
 * follow. A second series with its own download shows that nothing else is touched, in memory or
 * in the saved files.
 */
#include "cycle_test_helpers.h"
#include "daemon_rig_helpers.h"

#include "model/magnet.h"
#include "support/test_daemon.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QTest>

namespace tst_series_actions_daemon {

namespace {

// A link the daemon may hold without ever reaching a tracker outside the machine.
QUrl loopbackMagnet(const QString& hash, const QString& name) {
    // The hash becomes the torrent's info hash, so the test knows in advance what the daemon will
    // report. The name is encoded because it sits in a query string, and the tracker address is
    // written already encoded for the same reason.
    return QUrl(QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&dn=") + encodeQueryComponent(name) +
                QStringLiteral("&tr=http%3A%2F%2F127.0.0.1%3A9%2Fannounce"));
}

QStringList daemonHashes(WatchlistStore& store) {
    const auto hashes = QCoro::waitFor(store.transmission().allHashes());
    // A daemon that does not answer gives a marker entry instead of an empty list; otherwise a
    // failed request could look like a daemon without torrents. Sorting makes lists comparable,
    // since the daemon's order is not part of the test.
    QStringList sorted = hashes ? *hashes : QStringList{QStringLiteral("<no answer>")};
    sorted.sort();
    return sorted;
}

// Grabs a made-up release of the episode and waits until the daemon holds it.
QString startDownload(WatchlistStore& store, const Show& show, const QString& code) {
    // The grab is started here and the hash returned without waiting for its result. The caller
    // polls activeDownloads before it relies on the torrent being there.
    FeedMatch match = makeMatch(show, code);
    const QString hash = hashOf(match.torrentTitle);
    match.magnetURL = loopbackMagnet(hash, match.torrentTitle);
    store.grab(match);
    return hash;
}

} // namespace

class SeriesActionDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void removeShowWithTwoDownloads() {
        DaemonRig rig;
        GF_START_DAEMON_RIG(rig);
        WatchlistStore& store = *rig.store;
        const Show show = makeShow(QStringLiteral("Example Show"));
        const Show other = makeShow(QStringLiteral("Other Show"));
        store.setShows({show, other});

        const QString first = startDownload(store, show, QStringLiteral("S01E01"));
        const QString second = startDownload(store, show, QStringLiteral("S01E02"));
        const QString kept = startDownload(store, other, QStringLiteral("S01E01"));
        QTRY_COMPARE_WITH_TIMEOUT(store.activeDownloads().size(), 3, 10000);
        QStringList all{first, second, kept};
        all.sort();
        QCOMPARE(daemonHashes(store), all);
        // Both of the series' downloads have been stuck and snoozed.
        for (const QString& hash : {first, second, kept})
            store.updateHistoryRecord(hash, [&](DownloadRecord& record) {
                // The kept series' record gets the same stall data, so the checks below can tell
                // clearing by series from clearing everything.
                record.stuckSince = rig.f.clock.now().addDays(-4);
                record.staleNotifiedAt = rig.f.clock.now().addDays(-1);
                record.staleSnoozedUntil = rig.f.clock.now().addDays(1);
                record.snoozeCount = 1;
            });
        store.flushStateFiles();
        // The removal is expected to log nothing, not even for the two downloads it cancels.
        const int activityBefore = int(store.activity().size());

        store.removeShow(show.id);
        // The store's own list is checked without waiting, but the daemon's further down with a
        // timeout, because the torrents are removed there afterwards.
        QCOMPARE(store.activeDownloads().keys(), QStringList{kept});
        QCOMPARE(store.shows().size(), 1);
        QCOMPARE(int(store.activity().size()), activityBefore);
        QTRY_COMPARE_WITH_TIMEOUT(daemonHashes(store), QStringList{kept}, 10000);

        // The records stay, cancelled, with their stall bookkeeping cleared.
        QCOMPARE(store.history().size(), 3);
        for (const QString& hash : {first, second}) {
            const DownloadRecord* record = store.historyRecord(hash);
            QVERIFY(record);
            QCOMPARE(toString(record->state), toString(DownloadRecord::State::error));
            QCOMPARE(record->detail, QStringLiteral("Cancelled — series removed"));
            QVERIFY(!record->stuckSince && !record->staleNotifiedAt && !record->staleSnoozedUntil);
            QCOMPARE(record->snoozeCount, 0);
        }
        QCOMPARE(store.historyRecord(kept)->snoozeCount, 1);
        QVERIFY(store.historyRecord(kept)->stuckSince);

        const QJsonArray saved = stateFile(store, rig.f.state(QStringLiteral("history.json"))).array();
        QCOMPARE(saved.size(), 3);
        for (const QJsonValue& value : saved) {
            const QJsonObject record = value.toObject();
            // Records are told apart by id: the two cancelled ones are saved as errors without
            // stuckSince, and the kept one is still downloading and has it.
            const bool mine = record.value("id").toString() != kept;
            QCOMPARE(record.contains("stuckSince"), !mine);
            QCOMPARE(record.value("state").toString(), mine ? QStringLiteral("error") : QStringLiteral("downloading"));
        }
        const QJsonObject downloads = stateFile(store, rig.f.state(QStringLiteral("downloads.json"))).object();
        QCOMPARE(downloads.keys(), QStringList{kept});
    }
};

GF_TEST(SeriesActionDaemonTest)

} // namespace tst_series_actions_daemon

#include "tst_series_actions_daemon.moc"
