#include "watch/watchlist_store.h"

QList<DownloadRecord> WatchlistStore::historyRecords(const QUuid& itemID) const {
    return m_history.recordsOf(itemID);
}

void WatchlistStore::seriesHistory(Show& show) const {
    const bool showHasYear = show.firstAirYear && !show.firstAirYear->isEmpty();
    // Newest first, each code moved to the front: the oldest filed episode ends up first.
    for (const DownloadRecord& record : m_history) {
        if (record.showName != show.name || record.state != DownloadRecord::State::sorted)
            continue;
        if (record.episode.isEmpty() || record.episode == QLatin1String("Movie"))
            continue;
        if (record.year && showHasYear && *record.year != *show.firstAirYear)
            continue;
        show.recordDownloadedEpisode(record.episode);
    }
}

void WatchlistStore::clearHistory() {
    const QList<DownloadRecord> records = m_history;
    for (const DownloadRecord& record : records) {
        if (record.unfiled) {
            // Filing failed for good: the files in the working folder are all the user has.
            startTorrentRemoval(record.id, false);
        } else if (record.isSeeding) {
            stopSeeding(record.id);
        }
    }
    setHistory({});
    saveHistory();
    log(QStringLiteral("Cleared download history"), ActivityEntry::Kind::check);
}
