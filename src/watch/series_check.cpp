/*
 * Searches for new episodes of one series on request and acts on what is found. The two entry
 * points bring the air dates up to date where needed, then checkShow marks the series as
 * searching, waits for the checker and passes the answer to applyCheckResults. The list may change
 * during that wait, so each result is tested against the series as it now stands before anything
 * is grabbed. Positions in m_shows are looked up again by id after a wait, and a QPointer tells
 * whether the store itself survived it.
 */
#include "watch/watchlist_store.h"

#include "watch/item_index.h"

#include "model/episode_code.h"
#include "model/json_values.h"
#include "model/magnet.h"

#include <QPointer>

#include <algorithm>

namespace {

// This text is also the marker of a running search: checkShow compares against it before clearing
// a status, so the writing and the comparing must use the same constant.
const QString seriesSearchingDetail = QStringLiteral("Searching…");

bool isSeriesSearching(const ShowStatus& status) {
    return status.state == ShowStatus::State::found && status.detail == seriesSearchingDetail;
}

} // namespace

QCoro::Task<> WatchlistStore::checkShowNow(QUuid id, bool check) {
    // Turns null if the store is destroyed during a co_await. Touching a member after the wait
    // without testing it would read freed memory.
    QPointer<WatchlistStore> self(this);
    // The series is looked up first and on its own; the others follow, the stale ones only.
    co_await refreshAirInfoFirst(id);
    if (!self)
        co_return;
    if (check) {
        co_await checkShow(id);
        if (!self)
            co_return;
    }
    co_await refreshAirInfo(false);
}

QCoro::Task<> WatchlistStore::searchNow(QUuid id) {
    QPointer<WatchlistStore> self(this);
    // A series whose schedule was never learnt is looked up first: without it there is nothing
    // to search for.
    const qsizetype index = indexOfShow(m_shows, id);
    // The position is used before the first wait and not after it; checkShow finds the series
    // again by id.
    if (index >= 0 && m_shows[index].tmdbID && !m_shows[index].airInfoRefreshedAt) {
        co_await refreshAirInfoFirst(id);
        if (!self)
            co_return;
    }
    co_await checkShow(id);
}

QCoro::Task<> WatchlistStore::checkShow(QUuid id) {
    QPointer<WatchlistStore> self(this);
    const qsizetype index = indexOfShow(m_shows, id);
    if (index < 0 || !m_shows[index].isEnabled)
        co_return;
    // Copied before the searching status is written. The checker works from this copy, and
    // applyCheckResult later compares it with the live series to see whether the choice still
    // holds.
    const Show read = m_shows[index];

    QList<Show> shows = m_shows;
    ShowStatus searching;
    searching.state = ShowStatus::State::found;
    searching.detail = seriesSearchingDetail;
    searching.lastEventDate = now();
    shows[index].status = searching;
    shows[index].lastCheckedAt = now();
    setShows(std::move(shows));
    saveShows();

    // Nothing to look for: the searching mark is taken back, while lastCheckedAt keeps the new
    // time. The position is looked up again because setShows emits a signal, and a listener may
    // have changed the list.
    if (!hasSomethingToHunt(read)) {
        const qsizetype at = indexOfShow(m_shows, id);
        if (at >= 0 && m_shows[at].status.detail == seriesSearchingDetail) {
            QList<Show> reset = m_shows;
            reset[at].status = ShowStatus();
            setShows(std::move(reset));
            saveShows();
        }
        co_return;
    }

    QList<Show> one;
    one.append(read);
    const QList<ShowCheckResult> results = co_await m_checker->check(one);
    // The store is tested first, since indexOfShow reads its member. Results for a series removed
    // meanwhile are dropped without a log line.
    if (!self || indexOfShow(m_shows, id) < 0)
        co_return;

    // False means that no result was acted on. The status is cleared only if it still shows the
    // search, so that a newer one set during the wait is kept.
    if (!applyCheckResults(results, one)) {
        const qsizetype at = indexOfShow(m_shows, id);
        if (at >= 0 && isSeriesSearching(m_shows[at].status)) {
            QList<Show> reset = m_shows;
            reset[at].status = ShowStatus();
            setShows(std::move(reset));
        }
        log(QStringLiteral("No release found yet for ") + read.name, ActivityEntry::Kind::check);
    }
    saveShows();
}

