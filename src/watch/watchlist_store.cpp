#include "watch/watchlist_store.h"

#include "watch/item_index.h"

#include "engine/transmission_engine.h"
#include "model/json_values.h"
#include "model/palette.h"
#include "model/state_file.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
constexpr int activityLimit = 500;
constexpr int historyLimit = 500;
// The longest that "shows.json" and "activity.json" wait while a sweep or a refresh holds them.
constexpr std::chrono::milliseconds slowWriteDelay{1000};

template <class T> QJsonArray toArray(const QList<T>& list) {
    QJsonArray array;
    for (const T& item : list)
        array.append(item.toJson());
    return array;
}
} // namespace

TorrentIndexList WatchlistStore::defaultIndexes(const IndexAddresses& addresses) {
    return ::defaultIndexes(addresses);
}

WatchlistStore::WatchlistStore(TransmissionEngine* engine, Options options, QObject* parent)
    : QObject(parent), m_engine(engine), m_clock(std::move(options.clock)), m_ops(std::move(options.operations)),
      m_countdownInterval(options.countdownInterval), m_pollInterval(options.pollInterval),
      m_defaultRootFolder(options.defaultRootFolder.isEmpty() ? Paths::defaultRootFolder() : options.defaultRootFolder) {
    // The clients.
    m_checker = std::make_unique<FeedChecker>(
        options.sources ? *options.sources : defaultIndexes(options.indexAddresses), FeedChecker::defaultCompactEpisode(), m_clock);
    TransmissionClientOptions rpc = options.rpc;
    if (m_engine) {
        rpc.credentials = m_engine->rpcCredentials();
        rpc.port = m_engine->rpcPort();
        // Nothing goes out, the credentials least of all, unless the daemon we started holds the port.
        if (!rpc.daemonProcess)
            rpc.daemonProcess = [engine = m_engine] { return engine->processId(); };
    }
    m_transmission = std::make_unique<TransmissionClient>(rpc);
    m_tmdb = std::make_unique<TMDBClient>(options.tmdbBase);
    m_tvmaze = std::make_unique<TVmazeClient>(options.tvmazeBase);
    m_tmdb->pace().setLimits(options.tmdbPace);
    m_tvmaze->pace().setLimits(options.tvmazePace);

    // The state folder and its files.
    m_stateFolder = options.stateFolder.isEmpty() ? Paths::defaultStateFolder() : options.stateFolder;
    StateFile::ensurePrivateFolder(m_stateFolder);
    const QDir state(m_stateFolder);
    m_showsURL = state.filePath(QStringLiteral("shows.json"));
    m_moviesURL = state.filePath(QStringLiteral("movies.json"));
    m_activityURL = state.filePath(QStringLiteral("activity.json"));
    m_settingsURL = state.filePath(QStringLiteral("settings.json"));
    m_downloadsURL = state.filePath(QStringLiteral("downloads.json"));
    m_historyURL = state.filePath(QStringLiteral("history.json"));

    m_writer = std::make_unique<StateFileWriter>();
    connect(m_writer.get(), &StateFileWriter::written, this, &WatchlistStore::stateFileSaved);
    m_slowWriteTimer = new QTimer(this);
    m_slowWriteTimer->setObjectName(QStringLiteral("slowWrites"));
    m_slowWriteTimer->setSingleShot(true);
    m_slowWriteTimer->setInterval(slowWriteDelay);
    connect(m_slowWriteTimer, &QTimer::timeout, this, [this] { writePending(true); });
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WatchlistStore::flushStateFiles);

    // Nothing beside the state files is removed at start: a copy the user keeps there may bear
    // any name, and a save writes through an unnamed file that a kill leaves nowhere.

    m_engineRetryDelay = options.engineRetryDelay;
    m_torrentsLoadWait = options.torrentsLoadWait;
    // Whose daemon answers is checked after every start of the engine's daemon.
    if (m_engine) {
        connect(m_engine, &TransmissionEngine::runningChanged, this, &WatchlistStore::onDaemonStartsOrEnds);
        if (m_engine->isRunning())
            QTimer::singleShot(0, this, [this] { checkAnsweringDaemon(m_daemonStarts); });
    }
    // A restarted daemon forgets stops and session options it had not saved.
    if (m_engine)
        connect(m_engine, &TransmissionEngine::runningChanged, this, &WatchlistStore::onEngineRunningChanged);
    // A daemon that has just started may list none of its torrents for a moment.
    if (m_engine)
        connect(m_engine, &TransmissionEngine::runningChanged, this, &WatchlistStore::resetMissingCounts);

    load();
    ensureLibraryFolders();
    resetOrphanedStatuses();

    // Start-up tasks run once construction has returned, in this order.
    QTimer::singleShot(0, this, [this] {
        if (m_ops.removeLeftoverTorrents)
            m_ops.removeLeftoverTorrents(5);
        else
            removeLeftoverTorrents(5);
    });
    restartCountdown();
    if (hasSomethingToPoll())
        startPollTimer();
    if (m_settings.paused) {
        QTimer::singleShot(0, this, [this] { startPauseEngine(true, 5); });
    }
    // The calendar asked for below leaves to this refresh the series it chooses, and takes their
    // answers as they come, so that TMDB is asked once for each series at start.
    ++m_airSelectionsPending;
    QTimer::singleShot(0, this, [this] {
        if (m_ops.refreshAirInfoNow)
            m_ops.refreshAirInfoNow();
        else
            refreshAirInfoNow();
        --m_airSelectionsPending;
    });
    if (m_ops.refreshCalendar)
        m_ops.refreshCalendar(true);
    else
        refreshCalendar(true);
}

