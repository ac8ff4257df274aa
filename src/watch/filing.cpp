#include "model/json_values.h"
#include "watch/watchlist_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

bool anyFileExists(const TorrentInfo& info) {
    const QDir folder(info.downloadDir);
    for (const QString& name : info.files)
        if (EpisodeSorter::isSafeRelativeName(name) && QFileInfo::exists(folder.filePath(name)))
            return true;
    return false;
}

// The next air-information refresh takes a series whose refresh lies this far back.
QDateTime distantPast() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

ShowStatus statusOf(ShowStatus::State state, const std::optional<QString>& episode,
                    const std::optional<QString>& detail, const QDateTime& now) {
    ShowStatus status;
    status.state = state;
    status.episode = episode;
    status.detail = detail;
    status.lastEventDate = now;
    return status;
}

// A failure that may pass: a disk that fills up, a library that is not mounted yet.
bool mayPass(const EpisodeSorter::SortError& error) {
    return error.kind == EpisodeSorter::SortError::Kind::sourceMissing ||
           error.kind == EpisodeSorter::SortError::Kind::fileSystem ||
           error.kind == EpisodeSorter::SortError::Kind::notNoted;
}

} // namespace

void WatchlistStore::markRecordArchived(DownloadRecord& record, const QString& folder) {
    record.state = DownloadRecord::State::error;
    record.detail = QStringLiteral("archived release — in ") + folder;
}

bool WatchlistStore::rejectBadCopy(const TorrentInfo& info, const ActiveDownload& download) {
    if (download.userPicked || info.files.isEmpty())
        return false;
    const QSet<QString>& videos = EpisodeSorter::videoExtensions();
    for (const QString& name : info.files)
        if (videos.contains(QFileInfo(name).suffix().toLower()))
            return false;

    const QString detail = QStringLiteral("Bad copy — finding another…");
    QString label = download.episodeCode;
    if (download.kind == ActiveDownload::Kind::movie) {
        for (qsizetype i = 0; i < m_movies.size(); ++i) {
            if (m_movies[i].id != download.showID)
                continue;
            QList<Movie> movies = m_movies;
            rememberRejectedMovieHash(movies[i], info.hash);
            label = movies[i].displayTitle();
            movies[i].status = statusOf(ShowStatus::State::found, std::nullopt, detail, now());
            setMovies(std::move(movies));
            saveMovies();
            break;
        }
    } else {
        for (qsizetype i = 0; i < m_shows.size(); ++i) {
            if (m_shows[i].id != download.showID)
                continue;
            QList<Show> shows = m_shows;
            rememberRejectedShowHash(shows[i], info.hash);
            label = shows[i].name + u' ' + download.episodeCode;
            shows[i].status = statusOf(ShowStatus::State::found, download.episodeCode, detail, now());
            setShows(std::move(shows));
            saveShows();
            break;
        }
    }

    QStringList names;
    for (qsizetype i = 0; i < info.files.size() && i < 3; ++i)
        names.append(QFileInfo(info.files[i]).fileName());
    log(QStringLiteral("Rejected a bad copy of ") + label + QStringLiteral(" — no video inside (") +
            names.join(QStringLiteral(", ")) +
            QStringLiteral("). Cancelled before downloading and looking for another release."),
        ActivityEntry::Kind::error);

    dropActiveDownload(info.hash);
    saveDownloads();
    rejectHistoryRecord(info.hash);
    startTorrentRemoval(info.hash, true);
    return true;
}

void WatchlistStore::dropActiveDownload(const QString& hash) {
    m_activeDownloads.remove(hash);
    m_stallTrackers.remove(hash);
    // A later download of the same torrent starts its filing attempts afresh.
    m_filingRetries.remove(hash);
}

bool WatchlistStore::mayStartFiling(const QString& hash) {
    if (m_quitting || m_filing.contains(hash))
        return false;
    const auto retry = m_filingRetries.constFind(hash);
    return retry == m_filingRetries.cend() || retry->last.secsTo(now()) >= filingRetryDelay.count();
}

