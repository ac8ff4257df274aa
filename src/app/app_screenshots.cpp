// Screenshot states of the application shell.
#include "app/app_delegate.h"
#include "app/app_updater.h"
#include "views/shared/screenshot_registry.h"
#include "views/shared/tidy_panel_view.h"


namespace {

QWidget* pausePromptState() {
    // The prompt a grab raises while downloads are paused.
    return TidyPanelView::makePanel(QStringLiteral("Downloads are paused"),
                                    QStringLiteral("Severance S02E04 was found, but Glimmerfen downloads are paused.\n"),
                                    QStringLiteral("Resume"), QStringLiteral("Keep Paused"), {});
}

const int appRegistered = [] {
    Screenshots::add(QStringLiteral("pause-prompt"), [](ScreenshotContext&) { return pausePromptState(); });
    // The answer to "Check for Updates…" when nothing newer is out.
    Screenshots::add(QStringLiteral("update-up-to-date"), [](ScreenshotContext&) -> QWidget* {
        return UpdateController::makeUpdatePanel({QStringLiteral("You\u2019re up to date"),
                                                  QStringLiteral("Glimmerfen 1.4.0 is the newest version.")});
    });
    Screenshots::add(QStringLiteral("folder-tidy-alert"),
                     [](ScreenshotContext&) -> QWidget* { return AppDelegate::makeFolderTidyAlert(); });
    return 0;
}();

} // namespace
