/*
 * Takes a release chosen for a film from the add request to a tracked download. While the daemon's
 * answer is awaited, a per-film counter and a release claim stand in for the download, and
 * hasMovieDownload counts that pending add as well as the active entries. When the answer arrives
 * both are withdrawn, and the result is dropped, reported as an error, left to another holder, or
 * recorded. Recording fills the active downloads, the film's status and the history under the
 * torrent's hash, then saves them and starts polling.
 */
#include "watch/watchlist_store.h"

#include "watch/item_index.h"

#include "engine/transmission_engine.h"
#include "model/magnet.h"

#include <QPointer>

#include <algorithm>

bool WatchlistStore::hasMovieDownload(const QUuid& id) const {
    if (m_movieAddsUnderWay.contains(id))
        return true;
    return std::any_of(m_activeDownloads.cbegin(), m_activeDownloads.cend(), [&id](const ActiveDownload& download) {
        return download.kind == ActiveDownload::Kind::movie && download.showID == id;
    });
}

QCoro::Task<> WatchlistStore::startMovieDownload(MovieReleaseChoice choice, QUuid movieID, QString displayTitle,
                                                 std::optional<QUrl> pendingMagnet, std::optional<QString> year,
                                                 std::optional<quint64> huntNumber) {
    // The coroutine can outlive the store, so this pointer is tested after the wait before any
    // member is touched.
    QPointer<WatchlistStore> self(this);
    // Until the daemon answers, the add counts as the film's download: no second hunt starts.
    ++m_movieAddsUnderWay[movieID];
    ActiveDownload claimant;
    claimant.kind = ActiveDownload::Kind::movie;
    claimant.showID = movieID;
    claimRelease(choice.magnetURL, claimant);
    // A removal of this torrent still on its way (a resolution change cancels the download, and
    // the new hunt may pick the same release) is answered before the add goes out.
    const TorrentAddOutcome added = co_await addTorrentInOrder(choice.magnetURL, {});
    if (!self)
        co_return;
    const std::optional<QString>& hash = added.hash;
    if (hash)
        noteAddAnswer(*hash, added.alreadyThere);
    endReleaseClaim(choice.magnetURL);
    // Adds for one film may overlap: with two pending the count drops from 2 to 1 and the entry
    // stays. The last answer must remove the key, because hasMovieDownload tests its presence, not
    // its value.
    if (--m_movieAddsUnderWay[movieID] <= 0)
        m_movieAddsUnderWay.remove(movieID);

    // An add sent for hunt 3 is stale once the film's hunt number is 4; without a hunt number it
    // never is.
    const bool stale = huntNumber && m_movieHunts.value(movieID) != *huntNumber;
    if (indexOfMovie(m_movies, movieID) < 0 || stale) {
        // Nobody follows this torrent; the daemon must not download it unseen.
        if (hash && !ownsTorrent(*hash))
            startTorrentRemoval(*hash, false);
        co_return;
    }

    // addTorrentInOrder sets a failure text whenever it returns no hash, so the log line and
    // status have a reason to show.
    if (!hash) {
        log(QStringLiteral("Couldn’t start ") + displayTitle + QStringLiteral(" — ") + added.failure,
            ActivityEntry::Kind::error);
        QList<Movie> movies = m_movies;
        ShowStatus& status = movies[indexOfMovie(movies, movieID)].status;
        status = ShowStatus();
        status.state = ShowStatus::State::error;
        status.detail = added.failure;
        status.lastEventDate = now();
        setMovies(std::move(movies));
        saveMovies();
        co_return;
    }

    // Another item's torrent stays theirs: nothing is recorded, nothing removed.
    if (const std::optional<ReleaseHolder> holder = releaseHolder(*hash, movieID, {})) {
        log(heldReleaseLine(displayTitle, *holder, false), ActivityEntry::Kind::check);
        QList<Movie> movies = m_movies;
        movies[indexOfMovie(movies, movieID)].status = ShowStatus();
        setMovies(std::move(movies));
        saveMovies();
        co_return;
    }

    if (m_settings.paused) {
        log(QStringLiteral("Found ") + displayTitle + QStringLiteral(" — waiting: downloads are paused"),
            ActivityEntry::Kind::check);
        promptIfPaused(displayTitle);
        if (!self)
            co_return;
    } else {
        log(QStringLiteral("Started downloading ") + displayTitle, ActivityEntry::Kind::downloaded);
    }

    ActiveDownload download;
    download.kind = ActiveDownload::Kind::movie;
    download.showID = movieID;
    // Only the presence of the magnet counts here; rejectBadCopy leaves a user-picked torrent
    // alone even if it holds no video.
    download.userPicked = pendingMagnet.has_value();
    download.source = choice.source;
    m_activeDownloads.insert(*hash, download);

    // Looked up afresh, since the film may have gone during the prompt.
    const qsizetype at = indexOfMovie(m_movies, movieID);
    if (at >= 0) {
        QList<Movie> movies = m_movies;
        ShowStatus status;
        status.state = ShowStatus::State::downloading;
        status.lastEventDate = now();
        movies[at].status = status;
        movies[at].pendingMagnet.reset();
        setMovies(std::move(movies));
    }

    DownloadRecord record;
    record.id = *hash;
    record.showID = movieID;
    record.showName = displayTitle;
    record.year = year;
    record.episode = QStringLiteral("Movie");
    record.title = choice.title;
    record.addedAt = now();
    record.state = DownloadRecord::State::downloading;
    QList<DownloadRecord> history = m_history;
    // One record per hash: adding the same torrent again replaces its old entry and moves it to
    // the front.
    history.removeIf([&](const DownloadRecord& r) { return r.id == *hash; });
    history.prepend(std::move(record));
    setHistory(std::move(history));
    trimHistory();

    saveHistory();
    saveDownloads();
    startPollTimer();
    saveMovies();
}
