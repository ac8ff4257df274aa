#include "watch/watchlist_store.h"

#include "watch/item_index.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>
#include <memory>

namespace {

constexpr qint64 calendarRefreshInterval = 300; // seconds
// While answers come in, the list is published at most this often: a heavy user's hundreds of
// answers would otherwise redraw every calendar view hundreds of times.
constexpr qint64 calendarPublishSpacingMs = 250;

bool answerIsFresh(const WatchlistStore::AirAnswer& answer, const QDateTime& at) {
    return answer.askedAt.isValid() && std::abs(answer.askedAt.msecsTo(at)) <= WatchlistStore::airInfoStaleAfterMs;
}

QList<CalEvent> eventsOf(const Show& show, const QList<TMDBClient::Episode>& episodes, const QDateTime& started) {
    QList<CalEvent> events;
    for (const TMDBClient::Episode& episode : episodes) {
        if (!episode.airDate)
            continue;
        CalEvent event;
        event.showID = show.id;
        event.showName = show.name;
        event.code = episodeCode(episode.season, episode.number);
        event.date = localDayForUTCDate(*episode.airDate);
        if (show.downloadedEpisodes.contains(event.code) ||
            show.downloadedEpisodes.contains(dateEpisodeCode(*episode.airDate)))
            event.state = EpisodeState::gotIt;
        else if (*episode.airDate > started)
            event.state = EpisodeState::upcoming;
        else
            event.state = EpisodeState::missing;
        events.append(std::move(event));
    }
    return events;
}

} // namespace

// One rebuild: its series in the order of the list, what each gives so far, and which are still
// to be looked at, asked, or answered by another asker.
struct WatchlistStore::CalendarBuild {
    QList<Show> series;
    QString key;
    QDateTime started;
    quint64 mark = 0; // nextAirMark() as it began
    QList<QList<CalEvent>> events; // by series; an unsettled series shows what its stale answer says
    QList<bool> settled;
    qsizetype open = 0;
    QList<qsizetype> queue;
    qsizetype next = 0;
    QSet<qsizetype> waiting; // answered by the air-information refresh or another rebuild
    int workers = 0;
    bool publishQueued = false;
    QElapsedTimer sincePublish;
};

void WatchlistStore::refreshCalendar(bool force) {
    const QDateTime start = now();
    if (!force && m_lastCalendarRefresh && m_lastCalendarRefresh->msecsTo(start) < calendarRefreshInterval * 1000)
        return;
    m_lastCalendarRefresh = start;
    buildCalendarEvents(calendarSeries(), tmdbKey());
}

QList<Show> WatchlistStore::calendarSeries() const {
    QList<Show> series;
    for (const Show& show : std::as_const(m_shows))
        if (show.isEnabled && show.tmdbID)
            series.append(show);
    return series;
}

void WatchlistStore::setCalendarLoading(bool loading) {
    if (m_calendarLoading == loading)
        return;
    m_calendarLoading = loading;
    Q_EMIT calendarLoadingChanged();
}

void WatchlistStore::buildCalendarEvents(QList<Show> series, QString key) {
    auto build = std::make_shared<CalendarBuild>();
    build->started = now();
    build->mark = nextAirMark();
    build->key = std::move(key);
    build->series = std::move(series);
    const qsizetype count = build->series.size();
    build->events.resize(count);
    build->settled.fill(false, count);
    build->open = count;
    // The newest rebuild is the one that publishes; an older one asks nothing more.
    m_calendarBuild = build;

    bool shown = false;
    for (qsizetype i = 0; i < count; ++i) {
        bool fresh = false;
        if (std::optional<QList<CalEvent>> kept = keptCalendarEvents(build->series[i], build->started, fresh)) {
            shown = shown || !kept->isEmpty();
            build->events[i] = std::move(*kept);
            if (fresh) {
                build->settled[i] = true;
                --build->open;
                continue;
            }
        }
        build->queue.append(i);
    }
    if (build->open == 0) {
        finishCalendarBuild(build);
        return;
    }
    setCalendarLoading(true);
    // What the kept answers say shows at once; the rest joins it as it comes.
    if (shown)
        publishCalendarBuild(*build);
    startCalendarWorkers(build);
}

std::optional<QList<CalEvent>> WatchlistStore::keptCalendarEvents(const Show& show, const QDateTime& started,
                                                                  bool& fresh) const {
    fresh = false;
    const auto answer = show.tmdbID ? m_airAnswers.constFind(*show.tmdbID) : m_airAnswers.cend();
    if (answer == m_airAnswers.cend() || !answer->askedAt.isValid())
        return std::nullopt;
    fresh = answerIsFresh(*answer, started);
    const std::optional<int> season = answer->info.remapped(show.seasonLayout).currentSeason;
    if (!season)
        return QList<CalEvent>();
    if (answer->season != season || answer->layout != show.seasonLayout || answer->episodes.isEmpty())
        return std::nullopt;
    return eventsOf(show, answer->episodes, started);
}

