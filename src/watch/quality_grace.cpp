/*
 * Holds off when an episode turns up in another resolution than the series asks for, and offers
 * the choice to the user once the wait is over. applyQualityGrace starts the clock, which is kept
 * on the series, and after the deadline puts the alternates among the pending picks, keyed by
 * series id. A pick leaves there by being accepted, dismissed or cleared for its episode. Series
 * and picks are changed in a copy that is handed back through a setter.
 */
#include "watch/watchlist_store.h"

#include "watch/item_index.h"

#include "model/date_text.h"
#include "model/episode_code.h"
#include "model/magnet.h"

#include <QtNumeric>

#include <algorithm>

namespace {

const QString graceSearchingDetail = QStringLiteral("Searching…");

// Recognised by the exact detail text, so a status worded differently does not count as searching.
bool isGraceSearching(const ShowStatus& status) {
    return status.state == ShowStatus::State::found && status.detail == graceSearchingDetail;
}

// The settings come from a file the user may edit: an absurd span saturates instead of
// overflowing, and stays within what QDateTime can add.
qint64 spanSeconds(qint64 count, qint64 unit) {
    constexpr qint64 limit = qint64(1) << 40; // about 35,000 years
    qint64 seconds = 0;
    // Both units passed in are positive, so the sign of the count tells which way the product
    // overflowed.
    if (qMulOverflow(count, unit, &seconds))
        return count < 0 ? -limit : limit;
    // A product can fit in 64 bits and still be too long: 20,000,000 days are 1,728,000,000,000
    // seconds, cut to 1,099,511,627,776.
    return std::clamp(seconds, -limit, limit);
}

} // namespace

QDateTime WatchlistStore::qualityGraceDeadline(const Show& show) const {
    const QDateTime firstSeen = show.qualityGraceFirstSeenAt.value_or(now());
    // An air date after the first sighting means the copy came early, so the wait counts from the
    // airing: with a buffer of 6 hours it ends 21,600 seconds after it. Otherwise the fallback
    // days count from the sighting.
    if (show.nextAirDate && *show.nextAirDate > firstSeen)
        return show.nextAirDate->addSecs(spanSeconds(m_settings.qualityGraceBufferHours, 3600));
    return firstSeen.addSecs(spanSeconds(m_settings.qualityGraceFallbackDays, 86400));
}

bool WatchlistStore::applyQualityGrace(const QString& code, const QList<SearchResult>& alternates,
                                       const QUuid& showID) {
    const qsizetype index = indexOfShow(m_shows, showID);
    if (index < 0)
        return false;
    Show show = m_shows[index];
    const QDateTime t = now();

    const bool started = show.qualityGraceEpisode != code;
    if (started) {
        // A grace held for another episode of the series gives way to this one.
        show.qualityGraceEpisode = code;
        show.qualityGraceFirstSeenAt = t;
    }
    const QDateTime deadline = qualityGraceDeadline(show);
    const QString quality = toString(show.quality);

    // Only the sighting that starts the grace is stored and logged; later ones before the deadline
    // return false without a trace.
    if (t < deadline) {
        if (started) {
            QList<Show> shows = m_shows;
            shows[index] = show;
            setShows(std::move(shows));
            log(QStringLiteral("%1 %2: found a copy, but not in %3 — holding off until %4 in case the real "
                               "release is just late")
                    .arg(show.name, code, quality, abbreviatedDate(localDayForUTCDate(deadline).date())),
                ActivityEntry::Kind::check);
            saveShows();
        }
        return false;
    }

    const auto pending = m_pendingQualityPicks.constFind(showID);
    const bool alreadyPending = pending != m_pendingQualityPicks.cend() && pending->episodeCode == code;
    // A dismissed episode goes back on offer, but without the log line and the notification.
    const bool dismissed = !alreadyPending && show.qualityGraceDismissedEpisode == code;

    // Always the latest alternates, also for a pick already on offer.
    QMap<QUuid, EpisodePick> picks = m_pendingQualityPicks;
    // One pick per series: this replaces a pick for another episode too.
    picks.insert(showID, EpisodePick{code, alternates});
    setPendingQualityPicks(std::move(picks));

    bool statusReset = false;
    // Any other status, such as a running download, is left alone.
    if (isGraceSearching(show.status)) {
        show.status = ShowStatus();
        statusReset = true;
    }
    // A grace that began with this very sighting is written too, so that it survives a restart.
    if (started || statusReset) {
        QList<Show> shows = m_shows;
        shows[index] = show;
        setShows(std::move(shows));
    }
    if (!alreadyPending || statusReset || started)
        saveShows();

    if (!alreadyPending && !dismissed) {
        log(QStringLiteral("%1 %2: no %3 release available — choose another resolution").arg(show.name, code, quality),
            ActivityEntry::Kind::check);
        postNotification(QStringLiteral("%1 — no %2 release").arg(show.name, quality),
                         QStringLiteral("%1 isn’t available in %2. Open Glimmerfen to pick another resolution.")
                             .arg(code, quality),
                         std::nullopt, showID, std::nullopt, NotificationSound::always);
    }
    return true;
}

