// Screenshot states of the week panel and the tray menu.
#include "app/agenda_panel.h"
#include "app/app_delegate.h"
#include "views/calendar/agenda_view.h"
#include "views/shared/palette_colors.h"
#include "views/shared/screenshot_registry.h"

#include <QMenu>

namespace {

QWidget* weekPanelState(ScreenshotContext& context) {
    auto* view = new AgendaView(context.store(), [] {}, Palette::rgb(0.45, 0.85, 0.55), Palette::rgb(0.55, 0.35, 1.0),
                                Palette::rgb(0.9, 0.6, 0.3), 6, 8, 12, 10, 6);
    return new AgendaPanel(view);
}

const int trayRegistered = [] {
    Screenshots::add(QStringLiteral("week-panel"), [](ScreenshotContext& c) { return weekPanelState(c); });
    Screenshots::add(QStringLiteral("tray-menu"),
                     [](ScreenshotContext&) -> QWidget* { return AppDelegate::makeStatusMenu(nullptr); });
    return 0;
}();

} // namespace
