/*
 * Keeps the watched series' air information up to date: which episode airs next, where monitoring
 * starts, and the status, origin countries and IMDb id that TMDB reports. A refresh puts the
 * chosen series in a shared queue, which several workers empty side by side. For each item a
 * worker waits out any other request for the same series, takes one of a limited number of turns,
 * asks TMDB and writes the result into the show list. Answers, failures and queues carry marks
 * from one counter, so an asker can tell what was learnt after it began. The coroutines suspend
 * often, so each holds a QPointer to the store and checks it after waiting, before touching a
 * member again.
 */
#include "watch/watchlist_store.h"

#include "model/episode_code.h"

#include <QPointer>

#include <QCoroTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr qint64 staleAfterMs = WatchlistStore::airInfoStaleAfterMs;
// Season numbers from here up are taken for years, as in releases numbered by air date.
constexpr int airInfoDatedSeasonFloor = 1900;
// A series TMDB says it does not know is asked again after this long (or at once with another
// key): every asker of a morning start would otherwise ask for it once more.
constexpr qint64 unknownAirInfoWaitMs = 3600 * 1000LL;

using Episode = TMDBClient::Episode;

EpisodeNumber numberOf(const Episode& episode) {
    return {episode.season, episode.number};
}

// The index holds just until the list changes, so callers look the series up again after a wait
// instead of keeping it.
std::optional<qsizetype> indexOfShowIfAny(const QList<Show>& shows, const QUuid& id) {
    for (qsizetype i = 0; i < shows.size(); ++i)
        if (shows[i].id == id)
            return i;
    return std::nullopt;
}

// Disabled series, those without a TMDB id and those not set to start with the latest episode are
// left out even when forced. The last test fires once per air date: refreshed Monday with an
// episode due Tuesday, a series is selected on Wednesday, and that refresh moves the time past
// Tuesday, so the test fails from then on.
bool isSelected(const Show& show, const QDateTime& start, bool force) {
    if (!show.isEnabled || !show.startWithLatest || !show.tmdbID)
        return false;
    if (force || !show.airInfoRefreshedAt)
        return true;
    if (show.airInfoRefreshedAt->msecsTo(start) > staleAfterMs)
        return true;
    // The wanted episode has aired since the last refresh.
    return show.nextAirDate && *show.nextAirDate < start && *show.airInfoRefreshedAt < *show.nextAirDate;
}

// TMDB answered, a 404 or a refused key included; not when the service failed.
bool tmdbAnswered(const std::optional<TMDBClient::Failure>& failure) {
    return !failure || failure->kind == TMDBClient::Failure::Kind::refusedKey;
}

// An episode may be on disk under its season and number or under its air date, so both codes are
// tried.
bool countsAsDownloaded(const Episode& episode, const QStringList& downloaded) {
    if (downloaded.contains(episodeCode(episode.season, episode.number)))
        return true;
    return episode.airDate && downloaded.contains(dateEpisodeCode(*episode.airDate));
}

// An episode without a date counts as not aired.
bool episodeAiredBy(const Episode& episode, const QDateTime& when) {
    return episode.airDate && *episode.airDate <= when;
}

// The anchor that puts the newest aired episode, or the whole batch that aired on its day,
// after it.
std::optional<QString> anchorFrom(const QList<Episode>& episodes, const QDateTime& start,
                                  const std::optional<QString>& lastAiredCode) {
    const Episode* latest = nullptr;
    // The newest is the highest numbered among the aired, not the one with the latest date. If the
    // list has no aired episode, TMDB's own last aired code is used.
    for (const Episode& episode : episodes)
        if (episodeAiredBy(episode, start) && (!latest || numberOf(episode) > numberOf(*latest)))
            latest = &episode;
    if (!latest)
        return lastAiredCode;
    const Episode* first = nullptr;
    int batch = 0;
    // `latest` passes this test itself, so the batch holds at least one episode and `first` is set
    // once the loop ends.
    for (const Episode& episode : episodes) {
        if (!episodeAiredBy(episode, start) || episode.season != latest->season ||
            episode.airDate != latest->airDate)
            continue;
        ++batch;
        if (!first || episode.number < first->number)
            first = &episode;
    }
    if (batch <= 1)
        return episodeCode(latest->season, latest->number);
    // One below the batch's lowest number, so that each episode of the batch compares greater than
    // the anchor. If episodes 1 to 8 of season 2 came out on one day, the anchor is season 2,
    // episode 0.
    return episodeCode(first->season, first->number - 1);
}