void WatchlistStore::acceptQualityPick(const SearchResult& result, const QUuid& showID) {
    const auto pick = m_pendingQualityPicks.constFind(showID);
    if (pick == m_pendingQualityPicks.cend())
        return;
    // The grab may change the picks; keep the code.
    const QString code = pick->episodeCode;
    // A copy another item holds is not taken; the offer stays for another choice.
    if (!grabPickedRelease(result, code, showID))
        return;
    // Looked up again, since the grab may already have removed the pick.
    if (m_pendingQualityPicks.contains(showID)) {
        QMap<QUuid, EpisodePick> picks = m_pendingQualityPicks;
        picks.remove(showID);
        setPendingQualityPicks(std::move(picks));
    }
    clearQualityGrace(showID, code);
}

void WatchlistStore::dismissQualityPick(const QUuid& showID) {
    const auto pick = m_pendingQualityPicks.constFind(showID);
    if (pick == m_pendingQualityPicks.cend())
        return;
    // Copied before the map is replaced, as the iterator points into it.
    const QString code = pick->episodeCode;
    QMap<QUuid, EpisodePick> picks = m_pendingQualityPicks;
    picks.remove(showID);
    setPendingQualityPicks(std::move(picks));

    const qsizetype index = indexOfShow(m_shows, showID);
    if (index < 0)
        return;
    QList<Show> shows = m_shows;
    shows[index].qualityGraceDismissedEpisode = code;
    setShows(std::move(shows));
    saveShows();
}

// Does nothing when the pending pick is for another episode, so that offer and its grace survive.
void WatchlistStore::clearQualityPick(const QUuid& showID, const QString& code) {
    const auto pick = m_pendingQualityPicks.constFind(showID);
    if (pick == m_pendingQualityPicks.cend() || pick->episodeCode != code)
        return;
    QMap<QUuid, EpisodePick> picks = m_pendingQualityPicks;
    picks.remove(showID);
    setPendingQualityPicks(std::move(picks));
    clearQualityGrace(showID, code);
}

bool WatchlistStore::grabPickedRelease(const SearchResult& result, const QString& code, const QUuid& showID) {
    const FeedMatch match = matchFromRelease(result, code, showID);
    const std::optional<QString> hash = infoHash(match.magnetURL);
    // Worked out before the grab, so that what the grab changes cannot affect the answer. Without
    // a hash in the magnet link the release counts as not held.
    const bool held = hash && releaseHolder(*hash, showID, match.episodeCode);
    // Told by the grab when held.
    grab(match, GrabOrigin::userChoice);
    // True says only that no other item held the release, not that the grab succeeded.
    return !held;
}