void WatchlistStore::startCalendarWorkers(const std::shared_ptr<CalendarBuild>& build) {
    // Counted before the workers start: one may take every series that needs no question at once.
    const qsizetype wanted = std::min<qsizetype>(airAsksAtOnce - build->workers, build->queue.size() - build->next);
    for (qsizetype i = 0; i < wanted; ++i)
        calendarWorker(build);
}

bool WatchlistStore::airAnswerCovered(const QUuid& showID) const {
    // Only a series asked right now is waited for: one a refresh has yet to reach may be behind
    // minutes of other series' layout checks, and the refresh takes this answer when it gets there.
    return m_airAsking.contains(showID);
}

std::optional<Show> WatchlistStore::calendarSeriesNow(const QUuid& id) const {
    const qsizetype at = indexOfShow(m_shows, id);
    if (at < 0 || !m_shows[at].isEnabled || !m_shows[at].tmdbID)
        return std::nullopt;
    return m_shows[at];
}

QCoro::Task<> WatchlistStore::calendarWorker(std::shared_ptr<CalendarBuild> build) {
    const QPointer<WatchlistStore> self(this);
    ++build->workers;
    // A refresh about to choose its series goes first, so that none is asked twice.
    while (m_airSelectionsPending > 0) {
        co_await QCoro::sleepFor(airTurnSpacing);
        if (!self)
            co_return;
    }
    while (build == m_calendarBuild && build->next < build->queue.size()) {
        const qsizetype at = build->queue[build->next++];
        if (build->settled[at])
            continue;
        // As the series is now: it may have gone, or changed its layout, since the rebuild began.
        std::optional<Show> show = calendarSeriesNow(build->series[at].id);
        if (!show) {
            settleCalendarSeries(build, at, {});
            continue;
        }
        if (airAnswerCovered(show->id)) {
            build->waiting.insert(at);
            continue;
        }
        bool fresh = false;
        if (std::optional<QList<CalEvent>> kept = keptCalendarEvents(*show, build->started, fresh); kept && fresh) {
            settleCalendarSeries(build, at, std::move(*kept));
            continue;
        }
        // A few series at a time, beside the refreshes' own: TMDB's pace holds them all.
        if (!co_await takeCalendarTurn() || !self)
            co_return;
        // Another asker may have taken the series up, or answered it, while this one waited.
        show = calendarSeriesNow(build->series[at].id);
        if (build != m_calendarBuild || !show || airAnswerCovered(show->id)) {
            --m_calendarTurnsTaken;
            if (build != m_calendarBuild)
                break;
            if (show)
                build->waiting.insert(at);
            else
                settleCalendarSeries(build, at, {});
            continue;
        }
        // A refresh may still be checking the series' layout: its mark stays.
        const bool marked = !m_airInFlight.contains(show->id);
        if (marked)
            m_airInFlight.insert(show->id);
        m_airAsking.insert(show->id);
        QList<CalEvent> events = co_await askCalendarEvents(*show, build->key, build->started, build->mark);
        if (!self)
            co_return;
        if (marked)
            m_airInFlight.remove(show->id);
        m_airAsking.remove(show->id);
        --m_calendarTurnsTaken;
        settleCalendarSeries(build, at, std::move(events));
        wakeCalendarSeries(show->id);
    }
    --build->workers;
}

QCoro::Task<bool> WatchlistStore::takeCalendarTurn() {
    QPointer<WatchlistStore> self(this);
    while (m_calendarTurnsTaken >= airAsksAtOnce) {
        co_await QCoro::sleepFor(airTurnSpacing);
        if (!self)
            co_return false;
    }
    ++m_calendarTurnsTaken;
    co_return true;
}

QCoro::Task<QList<CalEvent>> WatchlistStore::askCalendarEvents(Show show, QString key, QDateTime started,
                                                               quint64 mark) {
    const QPointer<WatchlistStore> self(this);
    const qint64 id = *show.tmdbID;
    // What the air-information refresh (or an earlier rebuild) was told, while it is fresh.
    std::optional<AirAnswer> kept;
    const auto answer = m_airAnswers.constFind(id);
    if (answer != m_airAnswers.cend() && answerIsFresh(*answer, started))
        kept = *answer;
    EpisodesBySeason appended;
    if (!kept) {
        // A series TMDB does not know, or did not answer for since this rebuild began, is not
        // asked again so soon.
        if (airInfoFailedLately(id, key, mark))
            co_return QList<CalEvent>();
        const TMDBClient::Reported<TMDBClient::AirInfoWithSeasons> info =
            co_await askAirInfo(show, key, TMDBClient::background);
        if (!self)
            co_return QList<CalEvent>();
        if (!info.value.info)
            co_return QList<CalEvent>();
        appended = info.value.seasons;
        kept = AirAnswer{*info.value.info, std::nullopt, std::nullopt, {}, now(), nextAirMark()};
        m_airAnswers.insert(id, *kept);
    }
    const std::optional<int> season = kept->info.remapped(show.seasonLayout).currentSeason;
    if (!season)
        co_return QList<CalEvent>();
    if (kept->season == season && kept->layout == show.seasonLayout && !kept->episodes.isEmpty())
        co_return eventsOf(show, kept->episodes, started);
    const QList<TMDBClient::Episode> episodes = co_await fetchSeasonEpisodes(id, *season, show.seasonLayout, appended);
    if (!self)
        co_return QList<CalEvent>();
    // Kept beside the air information it was read from, unless that changed meanwhile.
    const auto held = m_airAnswers.find(id);
    if (!episodes.isEmpty() && held != m_airAnswers.end() && held->askedAt == kept->askedAt) {
        held->season = season;
        held->layout = show.seasonLayout;
        held->episodes = episodes;
    }
    co_return eventsOf(show, episodes, started);
}

