#pragma once

#include "app/about_panel.h"
#include "app/sidebar_tab.h"
#include "watch/watchlist_store.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class AppUpdater;
class QStackedLayout;
class PauseAllButton;
class SidebarNav;
class StatusStrip;
class ChromeSymbolButton;
class WindowDragArea;

// What a tab's view is built with.
struct TabContext {
    WatchlistStore& store;
    AppUpdater* updater;
    QColor brandPurple; // the accent purple, 0.55, 0.35, 1.0
};
using TabFactory = std::function<QWidget*(const TabContext& context)>;

// Until a tab's own view lands: its title in the middle of the tab.
class TabPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit TabPlaceholder(SidebarTab tab, QWidget* parent = nullptr);
    SidebarTab tab() const { return m_tab; }

private:
    SidebarTab m_tab;
};

// The main window's content: the title bar (close, name, Pause All) over the sidebar and the
// selected tab's view with the status strip under it. A tab's view is built on the tab's first
// visit and kept, hidden, while another tab is shown, so that coming back costs a show and a
// paint; the views hold their refreshes while hidden.
class MainContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 520;
    static constexpr int kTitleBarHeight = 30;
    using Target = WatchlistStore::PendingNavigationTarget;

    MainContentView(WatchlistStore& store, std::function<void()> onClose, SidebarTab start = SidebarTab::shows,
                    AppUpdater* updater = nullptr, QWidget* parent = nullptr);

    // One factory per tab, in the order of SidebarTabs::allCases().
    static const std::array<TabFactory, 5>& tabFactories();
    static QColor accentPurple();

    SidebarTab selectedTab() const { return m_selectedTab; }
    // Selects the tab and shows its view, built if the tab was never shown; nothing when it is
    // selected already.
    void setSelectedTab(SidebarTab tab);
    // The selected tab's view.
    QWidget* tabContent() const { return m_tabContent; }
    // A notification's target brings its tab forward; the target stays in the store for the tab's
    // view to take.
    void followPendingNavigation(const std::optional<Target>& target);

    // The About panel's guide buttons.
    void setAboutActions(AboutActions actions);

    SidebarNav* sidebar() const { return m_sidebar; }
    StatusStrip* statusStrip() const { return m_strip; }
    PauseAllButton* pauseAllButton() const { return m_pauseAll; }
    ChromeSymbolButton* closeButton() const { return m_close; }
    WindowDragArea* dragArea() const { return m_dragArea; }
    AboutButton* aboutButton() const;

private:
    void showTabContent();

    WatchlistStore& m_store;
    std::function<void()> m_onClose;
    QPointer<AppUpdater> m_updater;
    SidebarTab m_selectedTab;
    std::optional<Target> m_lastNavigation;
    SidebarNav* m_sidebar;
    StatusStrip* m_strip;
    PauseAllButton* m_pauseAll;
    ChromeSymbolButton* m_close;
    WindowDragArea* m_dragArea;
    QStackedLayout* m_tabHost;
    std::array<QPointer<QWidget>, 5> m_tabViews;
    QPointer<QWidget> m_tabContent;
};
