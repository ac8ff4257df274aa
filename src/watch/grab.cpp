#include "watch/watchlist_store.h"

#include "watch/item_index.h"

#include "engine/transmission_engine.h"
#include "model/episode_code.h"
#include "model/json_values.h"
#include "model/magnet.h"

#include <QPointer>

namespace {

constexpr int grabDatedSeasonFloor = 1900;

ShowStatus statusWith(ShowStatus::State state, const QString& code, const QDateTime& when,
                      std::optional<QString> detail = std::nullopt) {
    ShowStatus status;
    status.state = state;
    status.episode = code;
    status.detail = std::move(detail);
    status.lastEventDate = when;
    return status;
}

// A code of a season that no downloaded episode reaches; dated codes never count.
bool startsNewSeason(const QString& code, const QStringList& downloaded) {
    const auto number = parseEpisodeCode(code);
    if (!number || number->season >= grabDatedSeasonFloor)
        return false;
    for (const QString& done : downloaded) {
        const auto parsed = parseEpisodeCode(done);
        if (parsed && parsed->season >= number->season)
            return false;
    }
    return true;
}

QString episodeKey(const QUuid& showID, const QString& code) {
    return JsonValues::uuidText(showID) + u'|' + code;
}

} // namespace

bool WatchlistStore::isEpisodeAddUnderWay(const QUuid& showID, const QString& code) const {
    return m_episodeAddsUnderWay.contains(episodeKey(showID, code));
}

namespace {

bool isSameHolder(const ActiveDownload& holder, const QUuid& itemID, const QString& code) {
    return holder.showID == itemID && (holder.kind == ActiveDownload::Kind::movie || holder.episodeCode == code);
}

QString doingText(WatchlistStore::ReleaseHolder::Doing doing) {
    using Doing = WatchlistStore::ReleaseHolder::Doing;
    switch (doing) {
    case Doing::downloading:
        return QStringLiteral("already downloading");
    case Doing::beingFiled:
        return QStringLiteral("being filed");
    case Doing::seeding:
        return QStringLiteral("seeding");
    case Doing::leftUnfiled:
        return QStringLiteral("left unfiled");
    }
    return {};
}

} // namespace

void WatchlistStore::noteAddAnswer(const QString& hash, bool alreadyThere) {
    if (alreadyThere)
        m_torrentsFoundOnAdd.insert(hash, m_daemonStarts);
    else
        m_torrentsFoundOnAdd.remove(hash);
}

bool WatchlistStore::isKnownInDaemon(const QString& hash) const {
    // A daemon started since may have lost it.
    const auto found = m_torrentsFoundOnAdd.constFind(hash);
    return found != m_torrentsFoundOnAdd.cend() && *found == m_daemonStarts;
}

std::optional<WatchlistStore::ReleaseHolder> WatchlistStore::releaseHolder(const QString& hash, const QUuid& itemID,
                                                                           const QString& code) const {
    const QString key = hash.toLower();
    const auto active = m_activeDownloads.constFind(key);
    if (active != m_activeDownloads.cend()) {
        if (isSameHolder(*active, itemID, code))
            return std::nullopt;
        return ReleaseHolder{*active, isFinishing(active.key()) ? ReleaseHolder::Doing::beingFiled
                                                                : ReleaseHolder::Doing::downloading};
    }
    const auto claim = m_releaseClaims.constFind(key);
    if (claim != m_releaseClaims.cend())
        return isSameHolder(claim->holder, itemID, code) ? std::nullopt
                                                         : std::optional(ReleaseHolder{claim->holder});
    // A finished download still seeding is its item's torrent too: another item's add would take
    // over its history record. So is one left unfiled, for as long as the daemon has it: the
    // poll follows seeding torrents, but not those.
    const bool unfiledThere = isKnownInDaemon(key);
    for (const DownloadRecord& record : std::as_const(m_history)) {
        if (!(record.isSeeding || (record.unfiled && unfiledThere)) ||
            record.id.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        ReleaseHolder holder;
        holder.download.showID = record.showID;
        if (record.episode == QLatin1String("Movie"))
            holder.download.kind = ActiveDownload::Kind::movie;
        else
            holder.download.episodeCode = record.episode;
        holder.doing = record.isSeeding ? ReleaseHolder::Doing::seeding : ReleaseHolder::Doing::leftUnfiled;
        return isSameHolder(holder.download, itemID, code) ? std::nullopt : std::optional(holder);
    }
    return std::nullopt;
}

QSet<QString> WatchlistStore::releasesHeldByOthers(const QUuid& itemID) const {
    QSet<QString> held;
    for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it)
        if (it->showID != itemID)
            held.insert(it.key().toLower());
    for (auto it = m_releaseClaims.cbegin(); it != m_releaseClaims.cend(); ++it)
        if (it->holder.showID != itemID)
            held.insert(it.key());
    for (const DownloadRecord& record : std::as_const(m_history)) {
        const QString key = record.id.toLower();
        if ((record.isSeeding || (record.unfiled && isKnownInDaemon(key))) && record.showID != itemID &&
            !m_activeDownloads.contains(key))
            held.insert(key);
    }
    return held;
}

