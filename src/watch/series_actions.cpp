/*
 * Carries out the actions on a single series: removing it, subscribing, changing its quality or
 * TMDB id, resetting its status and searching for one episode. Stored lists are changed on a copy
 * that is handed to a setter, and the save comes after the setter so that it sees the new state. A
 * quality change collects the episodes whose downloads never connected, plus any pending pick, and
 * sends each through the same search, which grabs a match, takes an alternate or stores a new
 * pick.
 */
#include "watch/watchlist_store.h"

#include "watch/item_index.h"

#include "model/episode_code.h"

#include <QPointer>

#include <algorithm>

void WatchlistStore::resetShowStatus(const QUuid& id) {
    const qsizetype index = indexOfShow(m_shows, id);
    if (index < 0)
        return;
    QList<Show> shows = m_shows;
    shows[index].status = ShowStatus();
    setShows(std::move(shows));
    saveShows();
}

bool WatchlistStore::isDownloadOfShow(const QString& hash, const ActiveDownload& download, const QUuid& showID) {
    Q_UNUSED(hash);
    return download.showID == showID;
}

// An id missing from the list is not refused: downloads, events, picks and records that still
// carry it are cleared all the same.
void WatchlistStore::removeShow(const QUuid& id) {
    // A copy: each cancel takes its entry out of the map.
    const QMap<QString, ActiveDownload> downloads = m_activeDownloads;
    for (auto it = downloads.cbegin(); it != downloads.cend(); ++it)
        if (isDownloadOfShow(it.key(), it.value(), id))
            cancelDownload(it.key(), id, it->episodeCode, QStringLiteral("Cancelled — series removed"));

    // Has to run before the history is copied below: it clears isSeeding in the stored records,
    // and a copy taken earlier would put the old flags back.
    stopSeedingForItem(id);

    QList<Show> shows = m_shows;
    shows.removeIf([&](const Show& show) { return show.id == id; });
    setShows(std::move(shows));

    QList<CalEvent> events = m_calendarEvents;
    events.removeIf([&](const CalEvent& event) { return event.showID == id; });
    setCalendarEvents(std::move(events));

    if (m_pendingQualityPicks.contains(id)) {
        QMap<QUuid, EpisodePick> picks = m_pendingQualityPicks;
        picks.remove(id);
        setPendingQualityPicks(std::move(picks));
    }

    // The records stay in the history; only the stall bookkeeping of the series goes.
    QList<DownloadRecord> history = m_history;
    // Stays false when no record belongs to the series, which spares replacing and saving the
    // history for nothing.
    bool matched = false;
    for (DownloadRecord& record : history) {
        if (record.showID != id)
            continue;
        matched = true;
        record.stuckSince.reset();
        record.staleSnoozedUntil.reset();
        record.staleNotifiedAt.reset();
        record.snoozeCount = 0;
        record.staleAbandoned = false;
    }
    if (matched) {
        setHistory(std::move(history));
        saveHistory();
    }

    saveShows();
}

