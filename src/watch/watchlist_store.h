#pragma once

#include "engine/episode_sorter.h"
#include "engine/transmission_client.h"
#include "metadata/tmdb_client.h"
#include "metadata/tvmaze_client.h"
#include "model/activity_entry.h"
#include "model/app_settings.h"
#include "model/download_record.h"
#include "model/movie.h"
#include "model/show.h"
#include "model/state_file_writer.h"
#include "platform/clock.h"
#include "search/default_indexes.h"
#include "search/feed_checker.h"
#include "watch/user_notifications.h"

#include "watch/history_list.h"
#include "watch/seeding_limit.h"

#include <QElapsedTimer>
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
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QTimer;
class TransmissionEngine;
class PausePrompt;

// The operations that the timers and the start-up steps call. Each one that is empty does
// nothing; tests replace them to watch the timers.
struct WatchlistStoreOperations {
    std::function<void()> countdownTick; // empty: the store's own tick
    std::function<QCoro::Task<>()> pollDownloads; // empty: the store's own poll
    std::function<QCoro::Task<>(int retries)> removeLeftoverTorrents;
    std::function<QCoro::Task<>(int retries, bool paused)> pauseEngine;
    std::function<QCoro::Task<>()> refreshAirInfoNow; // empty: the store's own refresh
    std::function<void(bool force)> refreshCalendar;
    std::function<void(bool force)> startCheckCycle; // empty: the store's own sweep

    // Calls into other concerns, replaceable by tests. Empty: the store's own (the film hunt,
    // the season-layout check, the quality grace, the pause prompt).
    std::function<void()> huntMovies;
    std::function<QCoro::Task<std::optional<SeasonLayout>>(Show show, qint64 tmdbID, TMDBClient::AirInfo info)>
        checkSeasonLayout;
    std::function<bool(const QString& code, const QList<SearchResult>& alternates, const QUuid& showID)>
        handleQualityMiss;
    std::function<void(const QString& text)> promptIfPaused;

    // The stall handling and the stale-download nudge of a polled download; empty: the store's own.
    std::function<void(const TorrentInfo& info, const ActiveDownload& download)> checkStall;
    std::function<void(const QString& hash)> notifyStaleDownload;
};

struct WatchlistStoreOptions {
    QString stateFolder; // empty: the user's data folder + "Glimmerfen"
    QString defaultRootFolder; // empty: the user's Downloads folder + "Glimmerfen"
    Clock clock = systemClock();
    std::optional<TorrentIndexList> sources; // none: the six built-in indexes
    IndexAddresses indexAddresses;
    QString tmdbBase = TMDBClient::defaultBase();
    QString tvmazeBase = TVmazeClient::defaultBase();
    // How fast each service is asked, whoever asks; tests and benchmarks run faster or in scaled time.
    RequestPace::Limits tmdbPace = RequestPace::tmdbLimits;
    RequestPace::Limits tvmazePace = RequestPace::tvmazeLimits;
    // Address, port and time-out of the daemon's RPC; the credentials come from the engine, and
    // so does the daemon process that must hold the port unless this names one.
    TransmissionClientOptions rpc;
    std::chrono::milliseconds countdownInterval{1000};
    std::chrono::milliseconds pollInterval{2000};
    // Between two attempts of the engine jobs (pause, session options, housekeeping).
    std::chrono::milliseconds engineRetryDelay{1500};
    // How long the engine jobs wait for a daemon that has just started to list its torrents.
    std::chrono::milliseconds torrentsLoadWait{10000};
    WatchlistStoreOperations operations;
};