// The date may lie in the past: an aired episode that is not on disk yet still counts as the next
// one. Undated and downloaded episodes are dropped first, and the result is empty when nothing is
// left.
std::optional<QDateTime> nextAirDateFrom(const QList<Episode>& episodes, const QDateTime& start,
                                         const std::optional<EpisodeNumber>& from, const QStringList& downloaded) {
    QList<const Episode*> pending;
    for (const Episode& episode : episodes)
        if (episode.airDate && !countsAsDownloaded(episode, downloaded))
            pending.append(&episode);

    std::optional<QDateTime> earliest;
    if (from) {
        // With a starting point, the earliest date among the later episodes wins, whatever their
        // order in the list. With `from` at episode 3 and episodes 4 (aired last week) and 5 (next
        // week) pending, the result is last week's date.
        for (const Episode* episode : std::as_const(pending))
            if (numberOf(*episode) > *from && (!earliest || *episode->airDate < *earliest))
                earliest = episode->airDate;
        return earliest;
    }
    // Without a starting point older gaps are ignored: the highest numbered aired episode gives
    // the date, and the earliest coming one does so if none has aired.
    const Episode* latestAired = nullptr;
    for (const Episode* episode : std::as_const(pending))
        if (*episode->airDate <= start && (!latestAired || numberOf(*episode) > numberOf(*latestAired)))
            latestAired = episode;
    if (latestAired)
        return latestAired->airDate;
    for (const Episode* episode : std::as_const(pending))
        if (!earliest || *episode->airDate < *earliest)
            earliest = episode->airDate;
    return earliest;
}

} // namespace

QCoro::Task<> WatchlistStore::refreshAirInfoNow() {
    // What was refreshed within the last hours is still good: a start does not ask for it again.
    co_await refreshAirInfo(false);
}

QCoro::Task<> WatchlistStore::refreshAirInfo(bool force) {
    const QDateTime start = now();
    QList<AirRefreshItem> selected;
    for (const Show& show : std::as_const(m_shows))
        if (isSelected(show, start, force))
            selected.append({show.id, show.airInfoRefreshedAt});
    co_await refreshAirInfoOf(airRefreshQueue(std::move(selected), start));
}

// Refreshes one series ahead of the others, however fresh its information is. If the series is
// gone or does not qualify, the queue stays empty and this ends without asking.
QCoro::Task<> WatchlistStore::refreshAirInfoFirst(QUuid id) {
    const QDateTime start = now();
    const auto at = indexOfShowIfAny(m_shows, id);
    QList<AirRefreshItem> selected;
    if (at && isSelected(m_shows[*at], start, true))
        selected.append({id, m_shows[*at].airInfoRefreshedAt});
    auto queue = airRefreshQueue(std::move(selected), start);
    // `first` lets it pass those waiting for a turn, `added` grants one turn beyond the usual
    // number and an interactive request, and `userAsked` overrides the wait after an unknown
    // series while it has no schedule yet.
    queue->first = true;
    queue->added = true;
    queue->userAsked = true;
    co_await refreshAirInfoOf(std::move(queue));
}

QCoro::Task<> WatchlistStore::lookUpUnknownAirInfo(QDateTime start, bool userAsked,
                                                   std::shared_ptr<QSet<QUuid>> unanswered) {
    // A series without any schedule cannot be searched for: its lookup is waited for.
    QList<AirRefreshItem> unknown;
    for (const Show& show : std::as_const(m_shows))
        if (!show.airInfoRefreshedAt && isSelected(show, start, false))
            unknown.append({show.id, std::nullopt});
    auto queue = airRefreshQueue(std::move(unknown), start);
    // These go ahead of ordinary refreshes because the caller waits for them. Ids the service
    // failed to answer for end up in `unanswered`, which the caller shares.
    queue->first = true;
    queue->userAsked = userAsked;
    queue->unanswered = std::move(unanswered);
    co_await refreshAirInfoOf(std::move(queue));
}

