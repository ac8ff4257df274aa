#include "watch/watchlist_store.h"

#include "model/date_text.h"
#include "model/episode_code.h"
#include "watch/item_index.h"
#include "watch/name_list.h"

#include <QPointer>

#include <QCoroTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr qint64 weekSeconds = 604800;
// The series a line of turned-away series names; the rest are counted.
constexpr qsizetype namesShown = 3;

// Clears isChecking when the sweep ends, however it ends; does nothing once the store is gone.
class CheckingGuard {
public:
    explicit CheckingGuard(WatchlistStore* store) : m_store(store) {}
    ~CheckingGuard() {
        if (m_store && m_store->isChecking())
            m_store->setIsChecking(false);
    }
    CheckingGuard(const CheckingGuard&) = delete;
    CheckingGuard& operator=(const CheckingGuard&) = delete;

private:
    QPointer<WatchlistStore> m_store;
};

bool isFinishedSeriesStatus(const std::optional<QString>& status) {
    return status && (*status == QLatin1String("Ended") || *status == QLatin1String("Canceled"));
}

// Whether the series is due at t (a forced sweep skips the time since its last search).
bool isDue(const Show& show, const QDateTime& t, bool force, qint64 interval) {
    qint64 elapsed = std::numeric_limits<qint64>::max();
    if (!force && show.lastCheckedAt)
        elapsed = show.lastCheckedAt->secsTo(t);
    if (!show.tmdbID)
        return elapsed >= interval;
    if (!show.nextAirDate)
        return !isFinishedSeriesStatus(show.tmdbStatus) && elapsed >= weekSeconds;
    return t >= utcStartOfPreviousDay(*show.nextAirDate) && elapsed >= interval;
}

// Whether the sweep looks at the series at t: followed, on, and due.
bool isSwept(const Show& show, const QDateTime& t, bool force, qint64 interval) {
    return show.isEnabled && show.startWithLatest && isDue(show, t, force, interval);
}

// The order of a sweep's searches: the one already under way, then the series never searched
// (just added: the user waits for them), then the others, each group in stored order.
QList<qsizetype> searchOrder(const QList<Show>& series, const QList<qsizetype>& hunted, qsizetype first) {
    QList<qsizetype> order{first};
    order.reserve(hunted.size());
    for (const qsizetype at : hunted)
        if (at != first && !series[at].lastCheckedAt)
            order.append(at);
    for (const qsizetype at : hunted)
        if (at != first && series[at].lastCheckedAt)
            order.append(at);
    return order;
}

} // namespace

QString WatchlistStore::countdownText() const {
    const qint64 s = secondsUntilNextCheck();
    if (s >= 3600)
        return QStringLiteral("%1h %2m").arg(s / 3600).arg((s / 60) % 60);
    if (s >= 60)
        return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1s").arg(s);
}

void WatchlistStore::startCheckCycle(bool force) {
    if (m_isChecking)
        return;
    if (m_settings.paused)
        return;
    setIsChecking(true);
    checkAll(force);
}