QString WatchlistStore::heldReleaseLine(const QString& what, const ReleaseHolder& held, bool userChoice) const {
    const ActiveDownload& holder = held.download;
    const bool film = holder.kind == ActiveDownload::Kind::movie;
    QString name;
    if (film) {
        const qsizetype at = indexOfMovie(m_movies, holder.showID);
        if (at >= 0)
            name = m_movies[at].displayTitle();
    } else {
        const qsizetype at = indexOfShow(m_shows, holder.showID);
        if (at >= 0)
            name = m_shows[at].name + u' ' + holder.episodeCode;
    }
    // An item removed while its torrent is still followed is named as its history names it.
    if (name.isEmpty()) {
        const auto record = std::find_if(m_history.cbegin(), m_history.cend(),
                                         [&](const DownloadRecord& r) { return r.showID == holder.showID; });
        if (record == m_history.cend())
            name = QStringLiteral("another download");
        else
            name = film ? record->showName : record->showName + u' ' + holder.episodeCode;
    }
    const QString doing = doingText(held.doing);
    if (userChoice)
        return what + QStringLiteral(" — that release is ") + doing + QStringLiteral(" for ") + name +
               QStringLiteral("; pick another copy");
    return what + QStringLiteral(" — its release is ") + doing + QStringLiteral(" for ") + name +
           QStringLiteral("; waiting for another copy");
}

void WatchlistStore::claimRelease(const QUrl& link, const ActiveDownload& holder) {
    const std::optional<QString> hash = infoHash(link);
    if (!hash)
        return;
    ReleaseClaim& claim = m_releaseClaims[*hash];
    // The first holder keeps it; a second add for another item is refused when it is answered.
    if (claim.adds++ == 0)
        claim.holder = holder;
}

void WatchlistStore::endReleaseClaim(const QUrl& link) {
    const std::optional<QString> hash = infoHash(link);
    if (!hash)
        return;
    const auto claim = m_releaseClaims.find(*hash);
    if (claim != m_releaseClaims.end() && --claim->adds <= 0)
        m_releaseClaims.erase(claim);
}

