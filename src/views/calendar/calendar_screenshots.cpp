// Screenshot states of the calendar tab, the week panel's agenda and the activity log.
#include "views/calendar/activity_view.h"
#include "views/calendar/agenda_view.h"
#include "views/calendar/calendar_view.h"
#include "views/shared/palette_colors.h"
#include "views/shared/screenshot_registry.h"
#include "watch/watchlist_store.h"

#include <QCoreApplication>
#include <QListView>
#include <QScrollBar>
#include <QUuid>

namespace {

// Shared by the calendar and activity states. The agenda states leave it out and take their height
// from the view's own fittingHeight() instead.
const QSize kCalendarTabSize(600, 470);

QColor gotIt() {
    return Palette::rgb(0.45, 0.85, 0.55);
}
QColor upcoming() {
    return Palette::rgb(0.55, 0.35, 1.0);
}
QColor missing() {
    return Palette::rgb(0.9, 0.6, 0.3);
}

// The date comes from the fixed clock, so event offsets and drawn days stay the same whenever the
// pictures are taken. The conversion to local time matters because the views group events by local
// day.
QDate today() {
    return ScreenshotContext::fixedNow().toLocalTime().date(); // Saturday 14 March 2026
}

struct Series {
    QUuid id;
    QString name;
};

// The list is static because the ids are random: built anew on each call, two events of one series
// would carry different ids, and the month cell could no longer merge them. The position in the
// list is the seriesIndex that event() takes, 0 to 11.
const QList<Series>& series() {
    static const QList<Series> list{
        {QUuid::createUuid(), QStringLiteral("Harbour Watch")},
        {QUuid::createUuid(), QStringLiteral("Morning Desk")},
        {QUuid::createUuid(), QStringLiteral("Lantern Bay")},
        {QUuid::createUuid(), QStringLiteral("The Quiet Meridian of Northern Lights")},
        {QUuid::createUuid(), QStringLiteral("Copper Fields")},
        {QUuid::createUuid(), QStringLiteral("Glass Orchard")},
        {QUuid::createUuid(), QStringLiteral("Salt & Signal")},
        {QUuid::createUuid(), QStringLiteral("Ninefold")},
        {QUuid::createUuid(), QStringLiteral("Red Kite Valley")},
        {QUuid::createUuid(), QStringLiteral("Tidewater")},
        {QUuid::createUuid(), QStringLiteral("Under the Viaduct")},
        {QUuid::createUuid(), QStringLiteral("Weatherline")},
    };
    return list;
}

// Builds one event, dayOffset days from today. Only days after today are upcoming; today and
// earlier days are missing when the episode number divides by three, else got. So event(4, 3, 9,
// -3) is missing, event(0, 2, 4, -6) is got, and event(1, 1, 12, 0), airing today, is missing.
CalEvent event(int seriesIndex, int season, int episode, int dayOffset) {
    CalEvent e;
    e.showID = series().at(seriesIndex).id;
    e.showName = series().at(seriesIndex).name;
    e.code = QString::asprintf("S%02dE%02d", season, episode);
    const QDate day = today().addDays(dayOffset);
    // Local midnight, so that the view's local-day lookup gives back exactly this day.
    e.date = day.startOfDay(Qt::LocalTime);
    e.state = dayOffset > 0 ? EpisodeState::upcoming : (episode % 3 == 0 ? EpisodeState::missing : EpisodeState::gotIt);
    return e;
}

// Today is a Saturday, the last column of its week, so offsets -6 to 0 fill the calendar's current
// week from Sunday on. Offsets 0 to 5 feed the agenda's seven days, where the days at 3 and 6 stay
// empty.
QList<CalEvent> weekEvents() {
    return {event(0, 2, 4, -6), event(1, 1, 11, -5), event(2, 5, 2, -5), event(3, 1, 3, -4), event(4, 3, 9, -3),
            event(0, 2, 5, -2), event(5, 1, 6, -1), event(6, 2, 1, -1), event(1, 1, 12, 0), event(7, 4, 7, 0),
            event(8, 1, 2, 1), event(2, 5, 3, 2), event(9, 2, 8, 4), event(10, 1, 1, 5)};
}

QList<CalEvent> monthEvents() {
    QList<CalEvent> events = weekEvents();
    // A crowded day, one series with two episodes, days of the next month in the grid.
    for (int i = 0; i < 6; ++i)
        events.append(event(i + 4, 1, 20 + i, -10));
    // Two episodes of one series on the crowded day: episode 3 is missing and episode 4 is got, so
    // the month cell keeps the missing one. The day's eight events become seven entries.
    events.append(event(11, 3, 3, -10));
    events.append(event(11, 3, 4, -10));
    // Offsets 19 and 20 are 2 and 3 April, which the March grid still shows in its last row, with
    // the fainter ink of days outside the month.
    events.append(event(0, 2, 9, 19));
    events.append(event(3, 1, 8, 19));
    events.append(event(9, 2, 12, 20));
    events.append(event(2, 5, 6, 7));
    events.append(event(4, 3, 12, 9));
    events.append(event(6, 2, 3, 11));
    events.append(event(1, 2, 1, -12));
    events.append(event(7, 4, 1, -13));
    return events;
}

// Fills the store before the view is built, so the view's first refresh already finds the events.
// The widget is returned without a parent.
QWidget* calendarState(ScreenshotContext& context, QList<CalEvent> events, CalendarView::ViewMode mode) {
    WatchlistStore& store = context.store();
    store.setCalendarEvents(std::move(events));
    auto* view = new CalendarView(store, gotIt(), upcoming(), missing());
    view->setMode(mode);
    view->setFixedSize(kCalendarTabSize);
    return view;
}

// Loading is switched off explicitly, so the title card is drawn without its "Loading…" line. The
// five numbers are gap, title gap, radius, day radius and day inset, in that order.
QWidget* agendaState(ScreenshotContext& context, QList<CalEvent> events) {
    WatchlistStore& store = context.store();
    store.setCalendarEvents(std::move(events));
    store.setCalendarLoading(false);
    auto* view = new AgendaView(store, [] {}, gotIt(), upcoming(), missing(), 6, 8, 12, 10, 6);
    // Drawn whole, as the panel shows it where the screen has room.
    view->setMinimumHeight(view->fittingHeight(view->width()));
    return view;
}

// A start: the first series have answered, the others are still being asked.
QWidget* agendaLoadingState(ScreenshotContext& context) {
    context.store().setCalendarLoading(true);
    auto* view = new AgendaView(context.store(), [] {}, gotIt(), upcoming(), missing(), 6, 8, 12, 10, 6);
    // Set after the view exists, while loading is still on, so the picture has both the "Loading…"
    // line and some filled days. The fitting height is asked for after this, with the events
    // already in the store.
    context.store().setCalendarEvents({event(1, 1, 12, 0), event(9, 2, 8, 4)});
    view->setMinimumHeight(view->fittingHeight(view->width()));
    return view;
}

ActivityEntry line(int minutesAgo, const QString& message, ActivityEntry::Kind kind) {
    ActivityEntry e;
    // The cast makes the product 64-bit before it is negated into seconds: 70 minutes ago gives
    // -4200.
    e.date = ScreenshotContext::fixedNow().addSecs(-60 * qint64(minutesAgo));
    e.message = message;
    e.kind = kind;
    return e;
}

// Entries run from newest to oldest and reach back over several days, so the log has more than one
// day section. activityPushState() relies on this order when it appends still older lines.
QList<ActivityEntry> activityLog() {
    using Kind = ActivityEntry::Kind;
    return {
        line(2, QStringLiteral("Checked 12 series and 3 movies"), Kind::check),
        line(9, QStringLiteral("Sorted Harbour Watch S02E05 → /home/ada/Downloads/Glimmerfen/Series/Harbour Watch/Season_02/Harbour Watch S02E05.mkv"),
             Kind::sorted),
        line(14, QStringLiteral("Downloading Harbour Watch S02E05 (1080p, 412 seeders)"), Kind::downloaded),
        line(15, QStringLiteral("Found Harbour Watch S02E05 — Harbour.Watch.S02E05.1080p.WEB.h264"), Kind::found),
        line(70, QStringLiteral("Couldn’t reach the download engine — retrying in 30 seconds"), Kind::error),
        line(20 * 60, QStringLiteral("Sorted movie Night Train (1999) → /home/ada/Downloads/Glimmerfen/Movies/Night Train (1999)/"),
             Kind::sorted),
        line(21 * 60, QStringLiteral("Sorted Lantern Bay S05 → /home/ada/Downloads/Glimmerfen/Series/Lantern Bay/Season_05/ — 10 episodes, 1 already there"),
             Kind::sorted),
        line(22 * 60, QStringLiteral("Checked 12 series and 3 movies"), Kind::check),
        line(23 * 60, QStringLiteral("Cancelled Morning Desk 2026.03.12"), Kind::check),
        line(3 * 24 * 60, QStringLiteral("Added movie \"Night Train (1999)\" to list"), Kind::check),
        line(3 * 24 * 60 + 5, QStringLiteral("No release of Copper Fields S03E09 at 1080p yet; any resolution in 2 days"),
             Kind::found),
        line(3 * 24 * 60 + 30, QStringLiteral("Checked 11 series and 2 movies"), Kind::check),
    };
}

QWidget* activityState(ScreenshotContext& context, QList<ActivityEntry> log, ActivityView::Filter filter) {
    WatchlistStore& store = context.store();
    store.setActivity(std::move(log));
    auto* view = new ActivityView(store);
    view->setFilter(filter);
    view->setFixedSize(kCalendarTabSize);
    return view;
}

// The log scrolled until the second day's header is half-way into the pinned one and pushes it up.
QWidget* activityPushState(ScreenshotContext& context) {
    using Kind = ActivityEntry::Kind;
    QList<ActivityEntry> log = activityLog();
    // Eight older lines, two hours apart, from 5760 to 6600 minutes ago. The scroll bar stops at
    // its maximum, so there must be enough rows below the second header for it to be scrolled up
    // to the top.
    for (int i = 0; i < 8; ++i) {
        const int ago = (4 * 24 + 2 * i) * 60;
        log.append(i % 2 == 0 ? line(ago, QStringLiteral("Checked 11 series and 2 movies"), Kind::check)
                              : line(ago, QStringLiteral("Found Copper Fields S03E08 — Copper.Fields.S03E08.720p.HDTV.x264"),
                                     Kind::found));
    }
    auto* view = static_cast<ActivityView*>(activityState(context, std::move(log), ActivityView::Filter::all));
    // Showing the view and running the event loop gives it a real layout, without which the row
    // rectangles and the scroll range below would mean nothing. The attribute keeps the window off
    // the screen meanwhile.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    QCoreApplication::processEvents();
    const ActivityListModel* model = view->model();
    // Starts at row 1 to pass over the first section's own opening row. The bound on the row count
    // ends the search when no second section exists.
    int next = 1;
    while (next < model->rowCount() && !model->startsSection(next))
        ++next;
    QListView* list = view->list();
    QScrollBar* bar = list->verticalScrollBar();
    // visualRect() is relative to the viewport, so the bar's present value is added to get a
    // position in the content. Stopping half a header short leaves the row half a header below the
    // top: with a header of 24 and a row at 300, the bar goes to 288. This counts on the list
    // scrolling by pixels.
    bar->setValue(bar->value() + list->visualRect(model->index(next, 0)).top() - ActivityRowDelegate::headerHeight() / 2);
    return view;
}

// Adds one episode of each series to the day three days back, which already has one, making
// thirteen chips. At 42 pixels or more each they are taller than the tab, so the week has to
// scroll.
QList<CalEvent> longWeek() {
    QList<CalEvent> events = weekEvents();
    for (int i = 0; i < 12; ++i)
        events.append(event(i, 1 + i % 3, 1 + i, -3));
    return events;
}

// The initialiser runs the registrations during static initialisation; the integer only gives it
// something to initialise. The lambdas build their events when a state is drawn, not here, so
// neither the fixed clock nor the series list is touched this early.
const int calendarRegistered = [] {
    using Mode = CalendarView::ViewMode;
    Screenshots::add(QStringLiteral("calendar-week"),
                     [](ScreenshotContext& c) { return calendarState(c, weekEvents(), Mode::week); });
    Screenshots::add(QStringLiteral("calendar-week-long"),
                     [](ScreenshotContext& c) { return calendarState(c, longWeek(), Mode::week); });
    Screenshots::add(QStringLiteral("calendar-month"),
                     [](ScreenshotContext& c) { return calendarState(c, monthEvents(), Mode::month); });
    Screenshots::add(QStringLiteral("agenda"), [](ScreenshotContext& c) { return agendaState(c, weekEvents()); });
    Screenshots::add(QStringLiteral("agenda-empty"), [](ScreenshotContext& c) { return agendaState(c, {}); });
    Screenshots::add(QStringLiteral("agenda-loading"), agendaLoadingState);
    Screenshots::add(QStringLiteral("activity-all"),
                     [](ScreenshotContext& c) { return activityState(c, activityLog(), ActivityView::Filter::all); });
    Screenshots::add(QStringLiteral("activity-complete"), [](ScreenshotContext& c) {
        return activityState(c, activityLog(), ActivityView::Filter::completed);
    });
    Screenshots::add(QStringLiteral("activity-pinned-push"), activityPushState);
    Screenshots::add(QStringLiteral("activity-empty"),
                     [](ScreenshotContext& c) { return activityState(c, {}, ActivityView::Filter::all); });
    return 0;
}();

} // namespace