QCoro::Task<> WatchlistStore::checkAll(bool force) {
    QPointer<WatchlistStore> self(this);
    CheckingGuard guard(this);
    // A sweep changes many series one after another; their files go out together.
    const SlowWriteHold writes = holdSlowWrites();

    // A sweep searches at once with the schedules it has and refreshes what is stale beside the
    // search: at a morning start every series is stale, and TMDB's pace makes that minutes. Only
    // a series without any schedule is waited for.
    const QDateTime start = now();
    // The series whose schedule TMDB could not give, told of as the sweep ends.
    auto unanswered = std::make_shared<QSet<QUuid>>();
    co_await lookUpUnknownAirInfo(start, force, unanswered);
    if (!self)
        co_return;

    // The series as they are now, shared rather than copied: only those searched are copied,
    // and only once the first search is under way.
    const QList<Show> series = m_shows;
    const QDateTime t = now();
    QList<qsizetype> hunted;
    TurnedAway turnedAway;
    // A series never searched (one just added) goes first; without one, the first due in stored
    // order. It is searched before the others are sorted, so that the first index is asked at
    // once however many series there are.
    std::optional<qsizetype> first;
    const qint64 interval = m_settings.checkIntervalSeconds();
    for (qsizetype at = 0; at < series.size() && !first; ++at) {
        const Show& show = series[at];
        if (!show.lastCheckedAt && isSwept(show, t, force, interval) && !nothingToHuntReason(show))
            first = at;
    }
    qsizetype sorted = 0;
    if (!first) {
        sorted = sortSweep(series, 0, true, t, force, hunted, turnedAway);
        if (!hunted.isEmpty())
            first = hunted.first();
    }
    std::optional<QCoro::Task<QList<ShowCheckResult>>> firstSearch;
    std::optional<QCoro::Task<>> staleRefresh;
    if (first)
        firstSearch.emplace(m_checker->check(QList<Show>(1, series[*first])));
    // The film hunts ask the same indexes: they start once the first series has asked, so that a
    // series just added has the first of each site's connections.
    huntMovies();
    if (first) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
        staleRefresh.emplace(refreshStaleAirInfo(start, unanswered));
        sortSweep(series, sorted, false, t, force, hunted, turnedAway);
        hunted = searchOrder(series, hunted, *first);
    }

    // Series turned away are told of in one line per reason, not one each.
    for (const auto& [reason, names] : std::as_const(turnedAway)) {
        if (names.size() == 1)
            log(names.first() + QStringLiteral(" — ") + reason + QStringLiteral("; nothing to hunt yet"),
                ActivityEntry::Kind::check);
        else
            log(QStringLiteral("%1 series — ").arg(names.size()) + reason +
                    QStringLiteral("; nothing to hunt yet: ") + nameList(names, namesShown),
                ActivityEntry::Kind::check);
    }

    if (hunted.isEmpty()) {
        staleRefresh.emplace(refreshStaleAirInfo(start, unanswered));
        setIsChecking(false);
        setSecondsUntilNextCheck(m_settings.checkIntervalSeconds());
        co_await closeSweep(std::nullopt, start, std::move(staleRefresh), std::move(unanswered));
        co_return;
    }

    log(QStringLiteral("Checking %1 series…").arg(hunted.size()), ActivityEntry::Kind::check);
    // Each series' finds are applied as soon as its own search ends: a series just added gets
    // its episode at once, not after hundreds of other searches.
    bool applied = false;
    bool answered = false;
    bool unreachable = true;
    bool turnUsed = false;
    for (qsizetype i = 0; i < hunted.size(); ++i) {
        const Show& checked = series[hunted[i]];
        QList<ShowCheckResult> results;
        if (i == 0)
            results = co_await std::move(*firstSearch);
        else
            results = co_await m_checker->check(QList<Show>(1, checked));
        if (!self)
            co_return;
        for (const ShowCheckResult& result : std::as_const(results)) {
            answered = true;
            unreachable = unreachable && result.indexesUnreachable;
            if (result.grabs.isEmpty() && result.picks.isEmpty())
                continue;
            // A series' grabs start downloads and write lines: the next series waits for the next turn.
            if (std::exchange(turnUsed, true)) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (!self)
                    co_return;
            }
            // Taken as each series is applied: a grab made since the last one is under way too.
            const QStringList keyList = activeEpisodeKeys();
            // Held against the series as its search saw it: one changed since is chosen for again.
            const Show* as = result.showID == checked.id ? &checked : nullptr;
            if (applyCheckResult(result, QSet<QString>(keyList.cbegin(), keyList.cend()), as))
                applied = true;
        }
    }
    QSet<QUuid> ids;
    ids.reserve(hunted.size());
    for (const qsizetype at : std::as_const(hunted))
        ids.insert(series[at].id);
    const auto line = endSweep(ids, applied, answered && unreachable);
    co_await closeSweep(line, start, std::move(staleRefresh), std::move(unanswered));
}

QCoro::Task<> WatchlistStore::closeSweep(std::optional<QPair<QString, ActivityEntry::Kind>> line, QDateTime start,
                                         std::optional<QCoro::Task<>> refresh,
                                         std::shared_ptr<QSet<QUuid>> unanswered) {
    QPointer<WatchlistStore> self(this);
    // The stale schedules are refreshed beside the search and may still be on their way.
    if (refresh) {
        co_await std::move(*refresh);
        if (!self)
            co_return;
    }
    qsizetype failed = 0;
    for (const QUuid& id : std::as_const(*unanswered)) {
        const qsizetype at = indexOfShow(m_shows, id);
        // Refreshed meanwhile by another asker: TMDB did answer for it in the end.
        if (at >= 0 && !(m_shows[at].airInfoRefreshedAt && *m_shows[at].airInfoRefreshedAt >= start))
            ++failed;
    }
    if (failed > 0) {
        const QString schedules = failed == 1 ? QStringLiteral("1 schedule could not be refreshed (TMDB did not answer)")
                                              : QStringLiteral("%1 schedules could not be refreshed (TMDB did not answer)")
                                                    .arg(failed);
        if (line && line->second == ActivityEntry::Kind::check) {
            line->first += QStringLiteral("; ") + schedules;
        } else {
            if (line)
                log(line->first, line->second);
            line = qMakePair(schedules, ActivityEntry::Kind::check);
        }
    }
    if (line)
        log(line->first, line->second);
}

