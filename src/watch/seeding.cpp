#include "watch/watchlist_store.h"

#include <QPointer>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

// printf's "%.2f" as in the C locale, whatever the user's locale is. QString::number rounds
// exact halves away from zero (0.125 gives 0.13), printf to even (0.12).
QString twoDecimals(double value) {
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
    if (result.ec != std::errc())
        return QString::number(value, 'f', 2);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

QString ratioText(double ratio) {
    return QStringLiteral("Sharing · ratio ") + twoDecimals(ratio);
}

QString percentText(double fraction) {
    return QStringLiteral("Sharing ") + QString::number(std::lround(fraction * 100)) + u'%';
}

double shareOf(double seedRatio, double limit) {
    return std::min(seedRatio / limit, 1.0);
}

} // namespace

SeedingLimit WatchlistStore::seedRatioLimit() const {
    return SeedingLimit::fromSettings(m_settings);
}

SeedingLimit WatchlistStore::enforcedSeedLimit() const {
    return m_seedLimitsHeld ? SeedingLimit{} : seedRatioLimit();
}

QList<DownloadRecord> WatchlistStore::seedingRecords(const QUuid& itemID) const {
    QList<DownloadRecord> records;
    for (const DownloadRecord& record : m_history.recordsOf(itemID))
        if (record.isSeeding)
            records.append(record);
    return records;
}

std::optional<QString> WatchlistStore::sharingText(const DownloadRecord& record) const {
    if (!record.isSeeding)
        return std::nullopt;
    const SeedingLimit limit = seedRatioLimit();
    if (limit.kind != SeedingLimit::Kind::ratio)
        return ratioText(record.seedRatio);
    return percentText(shareOf(record.seedRatio, limit.ratio));
}

std::optional<QString> WatchlistStore::sharingSummary(const QUuid& itemID) const {
    // The text follows the limit in force now; only the records are kept between reads.
    const QList<double>& ratios = m_history.item(itemID).seedRatios;
    if (ratios.isEmpty())
        return std::nullopt;
    const SeedingLimit limit = seedRatioLimit();
    double sum = 0;
    for (const double ratio : ratios)
        sum += limit.kind == SeedingLimit::Kind::ratio ? shareOf(ratio, limit.ratio) : ratio;
    const double mean = sum / double(ratios.size());
    return limit.kind == SeedingLimit::Kind::ratio ? percentText(mean) : ratioText(mean);
}

void WatchlistStore::stopSeeding(const QString& id, const std::optional<QString>& reason) {
    const DownloadRecord* seen = historyRecord(id);
    if (!seen || !seen->isSeeding)
        return;
    DownloadRecord* record = editHistoryRecord(id);
    record->isSeeding = false;
    const QString name = record->episode == QLatin1String("Movie")
                             ? record->showName
                             : record->showName + u' ' + record->episode;
    announceHistoryChanged();
    saveHistory();
    if (reason)
        log(name + QStringLiteral(" — ") + *reason, ActivityEntry::Kind::check);
    removeTorrent(id);
}

void WatchlistStore::stopSeedingForItem(const QUuid& itemID) {
    const QList<DownloadRecord> records = seedingRecords(itemID);
    for (const DownloadRecord& record : records)
        stopSeeding(record.id);
}

QCoro::Task<> WatchlistStore::removeTorrent(QString hash) {
    // Counted as in flight until the daemon answers, so that an add of the same torrent waits
    // for it. Nothing waits here: a thousand stops at once would otherwise poll a thousand times.
    startTorrentRemoval(hash, true);
    co_return;
}

QCoro::Task<> WatchlistStore::enforceSeedRatios() {
    const QStringList seeding = m_history.seedingIDs();
    if (seeding.isEmpty())
        co_return;

    QPointer<WatchlistStore> self(this);
    const auto answer = co_await m_transmission->uploadRatios(seeding);
    if (!self || !answer)
        co_return;

    const SeedingLimit limit = seedRatioLimit();
    const bool held = m_seedLimitsHeld;

    QSet<QString> reported;
    reported.reserve(answer->size());
    for (const TransmissionClient::TorrentRatio& torrent : *answer) {
        reported.insert(torrent.hash);
        m_seedMisses.remove(torrent.hash);
    }
    for (const QString& id : std::as_const(seeding)) {
        if (reported.contains(id))
            continue;
        // The daemon lost the torrent: nothing left to stop or remove. A daemon still loading
        // its torrents lists none of them for a moment, so only a lasting absence counts.
        if (!noteMissing(m_seedMisses, id))
            continue;
        m_seedMisses.remove(id);
        const DownloadRecord* record = historyRecord(id);
        if (record && record->isSeeding)
            clearSeedingFlag(id);
    }

    // The history may have changed during the wait: records are looked up again by id, the newest
    // record of an id winning, through the history's own index.

    bool ratiosChanged = false;
    QList<QPair<QString, double>> finished;
    for (const TransmissionClient::TorrentRatio& torrent : *answer) {
        const qsizetype found = m_history.indexOf(torrent.hash);
        if (found < 0)
            continue;
        if (m_history[found].seedRatio != torrent.uploadRatio) {
            m_history.editAt(found).seedRatio = torrent.uploadRatio;
            ratiosChanged = true;
        }
        if (limit.kind == SeedingLimit::Kind::stopAtOnce ||
            (limit.kind == SeedingLimit::Kind::ratio && torrent.uploadRatio >= limit.ratio))
            finished.append({torrent.hash, torrent.uploadRatio});
    }
    // The new ratios are written with the next change of the history.
    if (ratiosChanged)
        announceHistoryChanged();

    if (held) {
        if (!finished.isEmpty() && !std::exchange(m_seedHoldLogged, true))
            log((finished.size() == 1 ? QStringLiteral("Kept sharing 1 download")
                                      : QStringLiteral("Kept sharing %1 downloads").arg(finished.size())) +
                    QStringLiteral(" — settings.json could not be read; seeding limits apply again once settings "
                                   "are saved"),
                ActivityEntry::Kind::check);
        co_return;
    }

    for (const auto& [hash, ratio] : std::as_const(finished)) {
        if (limit.kind == SeedingLimit::Kind::stopAtOnce)
            stopSeeding(hash, QStringLiteral("sharing turned off in Settings — working copy removed"));
        else
            stopSeeding(hash, QStringLiteral("finished sharing (ratio ") + twoDecimals(ratio) +
                                  QStringLiteral(") — working copy removed"));
    }
}
