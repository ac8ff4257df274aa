/*
 * Fetches releases for a whole season: a pull asks for every aired episode, a completion only for
 * those not downloaded, running or being added. Both take the episode list from TMDB, keep what
 * had aired when the job began, then search and grab one episode after another and log a shortfall
 * at the end. Each job is a coroutine on its own copy of the show, and it stops quietly once the
 * store is gone.
 */
#include "watch/watchlist_store.h"

#include <QPointer>
#include <QSet>

namespace {

// An episode without an air date has not aired.
QList<TMDBClient::Episode> episodesAiredBy(const QList<TMDBClient::Episode>& episodes,
                                           const QDateTime& when) {
    // The limit is inclusive: an episode whose air date equals when counts as aired.
    QList<TMDBClient::Episode> aired;
    for (const TMDBClient::Episode& episode : episodes)
        if (episode.airDate && *episode.airDate <= when)
            aired.append(episode);
    return aired;
}

// The most seeded release; the first of equals.
const SearchResult& mostSeeded(const QList<SearchResult>& releases) {
    // releases must not be empty, since first() is read unconditionally. The result refers into
    // the list and is valid only as long as the list.
    const SearchResult* best = &releases.first();
    for (const SearchResult& release : releases)
        if (release.seeders > best->seeders)
            best = &release;
    return *best;
}

// What kept TMDB's episode list from the job, for its activity line.
QString listFailureLine(const QString& name, const QString& season, const TMDBClient::Failure& failure) {
    QString reason;
    switch (failure.kind) {
    case TMDBClient::Failure::Kind::noKey:
        reason = QStringLiteral("no key in Settings");
        break;
    case TMDBClient::Failure::Kind::refusedKey:
        reason = QStringLiteral("the key was refused");
        break;
    case TMDBClient::Failure::Kind::busy:
        reason = QStringLiteral("TMDB is busy, try again in a moment");
        break;
    case TMDBClient::Failure::Kind::unreachable:
        reason = failure.reason;
        break;
    }
    // One arg call with all three texts replaces the markers in a single pass, so a %2 inside a
    // show's name is left alone.
    return QStringLiteral("%1 Season %2 — couldn’t get the episode list from TMDB: %3")
        .arg(name, season, reason);
}

} // namespace

void WatchlistStore::requestSeasonPull(int season, const Show& show) {
    log(QStringLiteral("Hunting Season %1 of %2…").arg(QString::number(season), show.name), ActivityEntry::Kind::check);
    // The task is not awaited: a QCoro task starts at once and keeps running after its handle is
    // dropped.
    pullEntireSeason(show, season);
}

QCoro::Task<> WatchlistStore::pullEntireSeason(Show show, int season) {
    QPointer<WatchlistStore> self(this);
    const QString number = QString::number(season);
    // The indexes are asked with the season as filter; the stored series keeps its own.
    Show search = show;
    search.seasonFilter = season;

    if (!show.tmdbID) {
        log(QStringLiteral("%1 Season %2 — can’t pull it: no TMDB match for the episode list")
                .arg(show.name, number),
            ActivityEntry::Kind::error);
        co_return;
    }

    // Taken before the request, so an episode that airs while the list is on its way is not
    // counted.
    const QDateTime started = now();
    const TMDBClient::Reported<QList<TMDBClient::Episode>> episodes =
        co_await fetchSeasonEpisodesReported(*show.tmdbID, season, show.seasonLayout);
    if (!self)
        co_return;
    // A failed request is told apart from an empty list, which gets its own line below.
    if (episodes.failure) {
        log(listFailureLine(show.name, number, *episodes.failure), ActivityEntry::Kind::error);
        co_return;
    }
    const QList<TMDBClient::Episode> aired = episodesAiredBy(episodes.value, started);
    if (aired.isEmpty()) {
        log(QStringLiteral("%1 Season %2 — no aired episodes listed on TMDB").arg(show.name, number),
            ActivityEntry::Kind::error);
        co_return;
    }

    // Episodes already downloaded or downloading are searched as well: grab keeps a running
    // download of the same release as it is, and an add still under way.
    qsizetype grabbed = 0;
    for (const TMDBClient::Episode& episode : aired) {
        const std::optional<FeedMatch> match = co_await m_checker->findEpisode(search, episode.id(), episode.airDate);
        if (!self)
            co_return;
        if (!match)
            continue;
        grab(*match);
        // Counts matches handed to grab, whatever grab then does with them; a release that is
        // already downloading counts as well.
        ++grabbed;
    }

    // With 8 aired episodes, 0 matches log an error and 5 log found 5 of 8; all 8 log no summary.
    if (grabbed == 0) {
        log(QStringLiteral("%1 Season %2 — no seeded releases found for any episode").arg(show.name, number),
            ActivityEntry::Kind::error);
    } else if (grabbed < aired.size()) {
        log(QStringLiteral("%1 Season %2 — found %3 of %4 episodes; the rest had no seeded release")
                .arg(show.name, number, QString::number(grabbed), QString::number(aired.size())),
            ActivityEntry::Kind::check);
    }
}

