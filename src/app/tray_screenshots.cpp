// Screenshot states of the week panel and the tray menu.
#include "app/agenda_panel.h"
#include "app/app_delegate.h"
#include "views/calendar/agenda_view.h"
#include "views/shared/palette_colors.h"
#include "views/shared/screenshot_registry.h"

#include <QMenu>
#include <QUuid>

namespace {

QWidget* weekPanelState(ScreenshotContext& context) {
    context.store().setCalendarLoading(false);
    auto* view = new AgendaView(context.store(), [] {}, Palette::rgb(0.45, 0.85, 0.55), Palette::rgb(0.55, 0.35, 1.0),
                                Palette::rgb(0.9, 0.6, 0.3), 6, 8, 12, 10, 6);
    return new AgendaPanel(view);
}

// A heavy user's week: far more episodes than the screen is tall, so the days scroll.
QWidget* longWeekPanelState(ScreenshotContext& context) {
    const QDate today = ScreenshotContext::fixedNow().toLocalTime().date();
    QList<CalEvent> events;
    for (int i = 0; i < 110; ++i) {
        CalEvent event;
        event.showID = QUuid::createUuid();
        event.showName = QStringLiteral("Followed Series %1").arg(i + 1);
        event.code = QString::asprintf("S%02dE%02d", 1 + i % 4, 1 + i % 12);
        event.date = today.addDays(i % 7).startOfDay(Qt::LocalTime);
        event.state = i % 7 == 0 ? EpisodeState::gotIt : EpisodeState::upcoming;
        events.append(event);
    }
    context.store().setCalendarEvents(events);
    return weekPanelState(context);
}

const int trayRegistered = [] {
    Screenshots::add(QStringLiteral("week-panel"), [](ScreenshotContext& c) { return weekPanelState(c); });
    Screenshots::add(QStringLiteral("week-panel-long"), longWeekPanelState);
    Screenshots::add(QStringLiteral("tray-menu"),
                     [](ScreenshotContext&) -> QWidget* { return AppDelegate::makeStatusMenu(nullptr); });
    return 0;
}();

} // namespace