void WatchlistStore::setSubscribed(bool on, const QUuid& id) {
    const qsizetype index = indexOfShow(m_shows, id);
    if (index < 0)
        return;
    QList<Show> shows = m_shows;
    Show& show = shows[index];
    // Copied out because `show` refers into the list that is moved away before the log line is
    // written.
    const QString name = show.name;

    if (!on) {
        // Everything else stays, so that subscribing again picks up where it was.
        show.isEnabled = false;
        setShows(std::move(shows));
        QList<CalEvent> events = m_calendarEvents;
        events.removeIf([&](const CalEvent& event) { return event.showID == id; });
        setCalendarEvents(std::move(events));
        if (m_pendingQualityPicks.contains(id)) {
            QMap<QUuid, EpisodePick> picks = m_pendingQualityPicks;
            picks.remove(id);
            setPendingQualityPicks(std::move(picks));
        }
        log(QStringLiteral("Unsubscribed from \"%1\" — no new episodes will be grabbed").arg(name),
            ActivityEntry::Kind::check);
        saveShows();
        return;
    }

    // A series that was not following the latest episodes loses its season filter here; one that
    // already does skips this block, so its filter stays.
    if (!show.startWithLatest) {
        show.seasonFilter.reset();
        show.startWithLatest = true;
        // With nothing to start after, the next air-information refresh sets the anchor.
        if (!show.latestDownloadedEpisode() && !show.monitorAnchor)
            show.monitorFromLatestPending = true;
    }
    show.isEnabled = true;
    setShows(std::move(shows));
    log(QStringLiteral("Subscribed to \"%1\" — new episodes will be grabbed as they air").arg(name),
        ActivityEntry::Kind::check);
    saveShows();

    // A hook set in m_ops takes the place of the store's own call, here and for the air
    // information below.
    if (m_ops.refreshCalendar)
        m_ops.refreshCalendar(true);
    else
        refreshCalendar(true);
    // The series is looked up on its own; of the others only the stale ones are asked.
    if (m_ops.refreshAirInfoNow)
        m_ops.refreshAirInfoNow();
    else
        checkShowNow(id, false);
}

void WatchlistStore::setTMDBID(std::optional<qint64> tmdbID, const QUuid& id) {
    const qsizetype index = indexOfShow(m_shows, id);
    if (index < 0)
        return;
    QList<Show> shows = m_shows;
    shows[index].tmdbID = tmdbID;
    setShows(std::move(shows));
    saveShows();
}

QCoro::Task<WatchlistStore::EpisodeSearchOutcome>
WatchlistStore::findEpisodeRelease(QString code, std::optional<QDateTime> airDate, Show show, GrabOrigin origin) {
    // The arguments are held by value and survive each wait, but the store may not, so `self` is
    // tested after both waits before any member is used.
    QPointer<WatchlistStore> self(this);
    log(QStringLiteral("Searching for %1 %2…").arg(show.name, code), ActivityEntry::Kind::check);

    const std::optional<FeedMatch> match = co_await m_checker->findEpisode(show, code, airDate);
    if (!self)
        co_return EpisodeSearchOutcome{};
    if (match) {
        grab(*match, origin);
        co_return EpisodeSearchOutcome{EpisodeSearchOutcome::Kind::grabbed, {}};
    }

    // Asked only once the exact search has failed. The list then decides the outcome: empty means
    // nothing found, otherwise either the best entry is grabbed or the whole list is kept for a
    // choice.
    const QList<SearchResult> others = co_await m_checker->alternates(show, code, airDate);
    if (!self)
        co_return EpisodeSearchOutcome{};
    if (others.isEmpty()) {
        log(QStringLiteral("%1 %2 — no seeded release found at any quality").arg(show.name, code),
            ActivityEntry::Kind::error);
        co_return EpisodeSearchOutcome{EpisodeSearchOutcome::Kind::nothingFound, {}};
    }

    // The series' own resolution, even when it takes any.
    const QString wanted = toString(show.quality);
    // Only a series tied to a resolution with the fallback allowed takes an alternate unasked. One
    // that accepts any quality goes on to the pending pick, like one without the fallback.
    if (!show.anyQuality && show.fallbackAnyQuality) {
        // The empty list was dealt with above, so there is at least one release to choose from.
        const SearchResult best = *FeedChecker::bestAlternate(others, show.quality);
        const QString label =
            best.quality == QStringLiteral("—") ? QStringLiteral("an unlabelled resolution") : best.quality;
        log(QStringLiteral("%1 %2 — no %3 release exists, took %4 instead").arg(show.name, code, wanted, label),
            ActivityEntry::Kind::check);
        grab(matchFromRelease(best, code, show.id), origin);
        co_return EpisodeSearchOutcome{EpisodeSearchOutcome::Kind::grabbed, {}};
    }

    QMap<QUuid, EpisodePick> picks = m_pendingQualityPicks;
    // The map holds one pick per series, so a second episode searched for the same show replaces
    // the pick of the first.
    picks.insert(show.id, EpisodePick{code, others});
    setPendingQualityPicks(std::move(picks));
    log(QStringLiteral("%1 %2 — no %3 release; found %4 at other qualities")
            .arg(show.name, code, wanted, QString::number(others.size())),
        ActivityEntry::Kind::check);
    co_return EpisodeSearchOutcome{EpisodeSearchOutcome::Kind::alternatives, others};
}

