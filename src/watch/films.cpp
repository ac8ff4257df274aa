/*
 * Hunts for releases of followed films and hands the chosen one on to be downloaded. A sweep walks
 * the film list; huntMovie() marks a film as searching, copies what the search needs into a
 * MovieHunt and starts the searchMovie() coroutine. That coroutine can wait on the network several
 * times, so it then finds the film again by id and gives way to a newer hunt before it changes
 * anything. The hunts of a sweep share an entry in m_filmSweeps, where they leave the titles that
 * found nothing, and the last one to end logs them together. The other methods change a film from
 * outside a hunt: its removal, resolution, switch and status.
 */
#include "watch/watchlist_store.h"

#include "watch/item_index.h"
#include "watch/name_list.h"

#include "model/date_text.h"
#include "model/episode_code.h"
#include "model/magnet.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace {

// Compared as well as shown: searchMovie() clears a found status only when it carries this text,
// so a status set elsewhere stays.
const QString filmSearchingDetail = QStringLiteral("searching");
const QString holdingDetail = QStringLiteral("release pending — holding for a real copy");
const QString nothingFoundDetail = QStringLiteral("no release found yet");
const QString unreachableDetail = QStringLiteral("indexes unreachable");

ShowStatus movieStatus(ShowStatus::State state, const QDateTime& when, std::optional<QString> detail = std::nullopt) {
    ShowStatus status;
    status.state = state;
    status.detail = std::move(detail);
    status.lastEventDate = when;
    return status;
}

// The films a sweep's line of films without a release names; the rest are counted.
constexpr qsizetype titlesShown = 3;

// Tells the sweep that one of its hunts has ended, however the hunt ends; nothing once the store
// is gone.
class SweepHuntEnd {
public:
    // Sweep 0 stands for a hunt outside any sweep; the destructor then reports nothing.
    SweepHuntEnd(WatchlistStore* store, quint64 sweep) : m_store(store), m_sweep(sweep) {}
    // Runs at whichever co_return the hunt leaves by, so no exit has to remember to count itself
    // out.
    ~SweepHuntEnd() {
        if (m_store && m_sweep)
            m_store->endSweepHunt(m_sweep);
    }
    // A copy would report the same hunt twice and end the sweep while others still run.
    SweepHuntEnd(const SweepHuntEnd&) = delete;
    SweepHuntEnd& operator=(const SweepHuntEnd&) = delete;

private:
    // Turns null when the store is destroyed, which can happen while the hunt waits for an answer.
    QPointer<WatchlistStore> m_store;
    quint64 m_sweep;
};

// anyQuality outranks the fallback switch: with both set the mode is any, and the fallback counts
// only when a resolution is asked for.
QualityMode filmQualityModeOf(const Movie& movie) {
    if (movie.anyQuality)
        return QualityMode::any;
    return movie.fallbackAnyQuality ? QualityMode::preferWithFallback : QualityMode::strict;
}

QString resolutionText(const QString& label) {
    return label == QStringLiteral("—") ? QStringLiteral("an unlabelled resolution") : label;
}

} // namespace

void WatchlistStore::huntFollowedMovies() {
    const quint64 sweep = ++m_filmSweepCount;
    // Counted as running until every hunt has started: one that ends at once does not end the
    // sweep early.
    m_filmSweeps[sweep].running = 1;
    // huntMovie() replaces m_movies as it goes, so the loop walks a copy of its own.
    const QList<Movie> movies = m_movies;
    for (const Movie& movie : movies) {
        if (!movie.isEnabled || !movie.monitor || movie.downloaded)
            continue;
        // A found status also marks a hunt still searching, so a sweep does not start a second
        // one. Films in the error state pass, which is how those without a release are tried
        // again.
        if (movie.status.state == ShowStatus::State::found || movie.status.state == ShowStatus::State::downloading)
            continue;
        if (hasMovieDownload(movie.id))
            continue;
        huntMovie(movie, sweep);
    }
    // Gives back the 1 counted at the start. With two hunts still waiting, running went 1, 2, 3
    // and drops to 2 here; the hunts then take it to 0. If no film was hunted, it reaches 0 at
    // once and nothing is logged.
    endSweepHunt(sweep);
}