void WatchlistStore::grab(const FeedMatch& match, GrabOrigin origin) {
    const qsizetype index = indexOfShow(m_shows, match.showID);
    if (index < 0)
        return;
    const Show& show = m_shows[index];
    const QString name = show.name;
    const std::optional<QString> year = show.firstAirYear;
    const QString code = match.episodeCode;
    const std::optional<QString> hash = infoHash(match.magnetURL);

    // A release rejected while a search was under way is not fetched again; the user's own pick is.
    if (!match.userPicked && hash && show.rejectedHashes.contains(*hash))
        return;

    // An add the daemon has not answered yet is the episode's download: fetching another release
    // beside it would leave two downloads of one episode.
    const bool addUnderWay = isEpisodeAddUnderWay(match.showID, code);
    if (addUnderWay && origin == GrabOrigin::automatic)
        return;

    // A release another series or a film holds is never taken over: its download would lose
    // the one it follows.
    if (hash) {
        if (const std::optional<ReleaseHolder> holder = releaseHolder(*hash, match.showID, code)) {
            log(heldReleaseLine(name + u' ' + code, *holder, origin == GrabOrigin::userChoice),
                ActivityEntry::Kind::check);
            return;
        }
    }

    // A complete download of the episode waiting to be filed is never replaced.
    for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it) {
        if (it->showID == match.showID && it->episodeCode == code && isFinishing(it.key())) {
            log(QStringLiteral("%1 %2 — its download is complete and being filed, so it was kept").arg(name, code),
                ActivityEntry::Kind::check);
            return;
        }
    }

    // The same release already downloading for this episode is kept as it is: removing it and
    // adding it again would race, and the removal could delete the new download's data.
    bool keepRunning = false;
    if (hash) {
        const auto it = m_activeDownloads.constFind(*hash);
        keepRunning = it != m_activeDownloads.cend() && it->showID == match.showID && it->episodeCode == code;
    }

    // The user's choice wins: the adds still under way are taken out again when they are answered.
    if (addUnderWay)
        m_episodeAddsOvertakenBelow.insert(episodeKey(match.showID, code), m_episodeAddsStarted);

    QStringList removals;
    if (keepRunning) {
        // Other downloads of the episode are still replaced.
        for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it)
            if (it.key() != *hash && it->showID == match.showID && it->episodeCode == code)
                removals.append(it.key());
        for (const QString& other : std::as_const(removals))
            cancelDownload(other, match.showID, code, QStringLiteral("Cancelled — replaced by a new grab"));
    } else {
        for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it)
            if (it->showID == match.showID && it->episodeCode == code)
                removals.append(it.key());
        cancelReplacedDownloads(match.showID, code);
    }

    const auto pick = m_pendingQualityPicks.constFind(match.showID);
    if (pick != m_pendingQualityPicks.cend() && pick->episodeCode == code) {
        QMap<QUuid, EpisodePick> picks = m_pendingQualityPicks;
        picks.remove(match.showID);
        setPendingQualityPicks(std::move(picks));
    }
    clearQualityGrace(match.showID, code);

    // One pass: a name holding "%1" must not take a later argument's place.
    log(QStringLiteral("Found: %1 %2 via %3 (%4 seeders)")
            .arg(name, code, match.tracker, QString::number(match.seeders)),
        ActivityEntry::Kind::found);

    const qsizetype at = indexOfShow(m_shows, match.showID);
    if (at < 0)
        return;
    // Changed in place: a copy of the whole list per grab made a sweep's grabs quadratic.
    Show& found = m_shows[at];
    if (startsNewSeason(code, found.downloadedEpisodes)) {
        found.airInfoRefreshedAt.reset();
        found.seasonLayoutCheckedAt.reset();
    }
    found.status = statusWith(ShowStatus::State::found, code, now());
    Q_EMIT showsChanged();
    saveShows();

    if (keepRunning)
        return;
    startEpisodeDownload(match, name, year, removals);
}

void WatchlistStore::cancelReplacedDownloads(const QUuid& showID, const QString& code) {
    QStringList hashes;
    for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it)
        if (it->showID == showID && it->episodeCode == code)
            hashes.append(it.key());
    for (const QString& hash : std::as_const(hashes))
        cancelDownload(hash, showID, code, QStringLiteral("Cancelled — replaced by a new grab"));
}

