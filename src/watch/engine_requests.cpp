#include "watch/watchlist_store.h"

#include <QPointer>

#include <QCoroTimer>

#include <chrono>

void WatchlistStore::startTorrentRemoval(const QString& hash, bool deleteData) {
    ++m_removalsInFlight[hash];
    sendTorrentRemoval(hash, deleteData);
}

QCoro::Task<> WatchlistStore::sendTorrentRemoval(QString hash, bool deleteData) {
    QPointer<WatchlistStore> self(this);
    // The sorter may still be reading the torrent's files.
    while (self && self->m_filing.contains(hash))
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (!self)
        co_return;
    co_await m_transmission->remove(hash, deleteData);
    if (!self)
        co_return;
    if (--m_removalsInFlight[hash] <= 0)
        m_removalsInFlight.remove(hash);
}

QCoro::Task<> WatchlistStore::removalsSettled(QString hash) {
    // Removals are rare and answered within the RPC time-out; a short sleep loop keeps this
    // free of signal bookkeeping.
    QPointer<WatchlistStore> self(this);
    while (self && self->m_removalsInFlight.contains(hash))
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}
