/*
 * Adds a lower-cased hash at the front of a show's or movie's rejected list and drops the oldest
 * past rejectedHashLimit; a hash already listed keeps its place, so repeats push nothing out.
 */
#include "watch/watchlist_store.h"

namespace {

void rememberRejectedHash(QStringList& hashes, const QString& hash) {
    const QString lower = hash.toLower();
    if (hashes.contains(lower))
        return;
    hashes.prepend(lower);
    if (hashes.size() > WatchlistStore::rejectedHashLimit)
        hashes.resize(WatchlistStore::rejectedHashLimit);
}

} // namespace

void WatchlistStore::rememberRejectedShowHash(Show& show, const QString& hash) {
    rememberRejectedHash(show.rejectedHashes, hash);
}

void WatchlistStore::rememberRejectedMovieHash(Movie& movie, const QString& hash) {
    rememberRejectedHash(movie.rejectedHashes, hash);
}
