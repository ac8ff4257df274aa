#pragma once

#include "model/activity_entry.h"

#include <QAbstractListModel>
#include <QCache>
#include <QColor>
#include <QDate>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <functional>

class QListView;

// One line of the activity list: the entry and what is shown for it.
struct ActivityRow {
    ActivityEntry entry;
    QString displayMessage;
    QDate day;        // the local day of the entry
    QString timeText; // "HH:mm:ss"

    // The dot and the message, in the theme read now.
    QColor dotColor() const { return dotColor(entry.kind); }
    QColor messageColor() const { return messageColor(entry.kind); }
    static QColor dotColor(ActivityEntry::Kind kind);
    static QColor messageColor(ActivityEntry::Kind kind);
};

// The listed rows, newest first. New lines enter at the front and old ones leave at the end
// without a reset, so the list keeps its place while the log grows.
class ActivityListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { sectionStartRole = Qt::UserRole + 1, dayRole, timeRole, kindRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const ActivityRow& row(int index) const { return m_rows.at(index); }
    const QList<ActivityRow>& rows() const { return m_rows; }
    // Whether the row opens a day section (the first row, or a day other than the row above).
    bool startsSection(int index) const;

    // Shows these entries: lines new at the front are inserted, lines gone from the end removed;
    // anything else resets the list. makeRow is asked only for entries not already listed.
    void setEntries(const QList<ActivityEntry>& entries, const std::function<ActivityRow(const ActivityEntry&)>& makeRow);
    // Every row anew (the filter changed).
    void resetRows(QList<ActivityRow> rows);

private:
    QList<ActivityRow> m_rows;
};

// Draws a row (its day header above it when it opens a section) and sizes it from its wrapped
// message; heights are kept per entry and width.
class ActivityRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ActivityRowDelegate(QListView* list, std::function<QString(QDate)> dayTitle, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The day header band's height.
    static int headerHeight();
    // Draws a day header (its title in capitals) across the rectangle.
    static void paintHeader(QPainter* painter, const QRect& rect, const QString& title);
    // The wrapped message's height at the given row width.
    static int messageHeight(const QString& text, int rowWidth);
    // The wrapped message's lines at the given row width, each as it stands in the text.
    static QStringList messageLines(const QString& text, int rowWidth);
    void forgetHeights() { m_heights.clear(); }

private:
    int rowHeight(const ActivityRow& row, int width) const;

    QListView* m_list;
    std::function<QString(QDate)> m_dayTitle;
    struct CachedHeight {
        int width = -1;
        int height = 0;
    };
    mutable QHash<QUuid, CachedHeight> m_heights;
    // The wrapped messages of the rows painted last, laid out once for their text and width:
    // laying a message out shapes every word again.
    struct LaidMessage {
        QString text;
        int width = -1;
        QTextLayout layout;
    };
    const QTextLayout& laidMessage(const ActivityRow& row, int width) const;
    mutable QCache<QUuid, LaidMessage> m_laid{64};
};
