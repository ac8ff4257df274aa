#include "engine/transmission_engine.h"
#include "model/stall_reason.h"
#include "watch/name_list.h"
#include "watch/watchlist_store.h"

#include <QPointer>

namespace {

// The lost downloads a line names; the rest are counted.
constexpr qsizetype lostNamesShown = 10;

QString lostDownloadsLine(QStringList names) {
    names.sort(Qt::CaseInsensitive);
    const qsizetype count = names.size();
    QString line = count == 1 ? QStringLiteral("Dropped 1 download") : QStringLiteral("Dropped %1 downloads").arg(count);
    return line + QStringLiteral(" the download engine no longer has — ") + nameList(names, lostNamesShown);
}

} // namespace

void WatchlistStore::releaseHistoryChanged() {
    if (--m_historyChangedHolds == 0 && std::exchange(m_historyChangedHeld, false))
        Q_EMIT historyChanged();
}

void WatchlistStore::announceHistoryChanged() {
    // Also while held: what reads the history before the announcement sees the change.
    m_history.changed();
    if (m_historyChangedHolds > 0) {
        m_historyChangedHeld = true;
        return;
    }
    Q_EMIT historyChanged();
}

bool WatchlistStore::isStuck(const TorrentInfo& info) {
    return info.status == TorrentInfo::downloading && !info.isFinished && info.peersConnected == 0 &&
           info.rateDownload == 0;
}

bool WatchlistStore::daemonRunning() const {
    // Without a supervisor the answers are all there is to go by.
    return !m_engine || m_engine->isRunning();
}

void WatchlistStore::resetMissingCounts() {
    m_pollMisses.clear();
    m_seedMisses.clear();
}

bool WatchlistStore::noteMissing(QHash<QString, MissingTorrent>& missing, const QString& hash) {
    MissingTorrent& entry = missing[hash];
    if (entry.answers++ == 0)
        entry.since = now();
    if (entry.answers < missingAnswers || entry.since.secsTo(now()) < missingGrace.count() || !daemonRunning())
        return false;
    // Nothing is given up while the daemon could not take its ports.
    noteBindError();
    return m_engineUnavailable.isEmpty();
}

QCoro::Task<> WatchlistStore::pollDownloads() {
    // Views hear of the poll's history changes once, when it ends.
    QPointer<WatchlistStore> self(this);
    ++m_historyChangedHolds;
    co_await pollOnce();
    if (self)
        releaseHistoryChanged();
}

QCoro::Task<> WatchlistStore::pollOnce() {
    QPointer<WatchlistStore> self(this);
    // Another daemon on the port knows nothing of our downloads: its answers are not acted on.
    const bool ours = co_await answeringDaemonIsOurs();
    if (!self || !ours)
        co_return;
    co_await enforceSeedRatios();
    if (!self)
        co_return;
    if (m_activeDownloads.isEmpty()) {
        stopPollTimerIfIdle();
        co_return;
    }

    // A torrent being filed is the sorter's until it is done; one whose series or film may be in
    // a list that could not be read is not looked at.
    QStringList requested;
    for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it)
        if (!m_filing.contains(it.key()) && !isKeptWithoutOwner(it.value()))
            requested.append(it.key());
    if (requested.isEmpty())
        co_return;

    const auto answer = co_await m_transmission->torrentInfos(requested);
    if (!self || !answer)
        co_return;

    QSet<QString> listed;
    listed.reserve(answer->size());
    for (const TorrentInfo& info : *answer)
        listed.insert(info.hash);

    // The torrent's own name is what its files are called in the working folder, where the
    // record's title is only what the index listed. The daemon knows it for sure once it knows
    // the files (a magnet link names itself until then). Saved when it is new, not every poll.
    bool namesLearnt = false;
    for (const TorrentInfo& info : *answer) {
        if (info.files.isEmpty() || info.name.isEmpty() || !m_activeDownloads.contains(info.hash))
            continue;
        const DownloadRecord* record = historyRecord(info.hash);
        if (!record || record->torrentName == info.name)
            continue;
        editHistoryRecord(info.hash)->torrentName = info.name;
        namesLearnt = true;
    }
    if (namesLearnt) {
        announceHistoryChanged();
        saveHistory();
    }

    // A daemon that is still loading its torrents answers without them: only a torrent missing
    // from every answer for a while is given up, and its removal is not asked for.
    QStringList lostNames;
    for (const QString& hash : std::as_const(requested)) {
        if (listed.contains(hash)) {
            m_pollMisses.remove(hash);
            continue;
        }
        const auto found = m_activeDownloads.constFind(hash);
        if (found == m_activeDownloads.cend() || m_filing.contains(hash)) {
            m_pollMisses.remove(hash);
            continue;
        }
        if (!noteMissing(m_pollMisses, hash))
            continue;
        m_pollMisses.remove(hash);
        const ActiveDownload download = *found;
        dropActiveDownload(hash);
        saveDownloads();
        const QString reason = lostByEngineDetail;
        QString name;
        if (download.kind == ActiveDownload::Kind::movie) {
            for (qsizetype i = 0; i < m_movies.size(); ++i) {
                if (m_movies[i].id != download.showID)
                    continue;
                name = m_movies[i].displayTitle();
                QList<Movie> movies = m_movies;
                movies[i].status = ShowStatus();
                setMovies(std::move(movies));
                saveMovies();
                break;
            }
        } else {
            for (qsizetype i = 0; i < m_shows.size(); ++i) {
                if (m_shows[i].id != download.showID)
                    continue;
                name = m_shows[i].name + u' ' + download.episodeCode;
                if (m_shows[i].status.episode && *m_shows[i].status.episode == download.episodeCode) {
                    QList<Show> shows = m_shows;
                    shows[i].status = ShowStatus();
                    setShows(std::move(shows));
                    saveShows();
                }
                break;
            }
        }
        if (name.isEmpty()) {
            const DownloadRecord* record = historyRecord(hash);
            name = !record                                     ? hash
                   : record->episode == QLatin1String("Movie") ? record->showName
                                                               : record->showName + u' ' + record->episode;
        }
        lostNames.append(name);
        failHistoryRecord(hash, reason);
    }
    // One line for them all: a fresh daemon folder loses every download at once.
    if (!lostNames.isEmpty())
        log(lostDownloadsLine(std::move(lostNames)), ActivityEntry::Kind::error);

    for (const TorrentInfo& info : *answer) {
        const auto found = m_activeDownloads.constFind(info.hash);
        if (found == m_activeDownloads.cend() || m_filing.contains(info.hash))
            continue;
        const ActiveDownload download = *found;
        if (rejectBadCopy(info, download))
            continue;
        if (download.kind == ActiveDownload::Kind::movie)
            updateMovieDownload(info, download);
        else
            updateEpisodeDownload(info, download);
        if (m_activeDownloads.contains(info.hash) && !m_filing.contains(info.hash))
            checkStall(info, download);
    }

    stopPollTimerIfIdle();
}

