// Screenshot states of the application shell.
#include "app/app_delegate.h"
#include "views/shared/screenshot_registry.h"
#include "views/shared/tidy_panel_view.h"


namespace {

QWidget* pausePromptState() {
    // The prompt a grab raises while downloads are paused.
    return TidyPanelView::makePanel(QStringLiteral("Downloads are paused"),
                                    QStringLiteral("Severance S02E04 was found, but Glimmerfen downloads are paused.\n"),
                                    QStringLiteral("Resume"), QStringLiteral("Keep Paused"), {});
}

const int registered = [] {
    Screenshots::add(QStringLiteral("pause-prompt"), [](ScreenshotContext&) { return pausePromptState(); });
    Screenshots::add(QStringLiteral("folder-tidy-alert"),
                     [](ScreenshotContext&) -> QWidget* { return AppDelegate::makeFolderTidyAlert(); });
    return 0;
}();

} // namespace
