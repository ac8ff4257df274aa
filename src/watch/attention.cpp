// The marks the main window puts on its tabs: downloads that have not moved for days.
#include "watch/watchlist_store.h"

int WatchlistStore::attentionCount(const QSet<QUuid>& followedIDs) const {
    if (followedIDs.isEmpty())
        return 0;
    const qint64 days = m_settings.staleNudgeDays;
    if (days < 1)
        return 0;
    const QDateTime now = m_clock();
    int count = 0;
    for (const DownloadRecord& record : m_history) {
        // The cheap fields first: most of the history is filed and never needs a lookup.
        if (record.state != DownloadRecord::State::downloading || !record.stuckSince)
            continue;
        if (followedIDs.contains(record.showID) && record.needsAttention(days, now))
            ++count;
    }
    return count;
}