// Takes one off the count; only the call that brings it to 0 goes on to log and remove the sweep.
void WatchlistStore::endSweepHunt(quint64 sweep) {
    const auto found = m_filmSweeps.find(sweep);
    if (found == m_filmSweeps.end() || --found->running > 0)
        return;
    // Moved out first, because erasing the entry destroys its list.
    QList<QPair<int, QString>> notFound = std::move(found->notFound);
    m_filmSweeps.erase(found);
    if (notFound.isEmpty())
        return;
    // Hunts end in the order the answers arrive; the place each took at its start decides the
    // order of the titles.
    std::sort(notFound.begin(), notFound.end(),
              [](const QPair<int, QString>& a, const QPair<int, QString>& b) { return a.first < b.first; });
    QStringList titles;
    for (const auto& [place, title] : std::as_const(notFound))
        titles.append(title);
    if (titles.size() == 1)
        log(titles.first() + QStringLiteral(" — ") + nothingFoundDetail, ActivityEntry::Kind::check);
    else
        log(QStringLiteral("%1 films — ").arg(titles.size()) + nothingFoundDetail + QStringLiteral(": ") +
                nameList(titles, titlesShown),
            ActivityEntry::Kind::check);
}

// Starts a hunt without waiting for its result. The checks read the stored film, but the search
// settings come from the one given, so a caller should pass a current copy.
void WatchlistStore::huntMovie(const Movie& given, quint64 sweep) {
    const qsizetype index = indexOfMovie(m_movies, given.id);
    // A film in the library is never fetched again, whatever a view or a late switch asks.
    if (index < 0 || m_movies[index].downloaded || hasMovieDownload(given.id))
        return;

    Movie movie = given;
    QList<Movie> movies = m_movies;
    // A stored link the daemon must never see would otherwise be tried again at every sweep.
    if (movie.pendingMagnet && !isAcceptableMagnetLink(*movie.pendingMagnet)) {
        // Dropped from both: the copy fills the hunt below, which then searches the indexes, and
        // the list is what gets saved.
        movie.pendingMagnet.reset();
        movies[index].pendingMagnet.reset();
        log(movie.displayTitle() + QStringLiteral(" — the picked release link can’t be used; searching again"),
            ActivityEntry::Kind::error);
    }
    movies[index].status = movieStatus(ShowStatus::State::found, now(), filmSearchingDetail);
    setMovies(std::move(movies));
    saveMovies();

    MovieHunt hunt;
    hunt.id = movie.id;
    // Only the film's latest number may act. If hunt 1 is still waiting when a resolution change
    // starts hunt 2, hunt 1 sees 2 on its return and stops.
    hunt.number = ++m_movieHunts[movie.id];
    hunt.pendingMagnet = movie.pendingMagnet;
    hunt.displayTitle = movie.displayTitle();
    hunt.searchText = movie.searchAlias ? *movie.searchAlias : movie.name;
    hunt.year = movie.year;
    hunt.quality = movie.quality;
    hunt.mode = filmQualityModeOf(movie);
    hunt.rejectedHashes = QSet<QString>(movie.rejectedHashes.cbegin(), movie.rejectedHashes.cend());
    hunt.releaseDate = movie.releaseDate;
    hunt.graceBufferHours = m_settings.qualityGraceBufferHours;
    if (sweep) {
        // Counted before searchMovie() starts, since a hunt that ends at once takes itself off
        // again. The entry exists, as the sweep still holds its own count.
        FilmSweep& running = m_filmSweeps[sweep];
        hunt.sweep = sweep;
        hunt.sweepPlace = running.running++;
    }
    searchMovie(std::move(hunt));
}

