/*
 * Looks up records by id and sends changes through one path: find, change, announce, save. An id
 * without a record ends that path early, with nothing announced or saved.
 */
#include "watch/watchlist_store.h"

const DownloadRecord* WatchlistStore::historyRecord(const QString& id) const {
    // A download start drops older records of the same id; the newest one is the one.
    const qsizetype i = m_history.indexOf(id);
    return i < 0 ? nullptr : &m_history[i];
}

// The pointer leads into the history's own list, so adding or removing records can invalidate it.
// Groupings are dropped before the caller writes, not after.
DownloadRecord* WatchlistStore::editHistoryRecord(const QString& id) {
    const qsizetype i = m_history.indexOf(id);
    return i < 0 ? nullptr : &m_history.editAt(i);
}

void WatchlistStore::updateHistoryRecord(const QString& id, const std::function<void(DownloadRecord&)>& change) {
    DownloadRecord* record = editHistoryRecord(id);
    if (!record)
        return;
    // Runs before the announcement, which drops whatever was grouped from the old values in
    // between.
    change(*record);
    announceHistoryChanged();
    saveHistory();
}

void WatchlistStore::clearSeedingFlag(const QString& id) {
    updateHistoryRecord(id, [](DownloadRecord& record) { record.isSeeding = false; });
}

void WatchlistStore::failHistoryRecord(const QString& id, const QString& detail) {
    updateHistoryRecord(id, [&detail](DownloadRecord& record) {
        record.state = DownloadRecord::State::error;
        record.detail = detail;
    });
}

void WatchlistStore::rejectHistoryRecord(const QString& id) {
    failHistoryRecord(id, QStringLiteral("bad copy — cancelled, no video inside"));
}

// Stores the state error despite its name; only the detail, which ends with `where`, sets it apart
// from the other failures.
void WatchlistStore::finishHistoryRecord(const QString& id, const QString& where) {
    failHistoryRecord(id, QStringLiteral("archived release — in ") + where);
}

void WatchlistStore::failSortHistoryRecord(const QString& id, const QString& error) {
    failHistoryRecord(id, error);
}