namespace {

void writeProgress(DownloadRecord& record, const TorrentInfo& info) {
    record.progress = info.percentDone;
    record.rateBytes = info.rateDownload;
    record.peers = info.peersConnected;
    record.trackerHint = info.stallNote ? std::optional<QString>(label(*info.stallNote)) : std::nullopt;
    record.seedsSeen = info.seedsSeen.value_or(0);
}

} // namespace

bool WatchlistStore::takeNewStatus(const ShowStatus& current, ShowStatus& polled) const {
    // The date is that of the last change: a poll that finds the download as it was keeps it,
    // and nobody is told of a change.
    polled.lastEventDate = current.lastEventDate;
    if (polled == current)
        return false;
    polled.lastEventDate = now();
    return true;
}

void WatchlistStore::updateEpisodeDownload(const TorrentInfo& info, const ActiveDownload& download) {
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_shows.size() && at < 0; ++i)
        if (m_shows[i].id == download.showID)
            at = i;
    if (at < 0) {
        cancelDownload(info.hash, download.showID, download.episodeCode,
                       QStringLiteral("Cancelled — series no longer in watchlist"));
        return;
    }
    if (info.isFinished) {
        finishEpisodeDownload(info, download, at);
        return;
    }
    ShowStatus status;
    status.state = ShowStatus::State::downloading;
    status.progress = info.percentDone;
    status.episode = download.episodeCode;
    if (takeNewStatus(m_shows[at].status, status)) {
        // Taken rather than copied: a poll changes many series, and a copy would duplicate every
        // series each time.
        QList<Show> shows = std::exchange(m_shows, {});
        shows[at].status = std::move(status);
        setShows(std::move(shows));
    }

    updatePolledRecord(info);
}

void WatchlistStore::updateMovieDownload(const TorrentInfo& info, const ActiveDownload& download) {
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_movies.size() && at < 0; ++i)
        if (m_movies[i].id == download.showID)
            at = i;
    if (at < 0) {
        cancelDownload(info.hash, download.showID, download.episodeCode,
                       QStringLiteral("Cancelled — movie no longer in list"));
        return;
    }
    if (info.isFinished) {
        finishMovieDownload(info, download, at);
        return;
    }
    ShowStatus status;
    status.state = ShowStatus::State::downloading;
    status.progress = info.percentDone;
    if (takeNewStatus(m_movies[at].status, status)) {
        QList<Movie> movies = std::exchange(m_movies, {});
        movies[at].status = std::move(status);
        setMovies(std::move(movies));
    }

    updatePolledRecord(info);
}

void WatchlistStore::updatePolledRecord(const TorrentInfo& info) {
    const DownloadRecord* seen = historyRecord(info.hash);
    if (!seen)
        return;
    // Written only when the torrent moved: an unchanged record keeps what is worked out of the
    // history.
    DownloadRecord polled = *seen;
    writeProgress(polled, info);
    const bool stuck = isStuck(info);
    const bool stuckChanged = stuck != polled.stuckSince.has_value();
    if (stuckChanged)
        polled.stuckSince = stuck ? std::optional<QDateTime>(now()) : std::nullopt;
    if (!(polled == *seen)) {
        *editHistoryRecord(info.hash) = std::move(polled);
        announceHistoryChanged();
        // When it got stuck goes to disk at once; progress waits for the next save.
        if (stuckChanged)
            saveHistory();
    }
    notifyStaleDownload(info.hash);
}