WatchlistStore::~WatchlistStore() {
    // Filings not yet writing into the library stop; those that are end unrecorded, under the
    // name their download's record notes.
    for (const auto& stop : std::as_const(m_filing)) {
        stop->request();
        stop->setNotary({});
    }
    settleFilingNotes(std::numeric_limits<quint64>::max(), QStringLiteral("the program is quitting"));
    flushStateFiles();
}

// --- published state -------------------------------------------------------------------------

void WatchlistStore::setShows(QList<Show> shows) {
    m_shows = std::move(shows);
    Q_EMIT showsChanged();
}

void WatchlistStore::setMovies(QList<Movie> movies) {
    m_movies = std::move(movies);
    Q_EMIT moviesChanged();
}

void WatchlistStore::setActivity(QList<ActivityEntry> activity) {
    m_activity = std::move(activity);
    Q_EMIT activityChanged();
}

void WatchlistStore::setSettings(AppSettings settings) {
    m_settings = std::move(settings);
    Palette::setCurrentTheme(m_settings.theme);
    updateCountdownMode();
    Q_EMIT settingsChanged();
}

void WatchlistStore::setIsChecking(bool checking) {
    m_isChecking = checking;
    Q_EMIT isCheckingChanged();
}

void WatchlistStore::setSecondsUntilNextCheck(qint64 seconds) {
    m_secondsUntilNextCheck = seconds;
    if (m_countdownQuiet) {
        m_countdownBaseMs = m_countdownClock.elapsed();
        armQuietCountdown();
    }
    Q_EMIT secondsUntilNextCheckChanged();
}

void WatchlistStore::setPendingQualityPicks(QMap<QUuid, EpisodePick> picks) {
    m_pendingQualityPicks = std::move(picks);
    Q_EMIT pendingQualityPicksChanged();
}

void WatchlistStore::setPendingNavigation(std::optional<PendingNavigationTarget> target) {
    m_pendingNavigation = std::move(target);
    Q_EMIT pendingNavigationChanged();
}

void WatchlistStore::setHistory(QList<DownloadRecord> history) {
    m_history.assign(std::move(history));
    Q_EMIT historyChanged();
}

void WatchlistStore::setCalendarEvents(QList<CalEvent> events) {
    m_calendarEvents = std::move(events);
    Q_EMIT calendarEventsChanged();
}

void WatchlistStore::setWorkingFolderSizeLabel(QString label) {
    m_workingFolderSizeLabel = std::move(label);
    Q_EMIT workingFolderSizeLabelChanged();
}

// --- state files ----------------------------------------------------------------------------------

