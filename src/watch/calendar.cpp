#include "watch/watchlist_store.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

constexpr qint64 calendarRefreshInterval = 300; // seconds

} // namespace

void WatchlistStore::refreshCalendar(bool force) {
    const QDateTime start = now();
    if (!force && m_lastCalendarRefresh && m_lastCalendarRefresh->msecsTo(start) < calendarRefreshInterval * 1000)
        return;
    m_lastCalendarRefresh = start;
    if (m_airRefreshesRunning > 0) {
        m_calendarAfterAirRefresh = true;
        return;
    }
    buildCalendarEvents(calendarSeries(), tmdbKey());
}

QList<Show> WatchlistStore::calendarSeries() const {
    QList<Show> series;
    for (const Show& show : std::as_const(m_shows))
        if (show.isEnabled && show.tmdbID)
            series.append(show);
    return series;
}

QCoro::Task<> WatchlistStore::buildCalendarEvents(QList<Show> series, QString key) {
    const quint64 number = ++m_calendarRebuildsStarted;
    const QDateTime started = now();
    const QPointer<WatchlistStore> self(this);
    QList<CalEvent> events;
    for (const Show& show : std::as_const(series)) {
        const qint64 id = *show.tmdbID;
        const int tmdbID = int(id);
        // What the air-information refresh (or an earlier rebuild) was told, while it is fresh.
        std::optional<AirAnswer> kept;
        const auto answer = m_airAnswers.constFind(id);
        if (answer != m_airAnswers.cend() && answer->askedAt.isValid() && answer->askedAt <= started &&
            answer->askedAt.msecsTo(started) <= airInfoStaleAfterMs)
            kept = *answer;
        std::optional<TMDBClient::AirInfo> info;
        if (kept) {
            info = kept->info;
        } else if (!airInfoFailedLately(id, key)) {
            info = co_await m_tmdb->airInfo(tmdbID, key);
            if (!self)
                co_return;
            noteAirInfoAnswer(id, key, info.has_value());
            if (info) {
                kept = AirAnswer{*info, std::nullopt, std::nullopt, {}, now()};
                m_airAnswers.insert(id, *kept);
            }
        }
        if (!info)
            continue;
        const std::optional<int> season = info->remapped(show.seasonLayout).currentSeason;
        if (!season)
            continue;
        QList<TMDBClient::Episode> episodes;
        if (kept->season == season && kept->layout == show.seasonLayout && !kept->episodes.isEmpty()) {
            episodes = kept->episodes;
        } else {
            episodes = co_await fetchSeasonEpisodes(tmdbID, *season, show.seasonLayout);
            if (!self)
                co_return;
            // Kept beside the air information it was read from, unless that changed meanwhile.
            const auto held = m_airAnswers.find(id);
            if (!episodes.isEmpty() && held != m_airAnswers.end() && held->askedAt == kept->askedAt) {
                held->season = season;
                held->layout = show.seasonLayout;
                held->episodes = episodes;
            }
        }
        for (const TMDBClient::Episode& episode : episodes) {
            if (!episode.airDate)
                continue;
            CalEvent event;
            event.showID = show.id;
            event.showName = show.name;
            event.code = episodeCode(episode.season, episode.number);
            event.date = localDayForUTCDate(*episode.airDate);
            if (show.downloadedEpisodes.contains(event.code) || show.downloadedEpisodes.contains(dateEpisodeCode(*episode.airDate)))
                event.state = EpisodeState::gotIt;
            else if (*episode.airDate > started)
                event.state = EpisodeState::upcoming;
            else
                event.state = EpisodeState::missing;
            events.append(std::move(event));
        }
    }

    // Lists arrive in start order: one from an older rebuild never replaces a newer one.
    if (number <= m_calendarRebuildPublished)
        co_return;
    m_calendarRebuildPublished = number;
    // Series removed or switched off while this rebuild waited stay out.
    QSet<QUuid> enabled;
    for (const Show& show : std::as_const(m_shows))
        if (show.isEnabled)
            enabled.insert(show.id);
    events.removeIf([&](const CalEvent& event) { return !enabled.contains(event.showID); });
    setCalendarEvents(std::move(events));
}

void WatchlistStore::requestCalendarRefresh(bool force) {
    if (m_ops.refreshCalendar)
        m_ops.refreshCalendar(force);
    else
        refreshCalendar(force);
}
