#pragma once

#include "watch/watchlist_store.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;
class CalendarInkLabel;

// The week at a glance, shown in the panel under the tray item: a title card with its close
// button (and "Loading…" while the store still waits for answers) and a card of the seven days
// from today, each listing the episodes that air on it; the days scroll when the panel is held
// shorter than they are.
class AgendaView : public QWidget {
    Q_OBJECT

public:
    AgendaView(WatchlistStore& store, std::function<void()> onClose, QColor gotItColor, QColor upcomingColor,
               QColor missingColor, double gap, double titleGap, double radius, double dayRadius, double dayInset,
               QWidget* parent = nullptr);

    // The day's events sorted by series name (code-point order, stable).
    QList<CalEvent> events(QDate on) const;
    // "Today", "Tomorrow", else the full weekday name.
    static QString dayLabel(int offset, QDate date);
    // The seven days shown, today first.
    QList<QDate> days() const;

    // The height the view needs at the given width to show every day whole.
    int fittingHeight(int width) const;

Q_SIGNALS:
    // The days were rebuilt; the view's size hint may have changed.
    void contentChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // The size hint may have changed.
    void relayout();

    WatchlistStore& m_store;
    std::function<void()> m_onClose;
    QColor m_gotItColor;
    QColor m_upcomingColor;
    QColor m_missingColor;
    double m_dayRadius;
    QWidget* m_daysCard = nullptr;
    QScrollArea* m_days = nullptr;
    CalendarInkLabel* m_loading = nullptr;
    QList<QWidget*> m_sections;
};
