#include "watch/watchlist_store.h"

#include "engine/transmission_engine.h"
#include "model/magnet.h"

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
    // Sent to our daemon once it has the port, never to another program's.
    if (!co_await untilPortIsOurs())
        co_return;
    co_await m_transmission->remove(hash, deleteData);
    if (!self)
        co_return;
    if (--m_removalsInFlight[hash] <= 0)
        m_removalsInFlight.remove(hash);
}

bool WatchlistStore::ownsTorrent(const QString& hash) const {
    // The same rule as the removal of leftovers at start.
    const QString key = hash.toLower();
    return isAddUnderWay(key) || knownTorrents().contains(key);
}

QCoro::Task<> WatchlistStore::removalsSettled(QString hash) {
    // Removals are rare and answered within the RPC time-out; a short sleep loop keeps this
    // free of signal bookkeeping.
    QPointer<WatchlistStore> self(this);
    while (self && self->m_removalsInFlight.contains(hash))
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

QCoro::Task<WatchlistStore::TorrentAddOutcome> WatchlistStore::addTorrentInOrder(QUrl link,
                                                                                 QStringList awaitRemovals) {
    QPointer<WatchlistStore> self(this);
    // Requests about one torrent reach the daemon in the order they were decided: an add of a
    // release whose removal is still on its way would otherwise be undone by that removal.
    const std::optional<QString> linkHash = infoHash(link);
    if (linkHash && !awaitRemovals.contains(*linkHash))
        awaitRemovals.append(*linkHash);
    for (const QString& hash : std::as_const(awaitRemovals)) {
        if (!isRemovalInFlight(hash))
            continue;
        co_await removalsSettled(hash);
        if (!self)
            co_return TorrentAddOutcome{};
    }

    // Read as the add goes out: the user may have paused, or moved the root, while it waited.
    const QString folder = m_engine ? m_engine->downloadDir() : QString();
    const bool paused = m_settings.paused;
    // Until its answer is handled, the torrent is no leftover for the housekeeping.
    if (linkHash)
        noteAddStarted(*linkHash);
    const auto added = co_await m_transmission->addTorrent(link, folder, paused);
    if (!self)
        co_return TorrentAddOutcome{};
    if (linkHash)
        noteAddEnded(*linkHash);
    TorrentAddOutcome outcome;
    if (!added) {
        // The daemon's own answer is told; anything else means it could not be reached.
        const TransmissionClient::RPCError& error = added.error();
        outcome.failure = error.kind() == TransmissionClient::RPCError::Kind::refused
                              ? QStringLiteral("the download engine refused it: ") + error.message()
                              : QStringLiteral("engine unreachable");
        co_return outcome;
    }
    outcome.hash = added->hash ? std::optional<QString>(added->hash->toLower()) : linkHash;
    outcome.alreadyThere = added->alreadyThere;
    if (!outcome.hash)
        outcome.failure = QStringLiteral("engine unreachable");
    co_return outcome;
}
