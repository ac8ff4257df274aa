/*
 * Checks the calendar's date arithmetic, titles, sorting, tooltips and navigation, mostly by
 * calling CalendarView's static functions or by building a view over a CalendarViewStore with a
 * settable clock. Qt Test runs a "_data" slot first and then the slot of the same name once for
 * every row it added. Tests that depend on local dates set a ScopedTimeZone before they make the
 * store and the view, so that "today" does not depend on the machine. Tests that need geometry go
 * through ShownCalendar, which sizes and shows the view and lets pending events run; later changes
 * to the store are expected to reach that view.
 */
#include "views/calendar/calendar_view.h"
#include "views/calendar/calendar_widgets.h"

#include "support/scoped_time_zone.h"
#include "support/test_registry.h"
#include "calendar_test_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace tst_calendar_view {

namespace {

// The ids run in a different order from the names sortAndSeverity expects (D, B, A, C), so sorting
// by id instead of by name would fail there.
const QUuid seriesA(QStringLiteral("{0A000000-0000-4000-8000-000000000001}"));
const QUuid seriesB(QStringLiteral("{0B000000-0000-4000-8000-000000000002}"));
const QUuid seriesC(QStringLiteral("{0C000000-0000-4000-8000-000000000003}"));
const QUuid seriesD(QStringLiteral("{0D000000-0000-4000-8000-000000000004}"));

// The time is pinned to UTC, so the instant stays the same whatever zone a test sets; only its
// local reading changes.
QDateTime utc(int y, int m, int d, int h = 12, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}

// Turns events into short strings such as "Fig S03E01 upcoming", so that one list comparison
// checks order, name, code and state together and a failure can be read.
QStringList describe(const QList<CalEvent>& events) {
    QStringList out;
    for (const CalEvent& e : events) {
        // A state that is neither gotIt nor upcoming reads as "missing".
        const char* state = e.state == EpisodeState::gotIt ? "gotIt" : e.state == EpisodeState::upcoming ? "upcoming" : "missing";
        out.append(e.showName + u' ' + e.code + u' ' + QLatin1String(state));
    }
    return out;
}

// What a rich tooltip reads as on screen.
QString shownText(const QString& tip) {
    // Uses Qt's own guess at whether a text is rich. Plain tips come back unchanged, since parsing
    // them as HTML would fold their line breaks.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    // Parsing resolves entities and tags as a tooltip would: "&amp;" comes out as "&", while an
    // unescaped "<b>" would vanish from the result.
    document.setHtml(tip);
    return document.toPlainText();
}

// Holds the view by value over a store it does not own. Declare the store first, so that it is
// destroyed after the view.
struct ShownCalendar {
    explicit ShownCalendar(WatchlistStore& store)
        : view(store, QColor::fromRgbF(0.45f, 0.85f, 0.55f), QColor::fromRgbF(0.55f, 0.35f, 1.0f),
               QColor::fromRgbF(0.9f, 0.6f, 0.3f)) {
        // A fixed size set before showing keeps cell rectangles and grid heights repeatable.
        view.resize(600, 470);
        view.show();
        // Delivers the pending layout and paint events; without this, child geometry may not be
        // settled when a test reads it.
        QCoreApplication::processEvents();
    }
    CalendarView view;
};

} // namespace

class CalendarViewTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void gridRows_data() {
        QTest::addColumn<QDate>("monthStart");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        // No padding at all: 28 days from a Sunday fill exactly 4 rows.
        QTest::newRow("28 days from a Sunday") << QDate(2026, 2, 1) << 4 << QDate(2026, 2, 1) << QDate(2026, 2, 28);
        // The longest grid: 6 days of July lead in, 6 + 31 = 37 days need 6 rows, and the 42 cells
        // leave 5 for September.
        QTest::newRow("31 days from a Saturday") << QDate(2026, 8, 1) << 6 << QDate(2026, 7, 26) << QDate(2026, 9, 5);
        QTest::newRow("31 days from a Sunday") << QDate(2026, 3, 1) << 5 << QDate(2026, 3, 1) << QDate(2026, 4, 4);
        // Three leading days and 30 of April make 33, so 5 rows with 2 days of May at the end.
        QTest::newRow("30 days from a Wednesday") << QDate(2026, 4, 1) << 5 << QDate(2026, 3, 29) << QDate(2026, 5, 2);
        // Two leading days and the leap month's 29 make 31, so 5 rows with 4 days of March at the
        // end.
        QTest::newRow("leap February from a Tuesday") << QDate(2028, 2, 1) << 5 << QDate(2028, 1, 30) << QDate(2028, 3, 4);
    }
    void gridRows() {
        QFETCH(QDate, monthStart);
        QFETCH(int, rows);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        const QList<QDate> dates = CalendarView::monthGridDatesFor(monthStart);
        QCOMPARE(dates.size(), rows * 7);
        QCOMPARE(dates.first(), first);
        QCOMPARE(dates.last(), last);
        // Qt numbers weekdays from Monday as 1, so 7 is Sunday.
        QCOMPARE(dates.first().dayOfWeek(), 7);
        // Size and both ends could still match if one day were doubled and another skipped, so the
        // step between neighbours is checked too.
        for (qsizetype i = 1; i < dates.size(); ++i)
            QCOMPARE(dates.at(i - 1).daysTo(dates.at(i)), 1);
    }

    // Weeks start on the Sunday on or before the local day, across month and year ends.
    void weekStarts_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("sunday");
        QTest::newRow("Saturday") << QDate(2026, 3, 14) << QDate(2026, 3, 8);
        QTest::newRow("Sunday itself") << QDate(2026, 3, 1) << QDate(2026, 3, 1);
        QTest::newRow("across a month end") << QDate(2026, 4, 2) << QDate(2026, 3, 29);
        QTest::newRow("across a year end") << QDate(2026, 1, 1) << QDate(2025, 12, 28);
    }
    void weekStarts() {
        QFETCH(QDate, day);
        QFETCH(QDate, sunday);
        QCOMPARE(CalendarView::startOfWeek(day), sunday);
        // An offset of 0 means the week that holds the day itself.
        const QList<QDate> days = CalendarView::weekDaysFor(day, 0);
        QCOMPARE(days.size(), 7);
        QCOMPARE(days.first(), sunday);
        QCOMPARE(days.last(), sunday.addDays(6));
    }

    // The week is read in the local zone from the store's clock, and paging over a change to
    // summer time keeps whole calendar days.
    void weeksAcrossDaylightSaving_data() {
        // The instants are in UTC and have to be turned into local days first: 03:30 UTC on 8
        // March is still 22:30 on Saturday the 7th at five hours behind, which belongs to the week
        // of 1 March.
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QDate>("sunday");
        // 2026-03-08 02:00 local: clocks go forward in this zone.
        QTest::newRow("UTC next day, still Saturday here") << utc(2026, 3, 8, 3, 30) << 0 << QDate(2026, 3, 1);
        QTest::newRow("the change's own week") << utc(2026, 3, 8, 12) << 0 << QDate(2026, 3, 8);
        // Summer time is already on, so this is 00:30 on Monday 9 March locally; one week back
        // from the week of the 8th is the 1st.
        QTest::newRow("one back over the change") << utc(2026, 3, 9, 4, 30) << -1 << QDate(2026, 3, 1);
        // This is 23:30 on Wednesday 4 March locally, in the week of the 1st, and the step forward
        // lands on the Sunday the clocks change.
        QTest::newRow("one on over the change") << utc(2026, 3, 5, 4, 30) << 1 << QDate(2026, 3, 8);
        // Saturday 31 October lies in the week of 25 October; the next one starts on 1 November,
        // the day the clocks go back.
        QTest::newRow("back to standard time") << utc(2026, 10, 31, 12) << 1 << QDate(2026, 11, 1);
    }
    void weeksAcrossDaylightSaving() {
        QFETCH(QDateTime, now);
        QFETCH(int, offset);
        QFETCH(QDate, sunday);
        // A POSIX zone rule: five hours behind UTC, with summer time from the second Sunday of
        // March to the first Sunday of November. It comes before the store and the view so that
        // both live wholly inside the zone.
        ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
        CalendarViewStore store(now);
        CalendarView view(*store, Qt::green, Qt::blue, Qt::red);
        // step() takes a direction, so an offset is reached by repeated single steps, and 0 leaves
        // the view on its starting week.
        for (int i = 0; i < std::abs(offset); ++i)
            view.step(offset > 0 ? 1 : -1);
        const QList<QDate> days = view.weekDays();
        QCOMPARE(days.size(), 7);
        QCOMPARE(days.first(), sunday);
        for (int i = 1; i < 7; ++i)
            QCOMPARE(days.at(i), sunday.addDays(i));
    }

    void titles_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("week in one month") << CalendarView::weekTitleFor(CalendarView::weekDaysFor(QDate(2025, 3, 5), 0))
                                           << QStringLiteral("Mar 2 – Mar 8");
        QTest::newRow("week over two months") << CalendarView::weekTitleFor(CalendarView::weekDaysFor(QDate(2025, 4, 1), 0))
                                              << QStringLiteral("Mar 30 – Apr 5");
        // An empty list has no first or last day to name, so a fixed text stands in.
        QTest::newRow("no dates") << CalendarView::weekTitleFor({}) << QStringLiteral("This Week");
        const QDate today(2026, 3, 14);
        // The second argument is today: the year is left out when the month falls in today's year,
        // and added otherwise, as in the two rows below.
        QTest::newRow("month this year") << CalendarView::monthTitleFor(CalendarView::monthStartFor(today, 0), today)
                                         << QStringLiteral("March");
        QTest::newRow("month next year") << CalendarView::monthTitleFor(CalendarView::monthStartFor(today, 10), today)
                                         << QStringLiteral("January 2027");
        QTest::newRow("month last year") << CalendarView::monthTitleFor(CalendarView::monthStartFor(today, -3), today)
                                         << QStringLiteral("December 2025");
    }
    void titles() {
        ScopedTimeZone zone("UTC");
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(title, expected);
    }

    // Month offsets clip the day to the target month's length.
    void monthStartClipsDay() {
        // Without clipping, 31 January plus a month would run over into 3 March and give 1 March
        // instead of 1 February.
        QCOMPARE(CalendarView::monthStartFor(QDate(2026, 1, 31), 1), QDate(2026, 2, 1));
        QCOMPARE(CalendarView::monthStartFor(QDate(2026, 3, 31), -1), QDate(2026, 2, 1));
        QCOMPARE(CalendarView::monthStartFor(QDate(2026, 12, 15), 1), QDate(2027, 1, 1));
    }

    // Code-point order after composition ("Zebra" before "apple", a decomposed "É" after "F"),
    // stable for equal names; one line per series in a month cell, the most severe state winning.
    void sortAndSeverity() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        const QDate day(2026, 3, 12);
        // E followed by a combining acute. Compared as stored, its "E" would sort before "Fig";
        // composed to U+00C9 it lies after every ASCII letter and comes last.
        const QString decomposed = QStringLiteral("E\u0301clair");
        // Names, series and states are interleaved on purpose, so the expected order cannot come
        // from insertion order. The last event lies a day later and must stay out of the first
        // day's list.
        store->setCalendarEvents({
            calEvent(seriesA, QStringLiteral("apple"), QStringLiteral("S01E01"), day, EpisodeState::upcoming),
            calEvent(seriesB, QStringLiteral("Zebra"), QStringLiteral("S02E05"), day, EpisodeState::gotIt),
            calEvent(seriesA, QStringLiteral("apple"), QStringLiteral("S01E02"), day, EpisodeState::missing),
            calEvent(seriesC, decomposed, QStringLiteral("S01E01"), day, EpisodeState::missing),
            calEvent(seriesD, QStringLiteral("Fig"), QStringLiteral("S03E01"), day, EpisodeState::upcoming),
            calEvent(seriesB, QStringLiteral("Zebra"), QStringLiteral("S02E06"), day, EpisodeState::gotIt),
            calEvent(seriesC, decomposed, QStringLiteral("S01E02"), day, EpisodeState::gotIt),
            calEvent(seriesD, QStringLiteral("Fig"), QStringLiteral("S03E02"), day, EpisodeState::upcoming),
            calEvent(seriesA, QStringLiteral("apple"), QStringLiteral("S01E09"), day.addDays(1)),
        });
        CalendarView view(*store, Qt::green, Qt::blue, Qt::red);
        // The decomposed name comes back as it was given: composition serves the comparison and
        // does not alter the event.
        QCOMPARE(describe(view.events(day)),
                 (QStringList{QStringLiteral("Fig S03E01 upcoming"), QStringLiteral("Fig S03E02 upcoming"),
                              QStringLiteral("Zebra S02E05 gotIt"), QStringLiteral("Zebra S02E06 gotIt"),
                              QStringLiteral("apple S01E01 upcoming"), QStringLiteral("apple S01E02 missing"),
                              decomposed + QStringLiteral(" S01E01 missing"),
                              decomposed + QStringLiteral(" S01E02 gotIt")}));
        // Missing beats both upcoming (apple) and gotIt (the decomposed name). Where a series'
        // states are equal, as for Fig and Zebra, the first episode stands for it. The lines keep
        // the name order.
        QCOMPARE(describe(view.monthCellEvents(day)),
                 (QStringList{QStringLiteral("Fig S03E01 upcoming"), QStringLiteral("Zebra S02E05 gotIt"),
                              QStringLiteral("apple S01E02 missing"), decomposed + QStringLiteral(" S01E01 missing")}));
        QCOMPARE(describe(view.events(day.addDays(1))), QStringList{QStringLiteral("apple S01E09 upcoming")});
        QVERIFY(view.events(day.addDays(2)).isEmpty());
    }

    // Episode codes and "+N more" are 8.5 px: between 8 and 9, not rounded up.
    void halfSizesStay() {
        const QFont half = CalendarStyle::font(8.5, QFont::DemiBold);
        const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
        // QFont holds pixel sizes as whole numbers and reports -1 when its size was set in points,
        // so a fractional size is converted back from points: at 96 dpi, 6.375 pt × 96 / 72 = 8.5
        // px.
        QCOMPARE(half.pixelSize() > 0 ? double(half.pixelSize()) : half.pointSizeF() * dpi / 72.0, 8.5);
        QCOMPARE(CalendarStyle::font(10).pixelSize(), 10);
    }

    // Week chips give a name two lines before cutting it.
    void chipNamesTakeTwoLines() {
        const QFont font = CalendarStyle::font(9, QFont::Bold);
        const QFontMetrics metrics(font);
        // Wide enough for "Harbour" and part of the next word, which forces a break at the space
        // instead of inside "Watch". Measuring it with the same font keeps the test independent of
        // the installed fonts.
        const int width = metrics.horizontalAdvance(QStringLiteral("Harbour Wa"));
        QCOMPARE(CalendarView::chipNameLines(QStringLiteral("Harbour Watch"), font, width),
                 (QStringList{QStringLiteral("Harbour"), QStringLiteral("Watch")}));
        QCOMPARE(CalendarView::chipNameLines(QStringLiteral("Severance"), font, width),
                 QStringList{QStringLiteral("Severance")});
        const QStringList cut =
            CalendarView::chipNameLines(QStringLiteral("Harbour Watch and the Long Night Shift"), font, width);
        QCOMPARE(cut.size(), 2);
        QCOMPARE(cut.first(), QStringLiteral("Harbour"));
        // The second line carries all that is left of the name and ends in an ellipsis when that
        // does not fit; the width check below includes the ellipsis.
        QVERIFY(cut.last().endsWith(QChar(0x2026)));
        for (const QString& line : cut)
            QVERIFY(metrics.horizontalAdvance(line) <= width);
    }

    // In each row lines + more equals count, so no event goes unmentioned. The "+N more" text uses
    // up a line itself: at 82 three lines fit, so 3 events show in full, but 4 give 2 lines and
    // "+2 more".
    void lineBudget_data() {
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("more");
        QTest::newRow("h 47, one event") << 47.0 << 1 << 1 << 0;
        // The single line that fits goes to "+2 more", leaving no room for a name.
        QTest::newRow("h 47, two events") << 47.0 << 2 << 0 << 2;
        QTest::newRow("h 47, three events") << 47.0 << 3 << 0 << 3;
        QTest::newRow("h 82, exactly three") << 82.0 << 3 << 3 << 0;
        QTest::newRow("h 82, one more") << 82.0 << 4 << 2 << 2;
        QTest::newRow("h 98.9 still three") << 98.9 << 5 << 2 << 3;
        // A lone event keeps its line even when the height is too small for it, rather than
        // turning into "+1 more".
        QTest::newRow("too low for one line") << 20.0 << 1 << 1 << 0;
        QTest::newRow("no events") << 82.0 << 0 << 0 << 0;
    }
    void lineBudget() {
        QFETCH(double, height);
        QFETCH(int, count);
        QFETCH(int, lines);
        QFETCH(int, more);
        // The inner parentheses keep the macro from splitting the braced values at their comma.
        QCOMPARE(CalendarView::lineBudget(count, height), (CalendarView::LineBudget{lines, more}));
        QCOMPARE(CalendarView::moreText(3), QStringLiteral("+3 more"));
    }

    // Names in tooltips show literally, markup and ampersands included.
    void toolTips() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        const QDate day(2026, 3, 12);
        store->setCalendarEvents({
            calEvent(seriesA, QStringLiteral("Tom & Jerry"), QStringLiteral("S01E02"), day),
            calEvent(seriesB, QStringLiteral("<b>Bold</b>"), QStringLiteral("S01E01"), day),
            calEvent(seriesB, QStringLiteral("<b>Bold</b>"), QStringLiteral("S01E03"), day, EpisodeState::missing),
        });
        CalendarView view(*store, Qt::green, Qt::blue, Qt::red);
        // The series with two episodes is named once, and "<" sorts before "T".
        QCOMPARE(shownText(view.cellToolTip(day)),
                 QStringLiteral("<b>Bold</b>\nTom & Jerry\n\nClick to open this week"));
        QVERIFY(!view.cellToolTip(day).contains(QStringLiteral("<b>")));
        QCOMPARE(view.cellToolTip(day.addDays(1)), QStringLiteral("Open this week"));
        // Index 2 is the "Tom & Jerry" episode, because the two "<b>Bold</b>" ones sort ahead of
        // it.
        QCOMPARE(shownText(view.chipToolTip(view.events(day).at(2))), QStringLiteral("Tom & Jerry — S01E02"));
    }

    // Week, then a click on the grid's first day (of the month before) opens its week; Month
    // shows the same month again. Paging and Today touch only the current mode's offset.
    void navigation() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store; // Saturday 14 March 2026
        ShownCalendar shown(*store);
        CalendarView& view = shown.view;
        auto* title = view.findChild<QLabel*>(QStringLiteral("calendarTitle"));
        QVERIFY(title);
        QCOMPARE(view.mode(), CalendarView::ViewMode::week);
        QCOMPARE(title->text(), QStringLiteral("Mar 8 – Mar 14"));

        // Two pages on from the week of 8 March is 14 days, hence 22 March.
        view.findChild<QAbstractButton*>(QStringLiteral("calendarNext"))->click();
        view.findChild<QAbstractButton*>(QStringLiteral("calendarNext"))->click();
        QCOMPARE(view.weekOffset(), 2);
        QCOMPARE(title->text(), QStringLiteral("Mar 22 – Mar 28"));
        view.findChild<QAbstractButton*>(QStringLiteral("calendarModeMonth"))->click();
        QCOMPARE(view.mode(), CalendarView::ViewMode::month);
        // Month mode has its own offset, still 0, so it opens on March despite the two week steps.
        QCOMPARE(title->text(), QStringLiteral("March"));
        view.findChild<QAbstractButton*>(QStringLiteral("calendarNext"))->click();
        QCOMPARE(view.monthOffset(), 1);
        QCOMPARE(view.weekOffset(), 2);
        QCOMPARE(title->text(), QStringLiteral("April"));

        // April's grid starts on Sunday 29 March, so this cell belongs to the month before. The
        // rectangle is in the month grid's coordinates, which is why the click goes to that
        // widget.
        const QRect first = view.monthCellRect(QDate(2026, 3, 29));
        QVERIFY(!first.isEmpty());
        QTest::mouseClick(view.monthGrid(), Qt::LeftButton, {}, first.center());
        QCOMPARE(view.mode(), CalendarView::ViewMode::week);
        // The click replaces the earlier offset of 2: from 8 to 29 March is 21 days, or 3 weeks.
        QCOMPARE(view.weekOffset(), 3);
        QCOMPARE(view.weekDays().first(), QDate(2026, 3, 29));
        QCOMPARE(title->text(), QStringLiteral("Mar 29 – Apr 4"));

        view.findChild<QAbstractButton*>(QStringLiteral("calendarModeMonth"))->click();
        // Opening a March day leaves the month offset alone, so Month returns to April.
        QCOMPARE(view.monthOffset(), 1);
        QCOMPARE(title->text(), QStringLiteral("April"));
        view.findChild<QAbstractButton*>(QStringLiteral("calendarToday"))->click();
        QCOMPARE(view.monthOffset(), 0);
        QCOMPARE(view.weekOffset(), 3);
        view.setMode(CalendarView::ViewMode::week);
        view.goToToday();
        QCOMPARE(view.weekOffset(), 0);
        QCOMPARE(view.monthOffset(), 0);

        // A week far back, halves rounded away from zero.
        QCOMPARE(CalendarView::weekOffsetFor(QDate(2026, 3, 14), QDate(2025, 12, 31)), -10);
        // Matching is case-sensitive: "Month" is accepted, while "month" yields no mode.
        QCOMPARE(CalendarView::viewModeFromString(QStringLiteral("Month")), CalendarView::ViewMode::month);
        QCOMPARE(CalendarView::viewModeFromString(QStringLiteral("month")), std::nullopt);
    }

    // Each showing asks for one unforced refresh; nothing else is asked of the store.
    void refreshOnEachShowing() {
        CalendarViewStore store;
        CalendarView view(*store, Qt::green, Qt::blue, Qt::red);
        // Building the view asks for nothing; the request belongs to showing it. The list records
        // the force flag of each refresh.
        QVERIFY(store.refreshes->isEmpty());
        view.show();
        QCOMPARE(*store.refreshes, QList<bool>{false});
        view.hide();
        view.show();
        QCOMPARE(*store.refreshes, (QList<bool>{false, false}));
    }

    // A view kept off screen over midnight shows the new day when it comes back, though no
    // event changed meanwhile.
    void aKeptViewComesBackOnTheNewDay() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store; // Saturday 14 March 2026, 18:30
        ShownCalendar shown(*store);
        CalendarView& view = shown.view;
        auto* title = view.findChild<QLabel*>(QStringLiteral("calendarTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Mar 8 – Mar 14"));
        view.hide();
        // Six hours after 18:30 is 00:30 on Sunday 15 March, so both the day and the week change.
        // The store's events stay untouched, which leaves the showing itself to make the view read
        // the clock again.
        store.clock.advance(6 * 3600);
        view.show();
        QCoreApplication::processEvents();
        QCOMPARE(view.weekDays().first(), QDate(2026, 3, 15));
        QCOMPARE(title->text(), QStringLiteral("Mar 15 – Mar 21"));
    }

    // Painting, tooltips, paging and mode switches read the day index; only a new list of
    // events builds it again.
    void dayIndexOncePerChange() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        QList<CalEvent> events;
        // 40 series of 10 episodes make 400 events, spread by the remainder over 40 days from 1
        // March, so that both March and April cells have something to paint.
        for (int s = 0; s < 40; ++s) {
            const QUuid id = QUuid::createUuid();
            for (int e = 0; e < 10; ++e)
                events.append(calEvent(id, QStringLiteral("Series %1").arg(s), QStringLiteral("S01E%1").arg(e, 2, 10, QChar(u'0')),
                                       QDate(2026, 3, 1).addDays((s + e * 3) % 40)));
        }
        store->setCalendarEvents(events);
        ShownCalendar shown(*store);
        CalendarView& view = shown.view;
        view.setMode(CalendarView::ViewMode::month);
        // The events were set before the view was made, so one build covers construction, showing
        // and the switch to Month.
        const int builds = view.dayIndexBuilds();
        QCOMPARE(builds, 1);
        for (int i = 0; i < 3; ++i)
            (void)view.grab();
        const QRect cell = view.monthCellRect(QDate(2026, 3, 12));
        // A help event carries both the local and the global position. Sending it directly runs
        // the tooltip handler at once, without waiting for the pointer to rest.
        QHelpEvent help(QEvent::ToolTip, cell.center(), view.monthGrid()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view.monthGrid(), &help);
        QCOMPARE(QToolTip::text(), view.cellToolTip(QDate(2026, 3, 12)));
        QToolTip::hideText();
        view.step(1);
        view.setMode(CalendarView::ViewMode::week);
        (void)view.grab();
        view.setMode(CalendarView::ViewMode::month);
        (void)view.grab();
        QCOMPARE(view.dayIndexBuilds(), 1);

        // Dropping one event makes the list really differ. The count must then rise by exactly
        // one, although the view is painted twice.
        events.removeLast();
        store->setCalendarEvents(events);
        (void)view.grab();
        (void)view.grab();
        QCOMPARE(view.dayIndexBuilds(), 2);
    }

    // A week with more chips than fit makes the week scroll; the grid is at least the visible height.
    void longWeekScrolls() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        QList<CalEvent> events;
        for (int i = 0; i < 12; ++i)
            events.append(calEvent(QUuid::createUuid(), QStringLiteral("Series %1").arg(i), QStringLiteral("S01E01"),
                                   QDate(2026, 3, 11)));
        // Shown while still empty, so the height read below is a baseline to measure growth
        // against.
        ShownCalendar shown(*store);
        QWidget* grid = shown.view.weekGrid();
        const int before = grid->height();
        store->setCalendarEvents(events);
        // Lets the new chips be laid out before the height is read again.
        QCoreApplication::processEvents();
        QVERIFY(grid->height() > before);
        // At 42 px or more for each of the 12 chips the grid needs at least 504 px, more than the
        // whole view's 470, so the week has to scroll.
        QVERIFY(grid->height() >= 12 * 42);
    }
};

GF_TEST(CalendarViewTests)

} // namespace tst_calendar_view

#include "tst_calendar_view.moc"