// The central store: every record the user cares about, the service clients, the state files and
// the two timers that drive the check loop and the download loop. Main thread only.
class WatchlistStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(qint64 secondsUntilNextCheck READ secondsUntilNextCheck NOTIFY secondsUntilNextCheckChanged)
    Q_PROPERTY(QString workingFolderSizeLabel READ workingFolderSizeLabel NOTIFY workingFolderSizeLabelChanged)
    Q_PROPERTY(bool calendarLoading READ isCalendarLoading NOTIFY calendarLoadingChanged)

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
    qint64 secondsUntilNextCheck() const;
    const QMap<QUuid, EpisodePick>& pendingQualityPicks() const { return m_pendingQualityPicks; }
    const std::optional<PendingNavigationTarget>& pendingNavigation() const { return m_pendingNavigation; }
    const QList<DownloadRecord>& history() const { return m_history.records(); }
    // The history with what is kept worked out of it.
    const HistoryList& historyList() const { return m_history; }
    const QList<CalEvent>& calendarEvents() const { return m_calendarEvents; }
    // A calendar rebuild still waits for answers: the events are what has come so far.
    bool isCalendarLoading() const { return m_calendarLoading; }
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
    void setCalendarLoading(bool loading);
    void setWorkingFolderSizeLabel(QString label);

    void saveShows();
    void saveMovies();
    void saveActivity();
    void saveSettings();
    void saveDownloads();
    void saveHistory();
    // Writes every state file that has a change not yet on disk, and waits until they are.
    void flushStateFiles();

    // The saves above only mark their file; each marked file is handed to the writer's thread
    // once when the current event-loop turn ends, in the order first marked, and is reported by
    // stateFileWritten on a later turn. While a hold lives (a sweep, an air-information
    // refresh), "shows.json" and "activity.json" wait instead, until the last hold ends or a
    // second after their first change. A save that fails keeps the change in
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
    // Where the library goes while the user has chosen no folder.
    QString defaultRootFolder() const { return m_defaultRootFolder; }
    void ensureLibraryFolders();
    // None means the default root folder. The daemon is told the new working folder at once.
    void setRootFolder(std::optional<QUrl> folder);

    // The TMDB key of every call: the user's key when not empty, else the built-in key.
    QString tmdbKey() const;

    // "<series or film id>|<episode code>" per active download, in the map's order, then per
    // episode whose add the daemon has not answered yet.
    QStringList activeEpisodeKeys() const;

    // Sets the countdown from the settings and replaces the countdown timer.
    void restartCountdown();
    // Starts the download poll (and one poll at once) unless it runs.
    void startPollTimer();
    // Ends the poll when nothing downloads and nothing seeds.
    void stopPollTimerIfIdle();
    bool isPollTimerRunning() const { return m_pollTimer != nullptr; }
    bool isCountdownRunning() const { return m_countdownTimer != nullptr; }
    // True while nothing follows the count: its timer then wakes only for the sweep's tick.
    bool isCountdownQuiet() const { return m_countdownQuiet; }

    // One second of the countdown: nothing while paused, a sweep at 0, else one second less.
    void countdownTick();
    // Keeps the newest 500 history records and, of the older ones, those still seeding, those
    // left unfiled and those whose id is among the newest 500. Writes nothing.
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
    // The newest history record with this id, or null. Reading it leaves the history's kept
    // grouping alone; editHistoryRecord is for a change, which drops it.
    const DownloadRecord* historyRecord(const QString& id) const;
    DownloadRecord* editHistoryRecord(const QString& id);

    // Asks the daemon to remove a torrent (and its data when deleteData) without waiting for the
    // answer. Until the daemon answers, the removal counts as in flight for that hash.
    void startTorrentRemoval(const QString& hash, bool deleteData);
    // Whether a removal of this hash has been sent and not answered yet.
    bool isRemovalInFlight(const QString& hash) const { return m_removalsInFlight.contains(hash); }
    // Ends once no removal of this hash is in flight, so that a later request about the same
    // torrent (an add of the same release) reaches the daemon after it.
    QCoro::Task<> removalsSettled(QString hash);
    // What became of an add: the torrent's hash (lower case) once the daemon took it, and whether
    // it had the torrent already; else why not, for a "Couldn’t start" line ("engine
    // unreachable", or the daemon's own refusal). Neither when the store went away.
    struct TorrentAddOutcome {
        std::optional<QString> hash;
        bool alreadyThere = false;
        QString failure;
    };
    // Adds a magnet link to the working folder once the named removals, and any removal of the
    // link's own hash, have been answered; stopped when downloads are paused by then.
    QCoro::Task<TorrentAddOutcome> addTorrentInOrder(QUrl link, QStringList awaitRemovals);

    // User notifications. None set: nothing is posted. The service must outlive the store or be
    // unset before it goes.
    void setUserNotifications(UserNotifications* service) { m_userNotifications = service; }
    UserNotifications* userNotifications() const { return m_userNotifications; }
    // followSetting: the sound plays when the settings ask for it; always: whatever they say.
    enum class NotificationSound { followSetting, always };
    // Tells the user something happened to a series or a film; a click on it brings that item
    // (or the link) forward. Returns at once; nothing is reported.
    void postNotification(const QString& title, const QString& body, const std::optional<QUrl>& link = std::nullopt,
                          const std::optional<QUuid>& showID = std::nullopt,
                          const std::optional<QUuid>& movieID = std::nullopt,
                          NotificationSound sound = NotificationSound::followSetting);

    // --- pause and the engine's session options (pause.cpp) ---
    // Saves the setting, stops or starts every torrent of the daemon, logs, and on resuming
    // starts a forced sweep. Nothing when the setting already has this value.
    void setPaused(bool paused);
    // While paused, queues one prompt offering to resume; text names what was found.
    void promptIfPaused(const QString& text);
    // Asks through the prompt set with setPausePrompt; without one nothing is shown. Never call
    // it from inside a coroutine: the prompt runs a nested event loop.
    void showPausePrompt(const QString& text);
    // "Check now" while paused: asks once whether to resume (resuming starts the sweep). Unlike
    // the prompt of a found release it asks even after a "Keep Paused", since the user asked.
    void askToResumeForCheck();
    // Not owned; the shell sets it and clears it before the prompt goes away.
    void setPausePrompt(PausePrompt* prompt) { m_pausePrompt = prompt; }
    // Stops (paused) or starts every torrent; at most retries + 1 attempts, ended early when the
    // setting changes. A stop counts only once the daemon lists the store's torrents stopped.
    QCoro::Task<> pauseEngine(bool paused, int retries);
    // The daemon's own ratio limit and its stalled-queue handling (5 minutes).
    QCoro::Task<> pushSeedRatioToEngine(bool enabled, double limit, int retries);

    // --- engine housekeeping (housekeeping.cpp) ---
    // Removes, with their data, the daemon's torrents that no active download, seeding or unfiled
    // history record, or add under way owns. Left alone after an unreadable downloads.json or
    // history.json, and when the daemon answering is not the engine's own.
    QCoro::Task<> removeLeftoverTorrents(int retries);
    // Points the torrents that the daemon keeps in `from` at `to`; nothing is moved.
    QCoro::Task<> reconnectTorrentsAfterRename(int retries, QUrl from, QUrl to);
    // The daemon answering on the engine's port is not the engine's own, the daemon could not
    // take one of its ports, or its program is missing: why, as "port 9098 is in use"; empty
    // while the engine is usable.
    // Nothing is cancelled or removed meanwhile.
    const QString& engineUnavailableReason() const { return m_engineUnavailable; }
    // "Download engine unavailable — " and the reason; empty while the engine is usable.
    QString engineUnavailableText() const;
    // Called once the engine was asked to start: without its daemon program nothing will ever
    // answer, which is said with the place the program was looked for.
    void noteMissingDaemon();
    // Whether the answering daemon was found to be the engine's own since its last start; none
    // until an answer told.
    std::optional<bool> ownDaemonAnswers() const { return m_ownDaemonAnswers; }

    // Whether the daemon's torrent belongs to the store: an active download, a record that seeds
    // or was left unfiled, or an add under way.
    bool ownsTorrent(const QString& hash) const;
    // A torrent add sent to the daemon and not answered yet; its torrent is no leftover.
    void noteAddStarted(const QString& hash) { ++m_addsUnderWay[hash.toLower()]; }
    void noteAddEnded(const QString& hash);
    bool isAddUnderWay(const QString& hash) const { return m_addsUnderWay.contains(hash.toLower()); }

    // --- the working folder (working_folder.cpp) ---
    // Measures the working folder off the main thread; the label follows when done.
    void refreshWorkingFolderSize();
    // Bytes of the regular files at and below the item; links count 0 and are never followed.
    static qint64 itemSize(const QUrl& item);
    // The working folder's entries that no torrent of the daemon accounts for; none when the
    // daemon does not answer or is not the engine's own.
    QCoro::Task<std::optional<WorkingTidyPlan>> planWorkingTidy();
    // Removes the entries of the confirmed plan that are still leftovers now, logs what is gone
    // and refreshes the label.
    QCoro::Task<> tidyWorkingFolder(WorkingTidyPlan confirmed);

    // Download history (history.cpp).
    // The records of one series or film, newest first.
    QList<DownloadRecord> historyRecords(const QUuid& itemID) const;
    // Marks as downloaded the episodes the history shows as filed for a series of the same name
    // (and year); called for a series about to be added. Changes only `show`.
    void seriesHistory(Show& show) const;
    // Stops what still seeds, lets the daemon drop unfiled torrents (their files stay), empties
    // the history and says so in the activity log.
    void clearHistory();

    // Seeding (seeding.cpp).
    SeedingLimit seedRatioLimit() const;
    // The limit that stops seeding: none while "settings.json" could not be read and the
    // settings have not been saved since, as the limit in force is then unknown.
    SeedingLimit enforcedSeedLimit() const;
    // The records of one series or film that still seed, newest first.
    QList<DownloadRecord> seedingRecords(const QUuid& itemID) const;
    // "Sharing · ratio 1.25" or "Sharing 40%"; none when the record does not seed.
    std::optional<QString> sharingText(const DownloadRecord& record) const;
    // The same over every seeding record of one series or film.
    std::optional<QString> sharingSummary(const QUuid& itemID) const;
    // Ends seeding of the newest record with this id and removes its torrent and working copy;
    // a reason also goes to the activity log. Does nothing when the record does not seed.
    void stopSeeding(const QString& id, const std::optional<QString>& reason = std::nullopt);
    void stopSeedingForItem(const QUuid& itemID);
    // Starts the removal of the torrent and its data; it counts as in flight until the daemon
    // answers (isRemovalInFlight).
    QCoro::Task<> removeTorrent(QString hash);
    // One ratio check of the seeding records against the daemon, for the poll tick.
    QCoro::Task<> enforceSeedRatios();

    // --- the check cycle (check_cycle.cpp) ---
    // "1h 30m", "59m 59s" or "0s" for the time left until the next sweep.
    QString countdownText() const;
    // Starts a sweep unless one runs or downloads are paused; does not wait for it.
    void startCheckCycle(bool force);
    // Refreshes air information, hunts films, searches the due series one after another and
    // applies what each found as its search ends, one series per event-loop turn. The caller
    // has set isChecking; it is cleared on every way out.
    QCoro::Task<> checkAll(bool force);
    // False, with an activity line, while the series' schedule is unknown or its next episode
    // is more than a day away.
    bool hasSomethingToHunt(const Show& show);
    // Why the series has nothing to hunt now ("schedule not yet known", "next episode airs …");
    // none when it has.
    std::optional<QString> nothingToHuntReason(const Show& show) const;
    // Sorts a sweep's series from `from` on, as due at t, into those searched (their places) and
    // those turned away (names per reason); with untilHunted, stops after the first searched
    // one. Returns the place after the last one sorted.
    using TurnedAway = QList<QPair<QString, QStringList>>;
    qsizetype sortSweep(const QList<Show>& series, qsizetype from, bool untilHunted, const QDateTime& t,
                        bool force, QList<qsizetype>& hunted, TurnedAway& turnedAway) const;
    // Ends a sweep whose results were applied: the series searched count as checked, isChecking
    // is cleared and the countdown starts again. Gives the sweep's closing line, if any: one that
    // tells when nothing was found.
    std::optional<QPair<QString, ActivityEntry::Kind>> endSweep(const QSet<QUuid>& checked, bool applied,
                                                                bool unreachable);
    // Writes the sweep's closing line, once the schedules it refreshes have been looked up: with
    // how many of them TMDB did not answer for, when any.
    QCoro::Task<> closeSweep(std::optional<QPair<QString, ActivityEntry::Kind>> line, QDateTime start,
                             std::optional<QCoro::Task<>> refresh, std::shared_ptr<QSet<QUuid>> unanswered);

    // --- one series (series_check.cpp) ---
    QCoro::Task<> checkShowNow(QUuid id, bool check);
    QCoro::Task<> checkShow(QUuid id);
    QCoro::Task<> searchNow(QUuid id);
    // True when something was grabbed or a quality pick became due. checked: the series as the
    // check saw them; a series changed since is chosen for again from its result's releases.
    bool applyCheckResults(const QList<ShowCheckResult>& results, const QList<Show>& checked = {});
    // One series' part of applyCheckResults; activeKeys: activeEpisodeKeys() before the first;
    // checked: the series as the check saw it, when known.
    bool applyCheckResult(const ShowCheckResult& result, const QSet<QString>& activeKeys,
                          const Show* checked = nullptr);

    // --- grabs (grab.cpp) ---
    // Who asked for a grab. An episode whose add the daemon has not answered yet already has its
    // download: an automatic grab leaves it alone, the user's choice replaces it.
    enum class GrabOrigin { automatic, userChoice };
    // Settles the bookkeeping at once and hands the magnet to the daemon in a task of its own.
    void grab(const FeedMatch& match, GrabOrigin origin = GrabOrigin::automatic);
    // The daemon has not answered an add of this episode yet.
    bool isEpisodeAddUnderWay(const QUuid& showID, const QString& code) const;
    // What grab takes for a release of the series' episode; the release's own code wins.
    static FeedMatch matchFromRelease(const SearchResult& release, const QString& code, const QUuid& showID,
                                      bool userPicked = false);
    void cancelReplacedDownloads(const QUuid& showID, const QString& code);
    // Whose a held release is (the item, and the episode of a series), and what its torrent does.
    struct ReleaseHolder {
        enum class Doing { downloading, beingFiled, seeding, leftUnfiled };
        ActiveDownload download;
        Doing doing = Doing::downloading;
    };
    // A release is followed for one item only, while its torrent is in the daemon or its add is
    // under way. The download that holds it for another item than this one's episode (code
    // empty: a film): followed (downloading or being filed), seeding, its add under way, or left
    // unfiled while the daemon is known to have it still.
    std::optional<ReleaseHolder> releaseHolder(const QString& hash, const QUuid& itemID, const QString& code) const;
    // The releases that items other than this one hold.
    QSet<QString> releasesHeldByOthers(const QUuid& itemID) const;
    // The line that tells why `what` (a series' name and code, or a film's title) does not take a
    // held release: it waits for another copy, or the user is asked to pick another.
    QString heldReleaseLine(const QString& what, const ReleaseHolder& holder, bool userChoice) const;
    // Adds the magnet (after the removals of `awaitRemovals` and of its own hash have been
    // answered) and records the download, or marks the series failed. A torrent that nobody
    // follows once the daemon answers (its series removed, or the user chose another release of
    // the episode meanwhile) is taken out again, its data kept.
    QCoro::Task<> startEpisodeDownload(FeedMatch match, QString name, std::optional<QString> year,
                                       QStringList awaitRemovals = {});
    // Stops following a download, resets its item's status, fails its history record with the
    // reason and has the daemon remove the torrent with its data.
    void cancelDownload(const QString& hash, const QUuid& itemID, const QString& code, const QString& reason);
    // Forgets the quality grace (and a dismissal) of this episode.
    void clearQualityGrace(const QUuid& showID, const QString& code);

    // --- the quality grace and pending quality picks (quality_grace.cpp) ---
    // An episode found only at other resolutions: held while its grace runs, then offered to the
    // user as the series' pending pick. True once the pick is pending; false while held and for an
    // unknown series. The hook's answer when one is set.
    bool handleQualityMiss(const QString& code, const QList<SearchResult>& alternates, const QUuid& showID);
    // When the series' grace ends: its next air date plus the buffer when that date lies after the
    // first sighting (none: now), else the first sighting plus the fallback days.
    QDateTime qualityGraceDeadline(const Show& show) const;
    // Grabs the chosen alternate for the pending pick's episode and forgets pick and grace.
    void acceptQualityPick(const SearchResult& result, const QUuid& showID);
    // Drops the pending pick; its episode is remembered so later checks offer it again silently.
    void dismissQualityPick(const QUuid& showID);
    // Drops the pick and its grace when the pick is for this episode.
    void clearQualityPick(const QUuid& showID, const QString& code);
    // Grabs a release the user chose for an episode (its own code when it has one). False when
    // another item holds the release, which is then not taken.
    bool grabPickedRelease(const SearchResult& result, const QString& code, const QUuid& showID);

    // --- orderings (orderings.cpp) ---
    // The name a series is listed by: trimmed of spaces and tabs, a leading "The " dropped.
    static QString sortKey(const Show& show);
    // Whether a comes before b in the series list: their keys in the user's language, case
    // ignored and digits compared by value.
    static bool sortKey(const Show& a, const Show& b);
    // The places of the series ordered by sortKey; stable.
    static QList<qsizetype> nameOrder(const QList<Show>& shows);

    // --- the series list's sections (series_sections.cpp) ---
    // The series list in the sections of the chosen order; every series exactly once.
    QList<SeriesSection> seriesSections() const;
    // The same sections, each series as its place in shows().
    struct SectionPlaces {
        QString id;
        std::optional<QString> title;
        QList<qsizetype> places;
    };
    QList<SectionPlaces> seriesSectionPlaces() const;
    static QList<SeriesSection> seriesSections(const QList<Show>& shows, const QList<DownloadRecord>& history,
                                               SeriesSort sort, const QDateTime& now);

    // --- air information (air_info.cpp) ---
    QCoro::Task<> refreshAirInfo(bool force);
    // The series whose air information is stale (at start, and the others after a subscription).
    QCoro::Task<> refreshAirInfoNow();
    // One series' lookup (a series just added), ahead of any other refresh.
    QCoro::Task<> refreshAirInfoFirst(QUuid id);
    // A sweep: the lookups of the series whose schedule is not known at all, waited for, and
    // then, started once the search is under way and not waited for, the refresh of the stale
    // ones. Both select as of `start`, and note in `unanswered` the series TMDB did not answer
    // for. A sweep the user asked for looks up a series without any schedule even when TMDB
    // said lately that it does not know it.
    QCoro::Task<> lookUpUnknownAirInfo(QDateTime start, bool userAsked, std::shared_ptr<QSet<QUuid>> unanswered);
    QCoro::Task<> refreshStaleAirInfo(QDateTime start, std::shared_ptr<QSet<QUuid>> unanswered);

    // --- seasons (seasons.cpp) ---
    // The episodes of one release season, mapped through the layout; empty on any failure.
    // TMDB seasons in `known` (TMDB season number to its episodes, as TMDB lists them) are not
    // asked again.
    QCoro::Task<QList<TMDBClient::Episode>> fetchSeasonEpisodes(qint64 tmdbID, int season,
                                                                 std::optional<SeasonLayout> layout,
                                                                 QMap<int, QList<TMDBClient::Episode>> known = {},
                                                                 TMDBClient::Urgency urgency = TMDBClient::background);
    // The same with the reason when TMDB could not be asked or did not answer; the episodes that
    // did arrive are kept.
    QCoro::Task<TMDBClient::Reported<QList<TMDBClient::Episode>>>
    fetchSeasonEpisodesReported(qint64 tmdbID, int season, std::optional<SeasonLayout> layout,
                                QMap<int, QList<TMDBClient::Episode>> known = {},
                                TMDBClient::Urgency urgency = TMDBClient::background);
    // Stable, by episode number alone.
    static void sortEpisodesByNumber(QList<TMDBClient::Episode>& episodes);

    // --- season layouts, season numbers and the calendar ----------------------------------------

    // TMDB season number to that season's episodes.
    using EpisodesBySeason = QMap<int, QList<TMDBClient::Episode>>;

    // Learns how the releases number the series' seasons where they differ from TMDB's counts in
    // airInfo, at most once a day. Gives the layout it adopted, else the record's own layout.
    // The hook's layout when one is set, else the store's own check below.
    QCoro::Task<std::optional<SeasonLayout>> checkSeasonLayout(Show show, qint64 tmdbID, TMDBClient::AirInfo airInfo);
    QCoro::Task<std::optional<SeasonLayout>> detectSeasonLayout(Show show, int tmdbID, TMDBClient::AirInfo airInfo);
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
    // The series' seasons as the releases number them, ascending; none without TMDB's list, and
    // then why when TMDB could not be asked or did not answer.
    QCoro::Task<TMDBClient::Reported<std::optional<QList<int>>>>
    fetchSeasonNumbers(Show show, TMDBClient::Urgency urgency = TMDBClient::background);

    // What TMDB last told the air-information refresh or the calendar about one series: its air
    // information and the episodes of its current release season, mapped through the layout.
    struct AirAnswer {
        TMDBClient::AirInfo info;
        std::optional<int> season;
        std::optional<SeasonLayout> layout;
        QList<TMDBClient::Episode> episodes;
        QDateTime askedAt; // when the air information came
        quint64 mark = 0; // nextAirMark() as it came: which askers began before it
    };
    using AirAnswers = QHash<qint64, AirAnswer>; // by TMDB id
    // An answer older than this is asked again, by the refresh and by the calendar alike.
    static constexpr qint64 airInfoStaleAfterMs = 21600 * 1000LL;
    // How many series the refreshes ask at once, all of them together, and the calendar beside
    // them; and how often one waiting for a turn looks again.
    static constexpr int airAsksAtOnce = 4;
    static constexpr std::chrono::milliseconds airTurnSpacing{20};

    // Starts a calendar rebuild unless an unforced one comes within 300 s of the last start.
    void refreshCalendar(bool force);
    // One rebuild: publishes at once what the kept answers say, then each series as its answer
    // comes (a few times a second at most), and the whole list at the end. TMDB is asked only for
    // what the kept answers lack or hold from more than six hours ago, a few series at a time
    // beside the air-information refresh; a series that another asker asks right now waits for
    // that answer, and a refresh that comes to a series later takes this one. A newer rebuild
    // takes over from an older one, which publishes nothing more.
    void buildCalendarEvents(QList<Show> series, QString key);
    // The refresh a calendar view asks for when it comes on screen: the operation set in the
    // options when there is one, else refreshCalendar.
    void requestCalendarRefresh(bool force);

    // --- season pulls and completions (season_jobs.cpp) ---
    // Logs and starts pullEntireSeason; returns at once.
    void requestSeasonPull(int season, const Show& show);
    // Searches every aired episode of the season at the series' resolution, one after another,
    // and grabs what it finds; episodes already downloaded or downloading are searched too.
    QCoro::Task<> pullEntireSeason(Show show, int season);
    // Starts completeSeason, or only logs when the series has no TMDB match; returns at once.
    void requestSeasonCompletion(int season, const Show& show);
    // Searches the aired episodes of the season that are neither downloaded nor downloading,
    // falling back to the most seeded release at any resolution when the series allows it.
    QCoro::Task<> completeSeason(Show show, qint64 tmdbID, int season, QUuid showID);

    // --- series actions (series_actions.cpp) ---
    // The result of searching one episode on demand.
    struct EpisodeSearchOutcome {
        enum class Kind { grabbed, nothingFound, alternatives };
        Kind kind = Kind::nothingFound;
        // alternatives: the releases at other resolutions, never empty.
        QList<SearchResult> releases;
        bool operator==(const EpisodeSearchOutcome&) const = default;
    };

    // Each of these does nothing when no series has the id.
    void resetShowStatus(const QUuid& id);
    void setSubscribed(bool on, const QUuid& id);
    void setTMDBID(std::optional<qint64> tmdbID, const QUuid& id);
    // choice none: any resolution. Re-finds the series' episodes whose downloads never connected.
    void setShowQuality(const QUuid& id, std::optional<Quality> choice);

    // Cancels the series' downloads, ends its seeding and forgets it; its history records stay.
    void removeShow(const QUuid& id);
    static bool isDownloadOfShow(const QString& hash, const ActiveDownload& download, const QUuid& showID);
    // Searches one episode at the series' resolution, else takes or offers another resolution.
    // The series value passed is used to the end, whatever the store holds meanwhile. A user's
    // search overtakes adds of the episode still under way; an automatic one leaves them be.
    QCoro::Task<EpisodeSearchOutcome> findEpisodeRelease(QString code, std::optional<QDateTime> airDate, Show show,
                                                         GrabOrigin origin);
    // Season first, then episode; a code that does not parse counts as S00E00.
    static bool episodeCodeOrder(const QString& first, const QString& second);
    // findEpisodeRelease with the series as it is now, when it is still there.
    QCoro::Task<> refindEpisodes(QUuid id, QString code);

    // --- films (films.cpp, film_download.cpp) ---
    // A release chosen for a film: the link, the release title, its seeders and its index.
    struct MovieReleaseChoice {
        QUrl magnetURL;
        QString title;
        qint64 seeders = 0;
        QString source;
    };
    // What a hunt captured of its film when it started; later changes to the film do not
    // alter a search under way.
    struct MovieHunt {
        QUuid id;
        quint64 number = 0; // the film's hunt count when this one started
        std::optional<QUrl> pendingMagnet;
        QString displayTitle;
        QString searchText;
        std::optional<QString> year;
        Quality quality = Quality::p1080;
        QualityMode mode = QualityMode::preferWithFallback;
        QSet<QString> rejectedHashes;
        std::optional<QDateTime> releaseDate;
        qint64 graceBufferHours = 0;
        quint64 sweep = 0; // the sweep that started it; 0 for a hunt of its own
        int sweepPlace = 0; // its place among the sweep's hunts
    };
    // The sweep's film step: the hook's when one is set, else every film that needs a hunt.
    void huntMovies();
    // Every film, in list order, that is followed, not filed, not found or downloading and has
    // no download under way.
    void huntFollowedMovies();
    // Marks the film as searching and starts its search; nothing for an unknown film or one
    // that downloads.
    void huntMovie(const Movie& movie, quint64 sweep = 0);
    // One hunt of the sweep has ended; after the last, its films without a release are told of
    // in one line.
    void endSweepHunt(quint64 sweep);
    // Only the newest hunt of a film acts on what it found.
    QCoro::Task<> searchMovie(MovieHunt hunt);
    // The film's IMDb id and other titles, asked of TMDB once.
    QCoro::Task<TMDBClient::MovieIdentity> fetchMovieIdentity(QUuid id);
    void removeMovie(const QUuid& id);
    // None means any resolution.
    void setMovieQuality(const QUuid& id, std::optional<Quality> quality);
    void toggleMovieEnabled(const QUuid& id);
    void resetMovieStatus(const QUuid& id);
    // Adds the film's release (after any removal of the same torrent is answered) and records
    // the download, or marks the film failed. With a hunt number, a torrent added for a hunt that
    // a newer one replaced, or for a film removed meanwhile, is taken out again, its data kept.
    QCoro::Task<> startMovieDownload(MovieReleaseChoice choice, QUuid movieID, QString displayTitle,
                                     std::optional<QUrl> pendingMagnet, std::optional<QString> year,
                                     std::optional<quint64> huntNumber = std::nullopt);
    // The film has an active download, or the add of one is waiting for the daemon's answer.
    bool hasMovieDownload(const QUuid& id) const;

    // --- the download poll (poll.cpp) ---
    // One poll: the seeding check, one request for every active download, then per torrent the
    // bad-copy check, filing or a progress update, and the stall handling.
    QCoro::Task<> pollDownloads();
    void updateEpisodeDownload(const TorrentInfo& info, const ActiveDownload& download);
    void updateMovieDownload(const TorrentInfo& info, const ActiveDownload& download);
    static bool isStuck(const TorrentInfo& info);
    // A hash missing from a successful answer of the daemon is given up only once it has been
    // missing from every answer for this long and this many times, the engine running.
    static constexpr std::chrono::seconds missingGrace{10};
    static constexpr int missingAnswers = 3;
    // The detail of a download given up that way; the start-up tidy tells it from one the
    // program ended itself.
    static constexpr QLatin1String lostByEngineDetail{"No longer tracked by the engine"};
    // A daemon (re)start: the counts of missing answers start again.
    void resetMissingCounts();
    // A download whose series or film is missing while "shows.json" or "movies.json" (of its
    // kind) could not be read: the item may be in the lost file, so polls leave it alone.
    bool isKeptWithoutOwner(const ActiveDownload& download) const;

    // --- finishing, filing and bad copies (filing.cpp) ---
    // True when the torrent holds no video file and was given up.
    bool rejectBadCopy(const TorrentInfo& info, const ActiveDownload& download);
    // Start filing a finished download off the main thread; the outcome is applied when it ends.
    void finishEpisodeDownload(const TorrentInfo& info, const ActiveDownload& download, qsizetype showIndex);
    void finishMovieDownload(const TorrentInfo& info, const ActiveDownload& download, qsizetype movieIndex);
    static void markRecordArchived(DownloadRecord& record, const QString& folder);
    // Whether the torrent's files are being filed now; polls leave it alone meanwhile.
    bool isFiling(const QString& hash) const { return m_filing.contains(hash); }
    // Being filed, or waiting for another filing attempt: the download is complete, and only its
    // filing may end it; no resolution change, switch or stall acts on it.
    bool isFinishing(const QString& hash) const {
        return m_filing.contains(hash) || m_filingRetries.contains(hash);
    }
    // A filing that failed for a reason that may pass is tried this often, this far apart.
    static constexpr int filingAttempts = 3;
    static constexpr std::chrono::seconds filingRetryDelay{60};
    // At quit: the timers stop, no filing starts any more, and those under way are waited for
    // so that their outcome is recorded before the last save. Past `limit`, a filing that has
    // not begun to write into the library is stopped and left to the next start; one that has is
    // waited for to its end, so no file reaches the library unrecorded.
    void finishFilingsBeforeQuit(std::chrono::milliseconds limit = quitFilingWait);
    static constexpr std::chrono::milliseconds quitFilingWait{10000};

    // --- attention marks (attention.cpp) ---
    // How many history records of the followed items need the user: downloading, stuck for the
    // settings' nudge days, not given up and not snoozed. Each record counts once; records of
    // items no longer followed do not count.
    int attentionCount(const QSet<QUuid>& followedIDs) const;
    template <class Item> int attentionCount(const QList<Item>& followed) const {
        QSet<QUuid> ids;
        ids.reserve(followed.size());
        for (const Item& item : followed)
            ids.insert(item.id);
        return attentionCount(ids);
    }
    int seriesAttentionCount() const { return attentionCount(m_shows); }
    int moviesAttentionCount() const { return attentionCount(m_movies); }

    // --- rejected releases (rejected_releases.cpp) ---
    static void rememberRejectedShowHash(Show& show, const QString& hash);
    static void rememberRejectedMovieHash(Movie& movie, const QString& hash);
    // A switch away from a download: logs "Cancelled <name> <episode>" and cancels it.
    void cancelForSwitch(const DownloadRecord& record);
    // The film hunted again with that link to try first.
    void huntWithPendingMagnet(const QUuid& movieID, const QUrl& magnet);
    static constexpr int rejectedHashLimit = 50;

    // --- stalls, nudges and snoozes (stalls.cpp) ---
    // When a stuck download gets its trackers refreshed and a switch attempt, in seconds from the
    // start of its stall cycle, and how many attempts one episode or film gets in all.
    struct StallSchedule {
        qint64 refreshAfter = 0;
        qint64 switchAfter = 0;
        qint64 switchLimit = 0;
    };
    // A lack of seeds is acted on sooner and tried more often than other stalls.
    static constexpr StallSchedule noSeedsStallSchedule{60, 300, 4};
    static constexpr StallSchedule otherStallSchedule{600, 1800, 2};
    // The hook's when one is set, else handleStall.
    void checkStall(const TorrentInfo& info, const ActiveDownload& download);
    // One poll's stall handling of a download: forgets a stall that ended, else refreshes the
    // trackers, then makes a switch attempt, and once the attempts are used up only reannounces.
    void handleStall(const TorrentInfo& info, const ActiveDownload& download);
    // "<series or film id>|<episode code>": one automatic switch count for every release of it.
    static QString switchCountKey(const ActiveDownload& download);
    // The hook's when one is set, else nudgeIfStale.
    void notifyStaleDownload(const QString& hash);
    // Tells the user once that the download of this history record has not moved for
    // staleNudgeDays; nothing more until a snooze.
    void nudgeIfStale(const QString& hash);
    // The first snooze silences the nudge for max(1, staleNudgeDays) days, a second one for good.
    void snoozeStaleDownload(const QString& hash);

    // --- release switching (release_switching.cpp) ---
    // Starts a search for a healthier release of a stalled download; what it finds is applied
    // later, when the download is still running then.
    void switchStalledRelease(const QString& hash, const ActiveDownload& download, bool noSeeds);
    // The user's choice of another release for a running download. A link that may not reach the
    // daemon, or the running download's own release, changes nothing.
    void switchEpisodeRelease(const DownloadRecord& record, const SearchResult& result, const QUuid& showID);
    void switchMovieRelease(const DownloadRecord& record, const SearchResult& result, const QUuid& movieID);
    // Whether the record is still the running download of that series or film: followed, its
    // history record downloading, and not finishing. Every switch acts only on such a download.
    bool isRunningDownload(const QString& hash, const QUuid& itemID) const;
    // Every release of the film, most seeders first; rejected ones included.
    QCoro::Task<QList<SearchResult>> fetchMovieAlternatives(Movie movie);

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
    void calendarLoadingChanged();
    void workingFolderSizeLabelChanged();
    void engineAvailabilityChanged();