void WatchlistStore::stateFileSaved(const QString& path, bool ok, const QString& error) {
    if (path == m_downloadsURL) {
        std::optional<quint64> save;
        {
            const std::lock_guard lock(m_downloadsSaveOrder->mutex);
            if (!m_downloadsSaveOrder->taken.empty()) {
                save = m_downloadsSaveOrder->taken.front();
                m_downloadsSaveOrder->taken.pop_front();
            }
        }
        if (save)
            settleFilingNotes(*save, ok ? std::nullopt : std::optional<QString>(error));
    } else if (path == m_historyURL && !ok && !m_pendingNotes.isEmpty()) {
        // The downloads' saves wait in the writer until the history's lands.
        settleFilingNotes(std::numeric_limits<quint64>::max(), error);
    }
    Q_EMIT stateFileWritten(path, ok);
    if (ok) {
        m_unsavedFiles.removeAll(path);
        return;
    }
    // One line per file until it is saved again; the line itself marks "activity.json", whose
    // own failure is then already known and logs nothing more.
    if (m_unsavedFiles.contains(path))
        return;
    m_unsavedFiles.append(path);
    log(QStringLiteral("Could not save %1 — %2").arg(QFileInfo(path).fileName(), error), ActivityEntry::Kind::error);
}

void WatchlistStore::saveShows() {
    markForWrite(m_showsURL);
}

void WatchlistStore::saveMovies() {
    markForWrite(m_moviesURL);
}

void WatchlistStore::saveActivity() {
    markForWrite(m_activityURL);
}

void WatchlistStore::saveSettings() {
    // The settings in force are now the ones chosen, whatever the unreadable file held.
    m_seedLimitsHeld = false;
    markForWrite(m_settingsURL);
}

void WatchlistStore::saveDownloads() {
    markForWrite(m_downloadsURL);
}

void WatchlistStore::saveHistory() {
    // A record changed through a pointer is saved or announced after; both drop the grouping.
    m_history.changed();
    markForWrite(m_historyURL);
}

void WatchlistStore::flushStateFiles() {
    // Files whose last save failed are tried once more as well: their changes are not on disk.
    for (const QString& path : std::as_const(m_unsavedFiles))
        if (!m_pendingFiles.contains(path))
            m_pendingFiles.append(path);
    // A failure reported here logs a line, which marks "activity.json": that one is written in
    // this same flush. The bound only guards against a loop nobody foresaw.
    for (int round = 0; round < 4; ++round) {
        writePending(true);
        m_writer->flush();
        if (m_pendingFiles.isEmpty())
            break;
    }
}

WatchlistStore::SlowWriteHold WatchlistStore::holdSlowWrites() {
    ++m_slowWriteHolds;
    return SlowWriteHold(this);
}

WatchlistStore::SlowWriteHold::~SlowWriteHold() {
    if (m_store)
        m_store->releaseSlowWrites();
}

void WatchlistStore::releaseSlowWrites() {
    if (--m_slowWriteHolds == 0 && !m_pendingFiles.isEmpty())
        queuePendingWrites();
}

bool WatchlistStore::mayWait(const QString& path) const {
    // The leftover-torrent removal at the next start trusts "downloads.json" and "history.json",
    // so those never wait past the turn.
    return m_slowWriteHolds > 0 && (path == m_showsURL || path == m_activityURL);
}

void WatchlistStore::markForWrite(const QString& path) {
    if (!m_pendingFiles.contains(path))
        m_pendingFiles.append(path);
    if (mayWait(path)) {
        if (!m_slowWriteTimer->isActive())
            m_slowWriteTimer->start();
        return;
    }
    queuePendingWrites();
}

void WatchlistStore::queuePendingWrites() {
    if (m_pendingWritesQueued)
        return;
    m_pendingWritesQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pendingWritesQueued = false;
            writePending(false);
        },
        Qt::QueuedConnection);
}

