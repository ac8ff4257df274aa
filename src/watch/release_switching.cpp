/*
 * Replaces a running download with another release of the same episode or movie, either after a
 * stall or because the user chose one. For a stall, switchStalledRelease copies what it needs and
 * starts a coroutine that searches, drops rejected and held releases, and asks isRunningDownload
 * again before it acts. A user's choice skips the search and goes straight to the checks. Both
 * ways cancel the old download before the new one starts: an episode then goes to grab, while a
 * movie gets its link stored as pendingMagnet and is hunted.
 */
#include "watch/watchlist_store.h"

#include "watch/item_index.h"

#include "model/magnet.h"
#include "watch/orderings.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString cancelledDetail = QStringLiteral("Cancelled");
const QString nothingBetter = QStringLiteral(" — no other release available, still waiting for seeders");

QString reasonWords(bool noSeeds) {
    return noSeeds ? QStringLiteral("no seeders on any tracker") : QStringLiteral("stuck with no peers");
}

QString switchLine(const QString& name, bool noSeeds, qint64 seeders, const QString& source) {
    return name + QStringLiteral(" — ") + reasonWords(noSeeds) + QStringLiteral(", switching to a healthier release (") +
           QString::number(seeders) + QStringLiteral(" seeders via ") + source + u')';
}

// anyQuality wins over the fall-back: with both set the mode is any, and fallbackAnyQuality only
// decides between preferWithFallback and strict.
QualityMode switchingQualityModeOf(const Movie& movie) {
    if (movie.anyQuality)
        return QualityMode::any;
    return movie.fallbackAnyQuality ? QualityMode::preferWithFallback : QualityMode::strict;
}

QString searchTextOf(const Movie& movie) {
    return movie.searchAlias ? *movie.searchAlias : movie.name;
}

// Whether the user's choice may replace the running download: a link the daemon may see, and
// another release than the one already downloading.
bool isUsableSwitch(const DownloadRecord& record, const SearchResult& result) {
    if (!isAcceptableMagnetLink(result.magnetURL))
        return false;
    // A link that yields no hash is refused too. The switch methods dereference infoHash of the
    // same link after this check, so it must stay ahead of them.
    const std::optional<QString> hash = infoHash(result.magnetURL);
    return hash && *hash != record.id.toLower();
}

} // namespace

// Needs an active entry for this hash that belongs to this item and is not being finished, plus a
// history record still in the downloading state. The hash is looked up as given, with no change of
// case. Callers ask again after a search, since other work can run while a coroutine waits.
bool WatchlistStore::isRunningDownload(const QString& hash, const QUuid& itemID) const {
    const auto active = m_activeDownloads.constFind(hash);
    if (active == m_activeDownloads.cend() || active->showID != itemID || isFinishing(hash))
        return false;
    const auto record = std::find_if(m_history.cbegin(), m_history.cend(),
                                     [&hash](const DownloadRecord& r) { return r.id == hash; });
    return record != m_history.cend() && record->state == DownloadRecord::State::downloading;
}

void WatchlistStore::switchStalledRelease(const QString& hash, const ActiveDownload& download, bool noSeeds) {
    const DownloadRecord* record = historyRecord(hash);
    if (!record || !isRunningDownload(hash, download.showID))
        return;
    // Copies, not references: the search suspends, and the history or the active downloads may
    // change before it resumes.
    StalledRelease stalled;
    stalled.hash = hash;
    stalled.download = download;
    stalled.record = *record;
    stalled.noSeeds = noSeeds;
    // With no seeders, the index the download came from is passed over at first; a download that
    // is merely stuck excludes none.
    if (noSeeds)
        stalled.excludedIndex = download.source;

    if (download.kind == ActiveDownload::Kind::movie) {
        const qsizetype index = indexOfMovie(m_movies, download.showID);
        if (index < 0)
            return;
        const Movie& movie = m_movies[index];
        stalled.rejected = QSet<QString>(movie.rejectedHashes.cbegin(), movie.rejectedHashes.cend());
        // chooseMovieRelease is given only this set, so the stalled hash has to be in it; the
        // episode search compares its hash separately.
        stalled.rejected.insert(hash.toLower());
        switchMovieOf(std::move(stalled), movie);
        return;
    }

    const qsizetype index = indexOfShow(m_shows, download.showID);
    if (index < 0)
        return;
    const Show& show = m_shows[index];
    stalled.rejected = QSet<QString>(show.rejectedHashes.cbegin(), show.rejectedHashes.cend());
    switchEpisodeOf(std::move(stalled), show);
}

