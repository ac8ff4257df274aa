/*
 * Lays out the main window's fixed-size content once, in the constructor, and from then on changes
 * which tab view is in front. A click in the sidebar and a new navigation target in the store both
 * lead to setSelectedTab, which updates the sidebar and lets showTabContent fetch the kept view or
 * build it. The selected tab's number indexes both the factories and the kept views, so the two
 * arrays must agree in order and length. The store is held by reference and must outlive the
 * content, while the updater is watched through a QPointer and may go first.
 */
#include "app/main_content_view.h"

#include "app/app_updater.h"
#include "app/content_parts.h"
#include "app/main_window.h"
#include "app/sidebar.h"
#include "app/status_strip.h"
#include "app/tab_views.h"
#include "views/shared/palette_colors.h"
#include "views/shared/ui_font.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The title bar: the drag strip behind the name, the close button and Pause All.
class TitleBar : public RoundedPanel {
public:
    TitleBar(WindowDragArea* drag, QWidget* title, QWidget* close, QWidget* pause, QWidget* parent = nullptr)
        : RoundedPanel(parent), m_drag(drag), m_title(title), m_close(close), m_pause(pause) {
        setFixedHeight(MainContentView::kTitleBarHeight);
        for (QWidget* child : std::initializer_list<QWidget*>{m_drag, m_title, m_close, m_pause})
            child->setParent(this);
        // Puts the drag strip beneath its siblings; above them it would cover the close button and
        // Pause All.
        m_drag->lower();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        RoundedPanel::resizeEvent(event);
        m_drag->setGeometry(rect());
        // The title spans the full bar, so the name is centred in the window whatever the widths
        // of the buttons.
        m_title->setGeometry(rect());
        const QSize close = m_close->sizeHint();
        // Centred by integer division: a button 13 high in the bar of 30 sits at y = 17 / 2 = 8.
        m_close->setGeometry(12, (height() - close.height()) / 2, close.width(), close.height());
        const QSize pause = m_pause->sizeHint();
        m_pause->setGeometry(width() - 5 - pause.width(), (height() - pause.height()) / 2, pause.width(),
                             pause.height());
    }

private:
    WindowDragArea* m_drag;
    QWidget* m_title;
    QWidget* m_close;
    QWidget* m_pause;
};

} // namespace

TabPlaceholder::TabPlaceholder(SidebarTab tab, QWidget* parent) : QWidget(parent), m_tab(tab) {
    auto* layout = new QVBoxLayout(this);
    // Created without a parent; adding it to the layout makes the placeholder its owner.
    auto* title = new InkLabel(SidebarTabs::title(tab), uiFont(15, QFont::DemiBold), 0.35);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
}

// The list is built on the first call and shared afterwards. A new tab needs an entry at its enum
// position and a larger size here and in m_tabViews.
const std::array<TabFactory, 5>& MainContentView::tabFactories() {
    // One line per tab, in SidebarTab order.
    static const std::array<TabFactory, 5> factories = {
        &TabViews::movies,
        &TabViews::series,
        &TabViews::calendar,
        &TabViews::activity,
        &TabViews::settings,
    };
    return factories;
}

QColor MainContentView::accentPurple() {
    return Palette::rgb(0.55, 0.35, 1.0);
}