QCoro::Task<> WatchlistStore::refreshStaleAirInfo(QDateTime start, std::shared_ptr<QSet<QUuid>> unanswered) {
    // A stale series is searched with what is known; one still unknown was asked just before.
    QList<AirRefreshItem> stale;
    for (const Show& show : std::as_const(m_shows))
        if (show.airInfoRefreshedAt && isSelected(show, start, false))
            stale.append({show.id, show.airInfoRefreshedAt});
    if (stale.isEmpty())
        co_return;
    auto queue = airRefreshQueue(std::move(stale), start);
    queue->unanswered = std::move(unanswered);
    co_await refreshAirInfoOf(std::move(queue));
}

// The mark is taken when the queue is made, so whatever is noted with a greater mark was learnt
// after this refresh began.
std::shared_ptr<WatchlistStore::AirRefreshQueue> WatchlistStore::airRefreshQueue(QList<AirRefreshItem> selected,
                                                                                 QDateTime start) {
    auto queue = std::make_shared<AirRefreshQueue>();
    queue->items = std::move(selected);
    queue->start = std::move(start);
    queue->mark = nextAirMark();
    return queue;
}

QCoro::Task<> WatchlistStore::refreshAirInfoOf(std::shared_ptr<AirRefreshQueue> queue) {
    QPointer<WatchlistStore> self(this);
    const SlowWriteHold writes = holdSlowWrites();
    // QCoro tasks start running when they are called, so the workers are all under way before the
    // first is awaited. Awaiting them in turn just waits for the last to end and does not put them
    // in sequence.
    std::vector<QCoro::Task<>> workers;
    for (qsizetype i = 0; i < std::min<qsizetype>(airAsksAtOnce, queue->items.size()); ++i)
        workers.push_back(airRefreshWorker(queue));
    for (QCoro::Task<>& worker : workers) {
        co_await std::move(worker);
        if (!self)
            co_return;
    }
}

// Tells whether asking now would repeat a recent failure. A service failure holds back just the
// askers that began before it: with a failure marked 7, a queue marked 4 skips the series and one
// marked 9 asks again.
bool WatchlistStore::airInfoFailedLately(qint64 tmdbID, const QString& key, quint64 mark, bool userAsked) const {
    const auto failure = m_airFailures.constFind(tmdbID);
    if (failure == m_airFailures.cend())
        return false;
    // The service failed after this asker began: it is asked again by the next one.
    if (!failure->answered)
        return failure->mark > mark;
    // The series was unknown, or the key refused, under one particular key, so a different key may
    // ask at once.
    if (userAsked || failure->key != key)
        return false;
    // A negative age means the clock was set back; the series is then asked again rather than held
    // off for an unknown time. Noted at 8:00, it is skipped at 8:30 and asked at 9:00.
    const qint64 ago = failure->at.msecsTo(now());
    return ago >= 0 && ago < unknownAirInfoWaitMs;
}

QList<int> WatchlistStore::likelyTMDBSeasons(const Show& show) const {
    // In the releases' numbering: an earlier answer's current season, the anchor's and the latest
    // download's (a release ahead of TMDB's listing names a season TMDB may not have yet).
    QList<int> release;
    if (show.tmdbID)
        if (const auto answer = m_airAnswers.constFind(*show.tmdbID); answer != m_airAnswers.cend())
            if (const auto season = answer->info.remapped(show.seasonLayout).currentSeason)
                release.append(*season);
    if (const auto anchor = show.monitorAnchor ? parseEpisodeCode(*show.monitorAnchor) : std::nullopt)
        release.append(anchor->season);
    if (const auto latest = show.latestDownloadedEpisode())
        release.append(latest->season);
    // One release season can cover several TMDB seasons, so each is translated through the layout.
    // Season 0 and repeats are dropped, and the order of the first mention is kept.
    QList<int> seasons;
    for (const int season : std::as_const(release)) {
        const QList<int> tmdb = show.seasonLayout ? show.seasonLayout->releaseSeasonSet(season) : QList<int>{season};
        for (const int number : tmdb)
            if (number > 0 && !seasons.contains(number))
                seasons.append(number);
    }
    return seasons;
}

