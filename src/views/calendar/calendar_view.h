#pragma once

#include "watch/watchlist_store.h"

#include <QColor>
#include <QDate>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class CapsuleToggle;
class CalendarInkLabel;
class QScrollArea;
class QStackedWidget;
class CalendarWeekGrid;
class CalendarMonthGrid;

// The calendar tab: the air days of the followed series as a week of seven columns or as a month
// grid, each episode coloured by whether it is downloaded, still to air or missing. Read-only: it
// asks the store for a rebuild when it comes on screen and redraws when the events change.
class CalendarView : public QWidget {
    Q_OBJECT

public:
    enum class ViewMode { week, month };
    static QString toString(ViewMode mode); // "Week", "Month"
    static std::optional<ViewMode> viewModeFromString(const QString& text);
    static QList<ViewMode> allModes();

    CalendarView(WatchlistStore& store, QColor gotItColor, QColor upcomingColor, QColor missingColor,
                 QWidget* parent = nullptr);

    ViewMode mode() const { return m_mode; }
    void setMode(ViewMode mode);
    int weekOffset() const { return m_weekOffset; }
    int monthOffset() const { return m_monthOffset; }

    // The local calendar day of the store's clock.
    QDate today() const;
    // The day's events sorted by series name; from the day index.
    QList<CalEvent> events(QDate on) const;
    // One event per series, the most severe state winning, sorted by series name.
    QList<CalEvent> monthCellEvents(QDate on) const;
    QList<QDate> weekDays() const;
    QDate monthStart() const;
    QList<QDate> monthGridDates() const;
    QString weekTitle() const;
    QString monthTitle() const;
    // Adds by (−1 or +1) to the offset of the current mode.
    void step(int by);
    // The current mode's offset back to 0; the other one stays.
    void goToToday();
    // Week mode at the week holding the date; the month offset stays.
    void openWeek(QDate containing);

    QColor stateColor(EpisodeState state) const;
    // The texts of a week chip's and a month cell's tooltips (rich text, names escaped).
    QString chipToolTip(const CalEvent& event) const;
    QString cellToolTip(QDate day) const;

    // How often the day index was built; once per change of the store's events.
    int dayIndexBuilds() const { return m_dayIndexBuilds; }
    // Builds the day index from the store's events now.
    void buildDayIndex();
    QWidget* weekGrid() const;
    QWidget* monthGrid() const;
    // A month cell's area in the month grid's coordinates; empty when the date is not in the grid.
    QRect monthCellRect(QDate day) const;
    // The height of a month grid row as laid out now.
    double monthRowHeight() const;

    // --- the date rules, with today passed in ---
    static const QStringList& weekdayLabels(); // "SUN" … "SAT"
    // The Sunday on or before the date.
    static QDate startOfWeek(QDate date);
    static QList<QDate> weekDaysFor(QDate today, int weekOffset);
    static QDate monthStartFor(QDate today, int monthOffset);
    static QList<QDate> monthGridDatesFor(QDate monthStart);
    static QString weekTitleFor(const QList<QDate>& days);
    static QString monthTitleFor(QDate monthStart, QDate today);
    // Whole weeks from today's week to the date's, halves away from zero.
    static int weekOffsetFor(QDate today, QDate containing);

    // --- the event rules ---
    // By series name in code-point order after canonical composition; stable.
    static QList<CalEvent> sortedByName(QList<CalEvent> events);
    static QList<CalEvent> mostSeverePerSeries(const QList<CalEvent>& dayEvents);
    // How many lines a month cell of this height shows, and the count behind "+N more" (0: none).
    struct LineBudget {
        qsizetype lines = 0;
        qsizetype more = 0;
        bool operator==(const LineBudget&) const = default;
    };
    static LineBudget lineBudget(qsizetype count, double rowHeight);
    static QString moreText(qsizetype count);
    // A series name on a week chip: wrapped into at most two lines of the width, the second one
    // elided when the name needs more.
    static QStringList chipNameLines(const QString& name, const QFont& font, int width);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ensureDayIndex() const;
    void refresh();

    WatchlistStore& m_store;
    QColor m_gotItColor;
    QColor m_upcomingColor;
    QColor m_missingColor;
    ViewMode m_mode = ViewMode::week;
    int m_weekOffset = 0;
    int m_monthOffset = 0;

    mutable QHash<QDate, QList<CalEvent>> m_dayIndex;
    mutable bool m_dayIndexStale = true;
    mutable int m_dayIndexBuilds = 0;

    CalendarInkLabel* m_title = nullptr;
    QList<CapsuleToggle*> m_modeButtons;
    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_weekScroll = nullptr;
    CalendarWeekGrid* m_week = nullptr;
    CalendarMonthGrid* m_month = nullptr;
    QDate m_drawnDay; // the day the grids were last laid out for
};