void WatchlistStore::writePending(bool includeHeld) {
    // "history.json" lands before "downloads.json": a download that leaves the list is by then
    // filed, unfiled or seeding in the history, which the leftover-torrent removal at the next
    // start trusts. The list waits in the writer while the history's last save failed, so each
    // save of the list tries the history again.
    if (m_pendingFiles.contains(m_downloadsURL) && m_unsavedFiles.contains(m_historyURL) &&
        !m_pendingFiles.contains(m_historyURL))
        m_pendingFiles.append(m_historyURL);
    const qsizetype downloads = m_pendingFiles.indexOf(m_downloadsURL);
    const qsizetype history = m_pendingFiles.indexOf(m_historyURL);
    if (downloads >= 0 && history > downloads)
        m_pendingFiles.move(downloads, history);
    int written = 0;
    for (qsizetype i = 0; i < m_pendingFiles.size() && written < 64;) {
        const QString path = m_pendingFiles[i];
        if (!includeHeld && mayWait(path)) {
            ++i;
            continue;
        }
        m_pendingFiles.removeAt(i);
        writeStateFile(path);
        ++written;
    }
    // A file marked just before a hold began waits from now on, a second at most too.
    if (std::none_of(m_pendingFiles.cbegin(), m_pendingFiles.cend(), [this](const QString& p) { return mayWait(p); }))
        m_slowWriteTimer->stop();
    else if (!m_slowWriteTimer->isActive())
        m_slowWriteTimer->start();
}

void WatchlistStore::writeStateFile(const QString& path) {
    // A file that was unreadable and could not be set aside is never overwritten.
    if (m_protectedFiles.contains(path))
        return;
    // A save of the downloads still waiting in the writer would otherwise keep its place ahead
    // of the history's; and it never lands while the history could not take the same change.
    if (path == m_downloadsURL) {
        const quint64 save = ++m_downloadsSavesQueued;
        auto encode = [encode = encoderFor(path), order = m_downloadsSaveOrder, save] {
            {
                const std::lock_guard lock(order->mutex);
                order->taken.push_back(save);
            }
            return encode();
        };
        m_writer->enqueue(path, std::move(encode), StateFileWriter::Place::last, m_historyURL);
    }
    else
        m_writer->enqueue(path, encoderFor(path));
}

StateFileWriter::Encode WatchlistStore::encoderFor(const QString& path) const {
    // The lists are handed over as copies, which costs nothing until this thread changes them:
    // the writer's thread makes the text.
    if (path == m_showsURL)
        return [shows = m_shows] { return QJsonDocument(toArray(shows)).toJson(QJsonDocument::Compact); };
    if (path == m_moviesURL)
        return [movies = m_movies] { return QJsonDocument(toArray(movies)).toJson(QJsonDocument::Compact); };
    if (path == m_activityURL)
        return [activity = m_activity] { return QJsonDocument(toArray(activity)).toJson(QJsonDocument::Compact); };
    if (path == m_settingsURL)
        return [settings = m_settings] { return QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact); };
    if (path == m_downloadsURL) {
        return [downloads = m_activeDownloads] {
            QJsonObject object;
            for (auto it = downloads.cbegin(); it != downloads.cend(); ++it)
                object.insert(it.key(), it.value().toJson());
            return QJsonDocument(object).toJson(QJsonDocument::Compact);
        };
    }
    Q_ASSERT(path == m_historyURL);
    // The history is the longest file and the most often written: its records are written as text
    // directly.
    return [history = m_history.records()] {
        QByteArray json;
        json.reserve(history.size() * 512 + 2);
        json += '[';
        for (qsizetype i = 0; i < history.size(); ++i) {
            if (i > 0)
                json += ',';
            json += history[i].toJsonText();
        }
        json += ']';
        return json;
    };
}

std::optional<QJsonDocument> WatchlistStore::readDocument(const QString& path) {
    const StateFile::ReadResult result = StateFile::read(path);
    if (result.status == StateFile::Status::ok)
        return result.document;
    if (result.status == StateFile::Status::unreadable)
        markUnreadable(path, result.error);
    return std::nullopt;
}

void WatchlistStore::markUnreadable(const QString& path, const QString& why) {
    m_unreadableFiles.insert(path);
    const QString name = QFileInfo(path).fileName();
    if (const auto aside = StateFile::setAside(path, now())) {
        m_loadMessages.append(QStringLiteral("Could not read %1 — kept it as %2 (%3)")
                                  .arg(name, QFileInfo(*aside).fileName(), why));
    } else {
        m_protectedFiles.insert(path);
        m_loadMessages.append(QStringLiteral("Could not read %1 — left it untouched (%2)").arg(name, why));
    }
}

