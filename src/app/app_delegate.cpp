#include "app/app_delegate.h"

#include "app/agenda_panel.h"
#include "app/app_updater.h"
#include "app/instance_lock.h"
#include "app/notification_navigation.h"
#include "app/notifier.h"
#include "app/pause_prompt_panel.h"

#include "app/main_window.h"
#include "app/status_item.h"
#include "views/calendar/agenda_view.h"
#include "app/show_window_request.h"
#include "model/app_settings.h"
#include "platform/paths.h"
#include "views/shared/desktop_open.h"
#include "views/shared/palette_colors.h"
#include "views/shared/tidy_panel_view.h"
#include "views/welcome/welcome_presenter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <syslog.h>

AppDelegate::AppDelegate(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
    m_agendaGrace.setSingleShot(true);
    m_agendaGrace.setInterval(kAgendaGraceMs);
    connect(&m_agendaGrace, &QTimer::timeout, this, [this] {
        if (!m_trayMenuOpen)
            closeAgenda();
    });
    m_stateFolder = m_options.stateFolder.isEmpty() ? Paths::defaultStateFolder() : m_options.stateFolder;
    const QString defaultRoot =
        m_options.defaultRootFolder.isEmpty() ? Paths::defaultRootFolder() : m_options.defaultRootFolder;
    const std::optional<QUrl> saved = AppSettings::savedRootFolder(m_stateFolder);
    m_rootFolder = saved && saved->isLocalFile() ? saved->toLocalFile() : defaultRoot;
    const QString resources = m_options.resourceFolder.isEmpty() ? TransmissionEngine::defaultResourceFolder()
                                                                 : m_options.resourceFolder;
    m_engine = new TransmissionEngine(resources, m_rootFolder, m_stateFolder, m_options.rpcPort, m_options.peerPort,
                                      this);
}

AppDelegate::~AppDelegate() {
    // The store goes before the supervisor it talks through; the supervisor's destructor waits
    // for the daemon to save its resume state. The store lets go of the notifier and the prompt
    // before either goes.
    if (m_store) {
        m_store->setUserNotifications(nullptr);
        m_store->setPausePrompt(nullptr);
        DesktopOpen::setActivityLog({});
    }
    if (m_agendaMonitor)
        disconnect(m_agendaMonitor);
    delete m_agendaPanel;
    delete m_mainWindow;
    delete m_statusMenu;
    delete m_store;
    m_store = nullptr;
    delete m_engine;
    delete m_notifier;
}

QString AppDelegate::lockFile() const {
    return QDir(m_stateFolder).filePath(QStringLiteral("instance.lock"));
}

QString AppDelegate::socketPath() const {
    const QString folder = m_options.socketFolder.isEmpty() ? ShowWindowRequest::defaultFolder(m_stateFolder)
                                                            : m_options.socketFolder;
    return ShowWindowRequest::socketPath(folder);
}

WatchlistStore& AppDelegate::store() {
    if (!m_store) {
        WatchlistStoreOptions options = m_options.storeOptions;
        options.stateFolder = m_stateFolder;
        if (options.defaultRootFolder.isEmpty())
            options.defaultRootFolder = m_options.defaultRootFolder;
        m_store = new WatchlistStore(m_engine, std::move(options), this);
    }
    return *m_store;
}

QString AppDelegate::secondCopyLine(const QString& applicationPath) {
    return QStringLiteral("Glimmerfen is already running \u2014 this copy (%1) is exiting.").arg(applicationPath);
}

