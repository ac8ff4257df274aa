#pragma once

#include "engine/transmission_client.h"
#include "metadata/tmdb_client.h"
#include "metadata/tvmaze_client.h"
#include "model/activity_entry.h"
#include "model/app_settings.h"
#include "model/download_record.h"
#include "model/movie.h"
#include "model/show.h"
#include "platform/clock.h"
#include "search/default_indexes.h"
#include "search/feed_checker.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTimer;
class TransmissionEngine;

// The operations that the timers and the start-up steps call. Each one that is empty does
// nothing; tests replace them to watch the timers.
struct WatchlistStoreOperations {
    std::function<void()> countdownTick; // empty: the store's own tick
    std::function<QCoro::Task<>()> pollDownloads;
    std::function<QCoro::Task<>(int retries)> removeLeftoverTorrents;
    std::function<QCoro::Task<>(int retries, bool paused)> pauseEngine;
    std::function<QCoro::Task<>()> refreshAirInfoNow;
    std::function<void(bool force)> refreshCalendar;
    std::function<void(bool force)> startCheckCycle;
};

struct WatchlistStoreOptions {
    QString stateFolder; // empty: the user's data folder + "Glimmerfen"
    QString defaultRootFolder; // empty: the user's Downloads folder + "Glimmerfen"
    Clock clock = systemClock();
    std::optional<TorrentIndexList> sources; // none: the six built-in indexes
    IndexAddresses indexAddresses;
    QString tmdbBase = TMDBClient::defaultBase();
    QString tvmazeBase = TVmazeClient::defaultBase();
    // Address, port and time-out of the daemon's RPC; the credentials come from the engine.
    TransmissionClientOptions rpc;
    std::chrono::milliseconds countdownInterval{1000};
    std::chrono::milliseconds pollInterval{2000};
    WatchlistStoreOperations operations;
};


// The central store: every record the user cares about, the service clients, the state files and
// the two timers that drive the check loop and the download loop. Main thread only.
class WatchlistStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(qint64 secondsUntilNextCheck READ secondsUntilNextCheck NOTIFY secondsUntilNextCheckChanged)
    Q_PROPERTY(QString workingFolderSizeLabel READ workingFolderSizeLabel NOTIFY workingFolderSizeLabelChanged)