// The show and the key are taken by value because they must outlive the suspension. The show must
// have a TMDB id. The answer is noted under the key it was asked with, even if the setting changes
// meanwhile.
QCoro::Task<TMDBClient::Reported<TMDBClient::AirInfoWithSeasons>>
WatchlistStore::askAirInfo(Show show, QString key, TMDBClient::Urgency urgency) {
    QPointer<WatchlistStore> self(this);
    const qint64 tmdbID = *show.tmdbID;
    TMDBClient::Reported<TMDBClient::AirInfoWithSeasons> answer =
        co_await m_tmdb->airInfoWithSeasonsReported(int(tmdbID), likelyTMDBSeasons(show), key, urgency);
    if (!self)
        co_return {};
    TMDBClient::Reported<std::optional<TMDBClient::AirInfo>> noted;
    noted.value = answer.value.info;
    noted.failure = answer.failure;
    noteAirInfoAnswer(tmdbID, key, noted);
    co_return answer;
}

bool WatchlistStore::noteAirInfoAnswer(qint64 tmdbID, const QString& key,
                                       const TMDBClient::Reported<std::optional<TMDBClient::AirInfo>>& answer) {
    const bool answered = tmdbAnswered(answer.failure);
    if (answered) {
        // TMDB answers again: what it did not answer for is asked by whoever comes next.
        m_airFailures.removeIf([](const auto& failure) { return !failure.value().answered; });
        // An answer without a value means an unknown series or a refused key. It is remembered
        // with the key, so airInfoFailedLately() can hold off the same question for a while.
        if (answer.value)
            m_airFailures.remove(tmdbID);
        else
            m_airFailures.insert(tmdbID, AirFailure{now(), key, true, nextAirMark()});
    } else {
        m_airFailures.insert(tmdbID, AirFailure{now(), key, false, nextAirMark()});
    }
    return answered;
}

// The pointer leads into m_airAnswers and may dangle once that changes, so copy the answer before
// waiting.
const WatchlistStore::AirAnswer* WatchlistStore::airAnswerSince(qint64 tmdbID, quint64 mark) const {
    const auto answer = m_airAnswers.constFind(tmdbID);
    return answer != m_airAnswers.cend() && answer->mark > mark ? &*answer : nullptr;
}

bool WatchlistStore::airRefreshNeedless(const AirRefreshItem& item, const AirRefreshQueue& queue) const {
    const auto at = indexOfShowIfAny(m_shows, item.id);
    if (!at)
        return true;
    // The time must also differ from the one the item was queued with. Otherwise a time already at
    // or past the start, as after the clock was set back, would pass for a new refresh and the
    // series would be skipped.
    const Show& show = m_shows[*at];
    // Refreshed since this refresh began, by another: asked once is enough.
    if (show.airInfoRefreshedAt && *show.airInfoRefreshedAt >= queue.start &&
        show.airInfoRefreshedAt != item.refreshedAt)
        return true;
    // Judged as the series is now: its TMDB id may have changed while it waited for its turn.
    return !show.tmdbID ||
           airInfoFailedLately(*show.tmdbID, tmdbKey(), queue.mark, queue.userAsked && !show.airInfoRefreshedAt);
}

// Adds the season's episodes to an answer already held. Season, layout and episodes are replaced
// together because the episode numbers are valid under that layout alone. An empty list is not
// kept, so a failed fetch does not wipe out a good one.
void WatchlistStore::keepAirAnswerSeason(qint64 tmdbID, std::optional<int> season, std::optional<SeasonLayout> layout,
                                         const QList<TMDBClient::Episode>& episodes) {
    const auto held = m_airAnswers.find(tmdbID);
    if (episodes.isEmpty() || held == m_airAnswers.end())
        return;
    held->season = season;
    held->layout = std::move(layout);
    held->episodes = episodes;
}