void AppDelegate::announceSecondCopy() {
    const QByteArray line = secondCopyLine(QCoreApplication::applicationFilePath()).toUtf8();
    openlog("glimmerfen", LOG_PID, LOG_USER);
    syslog(LOG_NOTICE, "%s", line.constData());
    closelog();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

bool AppDelegate::didFinishLaunching() {
    // 1. No window at start and none keeps the program alive: it lives in the tray.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);

    // 2-3. One copy per user. The copy that holds the lock is asked to show its window as soon
    // as the lock is found held; the lock is tried again only while no copy answers (one that is
    // starting and not listening yet), and for as long as a quit may take while the copy that
    // holds it says it is quitting.
    const QString requestPath = socketPath();
    if (!acquireInstanceLock(
            lockFile(), m_options.lockAttempts, m_options.lockDelaySeconds,
            [&requestPath] { return ShowWindowRequest::send(requestPath); }, m_options.quitWaitSeconds)) {
        announceSecondCopy();
        return false;
    }

    // 4. Show-window requests of later copies; the stale socket of a crashed copy goes now that
    // the lock is ours.
    m_showWindowServer = new ShowWindowServer(this);
    QPointer<AppDelegate> self(this);
    connect(m_showWindowServer, &ShowWindowServer::requested, this, [self] {
        if (self)
            self->showMainWindow();
    });
    if (!m_showWindowServer->listen(socketPath()))
        qWarning("Cannot listen for show-window requests at %s: %s", qPrintable(socketPath()),
                 qPrintable(m_showWindowServer->errorString()));

    // 5.
    if (m_options.hooks.startUpdater)
        m_options.hooks.startUpdater();
    else
        AppUpdater::shared();

    // 6-8.
    const std::optional<QString> renameFrom =
        m_engine->pendingRename() ? std::optional<QString>(m_engine->pendingRename()->from) : std::nullopt;
    const bool renamed = confirmFolderTidy();
    m_engine->start();
    // Read once in the background, so the About panel never waits for it.
    m_engine->probeDaemonVersion();

    // 9. Torrents still point at the old folder.
    if (renamed && renameFrom) {
        store();
        const QString downloadDir = m_engine->downloadDir();
        QTimer::singleShot(0, this, [this, from = *renameFrom, downloadDir] {
            if (!m_store)
                return;
            if (m_options.hooks.reconnectTorrentsAfterRename)
                m_options.hooks.reconnectTorrentsAfterRename(*m_store, from, downloadDir, 8);
            else
                m_store->reconnectTorrentsAfterRename(8, QUrl::fromLocalFile(from), QUrl::fromLocalFile(downloadDir));
        });
    }

    // 10.
    store();
    m_store->noteMissingDaemon();
    // The application palette follows the theme the store's settings carry.
    Palette::applyTheme(m_store->settings().theme);
    connect(m_store, &WatchlistStore::settingsChanged, this, [self] {
        if (self && self->m_store)
            Palette::applyTheme(self->m_store->settings().theme);
    });
    QTimer::singleShot(0, this, [this] {
        if (!m_store)
            return;
        if (m_options.hooks.pushSeedRatioToEngine)
            m_options.hooks.pushSeedRatioToEngine(*m_store, false, 0, 5);
        else
            m_store->pushSeedRatioToEngine(false, 0, 5);
    });

    // Files and folders the desktop would not open are noted in the activity log.
    DesktopOpen::setActivityLog([self](const QString& line) {
        if (self && self->m_store)
            self->m_store->log(line, ActivityEntry::Kind::error);
    });

    // A release found while paused asks here whether to resume.
    m_pausePrompt = std::make_unique<PausePromptPanel>();
    m_store->setPausePrompt(m_pausePrompt.get());

    // 11.
    auto onTap = [self](std::optional<QUuid> showID, std::optional<QUuid> movieID) {
        if (self)
            self->navigateFromNotification(showID, movieID);
    };
    if (m_options.hooks.installNotifier) {
        m_options.hooks.installNotifier(onTap);
    } else {
        m_notifier = new Notifier(m_options.notificationBus.value_or(QDBusConnection::sessionBus()));
        m_notifier->onTap = onTap;
        m_store->setUserNotifications(m_notifier);
    }

    // 12-14.
    if (m_options.hooks.createStatusItem) {
        m_options.hooks.createStatusItem();
    } else {
        createStatusItem();
        // Without a tray the window is the only way in.
        if (!m_statusItem)
            showMainWindow();
    }
    connect(m_store, &WatchlistStore::historyChanged, this, [self] {
        if (self)
            self->refreshStatusIcon();
    });
    refreshStatusIcon();

    // 15.
    if (!m_store->settings().hasSeenWelcome) {
        auto completion = [self](bool finished) {
            if (self)
                self->finishWelcome(finished);
        };
        if (m_options.hooks.showWelcome) {
            m_options.hooks.showWelcome(completion);
        } else {
            // Shown from the event loop: building the guide's window loads fonts and images,
            // and start-up (the termination signals among it) should not wait for that.
            QTimer::singleShot(0, this, [completion] { WelcomePresenter::shared().show(completion); });
        }
    }
    return true;
}

void AppDelegate::willTerminate() {
    if (m_terminated)
        return;
    m_terminated = true;
    // A copy started while this one quits must not take this one for the running copy and go:
    // it waits for the lock, told first that this copy is on its way out.
    if (m_showWindowServer)
        markInstanceQuitting(lockFile());
    delete m_showWindowServer;
    m_showWindowServer = nullptr;
    m_engine->stop();
    if (m_store) {
        m_store->finishFilingsBeforeQuit();
        m_store->flushStateFiles();
    }
    // A filing recorded just now has posted its notification, whose server is asked only from
    // the event loop.
    if (m_notifier)
        m_notifier->finishSending(m_options.notificationQuitWait);
}

void AppDelegate::handleOpenURLs(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (url.scheme().isEmpty() || url.scheme().toLower() != QLatin1String("glimmerfen"))
            continue;
        if (url.host().isEmpty() || url.host().toLower() != QLatin1String("show"))
            continue;
        showMainWindow();
    }
}