public:
    using ActiveDownload = ::ActiveDownload;
    using DownloadRecord = ::DownloadRecord;
    using StallTracker = ::StallTracker;
    using CalEvent = ::CalEvent;
    using EpisodeState = ::EpisodeState;
    using SeriesSection = ::SeriesSection;
    using WorkingTidyPlan = ::WorkingTidyPlan;

    // A series or a film that the main window is to bring into view.
    struct PendingNavigationTarget {
        enum class Kind { show, movie };
        Kind kind = Kind::show;
        QUuid id;
        bool operator==(const PendingNavigationTarget&) const = default;
    };

    using Operations = WatchlistStoreOperations;
    using Options = WatchlistStoreOptions;

    // Builds the clients, loads the state files, creates the library folders, resets statuses left
    // over from the last run, starts the countdown (and the poll when something downloads or
    // seeds), and queues the start-up tasks. Cannot fail.
    explicit WatchlistStore(TransmissionEngine* engine, Options options = {}, QObject* parent = nullptr);
    ~WatchlistStore() override;

    // The six built-in index clients in their order, from the given addresses.
    static TorrentIndexList defaultIndexes(const IndexAddresses& addresses = IndexAddresses());

    // Published state.
    const QList<Show>& shows() const { return m_shows; }
    const QList<Movie>& movies() const { return m_movies; }
    const QList<ActivityEntry>& activity() const { return m_activity; }
    const AppSettings& settings() const { return m_settings; }
    bool isChecking() const { return m_isChecking; }
    qint64 secondsUntilNextCheck() const { return m_secondsUntilNextCheck; }
    const QMap<QUuid, EpisodePick>& pendingQualityPicks() const { return m_pendingQualityPicks; }
    const std::optional<PendingNavigationTarget>& pendingNavigation() const { return m_pendingNavigation; }
    const QList<DownloadRecord>& history() const { return m_history; }
    const QList<CalEvent>& calendarEvents() const { return m_calendarEvents; }
    const QString& workingFolderSizeLabel() const { return m_workingFolderSizeLabel; }

    // Assignments notify the views; the save calls write the file by the writing rule.
    void setShows(QList<Show> shows);
    void setMovies(QList<Movie> movies);
    void setActivity(QList<ActivityEntry> activity);
    // Stores the settings and lets the current theme follow them.
    void setSettings(AppSettings settings);
    void setIsChecking(bool checking);
    void setSecondsUntilNextCheck(qint64 seconds);
    void setPendingQualityPicks(QMap<QUuid, EpisodePick> picks);
    void setPendingNavigation(std::optional<PendingNavigationTarget> target);
    void setHistory(QList<DownloadRecord> history);
    void setCalendarEvents(QList<CalEvent> events);
    void setWorkingFolderSizeLabel(QString label);

    void saveShows();
    void saveMovies();
    void saveActivity();
    void saveSettings();
    void saveDownloads();
    void saveHistory();
    // Writes every state file that has a change not yet on disk.
    void flushStateFiles();

    // The saves above only mark their file; each marked file is written once when the current
    // event-loop turn ends, in the order first marked. While a hold lives (a sweep, an
    // air-information refresh), "shows.json" and "activity.json" wait instead, until the last
    // hold ends or a second after their first change. A save that fails keeps the change in
    // memory, logs one error line per file until a save of it succeeds, and is tried again at the
    // next change.
    class [[nodiscard]] SlowWriteHold {
    public:
        SlowWriteHold(SlowWriteHold&& other) noexcept : m_store(std::exchange(other.m_store, nullptr)) {}
        SlowWriteHold(const SlowWriteHold&) = delete;
        SlowWriteHold& operator=(const SlowWriteHold&) = delete;
        SlowWriteHold& operator=(SlowWriteHold&&) = delete;
        ~SlowWriteHold();

    private:
        friend class WatchlistStore;
        explicit SlowWriteHold(WatchlistStore* store) : m_store(store) {}
        QPointer<WatchlistStore> m_store;
    };
    [[nodiscard]] SlowWriteHold holdSlowWrites();

Q_SIGNALS:
    // After every attempt to write a state file.
    void stateFileWritten(const QString& path, bool ok);

