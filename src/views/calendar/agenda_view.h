#pragma once

#include "watch/watchlist_store.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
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
    // The height the view needs changed: the days' rows, or the "Loading…" line.
    void contentChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    // One shown event row and what it shows.
    struct ShownEvent {
        QUuid showID;
        QString code;
        QString name;
        EpisodeState state = EpisodeState::upcoming;
        QWidget* row = nullptr;
        QLabel* nameLabel = nullptr;
        CalendarInkLabel* codeLabel = nullptr;
    };
    // One day's section and the widgets in it, in their order.
    struct ShownDay {
        QWidget* section = nullptr;
        QLabel* header = nullptr;
        QWidget* dash = nullptr;
        QList<ShownEvent> rows;
    };

    // Brings the days up to the store's events, touching only what differs.
    void rebuild();
    // The shown days' events, in display order, from one pass over the store's list.
    QList<QList<CalEvent>> weekEvents(const QList<QDate>& days) const;
    // Brings one day up to its events; false when it already showed them.
    bool showDay(ShownDay& day, int offset, QDate date, const QList<CalEvent>& events);
    ShownEvent makeRow(QWidget* section, const CalEvent& event) const;
    // The size hint may have changed: tells the panel when the fitting height did.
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
    QList<ShownDay> m_shown;
    // The fitting height last told with contentChanged.
    int m_toldHeight = -1;
};
