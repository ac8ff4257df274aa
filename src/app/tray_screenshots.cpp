// Screenshot states of the week panel and the tray menu.
#include "app/agenda_panel.h"
#include "app/app_delegate.h"
#include "views/calendar/agenda_view.h"
#include "views/shared/palette_colors.h"
#include "views/shared/screenshot_registry.h"

#include <QMenu>
#include <QUuid>

namespace {

// Shared by both week states, which put their events in the store before calling it. The view's
// callback does nothing, as a picture is never clicked.
AgendaPanel* weekPanel(ScreenshotContext& context) {
    context.store().setCalendarLoading(false);
    auto* view = new AgendaView(context.store(), [] {}, Palette::rgb(0.45, 0.85, 0.55), Palette::rgb(0.55, 0.35, 1.0),
                                Palette::rgb(0.9, 0.6, 0.3), 6, 8, 12, 10, 6);
    return new AgendaPanel(view);
}

// `day` counts from the fixed current day, 0 being that day itself, so the pictures don't change
// with the date of the run. The event starts at the first moment of the local day. Each call makes
// a new show ID, so no two events belong to the same show, even under one name.
CalEvent weekEvent(const QString& name, const QString& code, int day, EpisodeState state) {
    CalEvent event;
    event.showID = QUuid::createUuid();
    event.showName = name;
    event.code = code;
    event.date = ScreenshotContext::fixedNow().toLocalTime().date().addDays(day).startOfDay(Qt::LocalTime);
    event.state = state;
    return event;
}

// A usual week, drawn whole: the offscreen screen is shorter than the panel.
QWidget* weekPanelState(ScreenshotContext& context) {
    using State = EpisodeState;
    // Days 0 and 2 hold two episodes each, days 3 and 6 none, and one title is much longer than
    // the rest.
    context.store().setCalendarEvents({
        weekEvent(QStringLiteral("Morning Desk"), QStringLiteral("S01E12"), 0, State::gotIt),
        weekEvent(QStringLiteral("Ninefold"), QStringLiteral("S04E07"), 0, State::missing),
        weekEvent(QStringLiteral("Red Kite Valley"), QStringLiteral("S01E02"), 1, State::upcoming),
        weekEvent(QStringLiteral("Lantern Bay"), QStringLiteral("S05E03"), 2, State::upcoming),
        weekEvent(QStringLiteral("The Quiet Meridian of Northern Lights"), QStringLiteral("S01E04"), 2,
                  State::upcoming),
        weekEvent(QStringLiteral("Tidewater"), QStringLiteral("S02E08"), 4, State::upcoming),
        weekEvent(QStringLiteral("Under the Viaduct"), QStringLiteral("S01E01"), 5, State::upcoming),
    });
    AgendaPanel* panel = weekPanel(context);
    panel->setScreenBound(false);
    return panel;
}

// A heavy user's week: far more episodes than the screen is tall, so the days scroll.
QWidget* longWeekPanelState(ScreenshotContext& context) {
    // The days are dealt out in turn, so days 0 to 4 get 16 episodes and days 5 and 6 get 15, and
    // the list is not in date order. For i = 13 the entry is "Followed Series 14", S02E02, on day
    // 6.
    QList<CalEvent> events;
    for (int i = 0; i < 110; ++i)
        events.append(weekEvent(QStringLiteral("Followed Series %1").arg(i + 1),
                                QString::asprintf("S%02dE%02d", 1 + i % 4, 1 + i % 12), i % 7,
                                i % 7 == 0 ? EpisodeState::gotIt : EpisodeState::upcoming));
    context.store().setCalendarEvents(events);
    return weekPanel(context);
}

// The initialiser runs before main(), so it may only register functions: widgets need an
// application and are built when a state is called for. The value itself is of no use.
const int trayRegistered = [] {
    Screenshots::add(QStringLiteral("week-panel"), weekPanelState);
    Screenshots::add(QStringLiteral("week-panel-long"), longWeekPanelState);
    Screenshots::add(QStringLiteral("tray-menu"),
                     [](ScreenshotContext&) -> QWidget* { return AppDelegate::makeStatusMenu(nullptr); });
    return 0;
}();

} // namespace
