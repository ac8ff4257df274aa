#pragma once

#include "engine/transmission_engine.h"
#include "watch/watchlist_store.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Notifier;
class PausePromptPanel;

class AgendaPanel;
class KeyableWindow;
class QMenu;
class KeyablePanel;
class QScreen;
class ShowWindowServer;
class StatusItem;
class TrayHostWatch;

// What the delegate hands to parts of the shell that are built elsewhere. Each one that is empty
// does nothing.
struct AppDelegateHooks {
    // Builds the main window on first use and brings it to the front.
    std::function<void()> showMainWindow;
    // Starts the update checker's scheduled checks.
    std::function<void()> startUpdater;
    // Makes the notifier the delegate of user notifications; a tap calls onTap(showID, movieID).
    std::function<void(std::function<void(std::optional<QUuid>, std::optional<QUuid>)> onTap)> installNotifier;
    std::function<void(std::optional<QUuid> showID, std::optional<QUuid> movieID)> navigateFromNotification;
    std::function<void()> createStatusItem;
    std::function<void()> refreshStatusIcon;
    // Shows the first-run guide; its completion says whether the user went through to its end.
    std::function<void(std::function<void(bool finished)> completion)> showWelcome;
    // Store operations of start-up; empty: the store's own. (A restarted daemon gets its options
    // and the pause again from the store itself.)
    std::function<QCoro::Task<>(WatchlistStore& store, QString from, QString to, int retries)>
        reconnectTorrentsAfterRename;
    std::function<QCoro::Task<>(WatchlistStore& store, bool enabled, double limit, int retries)> pushSeedRatioToEngine;
    // Runs the folder-tidy alert modally; empty: the real alert.
    std::function<void()> presentFolderTidyAlert;
};

struct AppDelegateOptions {
    QString stateFolder;       // empty: ~/.local/share/Glimmerfen
    QString resourceFolder;    // empty: the product's resource folder
    QString defaultRootFolder; // empty: the user's Downloads folder + "Glimmerfen"
    // Where the show-window socket lives; empty: XDG_RUNTIME_DIR, else the state folder.
    QString socketFolder;
    quint16 rpcPort = TransmissionEngine::kDefaultRpcPort;
    quint16 peerPort = TransmissionEngine::kDefaultPeerPort; // preferred; a free one when it is taken
    // How long a quit waits for the desktop's notification server to take what was posted just
    // before (a filing recorded as the quit began); a server that does not answer costs no more.
    static constexpr std::chrono::milliseconds kNotificationQuitWait{2000};
    std::chrono::milliseconds notificationQuitWait = kNotificationQuitWait;
    int lockAttempts = 15;
    double lockDelaySeconds = 0.2;
    // How long a copy that is quitting is waited for: as long as its quit may take (the daemon's
    // close, a filing under way, the state files).
    double quitWaitSeconds =
        std::chrono::duration<double>(TransmissionEngine::Timings{}.shutdownWait + WatchlistStore::quitFilingWait +
                                      kNotificationQuitWait + std::chrono::seconds(5))
            .count();
    // The store's own options; its state and default root folders are the delegate's.
    WatchlistStoreOptions storeOptions;
    AppDelegateHooks hooks;
    // The bus of the desktop's notification server the delegate's own notifier talks to (when
    // installNotifier is empty); none: the session bus.
    std::optional<QDBusConnection> notificationBus;

    // Builds the tray item; empty: the system tray's, when the desktop has one. Null: no tray
    // (yet); it is asked again when a tray host appears.
    std::function<StatusItem*(QObject* parent)> makeStatusItem;
    // The bus a StatusNotifierItem host announces itself on; none: the session bus.
    std::optional<QDBusConnection> trayBus;
};