private:
    void load();
    // The sections as places in the list of series, with the history's filed dates (read only
    // when sorted by the latest download).
    static QList<SectionPlaces> sectionPlacesOf(const QList<Show>& shows, const HistoryList::FiledDates& filed,
                                                SeriesSort sort, const QDateTime& now);
    static QList<SeriesSection> withShows(const QList<Show>& shows, const QList<SectionPlaces>& places);
    void resetOrphanedStatuses();
    void startStartupTasks();
    // Something downloads or seeds.
    bool hasSomethingToPoll() const;
    void firePoll();
    QCoro::Task<> runPoll();
    QCoro::Task<> tellDaemonWorkingFolder();
    QCoro::Task<> sendTorrentRemoval(QString hash, bool deleteData);
    // The lookup of a series the user has just added goes ahead of background refreshes at TMDB.
    // An answer that came after `mark` (another asker's, such as the calendar's) is taken rather
    // than asked again. False when TMDB did not answer (a failure of the service).
    QCoro::Task<bool> refreshOneAirInfo(Show snapshot, QDateTime start, quint64 mark,
                                        TMDBClient::Urgency urgency = TMDBClient::background);
    // A refresh's series, taken one at a time by a few workers; each series is asked once.
    // A series to refresh: its id, and when it had last been refreshed as it was selected.
    struct AirRefreshItem {
        QUuid id;
        std::optional<QDateTime> refreshedAt;
    };
    struct AirRefreshQueue {
        QList<AirRefreshItem> items;
        qsizetype next = 0;
        QDateTime start;
        bool first = false; // goes before the refreshes that are not
        // A series the user has just added: it need not wait for a refresh's series to end, and
        // asks TMDB ahead of the background.
        bool added = false;
        // The user asked (an add, "Check now", "Search now"): a series without any schedule is
        // asked even when TMDB said lately that it does not know it.
        bool userAsked = false;
        quint64 mark = 0; // nextAirMark() as the refresh began
        std::shared_ptr<QSet<QUuid>> unanswered; // when set, the series TMDB did not answer for
    };
    QCoro::Task<> refreshAirInfoOf(std::shared_ptr<AirRefreshQueue> queue);
    std::shared_ptr<AirRefreshQueue> airRefreshQueue(QList<AirRefreshItem> selected, QDateTime start);
    QCoro::Task<> airRefreshWorker(std::shared_ptr<AirRefreshQueue> queue);
    // Waits until a series' refresh may start: a few at a time; false when the store
    // went meanwhile.
    QCoro::Task<bool> takeAirTurn(bool first, bool added = false);
    // The same for the calendar's own questions, a few at a time beside the refreshes'.
    QCoro::Task<bool> takeCalendarTurn();
    // Series an asker deals with right now (a refresh, the calendar), and those whose details or
    // current season are being asked: a calendar rebuild waits only for the latter.
    QSet<QUuid> m_airInFlight;
    QSet<QUuid> m_airAsking;
    int m_airTurnsTaken = 0;
    int m_airFirstWaiting = 0;
    int m_calendarTurnsTaken = 0;
    // What the refreshes and the calendar were told.
    AirAnswers m_airAnswers;
    // Orders the askers' beginnings, TMDB's answers and its failures.
    quint64 m_airMarks = 0;
    quint64 nextAirMark() { return ++m_airMarks; }
    // The refreshes started but still to choose their series: a calendar rebuild leaves those to
    // them.
    int m_airSelectionsPending = 0;
    // Held by a refresh while it deals with one series of its queue; then a calendar rebuild
    // waiting for that series looks again.
    class AirQueueMark {
    public:
        AirQueueMark(WatchlistStore* store, QUuid id) : m_store(store), m_id(id) {}
        AirQueueMark(const AirQueueMark&) = delete;
        AirQueueMark& operator=(const AirQueueMark&) = delete;
        ~AirQueueMark();

    private:
        QPointer<WatchlistStore> m_store;
        QUuid m_id;
    };
    // The TMDB seasons the layout check fetched for a series whose refresh runs, by TMDB id: the
    // refresh reads its current season from them rather than asking again.
    QHash<qint64, EpisodesBySeason> m_refreshSeasons;
    // The IMDb id the layout check asked for, by TMDB id, for the refresh that runs it: its answer,
    // none included, serves the refresh too.
    QHash<qint64, std::optional<QString>> m_refreshIMDb;
    // Series whose details TMDB did not give, by TMDB id. One TMDB says it does not know (or
    // whose key it refused) is not asked again with that key for an hour. One TMDB did not
    // answer for at all is asked again by the next asker to begin; those under way when it
    // failed leave it, until TMDB answers anything again.
    struct AirFailure {
        QDateTime at;
        QString key;
        bool answered = false; // TMDB said so; else the service failed
        quint64 mark = 0;
    };
    QHash<qint64, AirFailure> m_airFailures;
    // Whether an asker that began at `mark` leaves the series alone; with `userAsked`, only a
    // failure of the service counts.
    bool airInfoFailedLately(qint64 tmdbID, const QString& key, quint64 mark, bool userAsked = false) const;
    // Notes what TMDB made of a lookup; true when it answered (a 404 included).
    bool noteAirInfoAnswer(qint64 tmdbID, const QString& key,
                           const TMDBClient::Reported<std::optional<TMDBClient::AirInfo>>& answer);
    // The TMDB seasons the series is likely to be in now, by what is known of it: asked beside its
    // air information, they spare a request of their own.
    QList<int> likelyTMDBSeasons(const Show& show) const;
    // Its air information with those seasons; what TMDB made of it is noted.
    QCoro::Task<TMDBClient::Reported<TMDBClient::AirInfoWithSeasons>> askAirInfo(Show show, QString key,
                                                                                TMDBClient::Urgency urgency);
    // The answer to the series' air information that came after `mark`, if any.
    const AirAnswer* airAnswerSince(qint64 tmdbID, quint64 mark) const;
    // Keeps a current season beside the air information it was read from; nothing when empty.
    void keepAirAnswerSeason(qint64 tmdbID, std::optional<int> season, std::optional<SeasonLayout> layout,
                             const QList<TMDBClient::Episode>& episodes);
    // Gone, without a TMDB id, refreshed by another since the refresh began, or failed lately.
    bool airRefreshNeedless(const AirRefreshItem& item, const AirRefreshQueue& queue) const;
    // Whether TMDB failed to answer for the series after `mark` (the service, not a 404).
    bool airServiceFailedSince(const QUuid& id, quint64 mark) const;
    QList<Show> calendarSeries() const;
    // The calendar rebuild under way (calendar.cpp).
    struct CalendarBuild;
    std::shared_ptr<CalendarBuild> m_calendarBuild;
    bool m_calendarLoading = false;
    std::optional<QList<CalEvent>> keptCalendarEvents(const Show& show, const QDateTime& started, bool& fresh) const;
    std::optional<Show> calendarSeriesNow(const QUuid& id) const;
    bool airAnswerCovered(const QUuid& showID) const;
    void startCalendarWorkers(const std::shared_ptr<CalendarBuild>& build);
    QCoro::Task<> calendarWorker(std::shared_ptr<CalendarBuild> build);
    QCoro::Task<QList<CalEvent>> askCalendarEvents(Show show, QString key, QDateTime started, quint64 mark);
    void settleCalendarSeries(const std::shared_ptr<CalendarBuild>& build, qsizetype at, QList<CalEvent> events);
    void wakeCalendarSeries(const QUuid& showID);
    void queueCalendarPublish(const std::shared_ptr<CalendarBuild>& build);
    void publishCalendarBuild(CalendarBuild& build);
    void finishCalendarBuild(const std::shared_ptr<CalendarBuild>& build);
    // The store's own handling of a quality miss, when no hook replaces it.
    bool applyQualityGrace(const QString& code, const QList<SearchResult>& alternates, const QUuid& showID);
    // What the writer's thread reports of one save.
    void stateFileSaved(const QString& path, bool ok, const QString& error);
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
    HistoryList m_history;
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
    // "settings.json" could not be read and no settings were saved since; whether that kept a
    // torrent seeding has been logged.
    bool m_seedLimitsHeld = false;
    bool m_seedHoldLogged = false;
    void logDownloadsKeptWithoutOwner();
    // Drops the downloads whose history record has ended: the save of the list did not land.
    void settleEndedDownloads();

    // Coalesced state-file writes.
    void markForWrite(const QString& path);
    void queuePendingWrites();
    void writePending(bool includeHeld);
    void writeStateFile(const QString& path);
    StateFileWriter::Encode encoderFor(const QString& path) const;
    bool mayWait(const QString& path) const;
    void releaseSlowWrites();
    QStringList m_pendingFiles; // in the order first marked
    QStringList m_unsavedFiles; // the last write failed
    int m_slowWriteHolds = 0;
    bool m_pendingWritesQueued = false;
    QTimer* m_slowWriteTimer = nullptr;
    std::unique_ptr<StateFileWriter> m_writer;
    // The saves of "downloads.json" numbered as they are queued; the writer's thread lists each
    // number as it takes that save, so each report of the file is matched to its save.
    struct SaveOrder {
        std::mutex mutex;
        std::deque<quint64> taken;
    };
    quint64 m_downloadsSavesQueued = 0;
    std::shared_ptr<SaveOrder> m_downloadsSaveOrder = std::make_shared<SaveOrder>();

    UserNotifications* m_userNotifications = nullptr;

    // Pause, housekeeping and the working folder.
    void startPauseEngine(bool paused, int retries);
    void onEngineRunningChanged(bool running);
    QCoro::Task<bool> storeTorrentsStopped();
    QCoro::Task<std::optional<bool>> isOwnDaemon();
    // A daemon that has just started answers for a moment as if it had no torrents. An answer
    // that lists none of the torrents the store knows, while it knows some, is "not loaded yet":
    // the daemon is asked again until it lists one of them, for at most torrentsLoadWait. Known
    // torrents that two answers alike leave out while listing others are gone from that daemon,
    // and no longer count.
    struct LoadedTorrents {
        enum class Outcome { noAnswer, notLoaded, loaded };
        Outcome outcome = Outcome::noAnswer;
        QStringList hashes; // every torrent of the daemon, once loaded
    };
    QCoro::Task<LoadedTorrents> loadedTorrents();
    // The one line of a job that gave up waiting for the torrents.
    void logTorrentsNotListed(const QString& job, ActivityEntry::Kind kind);
    // Active downloads and the records that seed or were left unfiled, lower case.
    QSet<QString> knownTorrents() const;
    // The leftovers (lower case) that the program gave up itself: its record in force says it
    // was filed, cancelled, replaced or rejected, and the daemon added the torrent no later than
    // that record was written. Only these are removed with their files.
    QCoro::Task<QSet<QString>> torrentsGivenUp(QStringList leftovers);
    // The place of the history record in force for the daemon's torrent (lower case), or -1;
    // otherCase carries the ids written in other case from one look-up to the next.
    qsizetype recordInForce(const QString& hash, std::optional<QHash<QString, qsizetype>>& otherCase) const;
    // Follows the daemon's torrent (lower case) again when its history record (at that place)
    // still says downloading and its series or film is there. True when it does.
    bool followAgain(const QString& hash, qsizetype place);
    // Known torrents that the running daemon listed others without, and the daemon start they
    // belong to.
    QSet<QString> m_answeredWithout;
    quint64 m_answeredWithoutStart = 0;
    static constexpr std::chrono::milliseconds kLoadAskInterval{100};
    std::chrono::milliseconds m_torrentsLoadWait{10000};
    // Whose daemon answers: checked after every start of the engine's daemon, and again while
    // the answer is not ours.
    QCoro::Task<> checkAnsweringDaemon(quint64 start);
    // One session-get: ours, not ours, or none when nobody answered.
    QCoro::Task<std::optional<bool>> checkAnsweringDaemonOnce();
    // Whether answers may be acted on: the answering daemon is ours (checked now when not known
    // yet), or the engine runs no daemon.
    QCoro::Task<bool> answeringDaemonIsOurs();
    void onDaemonStartsOrEnds(bool running);
    // Requests that change the daemon go to ours alone: while another program holds the port they
    // wait for ours to take it. False when the store went meanwhile.
    QCoro::Task<bool> untilPortIsOurs();
    // The credentials may have reached whoever held the port before: our daemon is restarted
    // with new ones before it takes the port.
    void renewDaemonCredentials();
    bool m_credentialsRenewed = false;
    void setEngineUnavailable(const QString& reason);
    // A port the running daemon could not take, once its log tells.
    void noteBindError();
    std::optional<bool> m_ownDaemonAnswers;
    quint64 m_daemonStarts = 0;
    QString m_engineUnavailable;
    QCoro::Task<> measureWorkingFolder(QString folder);
    std::chrono::milliseconds m_engineRetryDelay{1500};
    PausePrompt* m_pausePrompt = nullptr;
    QHash<QString, int> m_addsUnderWay;

    // Films: hunts started per film, so that an older search ends quietly, and the film
    // downloads whose add the daemon has not answered yet.
    QHash<QUuid, quint64> m_movieHunts;
    // Each sweep's hunts still running and the films they found no release for.
    struct FilmSweep {
        int running = 0;
        QList<QPair<int, QString>> notFound; // place among the sweep's hunts, title
    };
    QHash<quint64, FilmSweep> m_filmSweeps;
    quint64 m_filmSweepCount = 0;
    QHash<QUuid, int> m_movieAddsUnderWay;
    // Releases whose add has gone to the daemon and is not answered yet, and for whom.
    struct ReleaseClaim {
        ActiveDownload holder;
        int adds = 0;
    };
    QHash<QString, ReleaseClaim> m_releaseClaims;
    // Torrents that an add found already in the daemon, and the daemon start that said so. A
    // record left unfiled holds its release only while its torrent is known to be there; the
    // store does not poll those torrents, so an add that finds one there says so.
    QHash<QString, quint64> m_torrentsFoundOnAdd;
    void noteAddAnswer(const QString& hash, bool alreadyThere);
    bool isKnownInDaemon(const QString& hash) const;
    void claimRelease(const QUrl& link, const ActiveDownload& holder);
    void endReleaseClaim(const QUrl& link);
    // Episodes ("<series id>|<code>") whose add has gone to the daemon and is not answered yet.
    QHash<QString, int> m_episodeAddsUnderWay;
    // Episode adds are numbered as they start. The user's choice of a release overtakes the adds
    // of its episode numbered below the mark it leaves; their torrents are taken out on answer.
    quint64 m_episodeAddsStarted = 0;
    QHash<QString, quint64> m_episodeAddsOvertakenBelow;

    // The download poll and filing.
    struct MissingTorrent {
        int answers = 0;
        QDateTime since;
    };
    // Counts one more answer without the hash; true once it is to be given up.
    bool noteMissing(QHash<QString, MissingTorrent>& missing, const QString& hash);
    bool daemonRunning() const;
    // Progress, peers and the stuck time of a downloading torrent's record.
    void updatePolledRecord(const TorrentInfo& info);
    // Whether the polled status differs from the current one; it is dated now when it does and
    // keeps the current date when it does not.
    bool takeNewStatus(const ShowStatus& current, ShowStatus& polled) const;
    void announceHistoryChanged();
    void releaseHistoryChanged();
    QCoro::Task<> pollOnce();
    struct FilingJob {
        QString hash;
        ActiveDownload download;
        QString name; // the series' name or the film's title, for the log
        QString downloadDir;
        double uploadRatio = 0;
        bool keepSeeding = false;
        std::shared_ptr<EpisodeSorter::Stop> stop;
        bool localError = false; // the daemon said its data has gone
    };
    QCoro::Task<> fileEpisode(FilingJob job, QStringList files, QList<qint64> sizes, QString seriesRoot,
                              QString folderName);
    QCoro::Task<> fileMovie(FilingJob job, QStringList files, QList<qint64> sizes, QString moviesRoot,
                            QString folderName);
    void applyFilingOutcome(const FilingJob& job, const EpisodeSorter::Outcome<EpisodeSorter::SortResult>& outcome);
    void applyFilingSuccess(const FilingJob& job, const EpisodeSorter::SortResult& result);
    void applyFilingFailure(const FilingJob& job, const EpisodeSorter::SortError& error);
    bool mayStartFiling(const QString& hash);
    // Whether a finished download's files are there to file, or to be told as gone.
    bool mayFile(const TorrentInfo& info, const ActiveDownload& download) const;
    FilingJob filingJob(const TorrentInfo& info, const ActiveDownload& download, const QString& name);
    // The filing's name in the library is noted in the download's record before it is taken:
    // the answer comes once a save of "downloads.json" that holds it has landed (none), or has
    // failed (why).
    using NoteAnswer = std::shared_ptr<std::promise<std::optional<QString>>>;
    EpisodeSorter::Stop::Notary notaryFor(const QString& hash, const ActiveDownload& download);
    void noteFilingClaim(const QString& hash, const ActiveDownload& download, const FilingClaim& claim,
                         const NoteAnswer& answer);
    // A save of "downloads.json" was reported: the notes it holds are answered.
    void settleFilingNotes(quint64 save, const std::optional<QString>& failure);
    struct PendingNote {
        quint64 save = 0; // the first save of "downloads.json" that holds it
        NoteAnswer answer;
    };
    QList<PendingNote> m_pendingNotes;
    // Takes a download out of the active ones with what the store keeps about it meanwhile.
    void dropActiveDownload(const QString& hash);
    struct FilingRetry {
        int attempts = 0;
        QDateTime last;
    };
    QHash<QString, MissingTorrent> m_pollMisses;
    QHash<QString, MissingTorrent> m_seedMisses;
    // The filings under way, each with what stops it.
    QHash<QString, std::shared_ptr<EpisodeSorter::Stop>> m_filing;
    QHash<QString, FilingRetry> m_filingRetries;
    bool m_quitting = false;
    int m_historyChangedHolds = 0;
    bool m_historyChangedHeld = false;

    // Stalls and release switching.
    struct StalledRelease {
        QString hash;
        ActiveDownload download;
        DownloadRecord record;
        QSet<QString> rejected;
        std::optional<QString> excludedIndex;
        bool noSeeds = false;
    };
    QCoro::Task<> refreshTrackers(QString hash);
    QCoro::Task<> reannounceTorrent(QString hash);
    QCoro::Task<> switchEpisodeOf(StalledRelease stalled, Show show);
    QCoro::Task<> switchMovieOf(StalledRelease stalled, Movie movie);

    // The countdown while nothing watches it: no wake-up per second, only at the sweep's tick.
    // The count then runs on from when it was last published; reading it gives the live value.
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;
    void updateCountdownMode();
    void armQuietCountdown();
    bool settleQuietCountdown();
    void countdownTimerFired();
    qint64 quietTicksSinceBase() const;
    bool m_countdownQuiet = false;
    qint64 m_countdownBaseMs = 0; // on m_countdownClock, when the count was last published
    QElapsedTimer m_countdownClock;
};