QCoro::Task<> WatchlistStore::startEpisodeDownload(FeedMatch match, QString name, std::optional<QString> year,
                                                   QStringList awaitRemovals) {
    QPointer<WatchlistStore> self(this);
    // Until the daemon answers, the episode counts as downloading: a search in that moment does
    // not fetch it a second time.
    const QString key = episodeKey(match.showID, match.episodeCode);
    const quint64 number = m_episodeAddsStarted++;
    ++m_episodeAddsUnderWay[key];
    ActiveDownload claimant;
    claimant.showID = match.showID;
    claimant.episodeCode = match.episodeCode;
    claimRelease(match.magnetURL, claimant);
    const TorrentAddOutcome added = co_await addTorrentInOrder(match.magnetURL, std::move(awaitRemovals));
    if (!self)
        co_return;
    const std::optional<QString>& hash = added.hash;
    if (hash)
        noteAddAnswer(*hash, added.alreadyThere);
    endReleaseClaim(match.magnetURL);
    const bool overtaken = number < m_episodeAddsOvertakenBelow.value(key, 0);
    if (--m_episodeAddsUnderWay[key] <= 0) {
        m_episodeAddsUnderWay.remove(key);
        m_episodeAddsOvertakenBelow.remove(key);
    }

    const qsizetype index = indexOfShow(m_shows, match.showID);
    if (index < 0 || overtaken) {
        // Nobody follows this torrent; the daemon must not download it unseen. Its data stays:
        // another release of the episode may name the same files.
        if (hash && !ownsTorrent(*hash))
            startTorrentRemoval(*hash, false);
        co_return;
    }
    const QString code = match.episodeCode;

    if (!hash) {
        log(QStringLiteral("Couldn’t start %1 %2 — %3").arg(name, code, added.failure), ActivityEntry::Kind::error);
        m_shows[index].status = statusWith(ShowStatus::State::error, code, now(), added.failure);
        Q_EMIT showsChanged();
        saveShows();
        co_return;
    }

    // Another item's torrent (the daemon named another hash, or the release was taken while the
    // add was under way) stays theirs: nothing is recorded, nothing removed.
    if (const std::optional<ReleaseHolder> holder = releaseHolder(*hash, match.showID, code)) {
        log(heldReleaseLine(name + u' ' + code, *holder, false), ActivityEntry::Kind::check);
        ShowStatus& status = m_shows[index].status;
        if (status.state == ShowStatus::State::found && status.episode == code) {
            status = ShowStatus();
            Q_EMIT showsChanged();
            saveShows();
        }
        co_return;
    }

    if (m_settings.paused) {
        log(QStringLiteral("Found %1 %2 — waiting: downloads are paused").arg(name, code), ActivityEntry::Kind::check);
        promptIfPaused(name + u' ' + code);
        if (!self)
            co_return;
    } else {
        log(QStringLiteral("Started downloading %1 %2").arg(name, code), ActivityEntry::Kind::downloaded);
    }

    ActiveDownload download;
    download.kind = ActiveDownload::Kind::episode;
    download.showID = match.showID;
    download.episodeCode = code;
    download.userPicked = match.userPicked;
    download.source = match.tracker;
    m_activeDownloads.insert(*hash, download);

    const qsizetype at = indexOfShow(m_shows, match.showID);
    if (at >= 0) {
        m_shows[at].status = statusWith(ShowStatus::State::downloading, code, now());
        Q_EMIT showsChanged();
    }

    DownloadRecord record;
    record.id = *hash;
    record.showID = match.showID;
    record.showName = name;
    record.year = year;
    record.episode = code;
    record.title = match.torrentTitle;
    record.addedAt = now();
    record.state = DownloadRecord::State::downloading;
    QList<DownloadRecord>& history = m_history.edit();
    history.removeIf([&](const DownloadRecord& r) { return r.id == *hash; });
    history.prepend(std::move(record));
    Q_EMIT historyChanged();
    trimHistory();

    saveHistory();
    saveDownloads();
    startPollTimer();
    saveShows();
}

void WatchlistStore::cancelDownload(const QString& hash, const QUuid& itemID, const QString& code,
                                    const QString& reason) {
    dropActiveDownload(hash);
    saveDownloads();

    const qsizetype index = indexOfShow(m_shows, itemID);
    if (index >= 0) {
        if (m_shows[index].status.episode && *m_shows[index].status.episode == code) {
            m_shows[index].status = ShowStatus();
            Q_EMIT showsChanged();
            saveShows();
        }
    } else {
        for (qsizetype i = 0; i < m_movies.size(); ++i) {
            if (m_movies[i].id != itemID)
                continue;
            QList<Movie> movies = m_movies;
            movies[i].status = ShowStatus();
            setMovies(std::move(movies));
            saveMovies();
            break;
        }
    }

    failHistoryRecord(hash, reason);
    startTorrentRemoval(hash, true);
}

void WatchlistStore::clearQualityGrace(const QUuid& showID, const QString& code) {
    const qsizetype index = indexOfShow(m_shows, showID);
    if (index < 0)
        return;
    Show show = m_shows[index];
    bool changed = false;
    if (show.qualityGraceDismissedEpisode == code) {
        show.qualityGraceDismissedEpisode.reset();
        changed = true;
    }
    if (show.qualityGraceEpisode == code) {
        show.qualityGraceEpisode.reset();
        show.qualityGraceFirstSeenAt.reset();
        changed = true;
    }
    if (!changed)
        return;
    m_shows[index] = std::move(show);
    Q_EMIT showsChanged();
    saveShows();
}