// The show comes by value so that it lives in the coroutine's frame; a reference into m_shows
// could dangle after the wait.
QCoro::Task<> WatchlistStore::switchEpisodeOf(StalledRelease stalled, Show show) {
    // Turns null if the store is destroyed during a wait, so it is tested after the co_await
    // before a member is touched.
    QPointer<WatchlistStore> self(this);
    const QString code = stalled.download.episodeCode;
    const QString stalledHash = stalled.hash.toLower();
    const QList<SearchResult> results = co_await m_checker->alternates(show, code, std::nullopt);
    if (!self)
        co_return;

    QList<SearchResult> kept;
    for (const SearchResult& result : results) {
        // Only links the daemon may be handed are candidates at all.
        if (!isAcceptableMagnetLink(result.magnetURL) || result.seeders <= 0)
            continue;
        const std::optional<QString> hash = infoHash(result.magnetURL);
        if (!hash || *hash == stalledHash || stalled.rejected.contains(*hash))
            continue;
        // Another item's release: the old download is cancelled before the grab, which would
        // refuse it.
        if (releaseHolder(*hash, show.id, result.episodeCode.value_or(code)))
            continue;
        kept.append(result);
    }

    // Finished, filed, cancelled or replaced while the search ran.
    if (!isRunningDownload(stalled.hash, stalled.download.showID))
        co_return;

    // Other indexes go first. If all kept releases come from the excluded index, the pool stays
    // empty and the whole list is used after all.
    QList<SearchResult> pool;
    if (stalled.excludedIndex) {
        for (const SearchResult& result : std::as_const(kept))
            if (result.source != *stalled.excludedIndex)
                pool.append(result);
    }
    if (pool.isEmpty())
        pool = kept;

    // Quality is a preference here, not a condition: a release of the wanted quality with 3
    // seeders beats another quality with 50, but with none of the wanted quality the whole pool
    // competes.
    QList<SearchResult> preferred;
    const QString wanted = toString(show.quality);
    for (const SearchResult& result : std::as_const(pool))
        if (result.quality == wanted)
            preferred.append(result);
    if (preferred.isEmpty())
        preferred = pool;

    // Empty only when no release survived the filters. The stalled download is left running in
    // that case.
    if (preferred.isEmpty()) {
        log(show.name + u' ' + code + nothingBetter, ActivityEntry::Kind::check);
        co_return;
    }
    const SearchResult* best = &preferred.first();
    for (const SearchResult& result : std::as_const(preferred))
        if (result.seeders > best->seeders)
            best = &result;
    const SearchResult chosen = *best;

    log(switchLine(show.name + u' ' + code, stalled.noSeeds, chosen.seeders, chosen.source),
        ActivityEntry::Kind::found);
    // Looked up anew, because the list may have changed during the search; a show that is gone has
    // nothing to remember. The stalled hash is stored so that a later stall does not return to it.
    const qsizetype index = indexOfShow(m_shows, show.id);
    if (index >= 0) {
        QList<Show> shows = m_shows;
        rememberRejectedShowHash(shows[index], stalled.hash);
        setShows(std::move(shows));
        saveShows();
    }

    const DownloadRecord& record = stalled.record;
    // There is no co_await from the isRunningDownload check down to the grab; adding one would
    // call for the check to be repeated.
    cancelForSwitch(record);

    // Marked as the user's pick, which also spares it the bad-copy check.
    grab(matchFromRelease(chosen, record.episode, show.id, true));
}

QCoro::Task<> WatchlistStore::switchMovieOf(StalledRelease stalled, Movie movie) {
    QPointer<WatchlistStore> self(this);
    const QString text = searchTextOf(movie);
    const TMDBClient::MovieIdentity identity = co_await fetchMovieIdentity(movie.id);
    if (!self)
        co_return;

    TorrentQuery query;
    query.text = text;
    query.kind = TorrentQuery::Kind::movie;
    query.order = TorrentQuery::Order::seeders;
    query.size = 150;
    query.imdbID = identity.imdbID;
    QList<RawHit> hits = co_await m_checker->search(query);
    if (!self)
        co_return;
    hits.removeIf([](const RawHit& hit) { return !isAcceptableMagnetLink(hit.magnetURL); });
    // Releases other items hold are theirs.
    stalled.rejected.unite(releasesHeldByOthers(movie.id));

    const QualityMode mode = switchingQualityModeOf(movie);
    std::optional<FeedChecker::MovieChoice> picked;
    // With an excluded index the choice runs at most twice: first on the other indexes' hits,
    // then, if that picks nothing, on all of them. Without one, only the second call runs.
    if (stalled.excludedIndex) {
        QList<RawHit> others;
        for (const RawHit& hit : std::as_const(hits))
            if (hit.source != *stalled.excludedIndex)
                others.append(hit);
        picked = co_await m_checker->chooseMovieRelease(others, text, movie.year, movie.quality, mode,
                                                        stalled.rejected, identity.imdbID, identity.titles);
        if (!self)
            co_return;
    }
    if (!picked)
        picked = co_await m_checker->chooseMovieRelease(hits, text, movie.year, movie.quality, mode,
                                                        stalled.rejected, identity.imdbID, identity.titles);
    if (!self)
        co_return;

    if (!isRunningDownload(stalled.hash, stalled.download.showID))
        co_return;

    const QString title = movie.displayTitle();
    if (!picked) {
        log(title + nothingBetter, ActivityEntry::Kind::check);
        co_return;
    }
    const SearchResult& chosen = picked->result;
    log(switchLine(title, stalled.noSeeds, chosen.seeders, chosen.source), ActivityEntry::Kind::found);
    qsizetype index = indexOfMovie(m_movies, movie.id);
    if (index >= 0) {
        QList<Movie> movies = m_movies;
        rememberRejectedMovieHash(movies[index], stalled.hash);
        setMovies(std::move(movies));
        saveMovies();
    }

    const DownloadRecord& record = stalled.record;
    cancelForSwitch(record);

    huntWithPendingMagnet(movie.id, chosen.magnetURL);
}