void WatchlistStore::finishFilingsBeforeQuit(std::chrono::milliseconds limit) {
    m_quitting = true;
    if (m_pollTimer)
        m_pollTimer->stop();
    if (m_countdownTimer)
        m_countdownTimer->stop();
    if (m_filing.isEmpty())
        return;
    // The outcome of a filing reaches this thread through its event queue. Past the limit a
    // filing is stopped unless its file is already on its way into the library: that one ends
    // soon, and its outcome must be recorded, or the next start would find the download gone.
    QEventLoop loop;
    QTimer check;
    QElapsedTimer waited;
    waited.start();
    connect(&check, &QTimer::timeout, &loop, [this, &loop, &waited, limit] {
        const bool late = waited.elapsed() >= limit.count();
        for (auto it = m_filing.cbegin(); it != m_filing.cend(); ++it)
            if (!late || !it.value()->request())
                return;
        loop.quit();
    });
    check.start(20);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void WatchlistStore::finishEpisodeDownload(const TorrentInfo& info, const ActiveDownload& download,
                                           qsizetype showIndex) {
    if (info.files.isEmpty() || !mayStartFiling(info.hash) || !mayFile(info, download))
        return;
    const Show& show = m_shows[showIndex];
    const QString folderName = show.firstAirYear && !show.firstAirYear->isEmpty()
                                   ? show.name + u'.' + *show.firstAirYear
                                   : show.name;
    const QString seriesRoot = QDir(rootFolder()).filePath(QStringLiteral("Series"));
    FilingJob job = filingJob(info, download, show.name);
    // The download stays owned until the outcome is final; polls leave it alone meanwhile.
    m_filing.insert(info.hash, job.stop);
    fileEpisode(std::move(job), info.files, info.fileSizes, seriesRoot, folderName);
}

void WatchlistStore::finishMovieDownload(const TorrentInfo& info, const ActiveDownload& download,
                                         qsizetype movieIndex) {
    if (info.files.isEmpty() || !mayStartFiling(info.hash) || !mayFile(info, download))
        return;
    const Movie& movie = m_movies[movieIndex];
    const QString moviesRoot = QDir(rootFolder()).filePath(QStringLiteral("Movies"));
    FilingJob job = filingJob(info, download, movie.displayTitle());
    m_filing.insert(info.hash, job.stop);
    fileMovie(std::move(job), info.files, info.fileSizes, moviesRoot, movie.name);
}

bool WatchlistStore::mayFile(const TorrentInfo& info, const ActiveDownload& download) const {
    // Files the daemon has not written yet are waited for; files it says are gone are filed,
    // so that their loss is told. A video that an earlier filing named in the library before
    // its outcome was recorded (the program was killed) is filed again: the sorter takes the
    // file the download's record noted, if it is still the one noted, as the filed one.
    return anyFileExists(info) || info.localError ||
           EpisodeSorter::filedCopy(info.files, info.fileSizes, info.downloadDir, download.claim);
}

WatchlistStore::FilingJob WatchlistStore::filingJob(const TorrentInfo& info, const ActiveDownload& download,
                                                    const QString& name) {
    FilingJob job{info.hash,        download,
                  name,             info.downloadDir,
                  info.uploadRatio, enforcedSeedLimit().kind != SeedingLimit::Kind::stopAtOnce,
                  std::make_shared<EpisodeSorter::Stop>(), info.localError};
    job.stop->setNotary(notaryFor(info.hash, download));
    return job;
}

EpisodeSorter::Stop::Notary WatchlistStore::notaryFor(const QString& hash, const ActiveDownload& download) {
    // Called on the sorter's thread while the stop holds its lock; the store empties the stop's
    // notary before it goes, so `this` is alive here.
    return [this, hash, download](const FilingClaim& claim) {
        auto answer = std::make_shared<std::promise<std::optional<QString>>>();
        auto future = answer->get_future();
        QMetaObject::invokeMethod(
            this, [this, hash, download, claim, answer] { noteFilingClaim(hash, download, claim, answer); },
            Qt::QueuedConnection);
        return future;
    };
}

void WatchlistStore::noteFilingClaim(const QString& hash, const ActiveDownload& download, const FilingClaim& claim,
                                     const NoteAnswer& answer) {
    const auto active = m_activeDownloads.find(hash);
    // Cancelled meanwhile: no start follows the download any more, so none needs the note.
    if (active == m_activeDownloads.end() || !active->isSameDownload(download)) {
        answer->set_value(std::nullopt);
        return;
    }
    if (m_protectedFiles.contains(m_downloadsURL)) {
        answer->set_value(QStringLiteral("downloads.json could not be read and is left as it was"));
        return;
    }
    active->claim = claim;
    saveDownloads();
    // Every save queued from now on holds the note.
    m_pendingNotes.append(PendingNote{m_downloadsSavesQueued + 1, answer});
}

void WatchlistStore::settleFilingNotes(quint64 save, const std::optional<QString>& failure) {
    for (qsizetype i = 0; i < m_pendingNotes.size();) {
        if (m_pendingNotes[i].save > save) {
            ++i;
            continue;
        }
        m_pendingNotes[i].answer->set_value(failure);
        m_pendingNotes.removeAt(i);
    }
}

QCoro::Task<> WatchlistStore::fileEpisode(FilingJob job, QStringList files, QList<qint64> sizes,
                                          QString seriesRoot, QString folderName) {
    QPointer<WatchlistStore> self(this);
    const auto outcome = co_await EpisodeSorter::sortEpisodeInBackground(
        files, job.downloadDir, seriesRoot, folderName, job.download.episodeCode, job.keepSeeding, sizes, job.stop,
        job.download.claim);
    if (!self)
        co_return;
    applyFilingOutcome(job, outcome);
}

QCoro::Task<> WatchlistStore::fileMovie(FilingJob job, QStringList files, QList<qint64> sizes, QString moviesRoot,
                                        QString folderName) {
    QPointer<WatchlistStore> self(this);
    const auto outcome = co_await EpisodeSorter::sortMovieInBackground(
        files, job.downloadDir, moviesRoot, folderName, job.keepSeeding, sizes, job.stop, job.download.claim);
    if (!self)
        co_return;
    applyFilingOutcome(job, outcome);
}

void WatchlistStore::applyFilingOutcome(const FilingJob& job,
                                        const EpisodeSorter::Outcome<EpisodeSorter::SortResult>& outcome) {
    m_filing.remove(job.hash);
    job.stop->setNotary({});
    // Stopped by the quit before it wrote anything: the next start files it.
    if (job.stop->requested())
        return;
    if (outcome)
        applyFilingSuccess(job, outcome.value());
    else
        applyFilingFailure(job, outcome.error());
}

void WatchlistStore::applyFilingSuccess(const FilingJob& job, const EpisodeSorter::SortResult& result) {
    const bool isMovie = job.download.kind == ActiveDownload::Kind::movie;
    const QString& code = job.download.episodeCode;
    if (isMovie)
        log(QStringLiteral("Sorted movie ") + job.name + QStringLiteral(" → ") + result.movedTo,
            ActivityEntry::Kind::sorted);
    else
        log(QStringLiteral("Sorted ") + job.name + u' ' + code + QStringLiteral(" → ") + result.movedTo,
            ActivityEntry::Kind::sorted);
    // The library holds the whole copy; what the move could not remove stays for the user to see to.
    for (const EpisodeSorter::SortError& stayed : result.leftBehind)
        log(QStringLiteral("Left in the download folder after sorting ") +
                (isMovie ? job.name : job.name + u' ' + code) + QStringLiteral(": ") + stayed.description(),
            ActivityEntry::Kind::error);

    m_filingRetries.remove(job.hash);
    // Cancelled while the file was on its way: the filed file stays, nothing else is written.
    const auto active = m_activeDownloads.constFind(job.hash);
    if (active == m_activeDownloads.cend() || !active->isSameDownload(job.download))
        return;
    dropActiveDownload(job.hash);
    saveDownloads();

    std::optional<QString> title;
    if (isMovie) {
        for (qsizetype i = 0; i < m_movies.size(); ++i) {
            if (m_movies[i].id != job.download.showID)
                continue;
            QList<Movie> movies = m_movies;
            movies[i].downloaded = true;
            movies[i].status = statusOf(ShowStatus::State::sorted, std::nullopt, std::nullopt, now());
            title = movies[i].displayTitle();
            setMovies(std::move(movies));
            saveMovies();
            break;
        }
    } else {
        for (qsizetype i = 0; i < m_shows.size(); ++i) {
            if (m_shows[i].id != job.download.showID)
                continue;
            QList<Show> shows = m_shows;
            shows[i].recordDownloadedEpisode(code);
            shows[i].airInfoRefreshedAt = distantPast();
            shows[i].status = statusOf(ShowStatus::State::sorted, code, std::nullopt, now());
            title = shows[i].name;
            setShows(std::move(shows));
            saveShows();
            break;
        }
    }

    updateHistoryRecord(job.hash, [&](DownloadRecord& record) {
        record.state = DownloadRecord::State::sorted;
        record.progress = 1.0;
        record.detail = result.movedTo;
        record.isSeeding = job.keepSeeding;
        record.seedRatio = job.uploadRatio;
    });

    if (title) {
        if (isMovie)
            postNotification(*title, QStringLiteral("Downloaded and sorted."), std::nullopt, std::nullopt,
                             job.download.showID);
        else
            postNotification(*title, code + QStringLiteral(" downloaded and sorted."), std::nullopt,
                             job.download.showID);
    }
    if (!job.keepSeeding)
        startTorrentRemoval(job.hash, true);
}

void WatchlistStore::applyFilingFailure(const FilingJob& job, const EpisodeSorter::SortError& error) {
    const auto active = m_activeDownloads.constFind(job.hash);
    if (active == m_activeDownloads.cend() || !active->isSameDownload(job.download)) {
        m_filingRetries.remove(job.hash);
        return;
    }
    if (mayPass(error)) {
        FilingRetry& retry = m_filingRetries[job.hash];
        ++retry.attempts;
        retry.last = now();
        // Silent until the last attempt.
        if (retry.attempts < filingAttempts)
            return;
    }
    dropActiveDownload(job.hash);
    saveDownloads();

    const bool isMovie = job.download.kind == ActiveDownload::Kind::movie;
    const QString& code = job.download.episodeCode;
    const bool archived = error.kind == EpisodeSorter::SortError::Kind::noVideoFile;
    const QString description = error.description();
    const std::optional<QString> episode = isMovie ? std::nullopt : std::optional<QString>(code);
    const ShowStatus status =
        statusOf(ShowStatus::State::error, episode,
                 archived ? QStringLiteral("archived (.rar) release") : QStringLiteral("sort failed: ") + description,
                 now());

    if (archived) {
        log((isMovie ? job.name : job.name + u' ' + code) + QStringLiteral(" is an archived release (no video file) — trying another release next ") +
                (isMovie ? QStringLiteral("search") : QStringLiteral("sweep")) + QStringLiteral(". Files left in ") +
                job.downloadDir,
            ActivityEntry::Kind::error);
    } else {
        log(QStringLiteral("Sort failed for ") + (isMovie ? job.name : job.name + u' ' + code) + QStringLiteral(": ") +
                description,
            ActivityEntry::Kind::error);
    }

    if (isMovie) {
        for (qsizetype i = 0; i < m_movies.size(); ++i) {
            if (m_movies[i].id != job.download.showID)
                continue;
            QList<Movie> movies = m_movies;
            if (archived)
                rememberRejectedMovieHash(movies[i], job.hash);
            movies[i].status = status;
            setMovies(std::move(movies));
            saveMovies();
            break;
        }
    } else {
        for (qsizetype i = 0; i < m_shows.size(); ++i) {
            if (m_shows[i].id != job.download.showID)
                continue;
            QList<Show> shows = m_shows;
            if (archived)
                rememberRejectedShowHash(shows[i], job.hash);
            shows[i].status = status;
            setShows(std::move(shows));
            saveShows();
            break;
        }
    }

    // Files the daemon says are gone leave nothing to keep: the torrent goes, what is left of its
    // files stays where it is, and the episode or film is looked for again.
    const bool lost = error.kind == EpisodeSorter::SortError::Kind::sourceMissing && job.localError;
    // Otherwise the torrent and its files stay in the daemon for the user; the record keeps them owned.
    updateHistoryRecord(job.hash, [&](DownloadRecord& record) {
        if (archived) {
            markRecordArchived(record, job.downloadDir);
        } else {
            record.state = DownloadRecord::State::error;
            record.detail = description;
        }
        record.unfiled = !lost;
    });
    if (lost)
        startTorrentRemoval(job.hash, false);
}