KeyablePanel* AppDelegate::makeFolderTidyAlert(QWidget* parent) {
    KeyablePanel* alert = TidyPanelView::makePanel(QString::fromUtf8(kFolderTidyTitle), QString::fromUtf8(kFolderTidyText),
                                                   std::nullopt, QString(), {}, parent);
    // It only informs, with one button.
    alert->findChild<TidyPanelView*>()->defaultButton()->setText(QStringLiteral("Proceed"));
    return alert;
}

bool AppDelegate::confirmFolderTidy() {
    if (!m_engine->pendingRename())
        return false;
    if (!m_engine->canApplyRenameSilently()) {
        if (m_options.hooks.presentFolderTidyAlert) {
            m_options.hooks.presentFolderTidyAlert();
        } else {
            KeyablePanel* alert = makeFolderTidyAlert();
            TidyPanelView::runModal(alert);
            delete alert;
        }
        // The alert only informs: the rename follows however it ended.
    }
    return !m_engine->applyPendingRename().has_value();
}

void AppDelegate::finishWelcome(bool finished) {
    AppSettings settings = store().settings();
    settings.hasSeenWelcome = true;
    m_store->setSettings(std::move(settings));
    m_store->saveSettings();
    if (finished)
        showMainWindow();
}

void AppDelegate::showMainWindow() {
    if (m_options.hooks.showMainWindow)
        m_options.hooks.showMainWindow();
    else
        buildOrShowMainWindow();
}

void AppDelegate::refreshStatusIcon() {
    if (m_options.hooks.refreshStatusIcon)
        m_options.hooks.refreshStatusIcon();
    else
        updateStatusIcon();
}

void AppDelegate::navigateFromNotification(std::optional<QUuid> showID, std::optional<QUuid> movieID) {
    if (m_options.hooks.navigateFromNotification) {
        m_options.hooks.navigateFromNotification(showID, movieID);
        return;
    }
    QPointer<AppDelegate> self(this);
    ::navigateFromNotification(m_store, [self] {
        if (self)
            self->showMainWindow();
    }, showID, movieID);
}