qsizetype WatchlistStore::sortSweep(const QList<Show>& series, qsizetype from, bool untilHunted, const QDateTime& t,
                                    bool force, QList<qsizetype>& hunted, TurnedAway& turnedAway) const {
    const qint64 interval = m_settings.checkIntervalSeconds();
    for (qsizetype at = from; at < series.size(); ++at) {
        const Show& show = series[at];
        if (!isSwept(show, t, force, interval))
            continue;
        const std::optional<QString> reason = nothingToHuntReason(show);
        if (!reason) {
            hunted.append(at);
            if (untilHunted)
                return at + 1;
            continue;
        }
        auto group = std::find_if(turnedAway.begin(), turnedAway.end(),
                                  [&](const QPair<QString, QStringList>& g) { return g.first == *reason; });
        if (group == turnedAway.end())
            turnedAway.append({*reason, {show.name}});
        else
            group->second.append(show.name);
    }
    return series.size();
}

std::optional<QString> WatchlistStore::nothingToHuntReason(const Show& show) const {
    if (show.tmdbID && !show.airInfoRefreshedAt)
        return QStringLiteral("schedule not yet known");
    if (show.nextAirDate && now() < utcStartOfPreviousDay(*show.nextAirDate))
        return QStringLiteral("next episode airs ") + abbreviatedDate(localDayForUTCDate(*show.nextAirDate).date());
    return std::nullopt;
}

bool WatchlistStore::hasSomethingToHunt(const Show& show) {
    const std::optional<QString> reason = nothingToHuntReason(show);
    if (reason)
        log(show.name + QStringLiteral(" — ") + *reason + QStringLiteral("; nothing to hunt yet"),
            ActivityEntry::Kind::check);
    return !reason;
}

std::optional<QPair<QString, ActivityEntry::Kind>> WatchlistStore::endSweep(const QSet<QUuid>& checked, bool applied,
                                                                            bool unreachable) {
    const QDateTime t = now();
    QList<Show> shows = m_shows;
    for (Show& show : shows)
        if (checked.contains(show.id))
            show.lastCheckedAt = t;
    setShows(std::move(shows));

    saveShows();
    setIsChecking(false);
    setSecondsUntilNextCheck(m_settings.checkIntervalSeconds());
    // A sweep in which no index answered for any series found nothing because it could ask no one.
    if (!applied && unreachable)
        return qMakePair(QStringLiteral("Couldn’t reach any torrent index — trying again at the next check"),
                         ActivityEntry::Kind::error);
    if (!applied)
        return qMakePair(QStringLiteral("No new episodes found"), ActivityEntry::Kind::check);
    return std::nullopt;
}

// --- hooks into later work --------------------------------------------------------------------

void WatchlistStore::huntMovies() {
    if (m_ops.huntMovies) {
        m_ops.huntMovies();
        return;
    }
    huntFollowedMovies();
}

bool WatchlistStore::handleQualityMiss(const QString& code, const QList<SearchResult>& alternates, const QUuid& showID) {
    return m_ops.handleQualityMiss ? m_ops.handleQualityMiss(code, alternates, showID)
                                   : applyQualityGrace(code, alternates, showID);
}

QCoro::Task<std::optional<SeasonLayout>> WatchlistStore::checkSeasonLayout(Show show, qint64 tmdbID,
                                                                           TMDBClient::AirInfo info) {
    if (m_ops.checkSeasonLayout)
        co_return co_await m_ops.checkSeasonLayout(std::move(show), tmdbID, std::move(info));
    // TMDB ids fit an int; one that does not names no series there.
    if (tmdbID < 0 || tmdbID > std::numeric_limits<int>::max())
        co_return show.seasonLayout;
    co_return co_await detectSeasonLayout(std::move(show), int(tmdbID), std::move(info));
}
