#pragma once

#include "watch/watchlist_store.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QWidget>

#include <functional>

class QVBoxLayout;
class CalendarInkLabel;

// The week at a glance, shown in the panel under the tray item: a title card with its close
// button and a card of the seven days from today, each listing the episodes that air on it.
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

    // The height the view needs at the given width.
    int fittingHeight(int width) const;

Q_SIGNALS:
    // The days were rebuilt; the view's size hint may have changed.
    void contentChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    WatchlistStore& m_store;
    std::function<void()> m_onClose;
    QColor m_gotItColor;
    QColor m_upcomingColor;
    QColor m_missingColor;
    double m_dayRadius;
    QWidget* m_daysCard = nullptr;
    QList<QWidget*> m_sections;
};