// Applies each result even after one has succeeded, and returns true if at least one was acted on.
// A result whose series is not in checked is passed on with a null pointer and keeps its given
// choice.
bool WatchlistStore::applyCheckResults(const QList<ShowCheckResult>& results, const QList<Show>& checked) {
    const QStringList keyList = activeEpisodeKeys();
    const QSet<QString> active(keyList.cbegin(), keyList.cend());
    bool answer = false;
    for (const ShowCheckResult& result : results) {
        const qsizetype at = indexOfShow(checked, result.showID);
        if (applyCheckResult(result, active, at >= 0 ? &checked[at] : nullptr))
            answer = true;
    }
    return answer;
}

bool WatchlistStore::applyCheckResult(const ShowCheckResult& given, const QSet<QString>& activeKeys,
                                      const Show* checked) {
    // The search took a while: what it chose is held against the series as it is now.
    const qsizetype index = indexOfShow(m_shows, given.showID);
    if (index < 0)
        return false;
    const Show& live = m_shows[index];
    if (!live.isEnabled)
        return false;
    // If the series changed in a way that affects the choice, the releases already fetched are
    // chosen from again under its present state, with no new search.
    ShowCheckResult result = checked && !FeedChecker::choosesAlike(*checked, live)
                                 ? m_checker->chooseReleases(live, given.releases, FeedChecker::episodesPerCheck)
                                 : given;

    // The key has the same form as in activeEpisodeKeys, which also covers adds still under way. A
    // link without a readable hash cannot be compared with the rejected ones and passes.
    const auto wanted = [&](const FeedMatch& match) {
        if (activeKeys.contains(JsonValues::uuidText(match.showID) + u'|' + match.episodeCode))
            return false;
        // Filed, or found a bad copy, since the check looked.
        if (live.downloadedEpisodes.contains(match.episodeCode))
            return false;
        const std::optional<QString> hash = infoHash(match.magnetURL);
        return !hash || !live.rejectedHashes.contains(*hash);
    };

    // A release another series or a film holds goes to its holder alone: the series takes its
    // next candidate instead, or waits for one.
    QList<QPair<QString, ReleaseHolder>> waiting;
    // Without a list of releases there is nothing to pick a replacement from, so this step is
    // passed over.
    if (!result.releases.isEmpty()) {
        for (const FeedMatch& match : std::as_const(result.grabs)) {
            const std::optional<QString> hash = infoHash(match.magnetURL);
            if (!hash || !wanted(match))
                continue;
            if (const std::optional<ReleaseHolder> holder = releaseHolder(*hash, live.id, match.episodeCode))
                waiting.append({match.episodeCode, *holder});
        }
    }
    if (!waiting.isEmpty()) {
        // Hashes held elsewhere are added to the rejected ones of a temporary copy, so the new
        // choice avoids them while the stored series does not reject them for good.
        Show chooser = live;
        const QSet<QString> held = releasesHeldByOthers(live.id);
        for (const QString& hash : held)
            if (!chooser.rejectedHashes.contains(hash))
                chooser.rejectedHashes.append(hash);
        result = m_checker->chooseReleases(chooser, result.releases, FeedChecker::episodesPerCheck);
        for (const auto& [code, holder] : std::as_const(waiting)) {
            const bool replaced = std::any_of(result.grabs.cbegin(), result.grabs.cend(),
                                              [&code](const FeedMatch& match) { return match.episodeCode == code; });
            if (!replaced)
                log(heldReleaseLine(live.name + u' ' + code, holder, false), ActivityEntry::Kind::check);
        }
    }

    // The list is completed before the first grab, because wanted reads live, a reference into
    // m_shows that would dangle if a grab replaced the list.
    QList<FeedMatch> grabs;
    for (const FeedMatch& match : std::as_const(result.grabs))
        if (wanted(match))
            grabs.append(match);
    if (!grabs.isEmpty()) {
        for (const FeedMatch& match : std::as_const(grabs))
            grab(match);
        return true;
    }
    if (result.picks.isEmpty())
        return false;
    // With nothing to grab, one pick at most is reported as a quality miss: the highest episode
    // not yet downloaded. A code that cannot be parsed counts as a default EpisodeNumber, and on a
    // tie the earlier pick stays.
    const EpisodePick* latest = nullptr;
    EpisodeNumber latestNumber;
    for (const EpisodePick& pick : result.picks) {
        if (live.downloadedEpisodes.contains(pick.episodeCode))
            continue;
        const EpisodeNumber number = parseEpisodeCode(pick.episodeCode).value_or(EpisodeNumber{});
        if (!latest || number > latestNumber) {
            latest = &pick;
            latestNumber = number;
        }
    }
    if (!latest)
        return false;
    return handleQualityMiss(latest->episodeCode, latest->alternates, result.showID);
}