// Takes the hunt by value so that it lives in the coroutine across the waits. The store may be
// gone after each of them, so self is tested before any member is touched.
QCoro::Task<> WatchlistStore::searchMovie(MovieHunt hunt) {
    QPointer<WatchlistStore> self(this);
    const SweepHuntEnd ended(this, hunt.sweep);
    std::optional<MovieReleaseChoice> choice;
    std::optional<QString> fallbackLabel;
    bool graceRunning = false;
    bool indexesUnreachable = false;

    if (hunt.pendingMagnet) {
        // A hand-picked link skips the search and its waits. Its 0 seeders only keep the count out
        // of the log line.
        choice = MovieReleaseChoice{*hunt.pendingMagnet, hunt.displayTitle, 0, QStringLiteral("hand-picked")};
    } else {
        const TMDBClient::MovieIdentity identity = co_await fetchMovieIdentity(hunt.id);
        if (!self)
            co_return;
        TorrentQuery query;
        query.text = hunt.searchText;
        query.kind = TorrentQuery::Kind::movie;
        query.order = TorrentQuery::Order::seeders;
        query.size = 150;
        query.imdbID = identity.imdbID;
        const FeedChecker::Search search = co_await m_checker->searchReporting(query);
        if (!self)
            co_return;
        // Kept for a possible second choice, which needs no new search.
        const QList<RawHit>& hits = search.hits;
        indexesUnreachable = search.indexesUnreachable;
        auto picked = co_await m_checker->chooseMovieRelease(hits, hunt.searchText, hunt.year, hunt.quality,
                                                             hunt.mode, hunt.rejectedHashes, identity.imdbID,
                                                             identity.titles);
        if (!self)
            co_return;
        // A release a series or another film holds is theirs: the next candidate is chosen.
        const std::optional<QString> pickedHash = picked ? infoHash(picked->result.magnetURL) : std::nullopt;
        // The empty code is the episode, which a film lacks. A release this same film holds does
        // not count as held.
        if (pickedHash && releaseHolder(*pickedHash, hunt.id, {})) {
            auto next = co_await m_checker->chooseMovieRelease(
                hits, hunt.searchText, hunt.year, hunt.quality, hunt.mode,
                hunt.rejectedHashes | releasesHeldByOthers(hunt.id), identity.imdbID, identity.titles);
            if (!self)
                co_return;
            // Without one, the held choice stays: the film waits below and says why.
            if (next)
                picked = std::move(next);
        }
        if (picked) {
            bool take = true;
            // Without a release date there is no grace period to measure, so the fallback is taken
            // at once.
            if (picked->usedFallback && hunt.releaseDate) {
                // With a release date of 1 March 00:00 and a buffer of 48 hours, grace ends on 3
                // March 00:00: a fallback found on 2 March waits, one found at that exact end is
                // taken.
                const QDateTime graceEnd = hunt.releaseDate->addSecs(hunt.graceBufferHours * 3600);
                take = now() >= graceEnd;
                if (take)
                    fallbackLabel = picked->result.quality;
                else
                    graceRunning = true;
            }
            if (take)
                choice = MovieReleaseChoice{picked->result.magnetURL, picked->result.title, picked->result.seeders,
                                            picked->result.source};
        }
    }

    // Looked up anew, as the list may have changed during the waits; a film removed meanwhile ends
    // the hunt.
    const qsizetype index = indexOfMovie(m_movies, hunt.id);
    if (index < 0)
        co_return;
    // A newer hunt of this film (a resolution change, a second request) decides instead.
    if (m_movieHunts.value(hunt.id) != hunt.number)
        co_return;
    // Switched off, or filed, while the indexes answered: nothing is fetched for it.
    const Movie& live = m_movies[index];
    // A hand-picked link still goes ahead for a film that is switched off, but not for one already
    // in the library.
    if (live.downloaded || (!live.isEnabled && !hunt.pendingMagnet)) {
        // Left in place, the searching mark would make later sweeps skip the film.
        if (live.status.state == ShowStatus::State::found && live.status.detail == filmSearchingDetail) {
            QList<Movie> movies = m_movies;
            movies[index].status = ShowStatus();
            setMovies(std::move(movies));
            saveMovies();
        }
        co_return;
    }

    // Held by another item when no other candidate was found, or taken while the hunt ran: the
    // film waits, and a hand-picked link is dropped.
    const std::optional<QString> choiceHash = choice ? infoHash(choice->magnetURL) : std::nullopt;
    if (const std::optional<ReleaseHolder> holder =
            choiceHash ? releaseHolder(*choiceHash, hunt.id, {}) : std::nullopt) {
        log(heldReleaseLine(hunt.displayTitle, *holder, hunt.pendingMagnet.has_value()), ActivityEntry::Kind::check);
        QList<Movie> movies = m_movies;
        movies[index].status = ShowStatus();
        // A kept link would bypass the search next time and run into the same holder again.
        movies[index].pendingMagnet.reset();
        setMovies(std::move(movies));
        saveMovies();
        co_return;
    }

    if (choice) {
        QString line = QStringLiteral("Found: ") + hunt.displayTitle + QStringLiteral(" via ") + choice->source;
        if (choice->seeders >= 1)
            line += QStringLiteral(" (%1 seeders)").arg(choice->seeders);
        log(line, ActivityEntry::Kind::found);
        if (fallbackLabel)
            log(hunt.displayTitle + QStringLiteral(" — no ") + toString(hunt.quality) +
                    QStringLiteral(" release exists, took ") + resolutionText(*fallbackLabel) +
                    QStringLiteral(" instead"),
                ActivityEntry::Kind::check);
        saveMovies();
        startMovieDownload(*choice, hunt.id, hunt.displayTitle, hunt.pendingMagnet, hunt.year, hunt.number);
        co_return;
    }

    QList<Movie> movies = m_movies;
    // A copy on hold counts for more than unreachable indexes: the film has a candidate, so no
    // failure is reported.
    if (!graceRunning && indexesUnreachable) {
        log(hunt.displayTitle + QStringLiteral(" — ") + unreachableDetail, ActivityEntry::Kind::error);
        movies[index].status = movieStatus(ShowStatus::State::error, now(), unreachableDetail);
    } else if (!graceRunning) {
        // Tested with contains() because operator[] would create an entry for a sweep that has
        // ended.
        if (hunt.sweep && m_filmSweeps.contains(hunt.sweep))
            m_filmSweeps[hunt.sweep].notFound.append({hunt.sweepPlace, hunt.displayTitle});
        else
            log(hunt.displayTitle + QStringLiteral(" — ") + nothingFoundDetail, ActivityEntry::Kind::check);
        movies[index].status = movieStatus(ShowStatus::State::error, now(), nothingFoundDetail);
    } else {
        if (movies[index].status.detail != holdingDetail) {
            // The release date is set here: graceRunning turns true only under a test for it.
            const QString day = abbreviatedDate(localDayForUTCDate(*hunt.releaseDate).date());
            log(hunt.displayTitle + QStringLiteral(" — found a copy, but not in ") + toString(hunt.quality) +
                    QStringLiteral(" — holding off until ") + day +
                    QStringLiteral(" in case the real release is just late"),
                ActivityEntry::Kind::check);
        }
        movies[index].status = movieStatus(ShowStatus::State::error, now(), holdingDetail);
    }
    setMovies(std::move(movies));
    saveMovies();
}