template <class T> std::optional<QList<T>> WatchlistStore::readList(const QString& path) {
    const auto document = readDocument(path);
    if (!document)
        return std::nullopt;
    if (!document->isArray()) {
        markUnreadable(path, QStringLiteral("not a list"));
        return std::nullopt;
    }
    QList<T> list;
    const QJsonArray array = document->array();
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString error;
        auto item = T::fromJson(array.at(i), &error);
        if (!item) {
            markUnreadable(path, QStringLiteral("entry %1: %2").arg(QString::number(i + 1), error));
            return std::nullopt;
        }
        list.append(std::move(*item));
    }
    return list;
}

void WatchlistStore::load() {
    if (auto shows = readList<Show>(m_showsURL))
        setShows(std::move(*shows));
    if (auto movies = readList<Movie>(m_moviesURL))
        setMovies(std::move(*movies));
    if (auto activity = readList<ActivityEntry>(m_activityURL)) {
        // A log longer than the cap keeps its newest lines, the first ones, and is rewritten once
        // so that later starts do not read the rest again.
        const bool trimmed = activity->size() > activityLimit;
        if (trimmed)
            activity->resize(activityLimit);
        setActivity(std::move(*activity));
        if (trimmed)
            saveActivity();
    }

    AppSettings settings;
    if (const auto document = readDocument(m_settingsURL)) {
        QString error;
        if (auto decoded = AppSettings::fromJson(document->isObject() ? QJsonValue(document->object()) : QJsonValue(), &error))
            settings = std::move(*decoded);
        else
            markUnreadable(m_settingsURL, error);
    }
    setSettings(settings);

    // One-time seeding migration: sharing without limit and a ratio of 0 meant "stop at once".
    if (!m_settings.seedMigratedV1) {
        AppSettings migrated = m_settings;
        if (!migrated.seedRatioEnabled && migrated.seedRatioLimit == 0)
            migrated.seedRatioEnabled = true;
        migrated.seedMigratedV1 = true;
        setSettings(migrated);
        saveSettings();
    }
    m_seedLimitsHeld = failedToLoad(m_settingsURL);

    if (const auto document = readDocument(m_downloadsURL)) {
        if (!document->isObject()) {
            markUnreadable(m_downloadsURL, QStringLiteral("not an object"));
        } else {
            QMap<QString, ActiveDownload> downloads;
            const QJsonObject object = document->object();
            bool ok = true;
            for (auto it = object.begin(); it != object.end() && ok; ++it) {
                QString error;
                if (auto download = ActiveDownload::fromJson(it.value(), &error)) {
                    downloads.insert(it.key(), std::move(*download));
                } else {
                    markUnreadable(m_downloadsURL, QStringLiteral("%1: %2").arg(it.key(), error));
                    ok = false;
                }
            }
            if (ok)
                m_activeDownloads = std::move(downloads);
        }
    }

    if (auto history = readList<DownloadRecord>(m_historyURL))
        setHistory(std::move(*history));
    settleEndedDownloads();

    const QStringList messages = std::exchange(m_loadMessages, {});
    for (const QString& message : messages)
        log(message, ActivityEntry::Kind::error);
    logDownloadsKeptWithoutOwner();
}