void WatchlistStore::settleCalendarSeries(const std::shared_ptr<CalendarBuild>& build, qsizetype at,
                                          QList<CalEvent> events) {
    if (build->settled[at])
        return;
    build->settled[at] = true;
    build->events[at] = std::move(events);
    build->waiting.remove(at);
    if (--build->open == 0)
        finishCalendarBuild(build);
    else
        queueCalendarPublish(build);
}

void WatchlistStore::wakeCalendarSeries(const QUuid& showID) {
    const std::shared_ptr<CalendarBuild> build = m_calendarBuild;
    if (!build)
        return;
    // On the next turn: the asker that calls this is still in the middle of its own step.
    const std::weak_ptr<CalendarBuild> weak = build;
    QTimer::singleShot(0, this, [this, weak, showID] {
        const std::shared_ptr<CalendarBuild> build = weak.lock();
        if (!build || build != m_calendarBuild || airAnswerCovered(showID))
            return;
        QList<qsizetype> woken;
        for (const qsizetype at : std::as_const(build->waiting))
            if (build->series[at].id == showID)
                woken.append(at);
        std::sort(woken.begin(), woken.end());
        bool toAsk = false;
        for (const qsizetype at : std::as_const(woken)) {
            build->waiting.remove(at);
            // What the other asker was told settles the series here and now, without a worker:
            // the workers may all be waiting for turns to ask series of their own.
            const std::optional<Show> show = calendarSeriesNow(showID);
            bool fresh = false;
            std::optional<QList<CalEvent>> kept = show ? keptCalendarEvents(*show, build->started, fresh) : std::nullopt;
            if (!show) {
                settleCalendarSeries(build, at, {});
            } else if (kept && fresh) {
                settleCalendarSeries(build, at, std::move(*kept));
            } else {
                build->queue.append(at);
                toAsk = true;
            }
            if (build != m_calendarBuild)
                return;
        }
        if (toAsk)
            startCalendarWorkers(build);
    });
}

void WatchlistStore::queueCalendarPublish(const std::shared_ptr<CalendarBuild>& build) {
    if (build != m_calendarBuild || build->publishQueued)
        return;
    build->publishQueued = true;
    const qint64 wait =
        build->sincePublish.isValid() ? std::max<qint64>(0, calendarPublishSpacingMs - build->sincePublish.elapsed()) : 0;
    const std::weak_ptr<CalendarBuild> weak = build;
    QTimer::singleShot(std::chrono::milliseconds(wait), this, [this, weak] {
        if (const std::shared_ptr<CalendarBuild> build = weak.lock(); build && build == m_calendarBuild)
            publishCalendarBuild(*build);
    });
}

void WatchlistStore::publishCalendarBuild(CalendarBuild& build) {
    build.publishQueued = false;
    build.sincePublish.start();
    // Series removed or switched off while the rebuild ran stay out.
    QSet<QUuid> enabled;
    for (const Show& show : std::as_const(m_shows))
        if (show.isEnabled)
            enabled.insert(show.id);
    QList<CalEvent> events;
    for (const QList<CalEvent>& ofSeries : std::as_const(build.events))
        for (const CalEvent& event : ofSeries)
            if (enabled.contains(event.showID))
                events.append(event);
    setCalendarEvents(std::move(events));
}

void WatchlistStore::finishCalendarBuild(const std::shared_ptr<CalendarBuild>& build) {
    if (build != m_calendarBuild)
        return;
    m_calendarBuild.reset();
    publishCalendarBuild(*build);
    setCalendarLoading(false);
}

void WatchlistStore::requestCalendarRefresh(bool force) {
    if (m_ops.refreshCalendar)
        m_ops.refreshCalendar(force);
    else
        refreshCalendar(force);
}

WatchlistStore::AirQueueMark::~AirQueueMark() {
    if (m_store)
        m_store->wakeCalendarSeries(m_id);
}