// A target already pending in the store is recorded as seen, so it does not override the start
// tab; a caller who wants it followed calls followPendingNavigation.
MainContentView::MainContentView(WatchlistStore& store, std::function<void()> onClose, SidebarTab start,
                                 AppUpdater* updater, QWidget* parent)
    : QWidget(parent), m_store(store), m_onClose(std::move(onClose)), m_updater(updater), m_selectedTab(start),
      m_lastNavigation(store.pendingNavigation()) {
    setFixedSize(kWidth, kHeight);
    auto* stack = new QVBoxLayout(this);
    // Of the 760 by 520, the margins, the title bar of 30 and the gap of 8 leave 744 by 474 for
    // the sidebar and the column.
    stack->setContentsMargins(8, 0, 8, 8);
    stack->setSpacing(0);

    // Title bar.
    m_dragArea = new WindowDragArea;
    m_dragArea->setPlain(true);
    auto* title = new InkLabel(QStringLiteral("Glimmerfen"), uiFont(11, QFont::Bold), 1.0);
    title->setAlignment(Qt::AlignCenter);
    // The title lies over the drag strip across the whole bar, so it has to let the mouse through
    // for the window to be dragged.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_close = new ChromeSymbolButton(QStringLiteral("close-filled"), 13, [] { return Palette::closeSymbol(); });
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    m_pauseAll = new PauseAllButton(m_store);
    stack->addWidget(new TitleBar(m_dragArea, title, m_close, m_pauseAll));
    stack->addSpacing(8);

    // Sidebar and content column.
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* sidebarPanel = new RoundedPanel;
    auto* sidebarLayout = new QVBoxLayout(sidebarPanel);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebar = new SidebarNav(m_store, m_updater, m_selectedTab);
    sidebarLayout->addWidget(m_sidebar);
    sidebarPanel->setFixedWidth(SidebarNav::kWidth);
    connect(m_sidebar, &SidebarNav::tabSelected, this, &MainContentView::setSelectedTab);
    row->addWidget(sidebarPanel);

    auto* column = new RoundedPanel;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // Every kept view has the host's size, so that showing one again lays nothing out anew.
    auto* host = new QWidget;
    m_tabHost = new QStackedLayout(host);
    m_tabHost->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(host, 1);
    m_strip = new StatusStrip(m_store, Palette::rgb(0.55, 0.75, 1.0), Palette::rgb(0.45, 0.85, 0.55));
    columnLayout->addWidget(m_strip);
    row->addWidget(column, 1);
    stack->addLayout(row, 1);

    // Called directly because the sidebar was already built with the start tab. It needs
    // m_tabHost, so it must come after the layout above.
    showTabContent();

    connect(&m_store, &WatchlistStore::pendingNavigationChanged, this, [this] {
        // Changes only: the same value published again is no change.
        const std::optional<Target> target = m_store.pendingNavigation();
        if (target == m_lastNavigation)
            return;
        // An empty target is remembered too, so the same target counts as new after a clear: A, A
        // switches once, but A, none, A switches twice.
        m_lastNavigation = target;
        followPendingNavigation(target);
    });
}

AboutButton* MainContentView::aboutButton() const {
    return m_sidebar->aboutButton();
}

void MainContentView::setAboutActions(AboutActions actions) {
    m_sidebar->aboutButton()->actions = std::move(actions);
}

void MainContentView::setSelectedTab(SidebarTab tab) {
    // Done before the early return, so the sidebar is set to the tab even when the view need not
    // change.
    m_sidebar->setSelected(tab);
    // The second test matters at a view's loss: m_tabContent turns null if the view is deleted,
    // and selecting the same tab then builds it again.
    if (tab == m_selectedTab && m_tabContent)
        return;
    m_selectedTab = tab;
    showTabContent();
}

void MainContentView::showTabContent() {
    // A reference into the array, so the assignment below keeps the view for later visits. Going
    // from shows to movies and back builds two views, not three.
    QPointer<QWidget>& view = m_tabViews.at(size_t(m_selectedTab));
    if (!view) {
        // The updater is read when the tab is built, so a tab first visited after the updater has
        // gone is given null.
        const TabContext context{m_store, m_updater, accentPurple()};
        view = tabFactories().at(size_t(m_selectedTab))(context);
        m_tabHost->addWidget(view);
    }
    // Shows the view and hides the one before it.
    m_tabHost->setCurrentWidget(view);
    m_tabContent = view;
}

// Switches the tab without clearing the target in the store. No target leaves the selection alone,
// and a kind other than movie leads to the shows tab.
void MainContentView::followPendingNavigation(const std::optional<Target>& target) {
    if (!target)
        return;
    setSelectedTab(target->kind == Target::Kind::movie ? SidebarTab::movies : SidebarTab::shows);
}