// The user's own choice, made without a search. Unlike the stall path, this method does not put
// the replaced hash on the show's rejected list.
void WatchlistStore::switchEpisodeRelease(const DownloadRecord& given, const SearchResult& result,
                                          const QUuid& showID) {
    // A view may still offer a choice for a download that has ended meanwhile.
    if (!isUsableSwitch(given, result) || !isRunningDownload(given.id, showID))
        return;
    // A release another item holds is refused before the running download is cancelled.
    const FeedMatch match = matchFromRelease(result, given.episode, showID, true);
    if (const std::optional<ReleaseHolder> holder =
            releaseHolder(*infoHash(result.magnetURL), showID, match.episodeCode)) {
        log(heldReleaseLine(given.showName + u' ' + match.episodeCode, *holder, true),
            ActivityEntry::Kind::check);
        return;
    }
    // The record may live in the history that the cancel below changes.
    const DownloadRecord record = given;
    cancelForSwitch(record);

    grab(match, GrabOrigin::userChoice);
}

void WatchlistStore::switchMovieRelease(const DownloadRecord& given, const SearchResult& result,
                                        const QUuid& movieID) {
    if (!isUsableSwitch(given, result) || !isRunningDownload(given.id, movieID))
        return;
    if (const std::optional<ReleaseHolder> holder = releaseHolder(*infoHash(result.magnetURL), movieID, {})) {
        log(heldReleaseLine(given.showName, *holder, true), ActivityEntry::Kind::check);
        return;
    }
    const DownloadRecord record = given;
    cancelForSwitch(record);

    huntWithPendingMagnet(movieID, result.magnetURL);
}

FeedMatch WatchlistStore::matchFromRelease(const SearchResult& release, const QString& code, const QUuid& showID,
                                           bool userPicked) {
    FeedMatch match;
    match.showID = showID;
    // The release's own episode code wins; the caller's code serves only when it has none.
    match.episodeCode = release.episodeCode.value_or(code);
    match.userPicked = userPicked;
    match.torrentTitle = release.title;
    match.magnetURL = release.magnetURL;
    match.seeders = release.seeders;
    match.tracker = release.source;
    return match;
}

void WatchlistStore::cancelForSwitch(const DownloadRecord& record) {
    log(QStringLiteral("Cancelled ") + record.showName + u' ' + record.episode, ActivityEntry::Kind::check);
    cancelDownload(record.id, record.showID, record.episode, cancelledDetail);
}

void WatchlistStore::huntWithPendingMagnet(const QUuid& movieID, const QUrl& magnet) {
    const qsizetype index = indexOfMovie(m_movies, movieID);
    if (index < 0)
        return;
    QList<Movie> movies = m_movies;
    movies[index].pendingMagnet = magnet;
    // Copied after the link is set, so the hunt is given it, and before the move leaves movies
    // without its contents.
    const Movie current = movies[index];
    setMovies(std::move(movies));
    saveMovies();
    huntMovie(current);
}

// Uses the same search text and identity as switchMovieOf, so an alias applies here as well. The
// list is empty if the store goes away during a wait.
QCoro::Task<QList<SearchResult>> WatchlistStore::fetchMovieAlternatives(Movie movie) {
    QPointer<WatchlistStore> self(this);
    const TMDBClient::MovieIdentity identity = co_await fetchMovieIdentity(movie.id);
    if (!self)
        co_return {};
    QList<SearchResult> results = co_await m_checker->searchMovieReleases(
        searchTextOf(movie), movie.year, movie.quality, movie.anyQuality, identity.imdbID, identity.titles);
    if (!self)
        co_return {};
    sortResultsBySeeders(results);
    co_return results;
}