void WatchlistStore::settleEndedDownloads() {
    // "history.json" is saved before "downloads.json": a download whose record is already filed,
    // failed or cancelled ended before the last run stopped. Followed again, it would be filed
    // a second time.
    if (m_activeDownloads.isEmpty())
        return;
    // The first record of an id is the one in force: older ones go in first and give way.
    QHash<QString, DownloadRecord::State> states;
    for (qsizetype i = m_history.size() - 1; i >= 0; --i)
        states.insert(m_history[i].id, m_history[i].state);
    bool dropped = false;
    for (auto it = m_activeDownloads.begin(); it != m_activeDownloads.end();) {
        const auto state = states.constFind(it.key());
        if (state != states.cend() && *state != DownloadRecord::State::downloading) {
            it = m_activeDownloads.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    if (dropped)
        saveDownloads();
}

bool WatchlistStore::isKeptWithoutOwner(const ActiveDownload& download) const {
    if (download.kind == ActiveDownload::Kind::movie)
        return failedToLoad(m_moviesURL) && indexOfMovie(m_movies, download.showID) < 0;
    return failedToLoad(m_showsURL) && indexOfShow(m_shows, download.showID) < 0;
}

void WatchlistStore::logDownloadsKeptWithoutOwner() {
    int kept = 0;
    bool episodes = false;
    bool films = false;
    for (const ActiveDownload& download : std::as_const(m_activeDownloads)) {
        if (!isKeptWithoutOwner(download))
            continue;
        ++kept;
        (download.kind == ActiveDownload::Kind::movie ? films : episodes) = true;
    }
    if (kept == 0)
        return;
    QStringList files;
    if (episodes)
        files.append(QFileInfo(m_showsURL).fileName());
    if (films)
        files.append(QFileInfo(m_moviesURL).fileName());
    const QString unread = files.join(QStringLiteral(" and "));
    log(kept == 1 ? QStringLiteral("Kept 1 download whose series or film is missing — %1 could not be read; it is "
                                   "left alone until its series or film is added again")
                        .arg(unread)
                  : QStringLiteral("Kept %1 downloads whose series or film is missing — %2 could not be read; they "
                                   "are left alone until their series or film is added again")
                        .arg(kept)
                        .arg(unread),
        ActivityEntry::Kind::check);
}

void WatchlistStore::resetOrphanedStatuses() {
    auto ownedBy = [this](const QUuid& id, bool moviesOnly) {
        for (const ActiveDownload& download : m_activeDownloads)
            if (download.showID == id && (!moviesOnly || download.kind == ActiveDownload::Kind::movie))
                return true;
        return false;
    };
    auto orphaned = [](const ShowStatus& status) {
        return status.state == ShowStatus::State::found || status.state == ShowStatus::State::downloading ||
               status.state == ShowStatus::State::error;
    };

    QList<Show> shows = m_shows;
    bool showsChanged = false;
    for (Show& show : shows) {
        if (orphaned(show.status) && !ownedBy(show.id, false)) {
            show.status = ShowStatus();
            showsChanged = true;
        }
    }
    if (showsChanged) {
        setShows(std::move(shows));
        saveShows();
    }

    QList<Movie> movies = m_movies;
    bool moviesChanged = false;
    for (Movie& movie : movies) {
        if (orphaned(movie.status) && !ownedBy(movie.id, true)) {
            movie.status = ShowStatus();
            moviesChanged = true;
        }
    }
    if (moviesChanged) {
        setMovies(std::move(movies));
        saveMovies();
    }
}

// --- activity log -----------------------------------------------------------------------------

void WatchlistStore::log(const QString& message, ActivityEntry::Kind kind) {
    ActivityEntry entry;
    entry.date = now();
    entry.message = message;
    entry.kind = kind;
    QList<ActivityEntry> activity = m_activity;
    activity.prepend(std::move(entry));
    if (activity.size() > activityLimit)
        activity.resize(activityLimit);
    setActivity(std::move(activity));
    saveActivity();
}

// --- folders ------------------------------------------------------------------------------------

QString WatchlistStore::rootFolder() const {
    if (m_settings.rootFolder && m_settings.rootFolder->isLocalFile())
        return m_settings.rootFolder->toLocalFile();
    return m_defaultRootFolder;
}

void WatchlistStore::ensureLibraryFolders() {
    const QDir root(rootFolder());
    QDir().mkpath(root.filePath(QStringLiteral("Series")));
    QDir().mkpath(root.filePath(QStringLiteral("Movies")));
}

void WatchlistStore::setRootFolder(std::optional<QUrl> folder) {
    AppSettings settings = m_settings;
    settings.rootFolder = std::move(folder);
    setSettings(std::move(settings));
    saveSettings();
    ensureLibraryFolders();
    if (m_engine) {
        m_engine->setRootFolder(rootFolder());
        tellDaemonWorkingFolder();
    }
}

QCoro::Task<> WatchlistStore::tellDaemonWorkingFolder() {
    // The running daemon would otherwise keep staging new downloads in the old root until restarted.
    QJsonObject arguments{{QStringLiteral("download-dir"), m_engine->downloadDir()},
                          {QStringLiteral("incomplete-dir"), m_engine->incompleteDir()}};
    QJsonObject request{{QStringLiteral("method"), QStringLiteral("session-set")},
                        {QStringLiteral("arguments"), arguments}};
    co_await m_transmission->rpc(request);
}

// --- small operations ---------------------------------------------------------------------------

QString WatchlistStore::tmdbKey() const {
    return m_settings.tmdbAPIKey.isEmpty() ? builtInTMDBKey() : m_settings.tmdbAPIKey;
}

QStringList WatchlistStore::activeEpisodeKeys() const {
    QStringList keys;
    keys.reserve(m_activeDownloads.size());
    for (const ActiveDownload& download : m_activeDownloads)
        keys.append(JsonValues::uuidText(download.showID) + u'|' + download.episodeCode);
    for (auto it = m_episodeAddsUnderWay.cbegin(); it != m_episodeAddsUnderWay.cend(); ++it)
        keys.append(it.key());
    return keys;
}

void WatchlistStore::trimHistory() {
    if (m_history.size() <= historyLimit)
        return;
    // Beyond the newest records, keep those that still seed, those whose torrent was left for the
    // user, and older records sharing an id with one of the newest.
    QSet<QString> newestIDs;
    newestIDs.reserve(historyLimit);
    for (qsizetype i = 0; i < historyLimit; ++i)
        newestIDs.insert(m_history[i].id);
    QList<DownloadRecord> kept = m_history.mid(0, historyLimit);
    for (qsizetype i = historyLimit; i < m_history.size(); ++i) {
        const DownloadRecord& record = m_history[i];
        if (record.isSeeding || record.unfiled || newestIDs.contains(record.id))
            kept.append(record);
    }
    setHistory(std::move(kept));
}

// --- timers -------------------------------------------------------------------------------------

void WatchlistStore::restartCountdown() {
    setSecondsUntilNextCheck(m_settings.checkIntervalSeconds());
    delete m_countdownTimer;
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setObjectName(QStringLiteral("countdown"));
    m_countdownTimer->setInterval(m_countdownInterval);
    // The tick is queued rather than run inside the timer's firing; the store is the context, so
    // nothing fires once it is gone.
    connect(m_countdownTimer, &QTimer::timeout, this, &WatchlistStore::countdownTimerFired, Qt::QueuedConnection);
    m_countdownTimer->start();
    m_countdownQuiet = false;
    updateCountdownMode();
}

void WatchlistStore::countdownTick() {
    if (m_ops.countdownTick) {
        m_ops.countdownTick();
        return;
    }
    if (m_settings.paused)
        return;
    settleQuietCountdown();
    if (m_secondsUntilNextCheck < 1) {
        if (m_ops.startCheckCycle)
            m_ops.startCheckCycle(false);
        else
            startCheckCycle(false);
        return;
    }
    setSecondsUntilNextCheck(m_secondsUntilNextCheck - 1);
}

void WatchlistStore::startPollTimer() {
    if (m_pollTimer)
        return;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setObjectName(QStringLiteral("poll"));
    m_pollTimer->setInterval(m_pollInterval);
    connect(m_pollTimer, &QTimer::timeout, this, &WatchlistStore::firePoll);
    m_pollTimer->start();
    QTimer::singleShot(0, this, &WatchlistStore::firePoll);
}

bool WatchlistStore::hasSomethingToPoll() const {
    return !m_activeDownloads.isEmpty() || !m_history.seedingIDs().isEmpty();
}

void WatchlistStore::stopPollTimerIfIdle() {
    if (hasSomethingToPoll())
        return;
    delete m_pollTimer;
    m_pollTimer = nullptr;
}

void WatchlistStore::firePoll() {
    // A poll that is still waiting for the daemon is not joined by a second one: two polls could
    // otherwise act twice on one finished download.
    if (m_pollRunning)
        return;
    runPoll();
}

QCoro::Task<> WatchlistStore::runPoll() {
    m_pollRunning = true;
    QPointer<WatchlistStore> self(this);
    if (m_ops.pollDownloads)
        co_await m_ops.pollDownloads();
    else
        co_await pollDownloads();
    if (self)
        m_pollRunning = false;
}
