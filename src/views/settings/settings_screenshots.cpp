// Screenshot states of the settings tab and its working-folder flows.
#include "engine/transmission_engine.h"
#include "views/settings/settings_view.h"
#include "views/shared/palette_colors.h"
#include "views/shared/plovik_switch.h"
#include "views/shared/screenshot_registry.h"
#include "views/shared/tidy_panel_view.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>

namespace {

// Each settings state is pinned to this size, so how far the scrolling states move depends on it:
// a taller frame would show more of the page and need less scrolling.
constexpr QSize kFrame{600, 470};

// With both login-item hooks filled, SettingsView never asks LoginItem. The switch is drawn as on
// whatever this machine has registered, and no state can alter the registration.
SettingsViewHooks screenshotHooks() {
    SettingsViewHooks hooks;
    hooks.readLoginItem = [] { return true; };
    hooks.writeLoginItem = [](bool) { return true; };
    return hooks;
}

// The tab alone, as it sits beside the sidebar of the main window, laid out and shown offscreen.
SettingsView* settingsState(ScreenshotContext& context, std::optional<QString> pending,
                            const std::function<void(AppSettings&)>& change = {}, bool hasFeed = true) {
    WatchlistStore& store = context.store();
    AppSettings settings; // each state from the same defaults
    settings.theme = context.theme();
    settings.tmdbAPIKey = QStringLiteral("3ffbb37979f8891f");
    settings.checkIntervalMinutes = 30;
    // Runs after the common defaults and before the store gets the settings, so a state overrides
    // only what it names. The default argument is an empty function, which tests false.
    if (change)
        change(settings);
    store.setSettings(settings);
    // A sparse leftover of 4.7 GB in the working folder: the view measures it itself once shown.
    const QString working = store.engine()->downloadDir();
    QDir().mkpath(working);
    QFile leftover(QDir(working).filePath(QStringLiteral("Severance.S02E03.1080p.WEB.h264-ETHEL.mkv")));
    if (leftover.open(QIODevice::WriteOnly))
        leftover.resize(4'700'000'000);
    leftover.close();
    // The pending version is captured by value because the hooks live on in the bridge after this
    // function has returned.
    SettingsUpdates::Hooks hooks{[pending] { return pending; }, [] { return true; }, [](bool) {}, [] {},
                                 QStringLiteral("Version 1.4.0 (build 212)")};
    hooks.hasFeed = hasFeed;
    auto* updates = new SettingsUpdates(std::move(hooks));
    auto* view = new SettingsView(&store, updates, screenshotHooks());
    // The bridge has to exist before the view that takes it, so it starts without a parent and is
    // handed over here. Deleting the view then deletes the bridge too.
    updates->setParent(view);
    view->setAutoFillBackground(true);
    QPalette p = view->palette();
    p.setColor(QPalette::Window, Palette::paper());
    view->setPalette(p);
    view->setFixedSize(kFrame);
    // Must be set before show(). The widgets still receive their show events, and those start the
    // folder measurement and the scroll to a pending update.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    QApplication::processEvents();
    // The measurement runs on a worker thread; the picture shows its answer.
    QDeadlineTimer deadline(5000);
    // If the label never reads 4.7 GB, the loop gives up after five seconds and the state is
    // returned with whatever the label says by then.
    while (store.workingFolderSizeLabel() != QStringLiteral("4.7 GB") && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The answer re-lays the page out; a state that scrolls must measure the settled page, not
    // whatever the worker's timing left queued.
    for (int pass = 0; pass < 4; ++pass) {
        // A null receiver delivers the layout requests of every object. One pass can resize a
        // wrapped caption and so post another request, hence the repeats.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    return view;
}

// Six items are one more than tidyMessage() lists by name, so the panel shows five names and "…and
// 1 more". The paths need not exist, since only their last component is read.
WorkingTidyPlan sixLeftovers() {
    WorkingTidyPlan plan;
    const QStringList names{QStringLiteral("Severance.S02E03.1080p.WEB.h264-ETHEL.mkv.part"),
                            QStringLiteral("The.Bear.S03.1080p.WEB-DL"),
                            QStringLiteral("Dune.Part.Two.2024.2160p.UHD.BluRay.x265"),
                            QStringLiteral("sample.mkv"),
                            QStringLiteral("Slow.Horses.S04E01.720p.WEB.x264"),
                            QStringLiteral("Shogun.2024.S01E09.1080p.WEB.h264")};
    for (const QString& name : names)
        plan.items.append(QUrl::fromLocalFile(QStringLiteral("/home/user/Downloads/Glimmerfen/Working/") + name));
    plan.bytes = 7'340'000'000;
    return plan;
}

// Takes the texts from the same tidyPrompt() as the real flow, so the pictures follow its wording.
// The empty callback means a click on a button reports to nobody.
QWidget* tidyPanel(const std::optional<WorkingTidyPlan>& plan) {
    const SettingsView::TidyPrompt prompt = SettingsView::tidyPrompt(plan);
    return TidyPanelView::makePanel(prompt.title, prompt.message, prompt.confirm, QStringLiteral("Cancel"), {});
}

// The initialiser is a lambda run for its side effect: static initialisation registers the states
// without a call from elsewhere. The int exists only to hold the call.
const int settingsRegistered = [] {
    Screenshots::add(QStringLiteral("settings-top"),
                     [](ScreenshotContext& context) -> QWidget* { return settingsState(context, std::nullopt); });
    Screenshots::add(QStringLiteral("settings-seeding-off"), [](ScreenshotContext& context) -> QWidget* {
        SettingsView* view = settingsState(context, std::nullopt, [](AppSettings& s) {
            // The limit is set although the ratio is off, so the picture shows a faded "3" in the
            // disabled field.
            s.seedRatioEnabled = false;
            s.seedRatioLimit = 3;
            s.notificationSoundEnabled = false;
        });
        view->scrollArea()->ensureWidgetVisible(view->ratioField(), 0, 120);
        return view;
    });
    Screenshots::add(QStringLiteral("settings-update-pending"), [](ScreenshotContext& context) -> QWidget* {
        SettingsView* view = settingsState(context, QStringLiteral("2.0"));
        QApplication::processEvents(); // the scroll to "Updates" comes one turn after showing
        return view;
    });
    Screenshots::add(QStringLiteral("settings-updates-no-feed"), [](ScreenshotContext& context) -> QWidget* {
        // The hook still answers that automatic checks are on. Without a feed the switch must
        // nevertheless be drawn off and disabled, with the no-feed note.
        SettingsView* view = settingsState(context, std::nullopt, {}, false);
        view->scrollArea()->ensureWidgetVisible(view->automaticUpdatesSwitch(), 0, 40);
        return view;
    });
    // The three tidy states cover the three answers of tidyPrompt(): leftovers, an empty plan and
    // no plan. Only the first carries a confirm text.
    Screenshots::add(QStringLiteral("tidy-confirm"),
                     [](ScreenshotContext&) -> QWidget* { return tidyPanel(sixLeftovers()); });
    Screenshots::add(QStringLiteral("tidy-nothing"),
                     [](ScreenshotContext&) -> QWidget* { return tidyPanel(WorkingTidyPlan{}); });
    Screenshots::add(QStringLiteral("tidy-no-engine"),
                     [](ScreenshotContext&) -> QWidget* { return tidyPanel(std::nullopt); });
    Screenshots::add(QStringLiteral("clear-history-alert"),
                     [](ScreenshotContext&) -> QWidget* { return SettingsView::makeClearHistoryAlert(); });
    return 0;
}();

} // namespace
