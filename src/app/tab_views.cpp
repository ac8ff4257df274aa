/*
 * Builds the widgets behind the tabs and ties them to objects that live longer than a tab. Each
 * tab function returns a new widget that gets no parent here, so the caller takes it over. The
 * add-series and add-film flows sit in presenters owned by the application and are made on first
 * use. The settings tab reaches the updater through a set of hooks that keep working, with empty
 * answers, once the updater is gone.
 */
#include "app/tab_views.h"

#include "app/app_updater.h"
#include "app/app_version.h"
#include "app/main_window.h"
#include "views/add-series/add_show_model.h"
#include "views/add-series/add_show_panel_view.h"
#include "views/add-series/add_show_presenter.h"
#include "views/calendar/activity_view.h"
#include "views/calendar/calendar_view.h"
#include "views/films/add_movie_model.h"
#include "views/films/add_movie_panel_view.h"
#include "views/films/add_movie_presenter.h"
#include "views/films/movies_view.h"
#include "views/series/shows_view.h"
#include "views/settings/settings_updates.h"
#include "views/settings/settings_view.h"
#include "views/shared/palette_colors.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace TabViews {

// The guarded pointer turns null when the application object deletes its child, so a later
// application in the same process gets a new presenter instead of a dangling one. Don't keep the
// reference beyond the application's life.
AddShowPresenter& addShowPresenter() {
    static QPointer<AddShowPresenter> presenter;
    if (!presenter)
        presenter = new AddShowPresenter(nullptr, qApp);
    return *presenter;
}

AddMoviePresenter& addMoviePresenter() {
    static QPointer<AddMoviePresenter> presenter;
    if (!presenter)
        presenter = new AddMoviePresenter(nullptr, qApp);
    return *presenter;
}

QWidget* movies(const TabContext& context) {
    return new MoviesView(context.store, context.brandPurple, &addMoviePresenter());
}

QWidget* series(const TabContext& context) {
    auto* view = new ShowsView(context.store);
    WatchlistStore* store = &context.store;
    // The view is the connection's context, so the handler goes with it. Its window is looked up
    // when the request comes, because the view is not yet placed in one here.
    QObject::connect(view, &ShowsView::addSeriesRequested, view,
                     [store, view] { addShowPresenter().present(store, view->window()); });
    return view;
}

QWidget* calendar(const TabContext& context) {
    return new CalendarView(context.store, Palette::rgb(0.45, 0.85, 0.55), context.brandPurple,
                            Palette::rgb(0.9, 0.6, 0.3));
}

QWidget* activity(const TabContext& context) {
    return new ActivityView(context.store);
}

namespace {

// What the settings tab needs of the updater. Without one (tests of the window alone) the
// update rows have nothing to call.
SettingsUpdates* makeUpdates(AppUpdater* updater, QObject* owner) {
    // The hooks may be called after the updater is deleted, so each holds a guarded pointer and
    // tests it first. Whether there is a feed is read once, here; the other answers are fetched at
    // each call.
    SettingsUpdates::Hooks hooks;
    hooks.versionText = appVersionString();
    if (updater) {
        hooks.hasFeed = updater->hasFeed();
        QPointer<AppUpdater> guard(updater);
        hooks.pendingVersion = [guard]() -> std::optional<QString> {
            return guard ? guard->pendingVersion() : std::nullopt;
        };
        hooks.automaticChecks = [guard] {
            return guard && guard->controller() && guard->controller()->automaticallyChecksForUpdates();
        };
        hooks.setAutomaticChecks = [guard](bool on) {
            if (guard && guard->controller())
                guard->controller()->setAutomaticallyChecksForUpdates(on);
        };
        hooks.checkForUpdates = [guard] {
            if (guard && guard->controller())
                guard->controller()->checkForUpdates();
        };
    }
    auto* updates = new SettingsUpdates(std::move(hooks), owner);
    if (updater)
        QObject::connect(updater, &AppUpdater::pendingVersionChanged, updates, &SettingsUpdates::notifyChanged);
    return updates;
}

// Owns the updates bridge so that it goes after the view that reads it.
class SettingsTab : public QWidget {
public:
    // The bridge gets no owner, which leaves its deletion to the destructor below, while the view
    // is a child of this widget.
    SettingsTab(WatchlistStore& store, AppUpdater* updater, QColor accent) {
        m_updates = makeUpdates(updater, nullptr);
        SettingsViewHooks hooks;
        hooks.setWindowMagnet = [](bool on) {
            // The window moves itself when its magnet turns on, so it is not moved here again.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<KeyableWindow*>(widget))
                    window->setMagnetEnabled(on);
        };
        m_view = new SettingsView(&store, m_updates, std::move(hooks), accent, this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
    }
    ~SettingsTab() override {
        // The order matters: left to the base class, the view would be deleted only after this
        // body, when the bridge it reads is already gone.
        delete m_view;
        delete m_updates;
    }
    SettingsView* view() const { return m_view; }

private:
    SettingsUpdates* m_updates = nullptr;
    SettingsView* m_view = nullptr;
};

} // namespace

QWidget* settings(const TabContext& context) {
    return new SettingsTab(context.store, context.updater, context.brandPurple);
}

} // namespace TabViews
