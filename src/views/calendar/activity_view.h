#pragma once

#include "views/calendar/activity_list_model.h"
#include "watch/watchlist_store.h"

#include <QDate>
#include <QDir>
#include <QList>
#include <QWidget>

class CapsuleToggle;
class CalendarInkLabel;
class QAbstractButton;
class QListView;
class QStackedWidget;
class ActivityListView;

// The activity tab: the store's log newest first, in day sections whose headers stay pinned while
// their rows scroll, narrowed to filed downloads by "Complete", emptied by "Clear". Kept hidden
// behind another tab, it takes the log's changes once, when it comes back.
class ActivityView : public QWidget {
    Q_OBJECT

public:
    enum class Filter { all, completed };
    static QString toString(Filter filter); // "All", "Complete"
    static QList<Filter> allFilters();

    struct DaySection {
        QDate day;
        QList<ActivityEntry> entries;
    };

    explicit ActivityView(WatchlistStore& store, QWidget* parent = nullptr);

    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);

    QList<ActivityEntry> filteredEntries() const;
    QList<DaySection> groupedByDay() const;
    QString dayTitle(QDate day) const;
    ActivityRow makeRow(const ActivityEntry& entry) const;
    // Empties the log and writes "activity.json" at once, without asking.
    void clearLog();

    // The rules, with what they depend on passed in.
    static QList<ActivityEntry> filtered(const QList<ActivityEntry>& entries, Filter filter);
    static QList<DaySection> grouped(const QList<ActivityEntry>& entries);
    static QString dayTitleFor(QDate day, QDate today);
    static QString displayMessage(const QString& message, Filter filter,
                                  const QString& home = QDir::homePath());

    ActivityListModel* model() const { return m_model; }
    QListView* list() const;
    // The title the pinned header shows now (empty while the list is empty).
    QString pinnedTitle() const;
    // Where the pinned header is drawn, from the list's top edge: 0, or above it (negative) while
    // the next day's header pushes it out.
    int pinnedOffset() const;

private:
    void updateFromStore();
    void updateChrome();

    WatchlistStore& m_store;
    Filter m_filter = Filter::all;
    ActivityListModel* m_model = nullptr;
    ActivityListView* m_list = nullptr;
    QList<CapsuleToggle*> m_pills;
    QAbstractButton* m_clear = nullptr;
    QStackedWidget* m_stack = nullptr;
    CalendarInkLabel* m_emptyTitle = nullptr;
    CalendarInkLabel* m_emptyLine = nullptr;
};