void WatchlistStore::requestSeasonCompletion(int season, const Show& show) {
    if (!show.tmdbID) {
        log(QStringLiteral("%1 — can’t complete Season %2: no TMDB match for the episode list")
                .arg(show.name, QString::number(season)),
            ActivityEntry::Kind::error);
        return;
    }
    // The id is passed as a plain value, so completeSeason needs no check of its own.
    completeSeason(show, *show.tmdbID, season, show.id);
}

QCoro::Task<> WatchlistStore::completeSeason(Show show, qint64 tmdbID, int season, QUuid showID) {
    QPointer<WatchlistStore> self(this);
    const QString number = QString::number(season);
    Show search = show;
    search.seasonFilter = season;

    const QDateTime started = now();
    const TMDBClient::Reported<QList<TMDBClient::Episode>> episodes =
        co_await fetchSeasonEpisodesReported(tmdbID, season, show.seasonLayout);
    if (!self)
        co_return;
    if (episodes.failure) {
        log(listFailureLine(show.name, number, *episodes.failure), ActivityEntry::Kind::error);
        co_return;
    }
    const QList<TMDBClient::Episode> aired = episodesAiredBy(episodes.value, started);
    if (aired.isEmpty()) {
        log(QStringLiteral("%1 Season %2 — no aired episodes listed on TMDB").arg(show.name, number),
            ActivityEntry::Kind::error);
        co_return;
    }

    // Read now, once the list has arrived. An add the daemon has not answered yet counts too.
    QSet<QString> busy;
    for (const ActiveDownload& download : std::as_const(m_activeDownloads))
        if (download.showID == showID)
            busy.insert(download.episodeCode);

    QList<TMDBClient::Episode> missing;
    for (const TMDBClient::Episode& episode : aired) {
        const QString code = episode.id();
        // Three places are asked, because an episode can be on its way without being filed: the
        // filed codes, the running downloads and the adds not yet answered.
        if (show.downloadedEpisodes.contains(code) || busy.contains(code) || isEpisodeAddUnderWay(showID, code))
            continue;
        // A daily series files its episodes under their air day.
        if (episode.airDate && show.downloadedEpisodes.contains(dateEpisodeCode(*episode.airDate)))
            continue;
        missing.append(episode);
    }

    if (missing.isEmpty()) {
        log(QStringLiteral("%1 Season %2 is already complete — nothing to grab").arg(show.name, number),
            ActivityEntry::Kind::check);
        co_return;
    }

    // Fixed before the searches start; the closing line compares grabbed with it.
    const qsizetype wanted = missing.size();
    log(QStringLiteral("Completing Season %1 of %2 — hunting %3 missing %4…")
            .arg(number, show.name, QString::number(wanted),
                 wanted == 1 ? QStringLiteral("episode") : QStringLiteral("episodes")),
        ActivityEntry::Kind::check);

    qsizetype grabbed = 0;
    for (const TMDBClient::Episode& episode : std::as_const(missing)) {
        const QString code = episode.id();
        // Up to two searches per episode: alternates is asked only if findEpisode has no match and
        // the show allows the fall-back.
        const std::optional<FeedMatch> match = co_await m_checker->findEpisode(search, code, episode.airDate);
        if (!self)
            co_return;
        if (match) {
            grab(*match);
            ++grabbed;
            continue;
        }
        // The fall-back applies whether or not the series already takes any resolution.
        if (!show.fallbackAnyQuality)
            continue;
        const QList<SearchResult> others = co_await m_checker->alternates(search, code, episode.airDate);
        if (!self)
            co_return;
        if (others.isEmpty())
            continue;
        // others stays alive until grab returns, which the reference from mostSeeded needs. The
        // code fills in for a release that carries none.
        grab(matchFromRelease(mostSeeded(others), code, showID));
        ++grabbed;
    }

    // With 4 missing, 3 found gives found 3 of 4; finding all 4 adds no line to the one logged at
    // the start.
    if (grabbed == 0) {
        log(QStringLiteral("%1 Season %2 — no seeded releases found for the missing episodes").arg(show.name, number),
            ActivityEntry::Kind::error);
    } else if (grabbed < wanted) {
        log(QStringLiteral("%1 Season %2 — found %3 of %4 missing episodes; the rest had no seeded release")
                .arg(show.name, number, QString::number(grabbed), QString::number(wanted)),
            ActivityEntry::Kind::check);
    }
}
