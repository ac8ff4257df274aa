/*
 * Deals with downloads that do not move, by acting on the torrent and by telling the user. A stuck
 * torrent first has its trackers refreshed, and if it stays stuck its release is switched, up to a
 * limit. The time stuck is kept by hash in m_stallTrackers and the switches by episode in
 * m_autoSwitchCounts. Apart from that, a stale history record brings one notification, which can
 * come again after a snooze.
 */
#include "watch/watchlist_store.h"

#include "model/json_values.h"

#include <QPointer>

#include <algorithm>

void WatchlistStore::checkStall(const TorrentInfo& info, const ActiveDownload& download) {
    if (m_ops.checkStall) {
        m_ops.checkStall(info, download);
        return;
    }
    handleStall(info, download);
}

// Names the episode rather than the torrent, so the count carries over when a switch brings in a
// release with another hash.
QString WatchlistStore::switchCountKey(const ActiveDownload& download) {
    return JsonValues::uuidText(download.showID) + u'|' + download.episodeCode;
}

void WatchlistStore::handleStall(const TorrentInfo& info, const ActiveDownload& download) {
    const QString hash = info.hash;
    // Once the torrent is no longer stuck its waiting time is forgotten, and a later stall starts
    // from zero. The count of switches stays.
    if (!isStuck(info)) {
        m_stallTrackers.remove(hash);
        return;
    }

    StallTracker tracker = m_stallTrackers.value(hash, StallTracker{now(), false, false});
    const qint64 elapsed = tracker.stalledSince.secsTo(now());
    // An exhausted tracker falls back to the slow schedule, whatever the trackers say.
    const bool noSeeds = info.stallNote == StallReason::noSeeds && !tracker.exhausted;
    const StallSchedule schedule = noSeeds ? noSeedsStallSchedule : otherStallSchedule;

    // Refreshing ends the call, so a switch waits for a later one even if its time has come too.
    // With limits of 100 and 300 seconds, a first look at 350 refreshes and the next call
    // switches.
    if (!tracker.reannounced && elapsed >= schedule.refreshAfter) {
        tracker.reannounced = true;
        const DownloadRecord* record = historyRecord(hash);
        const QString name = record ? record->showName + u' ' + record->episode : info.name;
        log(name + QStringLiteral(" — ") +
                (noSeeds ? QStringLiteral("no seeders on any tracker") : QStringLiteral("no peers yet")) +
                QStringLiteral(", refreshing trackers"),
            ActivityEntry::Kind::check);
        m_stallTrackers.insert(hash, tracker);
        refreshTrackers(hash);
        return;
    }

    if (elapsed >= schedule.switchAfter) {
        const QString key = switchCountKey(download);
        const qint64 count = m_autoSwitchCounts.value(key, 0);
        // With a limit of 3, counts 0, 1 and 2 allow a switch and 3 does not. The waiting time
        // then starts again, and the trackers are asked once more after each further switchAfter
        // while the count stays at the limit.
        if (count >= schedule.switchLimit) {
            tracker.exhausted = true;
            tracker.stalledSince = now();
            m_stallTrackers.insert(hash, tracker);
            reannounceTorrent(hash);
            return;
        }
        m_autoSwitchCounts.insert(key, count + 1);
        tracker.stalledSince = now();
        tracker.reannounced = false;
        // Stored first: a switch that ends at once cancels the download and drops its tracker.
        m_stallTrackers.insert(hash, tracker);
        switchStalledRelease(hash, download, noSeeds);
        return;
    }

    // Keeps the time the stall began; without this each call would start again at zero.
    m_stallTrackers.insert(hash, tracker);
}

// The hash is taken by value, since a caller's reference may be gone when the coroutine resumes.
// The trackers are added first so that the announce reaches them as well.
QCoro::Task<> WatchlistStore::refreshTrackers(QString hash) {
    QPointer<WatchlistStore> self(this);
    co_await m_transmission->addPublicTrackers(hash);
    if (!self)
        co_return;
    co_await m_transmission->reannounce(hash);
}

QCoro::Task<> WatchlistStore::reannounceTorrent(QString hash) {
    co_await m_transmission->reannounce(hash);
}

void WatchlistStore::notifyStaleDownload(const QString& hash) {
    if (m_ops.notifyStaleDownload) {
        m_ops.notifyStaleDownload(hash);
        return;
    }
    nudgeIfStale(hash);
}

void WatchlistStore::nudgeIfStale(const QString& hash) {
    const DownloadRecord* seen = historyRecord(hash);
    if (!seen || !seen->needsAttention(m_settings.staleNudgeDays, now()))
        return;
    // One notification per stall: the time stays set until a snooze clears it.
    if (seen->staleNotifiedAt)
        return;
    DownloadRecord* record = editHistoryRecord(hash);
    record->staleNotifiedAt = now();
    // Copied before the change is announced, because a listener that alters the history could
    // leave the pointer dangling.
    const DownloadRecord nudged = *record;
    announceHistoryChanged();
    saveHistory();

    // For a film the record's showID is passed on as the movie id, and the name carries no
    // episode.
    const bool film = nudged.episode.isEmpty() || nudged.episode == QStringLiteral("Movie");
    const QString name = film ? nudged.showName : nudged.showName + u' ' + nudged.episode;
    postNotification(QStringLiteral("Download stuck"),
                     name + QStringLiteral(" hasn’t moved in a while — check it in Glimmerfen."), std::nullopt,
                     film ? std::nullopt : std::optional<QUuid>(nudged.showID),
                     film ? std::optional<QUuid>(nudged.showID) : std::nullopt, NotificationSound::always);
}

void WatchlistStore::snoozeStaleDownload(const QString& hash) {
    // The nudge never comes beyond a century of days; a larger setting would overflow the date.
    const qint64 days = std::clamp<qint64>(m_settings.staleNudgeDays, 1, 36500);
    // The product needs 64 bits: 36500 days are 3,153,600,000 seconds, more than a 32-bit int
    // holds. A setting of 0 counts as one day.
    const QDateTime until = now().addSecs(days * 86400);
    updateHistoryRecord(hash, [&until](DownloadRecord& record) {
        ++record.snoozeCount;
        // The first snooze sets a date; the second marks the record as abandoned and removes the
        // date.
        if (record.snoozeCount < 2) {
            record.staleSnoozedUntil = until;
        } else {
            record.staleAbandoned = true;
            record.staleSnoozedUntil.reset();
        }
        record.staleNotifiedAt.reset();
    });
}
