// The delegate's tray item, its menu, the week panel and the main window.
#include "app/agenda_panel.h"
#include "app/app_delegate.h"
#include "app/app_updater.h"
#include "app/main_content_view.h"
#include "app/main_window.h"
#include "app/status_item.h"
#include "app/tray_host_watch.h"
#include "app/window_magnet.h"
#include "views/calendar/agenda_view.h"
#include "views/shared/palette_colors.h"
#include "views/shared/stock_style.h"
#include "views/welcome/how_to_guide.h"
#include "views/welcome/welcome_presenter.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <utility>

KeyableWindow* AppDelegate::mainWindow() const {
    return m_mainWindow;
}

AgendaPanel* AppDelegate::agendaPanel() const {
    return m_agendaPanel;
}

QMenu* AppDelegate::makeStatusMenu(AppDelegate* target) {
    auto* menu = new QMenu;
    StockStyle::menu(menu);
    menu->setPalette(Palette::applicationPalette(Palette::currentTheme()));
    QAction* open = menu->addAction(QStringLiteral("Open Glimmerfen"));
    QAction* week = menu->addAction(QStringLiteral("Week at a glance"));
    QAction* updates = menu->addAction(QStringLiteral("Check for Updates\u2026"));
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("Quit Glimmerfen"));
    // Trays that draw the menu themselves use their own look; ours follows the theme.
    QObject::connect(menu, &QMenu::aboutToShow, menu,
                     [menu] { menu->setPalette(Palette::applicationPalette(Palette::currentTheme())); });
    if (target) {
        // A build without an update feed has nothing to check.
        const auto offerCheck = [updates] {
            updates->setEnabled(AppUpdater::hasShared() ? AppUpdater::shared().hasFeed() : AppUpdater::buildHasFeed());
        };
        offerCheck();
        QObject::connect(menu, &QMenu::aboutToShow, updates, offerCheck);
        QPointer<AppDelegate> self(target);
        QObject::connect(open, &QAction::triggered, target, [self] {
            if (self)
                self->menuOpen();
        });
        QObject::connect(week, &QAction::triggered, target, [self] {
            if (self)
                self->menuCal();
        });
        QObject::connect(updates, &QAction::triggered, target, [self] {
            if (self)
                self->menuCheckForUpdates();
        });
        QObject::connect(quit, &QAction::triggered, target, [self] {
            if (self)
                self->menuQuit();
        });
    }
    return menu;
}

void AppDelegate::createStatusItem() {
    if (m_statusItem)
        return;
    if (!m_trayHostWatch) {
        m_trayHostWatch =
            new TrayHostWatch(m_options.trayBus.value_or(QDBusConnection::sessionBus()), this);
        connect(m_trayHostWatch, &TrayHostWatch::appeared, this, &AppDelegate::createStatusItem);
    }
    if (m_options.makeStatusItem)
        m_statusItem = m_options.makeStatusItem(this);
    else if (m_trayHostWatch->hostPresent() && QSystemTrayIcon::isSystemTrayAvailable())
        m_statusItem = new SystemTrayStatusItem(this);
    if (!m_statusItem) {
        m_trayHostWatch->start();
        return;
    }
    m_trayHostWatch->stop();
    m_statusItem->setImage(statusIconImage(m_showingAlarmIcon).value_or(QIcon()));
    m_statusItem->setToolTip(statusIconText(m_showingAlarmIcon));
    // Given once: the tray opens it on a right click, and a left click still reaches us.
    m_statusMenu = makeStatusMenu(this);
    // A host that draws the menu itself takes the focus while it is open: what "Week at a glance"
    // does is decided by the panel as it was when the menu opened, not by what losing the focus
    // did to it since.
    connect(m_statusMenu, &QMenu::aboutToShow, this, [this] {
        m_trayMenuOpen = true;
        m_agendaGrace.stop();
        m_agendaOpenAtMenu = m_agendaPanel && m_agendaPanel->isVisible();
        m_agendaAtMenu = m_agendaPanel;
    });
    connect(m_statusMenu, &QMenu::aboutToHide, this, [this] {
        m_trayMenuOpen = false;
        // The menu went without the focus coming back: the panel it found open goes as after a
        // click elsewhere. One the menu just opened waits for the focus it asked for.
        if (m_agendaPanel && m_agendaPanel == m_agendaAtMenu && m_applicationState != Qt::ApplicationActive)
            m_agendaGrace.start();
    });
    m_statusItem->setMenu(m_statusMenu);
    QPointer<AppDelegate> self(this);
    connect(m_statusItem, &StatusItem::activated, this, [self](QSystemTrayIcon::ActivationReason reason) {
        if (self)
            self->handleStatusItemClick(reason);
    });
    connect(m_statusItem, &StatusItem::geometryChanged, this, &AppDelegate::placeMainWindowByItem);
    m_statusItem->show();
}