// Gives the film's IMDb id and other titles, asking TMDB only until one answer has been stored.
// When it can't ask or gets no answer, it returns what the film already holds.
QCoro::Task<TMDBClient::MovieIdentity> WatchlistStore::fetchMovieIdentity(QUuid id) {
    QPointer<WatchlistStore> self(this);
    const qsizetype index = indexOfMovie(m_movies, id);
    if (index < 0)
        co_return TMDBClient::MovieIdentity{};
    const Movie& movie = m_movies[index];
    // Copied before the wait, after which the reference to the film may no longer hold.
    TMDBClient::MovieIdentity stored{movie.imdbID, movie.altTitles};
    // TMDB ids fit an int; one that does not names no film there.
    if (movie.identityFetched || !movie.tmdbID || *movie.tmdbID < 0 ||
        *movie.tmdbID > std::numeric_limits<int>::max())
        co_return stored;

    const auto answer = co_await m_tmdb->movieIdentity(int(*movie.tmdbID), tmdbKey());
    if (!self)
        co_return stored;
    // identityFetched stays false, so the next hunt asks again.
    if (!answer)
        co_return stored;
    const qsizetype at = indexOfMovie(m_movies, id);
    if (at >= 0) {
        QList<Movie> movies = m_movies;
        movies[at].imdbID = answer->imdbID;
        movies[at].altTitles = answer->titles;
        // Set even if the answer names no id or titles, so that an empty answer is not asked for
        // again.
        movies[at].identityFetched = true;
        setMovies(std::move(movies));
        saveMovies();
    }
    co_return *answer;
}

void WatchlistStore::removeMovie(const QUuid& id) {
    // Gathered first, since cancelDownload() takes entries out of the map this loop walks.
    QList<std::pair<QString, ActiveDownload>> downloads;
    for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it)
        if (it->kind == ActiveDownload::Kind::movie && it->showID == id)
            downloads.append({it.key(), it.value()});
    // Done while the film is still listed, because cancelDownload() looks it up to clear its
    // status. It also removes the torrent along with its data.
    for (const auto& [hash, download] : std::as_const(downloads))
        cancelDownload(hash, download.showID, download.episodeCode, QStringLiteral("Cancelled — movie removed"));
    stopSeedingForItem(id);

    QList<Movie> movies = m_movies;
    // A hunt still waiting for this film finds no index on its return and stops.
    movies.removeIf([&](const Movie& movie) { return movie.id == id; });
    setMovies(std::move(movies));
    saveMovies();
}