// Unlike airInfoFailedLately(), this leaves out unknown series and refused keys: those are
// answers, and nobody should go on waiting for a better one.
bool WatchlistStore::airServiceFailedSince(const QUuid& id, quint64 mark) const {
    const auto at = indexOfShowIfAny(m_shows, id);
    if (!at || !m_shows[*at].tmdbID)
        return false;
    const auto failure = m_airFailures.constFind(*m_shows[*at].tmdbID);
    return failure != m_airFailures.cend() && !failure->answered && failure->mark > mark;
}

QCoro::Task<> WatchlistStore::airRefreshWorker(std::shared_ptr<AirRefreshQueue> queue) {
    QPointer<WatchlistStore> self(this);
    while (queue->next < queue->items.size()) {
        // The position is shared by all workers. Nothing suspends between the test and the
        // increment, so no two workers get the same item.
        const AirRefreshItem show = queue->items[queue->next++];
        const AirQueueMark mark(this, show.id);
        // Another asker asking for the series right now answers for this one too.
        bool turn = false;
        bool needless = false;
        // Leaves either with a turn held and nobody else asking for the series, or with `needless`
        // set and no turn held.
        while (!turn) {
            while (m_airInFlight.contains(show.id)) {
                co_await QCoro::sleepFor(airTurnSpacing);
                if (!self)
                    co_return;
            }
            // What another asker has just learnt spares the wait for a turn.
            needless = airRefreshNeedless(show, *queue);
            if (needless)
                break;
            turn = co_await takeAirTurn(queue->first, queue->added);
            if (!self)
                co_return;
            // Another worker may have started on this series while this one waited for its turn.
            // The turn is given back, or it would be blocked for the length of the other's
            // request.
            if (turn && m_airInFlight.contains(show.id)) {
                --m_airTurnsTaken;
                turn = false;
            }
        }
        // Things may have changed during the wait for the turn, so the question is put again. Here
        // a turn is held and must be returned; when the loop already found the item needless there
        // is none, and the first test skips the decrement.
        if (!needless && airRefreshNeedless(show, *queue)) {
            --m_airTurnsTaken;
            needless = true;
        }
        if (needless) {
            // An item skipped because the service failed under another asker is still unanswered
            // for this queue's caller.
            if (queue->unanswered && airServiceFailedSince(show.id, queue->mark))
                queue->unanswered->insert(show.id);
            continue;
        }
        // The series is surely there: airRefreshNeedless() has just found it, with its TMDB id,
        // and nothing has suspended since.
        const Show current = m_shows[*indexOfShowIfAny(m_shows, show.id)];
        m_airInFlight.insert(show.id);
        m_airAsking.insert(show.id);
        const bool answered =
            co_await refreshOneAirInfo(current, queue->start, queue->mark,
                                       queue->added ? TMDBClient::Urgency::interactive : TMDBClient::background);
        if (!self)
            co_return;
        // refreshOneAirInfo() takes the series out of m_airAsking early when it gets that far;
        // removing it again here covers its early returns.
        m_airInFlight.remove(show.id);
        m_airAsking.remove(show.id);
        --m_airTurnsTaken;
        if (!answered && queue->unanswered)
            queue->unanswered->insert(show.id);
    }
}

// Waits until a turn is free and takes it. On true the caller owns the turn and must decrement
// m_airTurnsTaken when done; false means the store is gone.
QCoro::Task<bool> WatchlistStore::takeAirTurn(bool first, bool added) {
    QPointer<WatchlistStore> self(this);
    if (first)
        ++m_airFirstWaiting;
    while (true) {
        // While anyone marked `first` is waiting, the others hold back even if a turn is free.
        const bool mayGo = first || m_airFirstWaiting == 0;
        // A series just added takes one turn beyond the others' rather than wait for one of
        // theirs to end; TMDB's pace still holds every request.
        const int turns = added ? airAsksAtOnce + 1 : airAsksAtOnce;
        if (mayGo && m_airTurnsTaken < turns) {
            ++m_airTurnsTaken;
            if (first)
                --m_airFirstWaiting;
            co_return true;
        }
        co_await QCoro::sleepFor(airTurnSpacing);
        if (!self)
            co_return false;
    }
}

