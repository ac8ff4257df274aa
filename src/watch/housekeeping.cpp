#include "watch/watchlist_store.h"

#include "engine/transmission_engine.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>

#include <QCoroTimer>

namespace {

QJsonObject sessionGetRequest() {
    return QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}};
}

QString plural(qsizetype count, const QString& word) {
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : QStringLiteral("s"));
}

bool samePath(const QString& a, const QString& b) {
    if (QDir::cleanPath(a) == QDir::cleanPath(b))
        return true;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

// A URL or a path as the daemon writes it, standardised: "." components and a trailing slash go.
QString standardPath(const QString& path) {
    return QDir::cleanPath(path);
}

} // namespace

void WatchlistStore::noteAddEnded(const QString& hash) {
    const QString key = hash.toLower();
    if (--m_addsUnderWay[key] <= 0)
        m_addsUnderWay.remove(key);
}

QCoro::Task<std::optional<bool>> WatchlistStore::isOwnDaemon() {
    // Whatever answers on the port would decide what is deleted: only the daemon that runs in
    // the engine's configuration folder may.
    QPointer<WatchlistStore> self(this);
    const auto answer = co_await m_transmission->rpc(sessionGetRequest());
    if (!self || !answer)
        co_return std::nullopt;
    const QJsonValue configDir =
        answer->value(QLatin1String("arguments")).toObject().value(QLatin1String("config-dir"));
    co_return m_engine && configDir.isString() && !configDir.toString().isEmpty() &&
        samePath(configDir.toString(), m_engine->configDir());
}

QCoro::Task<> WatchlistStore::removeLeftoverTorrents(int retries) {
    QPointer<WatchlistStore> self(this);
    // With the list of downloads or the history lost, every torrent would look like a leftover.
    QStringList unreadable;
    if (failedToLoad(m_downloadsURL))
        unreadable.append(QFileInfo(m_downloadsURL).fileName());
    if (failedToLoad(m_historyURL))
        unreadable.append(QFileInfo(m_historyURL).fileName());
    if (!unreadable.isEmpty()) {
        log(QStringLiteral("Left the download engine's torrents alone — %1 could not be read")
                .arg(unreadable.join(QStringLiteral(" and "))),
            ActivityEntry::Kind::check);
        co_return;
    }

    for (int attempt = 0; attempt <= retries; ++attempt) {
        const auto own = co_await isOwnDaemon();
        if (!self)
            co_return;
        if (own && !*own)
            co_return;
        std::optional<QStringList> hashes;
        if (own) {
            auto listed = co_await m_transmission->allHashes();
            if (!self)
                co_return;
            if (listed)
                hashes = std::move(*listed);
        }
        if (!hashes) {
            if (attempt < retries) {
                co_await QCoro::sleepFor(m_engineRetryDelay);
                if (!self)
                    co_return;
            }
            continue;
        }

        // Read after the list: a download recorded meanwhile is kept too.
        QSet<QString> owned;
        for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it)
            owned.insert(it.key().toLower());
        for (const DownloadRecord& record : std::as_const(m_history))
            if (record.isSeeding || record.unfiled)
                owned.insert(record.id.toLower());
        QStringList leftovers;
        for (const QString& hash : std::as_const(*hashes))
            if (!owned.contains(hash) && !isAddUnderWay(hash))
                leftovers.append(hash);
        if (leftovers.isEmpty())
            co_return;

        for (const QString& hash : std::as_const(leftovers)) {
            // An add of the same release meanwhile must reach the daemon after the removal.
            if (m_activeDownloads.contains(hash) || isAddUnderWay(hash))
                continue;
            ++m_removalsInFlight[hash];
            co_await sendTorrentRemoval(hash, true);
            if (!self)
                co_return;
        }

        // The daemon answers "success" for ids it does not have: count what it no longer lists.
        const auto after = co_await m_transmission->allHashes();
        if (!self || !after)
            co_return;
        qsizetype removed = 0;
        for (const QString& hash : std::as_const(leftovers))
            if (!after->contains(hash))
                ++removed;
        if (removed > 0)
            log(QStringLiteral("Tidied up ") + plural(removed, QStringLiteral("leftover torrent")) +
                    QStringLiteral(" in the engine"),
                ActivityEntry::Kind::check);
        co_return;
    }
}

QCoro::Task<> WatchlistStore::reconnectTorrentsAfterRename(int retries, QUrl from, QUrl to) {
    QPointer<WatchlistStore> self(this);
    const QString oldPath = standardPath(from.toLocalFile());
    const QString newPath = standardPath(to.toLocalFile());
    for (int attempt = 0; attempt <= retries; ++attempt) {
        const auto dirs = co_await m_transmission->downloadDirs();
        if (!self)
            co_return;
        if (!dirs) {
            if (attempt < retries) {
                co_await QCoro::sleepFor(m_engineRetryDelay);
                if (!self)
                    co_return;
            }
            continue;
        }

        QStringList selected;
        for (auto it = dirs->cbegin(); it != dirs->cend(); ++it)
            if (standardPath(it.value()) == oldPath)
                selected.append(it.key());
        co_await m_transmission->setLocation(selected, newPath);
        if (!self)
            co_return;

        // Only torrents the daemon now reports in the new folder count as reconnected.
        qsizetype reconnected = 0;
        if (!selected.isEmpty()) {
            const auto now = co_await m_transmission->downloadDirs();
            if (!self)
                co_return;
            if (now)
                for (const QString& hash : std::as_const(selected))
                    if (now->contains(hash) && standardPath(now->value(hash)) == newPath)
                        ++reconnected;
        }
        log(QStringLiteral("Renamed the Incomplete folder to ") + QFileInfo(newPath).fileName() +
                QStringLiteral(" and reconnected ") + plural(reconnected, QStringLiteral("torrent")),
            ActivityEntry::Kind::check);
        co_return;
    }
}