void AppDelegate::closeMainWindow() {
    // A hidden window without a tray item would leave no way back in and none out.
    if (!m_statusItem) {
        // Queued: this may run inside the window's own close.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    if (m_mainWindow)
        m_mainWindow->hide();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // Moved by a drag on its strip, or with a button held (the window manager's move): the user
    // put it there.
    if (event->type() == QEvent::Move && watched == m_mainWindow) {
        const auto* strip = m_mainWindow->findChild<WindowDragArea*>();
        if ((strip && strip->drag().dragging) || QGuiApplication::mouseButtons() != Qt::NoButton)
            m_mainWindowPlaced = true;
    }
    // The window manager's close (a key, a button of its own) ends like the window's close button.
    if (event->type() == QEvent::Close && watched == m_mainWindow && !m_statusItem && !m_terminated)
        closeMainWindow();
    return QObject::eventFilter(watched, event);
}

void AppDelegate::updateStatusIcon() {
    WatchlistStore& watchlist = store();
    const qint64 days = watchlist.settings().staleNudgeDays;
    const QDateTime now = watchlist.now();
    bool alarm = false;
    for (const DownloadRecord& record : watchlist.history()) {
        if (record.needsAttention(days, now)) {
            alarm = true;
            break;
        }
    }
    if (alarm == m_showingAlarmIcon)
        return;
    m_showingAlarmIcon = alarm;
    if (!m_statusItem)
        return;
    m_statusItem->setImage(statusIconImage(alarm).value_or(QIcon()));
    m_statusItem->setToolTip(statusIconText(alarm));
}

void AppDelegate::handleStatusItemClick(QSystemTrayIcon::ActivationReason reason) {
    // The focus just lost went to the host for a click on our own item: the week panel stays.
    m_agendaGrace.stop();
    // Right clicks open the menu by themselves; double and middle clicks do nothing.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (m_mainWindow && m_mainWindow->isVisible())
        m_mainWindow->hide();
    else
        showMainWindow();
    // Given the focus back, the panel closes again at the next click elsewhere.
    if (m_agendaPanel && !(m_mainWindow && m_mainWindow->isVisible()))
        m_agendaPanel->activateWindow();
}

void AppDelegate::showStatusMenu() {
    if (!m_statusItem || !m_statusMenu)
        return;
    const QRect item = m_statusItem->geometry();
    m_statusMenu->popup(item.isEmpty() ? QCursor::pos() : QPoint(item.left(), item.top() + item.height()));
}

void AppDelegate::menuOpen() {
    showMainWindow();
}

void AppDelegate::menuCal() {
    const bool open = m_agendaOpenAtMenu ? *std::exchange(m_agendaOpenAtMenu, std::nullopt)
                                         : m_agendaPanel && m_agendaPanel->isVisible();
    if (open)
        closeAgenda();
    else
        showAgenda();
}

void AppDelegate::menuCheckForUpdates() {
    AppUpdater::shared().controller()->checkForUpdates();
}

void AppDelegate::menuQuit() {
    QCoreApplication::quit();
}

void AppDelegate::showAgenda() {
    if (m_agendaPanel || m_agendaMonitor)
        closeAgenda();
    QPointer<AppDelegate> self(this);
    auto* view = new AgendaView(
        store(),
        [self] {
            if (self)
                self->closeAgenda();
        },
        Palette::rgb(0.45, 0.85, 0.55), Palette::rgb(0.55, 0.35, 1.0), Palette::rgb(0.9, 0.6, 0.3), 6, 8, 12, 10, 6);
    auto* panel = new AgendaPanel(view);
    panel->setPalette(Palette::applicationPalette(Palette::currentTheme()));
    m_agendaPanel = panel;
    const QRect item = m_statusItem ? m_statusItem->geometry() : QRect();
    if (!item.isEmpty()) {
        QScreen* screen = statusItemScreen();
        const QRectF area = screen ? QRectF(screen->geometry()) : QRectF();
        const QRectF visible = screen ? QRectF(screen->availableGeometry()) : QRectF();
        const QRectF itemRect(item);
        panel->move(AgendaPanel::origin(area, visible, itemRect, panel->height()).toPoint());
        if (WindowMagnet::itemAtBottom(area, itemRect))
            panel->setBottomAnchor(panel->y() + panel->height());
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
    // A click in another application makes this one inactive: the panel goes, a moment later,
    // unless the focus went to the tray host for a click on our item or its menu. Where the
    // desktop refuses to activate the panel, its close action and the menu item still close it.
    m_applicationState = QGuiApplication::applicationState();
    m_agendaMonitor = connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
        if (!self)
            return;
        self->m_applicationState = state;
        if (state == Qt::ApplicationActive)
            self->m_agendaGrace.stop();
        else if (!self->m_trayMenuOpen)
            self->m_agendaGrace.start();
    });
}