// Returns false just when TMDB gave no answer. An unknown series, a removed one or a store that
// has gone away count as true, since asking again would not help the caller.
QCoro::Task<bool> WatchlistStore::refreshOneAirInfo(Show snapshot, QDateTime start, quint64 mark,
                                                    TMDBClient::Urgency urgency) {
    QPointer<WatchlistStore> self(this);
    const qint64 tmdbID = *snapshot.tmdbID;
    const QString key = tmdbKey();

    // What another asker (the calendar) was told since this refresh began is not asked again.
    std::optional<AirAnswer> taken;
    if (const AirAnswer* since = airAnswerSince(tmdbID, mark))
        taken = *since;
    std::optional<TMDBClient::AirInfo> info;
    EpisodesBySeason appended;
    if (taken) {
        info = taken->info;
    } else {
        const TMDBClient::Reported<TMDBClient::AirInfoWithSeasons> answer = co_await askAirInfo(snapshot, key, urgency);
        if (!self)
            co_return true;
        if (!tmdbAnswered(answer.failure))
            co_return false;
        info = answer.value.info;
        appended = answer.value.seasons;
    }
    // Nothing is written for an unknown series, so it stays without a refresh time and is selected
    // again later; the noted failure spaces out the requests.
    if (!info)
        co_return true;

    // The current season as the series' stored layout reads it comes first: a calendar waiting
    // for this series needs no more, and the layout check after it may wait minutes for TVmaze.
    const std::optional<SeasonLayout> stored = snapshot.seasonLayout;
    const std::optional<int> storedSeason = info->remapped(stored).currentSeason;
    QList<Episode> storedEpisodes;
    // Episodes fetched by another asker are reused only if they belong to the same season under
    // the same layout; otherwise their numbers could mean different episodes.
    if (taken && taken->season == storedSeason && taken->layout == stored && !taken->episodes.isEmpty()) {
        storedEpisodes = taken->episodes;
    } else {
        // Stored before the episodes are fetched, so other askers can already use the answer;
        // keepAirAnswerSeason() fills in the season below. An answer taken from another asker is
        // already held.
        if (!taken)
            m_airAnswers.insert(tmdbID, AirAnswer{*info, std::nullopt, stored, {}, now(), nextAirMark()});
        if (storedSeason) {
            storedEpisodes = co_await fetchSeasonEpisodes(tmdbID, *storedSeason, stored, appended, urgency);
            if (!self)
                co_return true;
            keepAirAnswerSeason(tmdbID, storedSeason, stored, storedEpisodes);
        }
    }
    // From here on the series no longer counts as being asked for, though its turn and its place
    // in m_airInFlight last until the worker is done.
    m_airAsking.remove(snapshot.id);
    wakeCalendarSeries(snapshot.id);

    // What the layout check fetches serves this refresh too, and the other way round: a season,
    // or the IMDb id, is asked once.
    EpisodesBySeason seeded = appended;
    // Just episodes read without a layout go in, because those still carry TMDB's own numbering.
    if (!stored && storedSeason && !storedEpisodes.isEmpty())
        seeded.insert(*storedSeason, storedEpisodes);
    // Must be in place before the check, which shares it, and is taken out right after, so nothing
    // stays behind for a later refresh.
    m_refreshSeasons.insert(tmdbID, seeded);
    const std::optional<SeasonLayout> layout = co_await checkSeasonLayout(snapshot, tmdbID, *info);
    if (!self)
        co_return true;
    const EpisodesBySeason fetched = m_refreshSeasons.take(tmdbID);
    // The outer optional tells whether the check asked for the IMDb id, the inner one whether
    // there was any. A known "none" therefore spares a second request.
    std::optional<std::optional<QString>> checkedIMDb;
    if (const auto asked = m_refreshIMDb.constFind(tmdbID); asked != m_refreshIMDb.cend())
        checkedIMDb = *asked;
    m_refreshIMDb.remove(tmdbID);

    const auto found = indexOfShowIfAny(m_shows, snapshot.id);
    // The series may have been edited while this waited, so its present state is read. If it was
    // removed, the snapshot serves until the lookup before writing drops the result.
    const Show current = found ? m_shows[*found] : snapshot;
    const TMDBClient::AirInfo remapped = info->remapped(layout);

    std::optional<QString> fetchedIMDb;
    if (!current.imdbID && checkedIMDb) {
        fetchedIMDb = *checkedIMDb;
    } else if (!current.imdbID) {
        fetchedIMDb = co_await m_tmdb->imdbID(int(tmdbID), tmdbKey(), urgency);
        if (!self)
            co_return true;
    }

    std::optional<QDateTime> nextAirDate;
    bool anchorComputed = false;
    std::optional<QString> newAnchor;
    if (remapped.currentSeason) {
        QList<Episode> episodes;
        if (layout == stored) {
            episodes = storedEpisodes;
        } else {
            // A layout adopted just now reads the season again, from what the check fetched.
            episodes = co_await fetchSeasonEpisodes(tmdbID, *remapped.currentSeason, layout, fetched, urgency);
            if (!self)
                co_return true;
            keepAirAnswerSeason(tmdbID, remapped.currentSeason, layout, episodes);
        }

        const std::optional<EpisodeNumber> latestDownload = current.latestDownloadedEpisode();
        // A new anchor is set on request, or when a series that starts with the latest has neither
        // an anchor nor a download. Otherwise the stored one stays.
        if (current.monitorFromLatestPending ||
            (current.startWithLatest && !current.monitorAnchor && !latestDownload)) {
            anchorComputed = true;
            newAnchor = anchorFrom(episodes, start, remapped.lastAiredCode);
        }

        const std::optional<QString> anchorText = anchorComputed ? newAnchor : current.monitorAnchor;
        const std::optional<EpisodeNumber> anchor = anchorText ? parseEpisodeCode(*anchorText) : std::nullopt;
        std::optional<EpisodeNumber> from;
        // The later of the two counts: with episode 3 downloaded and the anchor at episode 5 of
        // the same season, the search starts after 5.
        if (latestDownload && anchor)
            from = std::max(*latestDownload, *anchor);
        else
            from = latestDownload ? latestDownload : anchor;
        // A release season such as 2024 would compare greater than TMDB's season 3, and no listed
        // episode would come after it. If none of the listed episodes is on disk, `from` becomes
        // empty and nextAirDateFrom() picks without a starting point.
        if (from && from->season >= airInfoDatedSeasonFloor) {
            // Numbered by air dates: start after the latest listed episode that is on disk.
            std::optional<EpisodeNumber> downloaded;
            for (const Episode& episode : episodes)
                if (countsAsDownloaded(episode, current.downloadedEpisodes) &&
                    (!downloaded || numberOf(episode) > *downloaded))
                    downloaded = numberOf(episode);
            from = downloaded;
        }
        nextAirDate = nextAirDateFrom(episodes, start, from, current.downloadedEpisodes);
    }

    // The list may have changed during the requests above, so the index is looked up afresh, and
    // nothing suspends between here and the save.
    const auto at = indexOfShowIfAny(m_shows, snapshot.id);
    if (!at)
        co_return true;
    QList<Show> shows = m_shows;
    Show& show = shows[*at];
    // Without a current season this clears the date, while the anchor and its pending flag stay as
    // they are for a later refresh.
    show.nextAirDate = nextAirDate;
    show.tmdbStatus = info->status;
    // The time of completion, not `start`: queues that began earlier see from it that the series
    // has been refreshed meanwhile and skip it.
    show.airInfoRefreshedAt = now();
    if (fetchedIMDb)
        show.imdbID = fetchedIMDb;
    // An empty list from TMDB does not erase countries already known.
    if (!info->originCountries.isEmpty())
        show.originCountries = info->originCountries;
    if (anchorComputed) {
        show.monitorAnchor = newAnchor;
        show.monitorFromLatestPending = false;
    }
    setShows(std::move(shows));
    saveShows();
    co_return true;
}
