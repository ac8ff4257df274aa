#include "watch/watchlist_store.h"

#include "engine/transmission_engine.h"
#include "watch/pause_prompt.h"

#include <QJsonObject>
#include <QPointer>

#include <QCoroTimer>

namespace {

// Without "arguments" the daemon applies the method to every torrent it has.
QJsonObject allTorrentsRequest(bool stop) {
    return QJsonObject{{QStringLiteral("method"), stop ? QStringLiteral("torrent-stop") : QStringLiteral("torrent-start")}};
}

QJsonObject pauseSessionGet() {
    return QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}};
}

} // namespace

void WatchlistStore::setPaused(bool paused) {
    if (m_settings.paused == paused)
        return;
    AppSettings settings = m_settings;
    settings.paused = paused;
    setSettings(std::move(settings));
    pausePromptDeclined = false;
    saveSettings();
    startPauseEngine(paused, 5);
    log(paused ? QStringLiteral("Paused: no checks or downloads until you resume") : QStringLiteral("Resumed"),
        ActivityEntry::Kind::check);
    if (!paused) {
        if (m_ops.startCheckCycle)
            m_ops.startCheckCycle(true);
        else
            startCheckCycle(true);
    }
}

void WatchlistStore::promptIfPaused(const QString& text) {
    if (m_ops.promptIfPaused) {
        m_ops.promptIfPaused(text);
        return;
    }
    if (!m_settings.paused || pausePromptDeclined || pausePromptShowing)
        return;
    pausePromptShowing = true;
    // Never inside the caller's step: the prompt runs a nested event loop, and the caller is
    // usually a coroutine.
    QMetaObject::invokeMethod(this, [this, text] { showPausePrompt(text); }, Qt::QueuedConnection);
}

void WatchlistStore::showPausePrompt(const QString& text) {
    QPointer<WatchlistStore> self(this);
    bool resume = false;
    if (m_pausePrompt) {
        resume = m_pausePrompt->ask(QStringLiteral("Downloads are paused"),
                                    text + QStringLiteral(" was found, but Glimmerfen downloads are paused.\n"),
                                    QStringLiteral("Resume"), QStringLiteral("Keep Paused"));
        if (!self)
            return;
    }
    pausePromptShowing = false;
    if (!m_pausePrompt && !resume)
        return; // nothing was asked, so nothing was declined
    if (resume)
        setPaused(false);
    else
        pausePromptDeclined = true;
}

void WatchlistStore::askToResumeForCheck() {
    if (!m_settings.paused || pausePromptShowing || !m_pausePrompt)
        return;
    pausePromptShowing = true;
    // Queued for the same reason as promptIfPaused: the prompt runs a nested event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QPointer<WatchlistStore> self(this);
            const bool resume = m_pausePrompt && m_pausePrompt->ask(
                                                     QStringLiteral("Downloads are paused"),
                                                     QStringLiteral("Nothing is checked while Glimmerfen downloads "
                                                                    "are paused. Resume to check now?\n"),
                                                     QStringLiteral("Resume"), QStringLiteral("Keep Paused"));
            if (!self)
                return;
            pausePromptShowing = false;
            if (resume)
                setPaused(false);
        },
        Qt::QueuedConnection);
}

void WatchlistStore::startPauseEngine(bool paused, int retries) {
    if (m_ops.pauseEngine)
        m_ops.pauseEngine(retries, paused);
    else
        pauseEngine(paused, retries);
}

void WatchlistStore::onEngineRunningChanged(bool running) {
    // The first start is followed up by the start-up tasks; a restart after a crash brings back
    // torrents the daemon had not saved as stopped, and its earlier session options.
    if (!running || !m_engine || m_engine->launchCount() < 2)
        return;
    pushSeedRatioToEngine(false, 0, 5);
    if (m_settings.paused)
        startPauseEngine(true, 5);
}

QCoro::Task<bool> WatchlistStore::storeTorrentsStopped() {
    QStringList hashes = m_activeDownloads.keys();
    for (const DownloadRecord& record : std::as_const(m_history))
        if (record.isSeeding && !hashes.contains(record.id))
            hashes.append(record.id);
    if (hashes.isEmpty())
        co_return true;
    const auto infos = co_await m_transmission->torrentInfos(hashes);
    if (!infos)
        co_return false;
    // A torrent the daemon does not list was not stopped.
    QSet<QString> stopped;
    for (const TorrentInfo& info : *infos)
        if (info.status == 0)
            stopped.insert(info.hash);
    for (const QString& hash : std::as_const(hashes))
        if (!stopped.contains(hash.toLower()))
            co_return false;
    co_return true;
}

QCoro::Task<> WatchlistStore::pauseEngine(bool paused, int retries) {
    QPointer<WatchlistStore> self(this);
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (m_settings.paused != paused)
            co_return; // a later switch has taken over
        // Not lost while another program holds the port: sent once our daemon has it.
        if (!co_await untilPortIsOurs() || m_settings.paused != paused)
            co_return;
        // Stopping or starting every torrent of a daemon that has not loaded them yet reaches none.
        const auto loaded = co_await loadedTorrents();
        if (!self)
            co_return;
        if (loaded.outcome == LoadedTorrents::Outcome::notLoaded) {
            logTorrentsNotListed(paused ? QStringLiteral("Couldn’t pause downloads")
                                        : QStringLiteral("Couldn’t resume downloads"),
                                 ActivityEntry::Kind::error);
            co_return;
        }
        if (m_settings.paused != paused)
            co_return;
        bool done = false;
        if (loaded.outcome == LoadedTorrents::Outcome::loaded) {
            const auto reply = co_await m_transmission->rpc(allTorrentsRequest(paused));
            if (!self)
                co_return;
            done = reply.ok();
        }
        if (done && paused) {
            done = co_await storeTorrentsStopped();
            if (!self)
                co_return;
        }
        if (done)
            co_return;
        if (attempt < retries) {
            co_await QCoro::sleepFor(m_engineRetryDelay);
            if (!self)
                co_return;
        }
    }
}

QCoro::Task<> WatchlistStore::pushSeedRatioToEngine(bool enabled, double limit, int retries) {
    QPointer<WatchlistStore> self(this);
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (!co_await untilPortIsOurs())
            co_return;
        const auto probe = co_await m_transmission->rpc(pauseSessionGet());
        if (!self)
            co_return;
        if (probe) {
            co_await m_transmission->setSeedRatio(enabled, limit);
            if (!self)
                co_return;
            co_await m_transmission->enableQueueStall();
            co_return;
        }
        if (attempt < retries) {
            co_await QCoro::sleepFor(m_engineRetryDelay);
            if (!self)
                co_return;
        }
    }
}