public:

    // Not published.
    const QMap<QString, ActiveDownload>& activeDownloads() const { return m_activeDownloads; }
    void setActiveDownloads(QMap<QString, ActiveDownload> downloads) { m_activeDownloads = std::move(downloads); }
    QHash<QString, StallTracker>& stallTrackers() { return m_stallTrackers; }
    QHash<QString, qint64>& autoSwitchCounts() { return m_autoSwitchCounts; }
    std::optional<QDateTime> lastCalendarRefresh() const { return m_lastCalendarRefresh; }
    void setLastCalendarRefresh(std::optional<QDateTime> when) { m_lastCalendarRefresh = when; }
    bool pausePromptDeclined = false;
    bool pausePromptShowing = false;

    FeedChecker& checker() { return *m_checker; }
    TransmissionClient& transmission() { return *m_transmission; }
    TMDBClient& tmdb() { return *m_tmdb; }
    TVmazeClient& tvmaze() { return *m_tvmaze; }
    TransmissionEngine* engine() const { return m_engine; }
    QDateTime now() const { return m_clock(); }

    QString stateFolder() const { return m_stateFolder; }
    QString showsURL() const { return m_showsURL; }
    QString moviesURL() const { return m_moviesURL; }
    QString activityURL() const { return m_activityURL; }
    QString settingsURL() const { return m_settingsURL; }
    QString downloadsURL() const { return m_downloadsURL; }
    QString historyURL() const { return m_historyURL; }
    // Whether a state file existed at start-up but could not be read; such a file was set aside.
    // Housekeeping that would act on what the file listed must not run on the empty list.
    bool failedToLoad(const QString& fileURL) const { return m_unreadableFiles.contains(fileURL); }

    // Adds a line at the front of the activity log (newest 500 kept) and writes "activity.json".
    void log(const QString& message, ActivityEntry::Kind kind);

    // The root folder in use: the settings' folder, else the default root folder.
    QString rootFolder() const;
    void ensureLibraryFolders();
    // None means the default root folder. The daemon is told the new working folder at once.
    void setRootFolder(std::optional<QUrl> folder);

    // The TMDB key of every call: the user's key when not empty, else the built-in key.
    QString tmdbKey() const;

    // "<series or film id>|<episode code>" per active download, in the map's order.
    QStringList activeEpisodeKeys() const;

    // Sets the countdown from the settings and replaces the countdown timer.
    void restartCountdown();
    // Starts the download poll (and one poll at once) unless it runs.
    void startPollTimer();
    // Ends the poll when nothing downloads and nothing seeds.
    void stopPollTimerIfIdle();
    bool isPollTimerRunning() const { return m_pollTimer != nullptr; }
    bool isCountdownRunning() const { return m_countdownTimer != nullptr; }

    // One second of the countdown: nothing while paused, a sweep at 0, else one second less.
    void countdownTick();
    // Keeps the newest 500 history records and, of the older ones, those still seeding.
    void trimHistory();

    // Changes to the newest history record with this id; each writes "history.json" when the
    // record exists and does nothing otherwise.
    void clearSeedingFlag(const QString& id);
    void failHistoryRecord(const QString& id, const QString& detail);
    void rejectHistoryRecord(const QString& id);
    // An archived release was left where `where` says.
    void finishHistoryRecord(const QString& id, const QString& where);
    void failSortHistoryRecord(const QString& id, const QString& error);
    void updateHistoryRecord(const QString& id, const std::function<void(DownloadRecord&)>& change);
    // The newest history record with this id, or null.
    DownloadRecord* historyRecord(const QString& id);

    // Asks the daemon to remove a torrent (and its data when deleteData) without waiting for the
    // answer. Until the daemon answers, the removal counts as in flight for that hash.
    void startTorrentRemoval(const QString& hash, bool deleteData);
    // Whether a removal of this hash has been sent and not answered yet.
    bool isRemovalInFlight(const QString& hash) const { return m_removalsInFlight.contains(hash); }
    // Ends once no removal of this hash is in flight, so that a later request about the same
    // torrent (an add of the same release) reaches the daemon after it.
    QCoro::Task<> removalsSettled(QString hash);

    // --- season layouts, season numbers and the calendar ----------------------------------------

    // TMDB season number to that season's episodes.
    using EpisodesBySeason = QMap<int, QList<TMDBClient::Episode>>;

    // Learns how the releases number the series' seasons where they differ from TMDB's counts in
    // airInfo, at most once a day. Gives the layout it adopted, else the record's own layout.
    QCoro::Task<std::optional<SeasonLayout>> checkSeasonLayout(Show show, int tmdbID, TMDBClient::AirInfo airInfo);
    // Whether a candidate layout places every unlisted release episode inside TMDB's counts, on the
    // TMDB episode its release title names when the title names exactly one.
    static bool layoutFitsReleases(const QList<SeasonLayout::Split>& splits, const QList<EpisodeNumber>& unlistedEpisodes,
                                   const QMap<int, int>& episodeCounts, const QHash<QString, QString>& releaseTitles,
                                   const EpisodesBySeason& tmdbEpisodes);
    // The candidates that fit, in order; the titles are folded and matched once for all of them.
    static QList<SeasonLayout> layoutsFittingReleases(const QList<SeasonLayout>& candidates,
                                                      const QList<EpisodeNumber>& unlistedEpisodes,
                                                      const QMap<int, int>& episodeCounts,
                                                      const QHash<QString, QString>& releaseTitles,
                                                      const EpisodesBySeason& tmdbEpisodes);

    // The text's words folded for case and diacritics, in order.
    static QStringList titleWords(const QString& text);
    // Every episode whose title words occur whole and in order in text (already reduced by
    // titleWords and joined by single spaces).
    static QList<TMDBClient::Episode> matchEpisodeByTitle(const EpisodesBySeason& episodes, const QString& text);
    // The one episode the release title names after the first occurrence of code, or none.
    static std::optional<TMDBClient::Episode> episodeForReleaseTitle(const QString& title, const QString& code,
                                                                     const EpisodesBySeason& episodes);
    // The series' seasons as the releases number them, ascending; none without TMDB's list.
    QCoro::Task<std::optional<QList<int>>> fetchSeasonNumbers(Show show);

    // Starts a calendar rebuild unless an unforced one comes within 300 s of the last start.
    void refreshCalendar(bool force);
    // One rebuild: collects the entries of the given series and publishes them, unless a rebuild
    // started after this one has published already.
    QCoro::Task<> buildCalendarEvents(QList<Show> series, QString key);