// No value means any resolution. Unless the film is filed, being added, being filed or downloading
// from peers, a stalled download is dropped and a new hunt starts.
void WatchlistStore::setMovieQuality(const QUuid& id, std::optional<Quality> quality) {
    qsizetype index = indexOfMovie(m_movies, id);
    if (index < 0)
        return;
    QList<Movie> movies = m_movies;
    if (quality) {
        movies[index].quality = *quality;
        movies[index].anyQuality = false;
    } else {
        // The stored resolution is left as it was; anyQuality overrides it.
        movies[index].anyQuality = true;
    }
    const QString title = movies[index].displayTitle();
    const bool downloaded = movies[index].downloaded;
    setMovies(std::move(movies));
    saveMovies();

    const QString label = quality ? toString(*quality) : QStringLiteral("Any");
    const QString changed = title + QStringLiteral(" — resolution set to ") + label;
    // The new resolution applies to the next hunt; a film in the library has none.
    if (downloaded) {
        log(changed, ActivityEntry::Kind::check);
        return;
    }
    // The daemon has not answered the add yet: that download is neither cancelled nor doubled.
    if (m_movieAddsUnderWay.contains(id)) {
        log(changed + QStringLiteral("; its download is starting, so it was left running"),
            ActivityEntry::Kind::check);
        return;
    }
    QString ending = QStringLiteral(", searching again");
    for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it) {
        if (it->kind != ActiveDownload::Kind::movie || it->showID != id)
            continue;
        // A copy, since cancelDownload() removes the entry that holds the key.
        const QString hash = it.key();
        // A complete film waiting to be filed has no peers, and is not stalled.
        if (isFinishing(hash)) {
            log(changed + QStringLiteral("; its download is complete and being filed, so it was kept"),
                ActivityEntry::Kind::check);
            return;
        }
        const DownloadRecord* record = historyRecord(hash);
        // Peers decide what counts as stalled: with 3 the download goes on in its old resolution,
        // with 0 it is cancelled below.
        if (record && record->peers > 0) {
            log(changed + QStringLiteral("; its download is live, so it was left running"),
                ActivityEntry::Kind::check);
            return;
        }
        if (record) {
            // Copied out because cancelDownload() also changes the history this record belongs to.
            const QUuid recordItem = record->showID;
            const QString episode = record->episode;
            log(QStringLiteral("Cancelled ") + record->showName + u' ' + episode, ActivityEntry::Kind::check);
            cancelDownload(hash, recordItem, episode, QStringLiteral("Cancelled"));
            ending = QStringLiteral(", stalled download discontinued, searching again");
        }
        // The cancel may have removed the entry under the iterator, so the loop must not step on.
        break;
    }
    log(changed + ending, ActivityEntry::Kind::check);

    // Cancelling can change the film list, so the position is found again.
    index = indexOfMovie(m_movies, id);
    if (index < 0)
        return;
    movies = m_movies;
    movies[index].status = ShowStatus();
    const Movie current = movies[index];
    setMovies(std::move(movies));
    saveMovies();
    // This takes a new hunt number, so an older hunt still searching for the previous resolution
    // gives way.
    huntMovie(current);
}

// Switching off cancels no download, but a search under way stops once it returns, unless its link
// was hand-picked. Switching on starts no hunt; the film waits for the next sweep.
void WatchlistStore::toggleMovieEnabled(const QUuid& id) {
    const qsizetype index = indexOfMovie(m_movies, id);
    if (index < 0)
        return;
    QList<Movie> movies = m_movies;
    movies[index].isEnabled = !movies[index].isEnabled;
    setMovies(std::move(movies));
    saveMovies();
}

// Touches the status alone: a picked link, a running download and a hunt under way are left as
// they are.
void WatchlistStore::resetMovieStatus(const QUuid& id) {
    const qsizetype index = indexOfMovie(m_movies, id);
    if (index < 0)
        return;
    QList<Movie> movies = m_movies;
    movies[index].status = ShowStatus();
    setMovies(std::move(movies));
    saveMovies();
}
