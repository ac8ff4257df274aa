#include "watch/watchlist_store.h"

#include "watch/item_index.h"

#include "engine/transmission_engine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

#include <QCoroTimer>

namespace {

QJsonObject housekeepingSessionGet() {
    return QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}};
}

QString plural(qsizetype count, const QString& word) {
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : QStringLiteral("s"));
}

bool samePath(const QString& a, const QString& b) {
    if (QDir::cleanPath(a) == QDir::cleanPath(b))
        return true;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

// A URL or a path as the daemon writes it, standardised: "." components and a trailing slash go.
QString standardPath(const QString& path) {
    return QDir::cleanPath(path);
}

// The daemon keeps a file for each of its torrents in its configuration folder and loads them when
// it starts: with none there it has nothing to load. A folder that cannot be read may hold some.
bool holdsNoTorrents(const QString& configDir) {
    const QDir torrents(configDir + QStringLiteral("/torrents"));
    if (!torrents.exists())
        return QDir(configDir).exists();
    return QFileInfo(torrents.path()).isReadable() &&
           torrents.entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

// Between two checks of an answering daemon that is not ours: 3.00 tries its port again every 5 s.
constexpr std::chrono::seconds kForeignRecheck{5};
// How long after a start the daemon's log is watched for a port it could not take.
constexpr std::chrono::seconds kBindErrorWatch{15};

} // namespace

QSet<QString> WatchlistStore::knownTorrents() const {
    QSet<QString> known;
    for (auto it = m_activeDownloads.cbegin(); it != m_activeDownloads.cend(); ++it)
        known.insert(it.key().toLower());
    for (const DownloadRecord& record : std::as_const(m_history))
        if (record.isSeeding || record.unfiled)
            known.insert(record.id.toLower());
    return known;
}

namespace {

// The record of a download the program ended itself, whose torrent it removed with its files:
// filed and no longer shared, or cancelled, replaced or rejected. A download the engine lost
// (set by the poll) was not given up by the program.
bool saysGivenUp(const DownloadRecord& record) {
    if (record.unfiled || record.isSeeding || !record.addedAt.isValid())
        return false;
    if (record.state == DownloadRecord::State::sorted)
        return true;
    return record.state == DownloadRecord::State::error &&
           record.detail != WatchlistStore::lostByEngineDetail;
}

QJsonObject addedDatesRequest(const QList<QString>& hashes) {
    QJsonArray ids;
    for (const QString& hash : hashes)
        ids.append(hash);
    const QJsonArray fields{QStringLiteral("hashString"), QStringLiteral("addedDate")};
    return QJsonObject{{QStringLiteral("method"), QStringLiteral("torrent-get")},
                       {QStringLiteral("arguments"),
                        QJsonObject{{QStringLiteral("ids"), ids}, {QStringLiteral("fields"), fields}}}};
}

// Hash (lower case) to the time the daemon added the torrent, in seconds; empty for a failed answer.
QHash<QString, qint64> addedDates(const QJsonObject& answer) {
    QHash<QString, qint64> dates;
    if (answer.value(QLatin1String("result")).toString() != QLatin1String("success"))
        return dates;
    const QJsonArray torrents =
        answer.value(QLatin1String("arguments")).toObject().value(QLatin1String("torrents")).toArray();
    for (const QJsonValue& value : torrents) {
        const QJsonObject torrent = value.toObject();
        const qint64 added = torrent.value(QLatin1String("addedDate")).toInteger(-1);
        if (added > 0)
            dates.insert(torrent.value(QLatin1String("hashString")).toString().toLower(), added);
    }
    return dates;
}

} // namespace

QCoro::Task<QSet<QString>> WatchlistStore::torrentsGivenUp(QStringList leftovers) {
    QPointer<WatchlistStore> self(this);
    // The second each record was written in: the daemon's times are whole seconds, and may be a
    // second behind.
    QHash<QString, qint64> recordedAt;
    std::optional<QHash<QString, qsizetype>> otherCase;
    for (const QString& hash : std::as_const(leftovers)) {
        const qsizetype place = recordInForce(hash, otherCase);
        if (place >= 0 && saysGivenUp(m_history[place]))
            recordedAt.insert(hash, m_history[place].addedAt.toSecsSinceEpoch());
    }
    QSet<QString> givenUp;
    if (recordedAt.isEmpty())
        co_return givenUp;
    // A torrent the daemon added after its record was written is a later download of the same
    // release, one that a history that could not be saved never got to name.
    const auto answer = co_await m_transmission->rpc(addedDatesRequest(recordedAt.keys()));
    if (!self || !answer)
        co_return givenUp;
    const QHash<QString, qint64> added = addedDates(*answer);
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        if (it.value() <= recordedAt.value(it.key(), 0))
            givenUp.insert(it.key());
    co_return givenUp;
}

qsizetype WatchlistStore::recordInForce(const QString& hash,
                                       std::optional<QHash<QString, qsizetype>>& otherCase) const {
    // The first record of an id is the one in force. The program writes ids in lower case, as the
    // daemon lists them, and the history's index finds those; ids written otherwise (by earlier
    // versions) are gathered in one pass, at the first look-up.
    if (!otherCase) {
        otherCase.emplace();
        for (qsizetype i = m_history.size() - 1; i >= 0; --i)
            if (!m_history[i].id.isLower())
                otherCase->insert(m_history[i].id.toLower(), i);
    }
    const qsizetype exact = m_history.indexOf(hash);
    const qsizetype other = otherCase->value(hash, -1);
    return exact < 0 ? other : other < 0 ? exact : std::min(exact, other);
}

bool WatchlistStore::followAgain(const QString& hash, qsizetype place) {
    if (place < 0)
        return false;
    const DownloadRecord* record = &m_history[place];
    if (record->state != DownloadRecord::State::downloading || record->unfiled)
        return false;
    ActiveDownload download;
    const bool film = record->episode == QLatin1String("Movie");
    download.kind = film ? ActiveDownload::Kind::movie : ActiveDownload::Kind::episode;
    download.showID = record->showID;
    if (!film)
        download.episodeCode = record->episode;
    // How it was picked is not in the history: one followed again is never taken for a bad copy
    // and removed with its files.
    download.userPicked = true;
    const bool owned =
        film ? indexOfMovie(m_movies, download.showID) >= 0 : indexOfShow(m_shows, download.showID) >= 0;
    if (!owned && !isKeptWithoutOwner(download))
        return false;
    m_activeDownloads.insert(hash, download);
    return true;
}

QCoro::Task<WatchlistStore::LoadedTorrents> WatchlistStore::loadedTorrents() {
    QPointer<WatchlistStore> self(this);
    QElapsedTimer waited;
    waited.start();
    std::optional<QSet<QString>> before; // the last answer that listed torrents, none of them known
    for (;;) {
        const quint64 start = m_daemonStarts;
        auto listed = co_await m_transmission->allHashes();
        if (!self || !listed)
            co_return LoadedTorrents{};
        if (m_answeredWithoutStart != m_daemonStarts) {
            m_answeredWithout.clear();
            m_answeredWithoutStart = m_daemonStarts;
        }
        // Read after the answer: a download recorded meanwhile counts too. A torrent this daemon
        // has already answered without is gone from it, not still loading.
        QSet<QString> known = knownTorrents();
        known.subtract(m_answeredWithout);
        const QSet<QString> present(listed->cbegin(), listed->cend());
        // With nothing of ours to find, an empty answer while our daemon's folder still holds
        // torrents comes before it has loaded them: a leftover among them would be missed.
        const bool stillLoading = known.isEmpty() && present.isEmpty() && m_engine && m_engine->isRunning() &&
                                  !holdsNoTorrents(m_engine->configDir());
        bool loaded = (known.isEmpty() && !stillLoading) || known.intersects(present);
        // Two answers alike that list other torrents: the daemon has loaded what it has, and the
        // known torrents are not among them.
        if (!loaded && !present.isEmpty() && before == present) {
            m_answeredWithout.unite(known);
            loaded = true;
        }
        // An empty answer of our daemon with nothing in its folder to load is its last word: the
        // known torrents are gone from it too.
        if (!loaded && present.isEmpty() && m_engine && m_engine->isRunning() &&
            holdsNoTorrents(m_engine->configDir())) {
            const bool ours = co_await answeringDaemonIsOurs();
            if (!self)
                co_return LoadedTorrents{};
            if (ours && start == m_daemonStarts && start == m_answeredWithoutStart) {
                m_answeredWithout.unite(known);
                loaded = true;
            }
        }
        if (loaded)
            co_return LoadedTorrents{LoadedTorrents::Outcome::loaded, std::move(*listed)};
        if (waited.elapsed() >= m_torrentsLoadWait.count()) {
            // Nothing of ours is among what it may still load: its answer is all there is to go by.
            if (known.isEmpty())
                co_return LoadedTorrents{LoadedTorrents::Outcome::loaded, std::move(*listed)};
            co_return LoadedTorrents{LoadedTorrents::Outcome::notLoaded, {}};
        }
        if (!present.isEmpty())
            before = present;
        co_await QCoro::sleepFor(kLoadAskInterval);
        if (!self)
            co_return LoadedTorrents{};
    }
}

void WatchlistStore::logTorrentsNotListed(const QString& job, ActivityEntry::Kind kind) {
    log(job + QStringLiteral(" — the download engine listed none of Glimmerfen’s downloads"), kind);
}

QString WatchlistStore::engineUnavailableText() const {
    if (m_engineUnavailable.isEmpty())
        return {};
    return QStringLiteral("Download engine unavailable — ") + m_engineUnavailable;
}

void WatchlistStore::noteMissingDaemon() {
    if (!m_engine || m_engine->daemonExists())
        return;
    const QString place = m_engine->daemonURL().value_or(QStringLiteral("no resource folder"));
    setEngineUnavailable(QStringLiteral("the download daemon is missing (looked for it at %1)").arg(place));
}

void WatchlistStore::setEngineUnavailable(const QString& reason) {
    if (reason == m_engineUnavailable)
        return;
    m_engineUnavailable = reason;
    if (!reason.isEmpty())
        log(engineUnavailableText(), ActivityEntry::Kind::error);
    Q_EMIT engineAvailabilityChanged();
}

QCoro::Task<std::optional<bool>> WatchlistStore::checkAnsweringDaemonOnce() {
    QPointer<WatchlistStore> self(this);
    const quint64 start = m_daemonStarts;
    const auto answer = co_await m_transmission->rpc(housekeepingSessionGet());
    if (!self || start != m_daemonStarts || !m_engine || !m_engine->isRunning())
        co_return std::nullopt;
    std::optional<bool> ours;
    if (answer) {
        const QJsonValue configDir =
            answer->value(QLatin1String("arguments")).toObject().value(QLatin1String("config-dir"));
        ours = configDir.isString() && !configDir.toString().isEmpty() &&
               samePath(configDir.toString(), m_engine->configDir());
    } else if (answer.error().kind() != TransmissionClient::RPCError::Kind::transport) {
        ours = false; // something else answers on the port: another user's daemon, another program
    }
    if (ours)
        m_ownDaemonAnswers = *ours;
    if (ours && !*ours)
        setEngineUnavailable(QStringLiteral("port %1 is in use").arg(m_engine->rpcPort()));
    else
        setEngineUnavailable(m_engine->bindError().value_or(QString()));
    if (ours == true)
        m_credentialsRenewed = false;
    else if (!answer && answer.error().kind() == TransmissionClient::RPCError::Kind::foreignListener &&
             !m_credentialsRenewed)
        renewDaemonCredentials();
    co_return ours;
}

void WatchlistStore::renewDaemonCredentials() {
    m_credentialsRenewed = true;
    m_engine->renewCredentials();
    m_transmission->setCredentials(m_engine->rpcCredentials());
    m_engine->stop();
    m_engine->start();
}

QCoro::Task<bool> WatchlistStore::untilPortIsOurs() {
    using Listener = TransmissionClient::Listener;
    QPointer<WatchlistStore> self(this);
    // Nobody on the port is a daemon that is down, and the request finds that out itself; once
    // another program had the port, the wait goes on until ours has taken it.
    bool heldByAnother = false;
    for (;;) {
        const Listener listener = m_transmission->listener();
        heldByAnother = heldByAnother || listener == Listener::another;
        if (listener == Listener::daemon || listener == Listener::unchecked || !heldByAnother)
            co_return true;
        co_await QCoro::sleepFor(m_engineRetryDelay);
        if (!self)
            co_return false;
    }
}

QCoro::Task<> WatchlistStore::checkAnsweringDaemon(quint64 start) {
    QPointer<WatchlistStore> self(this);
    // Each start checks anew; the check of an earlier start, or of a daemon that ended, stops.
    while (start == m_daemonStarts && m_engine && m_engine->isRunning() && m_ownDaemonAnswers != true) {
        const std::optional<bool> ours = co_await checkAnsweringDaemonOnce();
        if (!self)
            co_return;
        if (ours == true)
            break;
        // Asked again while nobody answers, and while another daemon does: ours may take the port
        // once it is free.
        co_await QCoro::sleepFor(ours ? std::chrono::milliseconds(kForeignRecheck) : m_engineRetryDelay);
        if (!self)
            co_return;
    }
    // 3.00 takes its peer port only after RPC answers: its log is read again for a while.
    QElapsedTimer watched;
    watched.start();
    while (watched.elapsed() < std::chrono::milliseconds(kBindErrorWatch).count()) {
        co_await QCoro::sleepFor(m_engineRetryDelay);
        if (!self || start != m_daemonStarts || !m_engine || !m_engine->isRunning())
            co_return;
        noteBindError();
    }
}

void WatchlistStore::noteBindError() {
    if (m_engine && m_engine->isRunning() && m_engineUnavailable.isEmpty())
        if (const auto error = m_engine->bindError())
            setEngineUnavailable(*error);
}

QCoro::Task<bool> WatchlistStore::answeringDaemonIsOurs() {
    if (!m_engine || !m_engine->isRunning())
        co_return true; // without a daemon of the engine the answers are all there is to go by
    if (m_ownDaemonAnswers)
        co_return *m_ownDaemonAnswers;
    co_return (co_await checkAnsweringDaemonOnce()).value_or(false);
}

void WatchlistStore::onDaemonStartsOrEnds(bool running) {
    ++m_daemonStarts;
    m_ownDaemonAnswers.reset();
    if (running)
        checkAnsweringDaemon(m_daemonStarts);
}

void WatchlistStore::noteAddEnded(const QString& hash) {
    const QString key = hash.toLower();
    if (--m_addsUnderWay[key] <= 0)
        m_addsUnderWay.remove(key);
}

QCoro::Task<std::optional<bool>> WatchlistStore::isOwnDaemon() {
    // Whatever answers on the port would decide what is deleted: only the daemon that runs in
    // the engine's configuration folder may.
    QPointer<WatchlistStore> self(this);
    const auto answer = co_await m_transmission->rpc(housekeepingSessionGet());
    if (!self)
        co_return std::nullopt;
    if (!answer) {
        // Nothing was sent to another program's listener: it is not ours.
        if (answer.error().kind() == TransmissionClient::RPCError::Kind::foreignListener)
            co_return false;
        co_return std::nullopt;
    }
    const QJsonValue configDir =
        answer->value(QLatin1String("arguments")).toObject().value(QLatin1String("config-dir"));
    co_return m_engine && configDir.isString() && !configDir.toString().isEmpty() &&
        samePath(configDir.toString(), m_engine->configDir());
}

QCoro::Task<> WatchlistStore::removeLeftoverTorrents(int retries) {
    QPointer<WatchlistStore> self(this);
    // With the list of downloads or the history lost, every torrent would look like a leftover.
    QStringList unreadable;
    if (failedToLoad(m_downloadsURL))
        unreadable.append(QFileInfo(m_downloadsURL).fileName());
    if (failedToLoad(m_historyURL))
        unreadable.append(QFileInfo(m_historyURL).fileName());
    if (!unreadable.isEmpty()) {
        log(QStringLiteral("Left the download engine’s torrents alone — %1 could not be read")
                .arg(unreadable.join(QStringLiteral(" and "))),
            ActivityEntry::Kind::check);
        co_return;
    }

    for (int attempt = 0; attempt <= retries; ++attempt) {
        const auto own = co_await isOwnDaemon();
        if (!self)
            co_return;
        if (own && !*own)
            co_return;
        std::optional<QStringList> hashes;
        if (own) {
            auto listed = co_await loadedTorrents();
            if (!self)
                co_return;
            if (listed.outcome == LoadedTorrents::Outcome::notLoaded) {
                logTorrentsNotListed(QStringLiteral("Left the download engine’s torrents alone"),
                                     ActivityEntry::Kind::check);
                co_return;
            }
            if (listed.outcome == LoadedTorrents::Outcome::loaded)
                hashes = std::move(listed.hashes);
        }
        if (!hashes) {
            if (attempt < retries) {
                co_await QCoro::sleepFor(m_engineRetryDelay);
                if (!self)
                    co_return;
            }
            continue;
        }

        // A torrent whose record still says downloading while nothing follows it (a list saved
        // without its history, as earlier versions could leave them): its files can be all the
        // user has of it, and it is followed again.
        bool followed = false;
        std::optional<QHash<QString, qsizetype>> otherCase;
        for (const QString& hash : std::as_const(*hashes))
            if (!m_activeDownloads.contains(hash) && !isAddUnderWay(hash))
                followed = followAgain(hash, recordInForce(hash, otherCase)) || followed;
        if (followed) {
            saveDownloads();
            startPollTimer();
        }

        // Read after the list: a download recorded meanwhile is kept too.
        const QSet<QString> owned = knownTorrents();
        QStringList leftovers;
        for (const QString& hash : std::as_const(*hashes))
            if (!owned.contains(hash) && !isAddUnderWay(hash))
                leftovers.append(hash);
        if (leftovers.isEmpty())
            co_return;
        // The files go only with a torrent the program gave up. One that no file names (a download
        // started while the history could not be saved), or whose record still says downloading
        // while its series or film is gone, leaves its files in the working folder.
        const QSet<QString> givenUp = co_await torrentsGivenUp(leftovers);
        if (!self)
            co_return;

        for (const QString& hash : std::as_const(leftovers)) {
            // An add of the same release meanwhile must reach the daemon after the removal.
            if (m_activeDownloads.contains(hash) || isAddUnderWay(hash))
                continue;
            ++m_removalsInFlight[hash];
            co_await sendTorrentRemoval(hash, givenUp.contains(hash));
            if (!self)
                co_return;
        }

        // The daemon answers "success" for ids it does not have: count what it no longer lists.
        const auto after = co_await m_transmission->allHashes();
        if (!self || !after)
            co_return;
        qsizetype removed = 0;
        for (const QString& hash : std::as_const(leftovers))
            if (!after->contains(hash))
                ++removed;
        if (removed > 0)
            log(QStringLiteral("Tidied up ") + plural(removed, QStringLiteral("leftover torrent")) +
                    QStringLiteral(" in the engine"),
                ActivityEntry::Kind::check);
        co_return;
    }
}

QCoro::Task<> WatchlistStore::reconnectTorrentsAfterRename(int retries, QUrl from, QUrl to) {
    QPointer<WatchlistStore> self(this);
    const QString oldPath = standardPath(from.toLocalFile());
    const QString newPath = standardPath(to.toLocalFile());
    for (int attempt = 0; attempt <= retries; ++attempt) {
        const auto loaded = co_await loadedTorrents();
        if (!self)
            co_return;
        if (loaded.outcome == LoadedTorrents::Outcome::notLoaded) {
            logTorrentsNotListed(QStringLiteral("Didn’t reconnect torrents to the ") +
                                     QFileInfo(newPath).fileName() + QStringLiteral(" folder"),
                                 ActivityEntry::Kind::error);
            co_return;
        }
        std::optional<QHash<QString, QString>> dirs;
        if (loaded.outcome == LoadedTorrents::Outcome::loaded) {
            auto answer = co_await m_transmission->downloadDirs();
            if (!self)
                co_return;
            if (answer)
                dirs = std::move(*answer);
        }
        if (!dirs) {
            if (attempt < retries) {
                co_await QCoro::sleepFor(m_engineRetryDelay);
                if (!self)
                    co_return;
            }
            continue;
        }

        QStringList selected;
        for (auto it = dirs->cbegin(); it != dirs->cend(); ++it)
            if (standardPath(it.value()) == oldPath)
                selected.append(it.key());
        co_await m_transmission->setLocation(selected, newPath);
        if (!self)
            co_return;

        // Only torrents the daemon now reports in the new folder count as reconnected.
        qsizetype reconnected = 0;
        if (!selected.isEmpty()) {
            const auto now = co_await m_transmission->downloadDirs();
            if (!self)
                co_return;
            if (now)
                for (const QString& hash : std::as_const(selected))
                    if (now->contains(hash) && standardPath(now->value(hash)) == newPath)
                        ++reconnected;
        }
        log(QStringLiteral("Renamed the Incomplete folder to ") + QFileInfo(newPath).fileName() +
                QStringLiteral(" and reconnected ") + plural(reconnected, QStringLiteral("torrent")),
            ActivityEntry::Kind::check);
        co_return;
    }
}