bool WatchlistStore::episodeCodeOrder(const QString& first, const QString& second) {
    // Compared as parsed numbers, since as plain text S1E10 would come before S1E9. A code that
    // does not parse counts as a default EpisodeNumber instead of failing the sort.
    const EpisodeNumber a = parseEpisodeCode(first).value_or(EpisodeNumber{});
    const EpisodeNumber b = parseEpisodeCode(second).value_or(EpisodeNumber{});
    return a < b;
}

void WatchlistStore::setShowQuality(const QUuid& id, std::optional<Quality> choice) {
    const qsizetype index = indexOfShow(m_shows, id);
    if (index < 0)
        return;
    QList<Show> shows = m_shows;
    if (choice) {
        shows[index].quality = *choice;
        shows[index].anyQuality = false;
    } else {
        // The stored quality is left as it was, and the episode search still names it in its log
        // lines.
        shows[index].anyQuality = true;
    }
    const QString name = shows[index].name;
    setShows(std::move(shows));
    saveShows();

    // Downloads that have had peers are left running; those that never connected are found
    // again at the new resolution. A complete one waiting to be filed is no stall.
    QStringList codes;
    for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it) {
        if (it->kind != ActiveDownload::Kind::episode || it->showID != id || isFinishing(it.key()))
            continue;
        const auto record = std::find_if(m_history.cbegin(), m_history.cend(),
                                         [&](const DownloadRecord& r) { return r.id == it.key(); });
        // A download without a history record counts as never connected, just like one with 0
        // peers, while one with 3 peers is left alone. Two downloads of the same episode add its
        // code once, so it is searched for once.
        if ((record == m_history.cend() || record->peers == 0) && !codes.contains(it->episodeCode))
            codes.append(it->episodeCode);
    }
    const auto pick = m_pendingQualityPicks.constFind(id);
    if (pick != m_pendingQualityPicks.cend()) {
        // Copied before the pick is removed, because replacing the map below would leave the
        // iterator pointing into the old one.
        const QString code = pick->episodeCode;
        if (!codes.contains(code))
            codes.append(code);
        clearQualityGrace(id, code);
        QMap<QUuid, EpisodePick> picks = m_pendingQualityPicks;
        picks.remove(id);
        setPendingQualityPicks(std::move(picks));
    }

    const QString label = choice ? toString(*choice) : QStringLiteral("Any");
    const qsizetype count = codes.size();
    if (count == 0) {
        log(QStringLiteral("%1 — resolution set to %2").arg(name, label), ActivityEntry::Kind::check);
        return;
    }
    log(QStringLiteral("%1 — resolution set to %2, re-finding %3 %4 that hadn’t connected")
            .arg(name, label, QString::number(count),
                 count == 1 ? QStringLiteral("episode") : QStringLiteral("episodes")),
        ActivityEntry::Kind::check);
    std::stable_sort(codes.begin(), codes.end(), &WatchlistStore::episodeCodeOrder);
    // QCoro tasks start when called and these are not awaited, so the searches overlap; the sort
    // above settles only the order in which they start.
    for (const QString& code : std::as_const(codes))
        refindEpisodes(id, code);
}

// The id and code are taken by value because the caller does not wait, and its list of codes is
// gone while the search still runs.
QCoro::Task<> WatchlistStore::refindEpisodes(QUuid id, QString code) {
    const qsizetype index = indexOfShow(m_shows, id);
    if (index < 0)
        co_return;
    // The series as it is now, so that the new resolution applies.
    co_await findEpisodeRelease(code, std::nullopt, m_shows[index], GrabOrigin::automatic);
}