void AppDelegate::closeAgenda() {
    m_agendaGrace.stop();
    if (m_agendaMonitor) {
        disconnect(m_agendaMonitor);
        m_agendaMonitor = {};
    }
    if (m_agendaPanel) {
        m_agendaPanel->hide();
        m_agendaPanel->deleteLater();
        m_agendaPanel = nullptr;
    }
}

QScreen* AppDelegate::statusItemScreen() const {
    if (!m_statusItem)
        return nullptr;
    const QRect item = m_statusItem->geometry();
    if (item.isEmpty())
        return nullptr;
    const QRectF rect(item);
    if (QScreen* screen = QGuiApplication::screenAt(rect.center().toPoint()))
        return screen;
    return QGuiApplication::primaryScreen();
}

void AppDelegate::positionMainWindow(KeyableWindow* window, QScreen* screen) {
    if (!window || !screen)
        return;
    if (window->screen() != screen)
        window->setScreen(screen);
    const QRectF visible(screen->availableGeometry());
    const QSizeF size(window->size());
    const QRect item = m_statusItem ? m_statusItem->geometry() : QRect();
    if (window->magnetEnabled() && !item.isEmpty()) {
        const QRectF area(screen->geometry());
        window->move(WindowMagnet::trayOrigin(area, visible, size, QRectF(item)).toPoint());
        // Above a tray at the bottom it stands free; the magnet holds only at the top.
        window->setMagnetized(!WindowMagnet::itemAtBottom(area, QRectF(item)));
    } else {
        window->move(WindowMagnet::centredOrigin(visible, size).toPoint());
    }
}

void AppDelegate::placeMainWindowByItem() {
    if (!m_mainWindow || !m_mainWindow->isVisible() || m_mainWindowPlaced)
        return;
    if (QScreen* screen = statusItemScreen()) {
        positionMainWindow(m_mainWindow, screen);
        m_mainWindowPlaced = true;
    }
}

void AppDelegate::buildOrShowMainWindow() {
    if (m_mainWindow) {
        // A window the user dragged away stays there while the item is on the same screen. One
        // opened before the item had a place goes by the item now.
        QScreen* screen = statusItemScreen();
        if (screen && (!m_mainWindowPlaced || m_mainWindow->screen() != screen)) {
            positionMainWindow(m_mainWindow, screen);
            m_mainWindowPlaced = true;
        }
    } else {
        // No palette of its own: it follows the application's, which follows the theme.
        auto* window = new KeyableWindow;
        window->installEventFilter(this);
        QPointer<AppDelegate> self(this);
        window->setTrayItemSource([self] { return self && self->m_statusItem ? self->m_statusItem->geometry() : QRect(); });
        auto* content = new MainContentView(
            store(),
            [self] {
                if (self)
                    self->closeMainWindow();
            },
            SidebarTab::shows, &AppUpdater::shared());
        content->setAboutActions({[] { openHowToGuide(); }, [] { WelcomePresenter::shared().show(); }});
        window->setContent(content);
        window->setMagnetEnabled(store().settings().windowMagnetization);
        if (QScreen* screen = statusItemScreen()) {
            positionMainWindow(window, screen);
            m_mainWindowPlaced = true;
        } else if (QScreen* primary = QGuiApplication::primaryScreen()) {
            window->move(
                WindowMagnet::centredOrigin(QRectF(primary->availableGeometry()), QSizeF(window->size())).toPoint());
        }
        m_mainWindow = window;
    }
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}