Q_SIGNALS:
    void showsChanged();
    void moviesChanged();
    void activityChanged();
    void settingsChanged();
    void isCheckingChanged();
    void secondsUntilNextCheckChanged();
    void pendingQualityPicksChanged();
    void pendingNavigationChanged();
    void historyChanged();
    void calendarEventsChanged();
    void workingFolderSizeLabelChanged();

private:
    void load();
    void resetOrphanedStatuses();
    void startStartupTasks();
    // Something downloads or seeds.
    bool hasSomethingToPoll() const;
    void firePoll();
    QCoro::Task<> runPoll();
    QCoro::Task<> tellDaemonWorkingFolder();
    QCoro::Task<> sendTorrentRemoval(QString hash, bool deleteData);
    void write(const QString& path, const QByteArray& json);
    void write(const QString& path, const QJsonDocument& document);
    void markUnreadable(const QString& path, const QString& why);
    template <class T> std::optional<QList<T>> readList(const QString& path);
    std::optional<QJsonDocument> readDocument(const QString& path);

    TransmissionEngine* m_engine;
    Clock m_clock;
    Operations m_ops;
    std::chrono::milliseconds m_countdownInterval;
    std::chrono::milliseconds m_pollInterval;
    QString m_defaultRootFolder;

    QList<Show> m_shows;
    QList<Movie> m_movies;
    QList<ActivityEntry> m_activity;
    AppSettings m_settings;
    bool m_isChecking = false;
    qint64 m_secondsUntilNextCheck = 3600;
    QMap<QUuid, EpisodePick> m_pendingQualityPicks;
    std::optional<PendingNavigationTarget> m_pendingNavigation;

    std::unique_ptr<FeedChecker> m_checker;
    std::unique_ptr<TransmissionClient> m_transmission;
    std::unique_ptr<TMDBClient> m_tmdb;
    std::unique_ptr<TVmazeClient> m_tvmaze;

    QString m_stateFolder;
    QString m_showsURL;
    QString m_moviesURL;
    QString m_activityURL;
    QString m_settingsURL;
    QString m_downloadsURL;
    QString m_historyURL;

    QTimer* m_countdownTimer = nullptr;
    QTimer* m_pollTimer = nullptr;
    bool m_pollRunning = false;

    QMap<QString, ActiveDownload> m_activeDownloads;
    QList<DownloadRecord> m_history;
    QList<CalEvent> m_calendarEvents;
    std::optional<QDateTime> m_lastCalendarRefresh;
    QString m_workingFolderSizeLabel = QStringLiteral("Calculating…");
    QHash<QString, StallTracker> m_stallTrackers;
    QHash<QString, qint64> m_autoSwitchCounts;
    QHash<QString, int> m_removalsInFlight;

    // Files that could not be read at start-up, and those that could not even be set aside
    // (never overwritten, so nothing is lost).
    QSet<QString> m_unreadableFiles;
    QSet<QString> m_protectedFiles;
    QStringList m_loadMessages;

    // Calendar rebuilds: how many started, and the number of the newest that published.
    quint64 m_calendarRebuildsStarted = 0;
    quint64 m_calendarRebuildPublished = 0;

    // Coalesced state-file writes.
    void markForWrite(const QString& path);
    void queuePendingWrites();
    void writePending(bool includeHeld);
    void writeStateFile(const QString& path);
    QByteArray encodeStateFile(const QString& path) const;
    bool mayWait(const QString& path) const;
    void releaseSlowWrites();
    QStringList m_pendingFiles; // in the order first marked
    QStringList m_unsavedFiles; // the last write failed
    int m_slowWriteHolds = 0;
    bool m_pendingWritesQueued = false;
    QTimer* m_slowWriteTimer = nullptr;
};