// The application's life cycle: the single-instance guard, the start-up sequence, the URL scheme
// and shutdown. It owns the daemon supervisor and the one store. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    using Hooks = AppDelegateHooks;
    using Options = AppDelegateOptions;

    static constexpr char kFolderTidyTitle[] = "Tidying up your folders";
    static constexpr char kFolderTidyText[] =
        "In order to tidy up the folders we will rename the Incomplete folder to Working and reconnect all "
        "torrents to the new folder. It should only take a moment.";

    // Builds the daemon supervisor for the saved (or default) root folder; starts nothing.
    explicit AppDelegate(Options options = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Runs the start-up sequence. False when another copy holds the instance lock: this copy
    // has asked the running one to show its window, said so on the log, and must exit.
    bool didFinishLaunching();
    // Stops the daemon without a restart, waits (bounded) for a filing under way to be recorded,
    // writes every state file with a pending change, and waits (bounded) for the notifications
    // posted meanwhile to reach the desktop's server. Safe to call more than once.
    void willTerminate();
    // Each "glimmerfen://show" (any case, any path or query) shows the main window.
    void handleOpenURLs(const QList<QUrl>& urls);
    // The one-time rename of the old "Incomplete" folder, with an alert first when the folder
    // holds anything visible. True when the rename was carried out now.
    bool confirmFolderTidy();
    // The first-run guide ended: remember it was seen; show the main window when it was finished.
    void finishWelcome(bool finished);

    void showMainWindow();
    void refreshStatusIcon();
    void navigateFromNotification(std::optional<QUuid> showID, std::optional<QUuid> movieID);

    // The store, built on first use with the delegate's engine.
    WatchlistStore& store();
    bool hasStore() const { return m_store != nullptr; }
    TransmissionEngine& engine() { return *m_engine; }
    Hooks& hooks() { return m_options.hooks; }
    QString stateFolder() const { return m_stateFolder; }
    QString rootFolder() const { return m_rootFolder; }
    QString socketPath() const;
    QString lockFile() const;
    // The notifier set on the store at start-up; null until then, or when installNotifier
    // replaces it.
    Notifier* notifier() const { return m_notifier; }

    // The tray item, its menu, the week panel and the main window. Without a desktop tray, a
    // host that appears later is watched for and the item made then.
    void createStatusItem();
    // The window's close: back to the tray; without a tray item, the program quits.
    void closeMainWindow();
    void handleStatusItemClick(QSystemTrayIcon::ActivationReason reason);
    void showStatusMenu();
    void menuOpen();
    void menuCal();
    void menuCheckForUpdates();
    void menuQuit();
    void showAgenda();
    void closeAgenda();
    // The screen the tray item is on; none when the item's place is unknown.
    QScreen* statusItemScreen() const;
    void positionMainWindow(KeyableWindow* window, QScreen* screen);
    StatusItem* statusItem() const { return m_statusItem; }
    QMenu* statusMenu() const { return m_statusMenu; }
    bool showingAlarmIcon() const { return m_showingAlarmIcon; }
    KeyableWindow* mainWindow() const;
    AgendaPanel* agendaPanel() const;
    bool hasAgendaMonitor() const { return bool(m_agendaMonitor); }
    static constexpr int kAgendaGraceMs = 400;
    // The tray menu; its actions reach `target` when there is one.
    static QMenu* makeStatusMenu(AppDelegate* target);

    // The alert confirmFolderTidy shows, in the current theme.
    static KeyablePanel* makeFolderTidyAlert(QWidget* parent = nullptr);
    // The line a second copy leaves on the system log and standard error.
    static QString secondCopyLine(const QString& applicationPath);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void announceSecondCopy();

    Options m_options;
    QString m_stateFolder;
    QString m_rootFolder;
    TransmissionEngine* m_engine;
    WatchlistStore* m_store = nullptr;
    ShowWindowServer* m_showWindowServer = nullptr;
    bool m_terminated = false;
    Notifier* m_notifier = nullptr;
    std::unique_ptr<PausePromptPanel> m_pausePrompt;


    void buildOrShowMainWindow();
    // Puts the window by the tray item once the item has a place, unless it already has one.
    void placeMainWindowByItem();
    void updateStatusIcon();
    StatusItem* m_statusItem = nullptr;
    TrayHostWatch* m_trayHostWatch = nullptr;
    QMenu* m_statusMenu = nullptr;
    bool m_showingAlarmIcon = false;
    QPointer<KeyableWindow> m_mainWindow;
    // The window was put by the tray item, or the user moved it: later shows leave it there.
    bool m_mainWindowPlaced = false;
    QPointer<AgendaPanel> m_agendaPanel;
    QMetaObject::Connection m_agendaMonitor;
    // Losing the focus closes the week panel only after this grace, in which a click on the item
    // or its menu opening (the tray host took the focus) keeps it.
    QTimer m_agendaGrace;
    Qt::ApplicationState m_applicationState = Qt::ApplicationActive;
    bool m_trayMenuOpen = false;
    // Whether the panel was open when the tray menu last opened; taken by menuCal.
    std::optional<bool> m_agendaOpenAtMenu;
    QPointer<AgendaPanel> m_agendaAtMenu;
};
