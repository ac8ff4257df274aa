/*
 * Shows the activity log as a filterable list with day headers, and holds the static rules that
 * decide what is listed and how it reads. Entries flow from the store through the filter, become
 * rows in makeRow, and reach the list model, which feeds the list and its delegate. A stacked
 * widget swaps that list for an empty page, chosen by the model's row count, so updateChrome has
 * to run after the model has changed. The pinned header is a separate widget over the list,
 * recomputed on scrolling, resizing and model changes.
 */
#include "views/calendar/activity_view.h"

#include "views/calendar/calendar_widgets.h"
#include "views/shared/palette_colors.h"
#include "views/shared/shown_refresh.h"
#include "views/shared/stock_style.h"
#include "views/shared/symbols.h"
#include "views/shared/view_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The day depends on the local zone: an entry at 23:30 UTC belongs to the next day at UTC+2. A
// date already in local time skips the conversion.
QDate activityLocalDay(const QDateTime& date) {
    return date.timeSpec() == Qt::LocalTime ? date.date() : date.toLocalTime().date();
}

// The header of the section that the top of the list is in, drawn over the list's top edge. While
// the next section's header arrives it pushes this one up: the widget keeps only the part still in
// view, and the header is drawn that far above its top.
class PinnedHeader : public QWidget {
public:
    // Mouse events pass through to the rows underneath, so the strip does not block scrolling or
    // clicks.
    explicit PinnedHeader(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setTitle(const QString& title) {
        // updatePinned calls the setters on each scroll step, so an unchanged value returns before
        // asking for a repaint.
        if (title == m_title)
            return;
        m_title = title;
        update();
    }
    const QString& title() const { return m_title; }
    void setOffset(int offset) {
        if (offset == m_offset)
            return;
        m_offset = offset;
        update();
    }
    int offset() const { return m_offset; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // With a negative offset the band starts above the widget and its upper part is clipped,
        // leaving its lower part in view.
        ActivityRowDelegate::paintHeader(&painter, QRect(0, m_offset, width(), ActivityRowDelegate::headerHeight()),
                                         m_title);
    }

private:
    QString m_title;
    int m_offset = 0;
};

} // namespace

// The list with its pinned header kept over the viewport's top edge.
class ActivityListView : public QListView {
public:
    // The pinned header is a child of the list, not of the viewport: scrolling a viewport moves
    // its child widgets, which would carry the header away with the rows.
    ActivityListView(std::function<QString(QDate)> dayTitle, QWidget* parent)
        : QListView(parent), m_dayTitle(std::move(dayTitle)), m_pinned(new PinnedHeader(this)) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        StockStyle::scrollBars(this);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        verticalScrollBar()->setSingleStep(20);
        setSelectionMode(QAbstractItemView::NoSelection);
        setFocusPolicy(Qt::NoFocus);
        setResizeMode(QListView::Adjust);
        // Rows differ in height with their wrapped message and an optional day header, so one
        // row's size cannot stand for the rest.
        setUniformItemSizes(false);
        setMouseTracking(false);
        QPalette p = palette();
        p.setColor(QPalette::Base, Palette::paper());
        setPalette(p);
    }

    void setModel(QAbstractItemModel* model) override {
        QListView::setModel(model);
        // Connected after the base class has made its own connections, so the list has handled a
        // change before the header is worked out from it.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, signal, this, [this] { updatePinned(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { updatePinned(); });
    }

    // isHidden reports an explicit hide, so the title can still be read while the whole tab is out
    // of sight.
    QString pinnedTitle() const { return m_pinned->isHidden() ? QString() : m_pinned->title(); }
    int pinnedOffset() const { return m_pinned->isHidden() ? 0 : m_pinned->offset(); }

    void updatePinned() {
        const QRect area = viewport()->geometry();
        const int height = ActivityRowDelegate::headerHeight();
        const QModelIndex top = indexAt(QPoint(1, 0));
        // When no row lies under the top edge, the first row stands in for it, so a filled list
        // still gets a title. An empty model leaves nothing to name and the header is hidden.
        const QModelIndex first = top.isValid() ? top : (model() && model()->rowCount() > 0 ? model()->index(0, 0) : QModelIndex());
        if (!first.isValid()) {
            m_pinned->setTitle(QString());
            m_pinned->setOffset(0);
            m_pinned->hide();
            return;
        }
        // The search starts below the top row, because that row's own section is the one being
        // pinned.
        const int offset = top.isValid() ? pushedBy(top.row() + 1, height) : 0;
        // The offset is zero or negative, so the widget shrinks by the amount pushed out and never
        // covers the arriving header.
        m_pinned->setGeometry(area.left(), area.top(), area.width(), height + offset);
        m_pinned->setOffset(offset);
        m_pinned->setTitle(m_dayTitle(first.data(ActivityListModel::dayRole).toDate()));
        m_pinned->show();
        m_pinned->raise();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QListView::resizeEvent(event);
        // Messages wrap to the width, so their rows' heights change with it; the list itself lays
        // out again only when its height changes.
        if (event->oldSize().width() != event->size().width())
            scheduleDelayedItemsLayout();
        updatePinned();
    }
    void scrollContentsBy(int dx, int dy) override {
        QListView::scrollContentsBy(dx, dy);
        updatePinned();
    }
    void updateGeometries() override {
        QListView::updateGeometries();
        updatePinned();
    }

private:
    // How far above the top edge the pinned header is drawn: the next section's header, when its
    // top is within a header's height of the edge, holds the pinned header's bottom at its own top.
    int pushedBy(int fromRow, int height) const {
        // Rows run downwards, so the first one at or beyond the header's height ends the search;
        // in practice a few rows are looked at.
        for (int row = fromRow; row < model()->rowCount(); ++row) {
            const QModelIndex index = model()->index(row, 0);
            const int top = visualRect(index).top();
            if (top >= height)
                break;
            // For a header 24 pixels tall and a next section at 10, the offset is 10 - 24 = -14,
            // which leaves a strip 10 pixels tall.
            if (index.data(ActivityListModel::sectionStartRole).toBool())
                return std::min(0, top - height);
        }
        return 0;
    }

    std::function<QString(QDate)> m_dayTitle;
    PinnedHeader* m_pinned;
};

// The text is also part of the pill's object name, such as "activityFilterComplete", so rewording
// it changes that name too.
QString ActivityView::toString(Filter filter) {
    return filter == Filter::all ? QStringLiteral("All") : QStringLiteral("Complete");
}

// This order is also the order of m_pills, which updateChrome matches to filters by index.
QList<ActivityView::Filter> ActivityView::allFilters() {
    return {Filter::all, Filter::completed};
}

ActivityView::ActivityView(WatchlistStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 13, 16, 13);
    header->setSpacing(8);
    header->addWidget(new CalendarInkLabel(QStringLiteral("Activity Log"), CalendarStyle::font(13, QFont::Bold), 1.0, this));
    auto* pills = new QHBoxLayout;
    pills->setContentsMargins(10, 0, 0, 0);
    pills->setSpacing(4);
    for (Filter filter : allFilters()) {
        auto* pill = new CapsuleToggle(toString(filter), 10, 4, 0.08, this);
        pill->setObjectName(QStringLiteral("activityFilter") + toString(filter));
        connect(pill, &QAbstractButton::clicked, this, [this, filter] { setFilter(filter); });
        pills->addWidget(pill);
        m_pills.append(pill);
    }
    header->addLayout(pills);
    header->addStretch(1);
    m_clear = new CalendarTextButton(QStringLiteral("Clear"), CalendarStyle::font(11), 0.65, this);
    m_clear->setObjectName(QStringLiteral("activityClear"));
    connect(m_clear, &QAbstractButton::clicked, this, &ActivityView::clearLog);
    header->addWidget(m_clear);
    outer->addLayout(header);
    outer->addWidget(new InkRule(0.07, this));

    m_stack = new QStackedWidget(this);
    m_model = new ActivityListModel(this);
    // Shared by the list and its delegate, so the pinned header and the headers within the list
    // word a day alike.
    const auto title = [this](QDate day) { return dayTitle(day); };
    m_list = new ActivityListView(title, m_stack);
    m_list->setObjectName(QStringLiteral("activityList"));
    // A view does not take ownership of its delegate, so the list is also passed as its parent.
    m_list->setItemDelegate(new ActivityRowDelegate(m_list, title, m_list));
    m_list->setModel(m_model);
    // Added first, the list is page 0 and the empty page is 1; updateChrome relies on these
    // numbers.
    m_stack->addWidget(m_list);

    auto* empty = new QWidget(m_stack);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(32, 32, 32, 32);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch(1);
    auto* symbol = new QLabel(empty);
    symbol->setPixmap(Symbols::tinted(QStringLiteral("clipboard-list"), CalendarStyle::ink(0.13), QSize(38, 38),
                                      devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(symbol, 0, Qt::AlignHCenter);
    m_emptyTitle = new CalendarInkLabel(QString(), CalendarStyle::font(13, QFont::Medium), 0.65, empty);
    m_emptyTitle->setObjectName(QStringLiteral("activityEmptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyTitle);
    m_emptyLine = new CalendarInkLabel(QString(), CalendarStyle::font(11), 0.2, empty);
    m_emptyLine->setObjectName(QStringLiteral("activityEmptyLine"));
    m_emptyLine->setAlignment(Qt::AlignCenter);
    m_emptyLine->setWordWrap(true);
    emptyLayout->addWidget(m_emptyLine);
    emptyLayout->addStretch(1);
    m_stack->addWidget(empty);
    outer->addWidget(m_stack, 1);

    connect(&m_store, &WatchlistStore::activityChanged, new ShownRefresh(this, [this] { updateFromStore(); }),
            &ShownRefresh::request);
    // The signal covers later changes only, so the entries already in the store are loaded here.
    updateFromStore();
}

QListView* ActivityView::list() const {
    return m_list;
}

QString ActivityView::pinnedTitle() const {
    return m_list->pinnedTitle();
}

int ActivityView::pinnedOffset() const {
    return m_list->pinnedOffset();
}

void ActivityView::setFilter(Filter filter) {
    if (filter == m_filter) {
        updateChrome();
        return;
    }
    m_filter = filter;
    QList<ActivityRow> rows;
    for (const ActivityEntry& entry : filteredEntries())
        rows.append(makeRow(entry));
    // Heights are kept by entry and width, not by text. The same entry reads differently under
    // another filter, so old heights must go before the rows are laid out again.
    if (auto* delegate = qobject_cast<ActivityRowDelegate*>(m_list->itemDelegate()))
        delegate->forgetHeights();
    // setEntries would keep rows already listed, along with messages worded for the previous
    // filter, so the rows are replaced outright.
    m_model->resetRows(std::move(rows));
    updateChrome();
}

void ActivityView::updateFromStore() {
    m_model->setEntries(filteredEntries(), [this](const ActivityEntry& entry) { return makeRow(entry); });
    updateChrome();
}

void ActivityView::updateChrome() {
    const QList<Filter> filters = allFilters();
    for (qsizetype i = 0; i < filters.size(); ++i)
        m_pills.at(i)->setSelected(filters.at(i) == m_filter);
    // Taken from the whole log, not the filtered rows: "Clear" stays available when "Complete"
    // matches nothing, and the empty page can tell the two cases apart.
    const bool logEmpty = m_store.activity().isEmpty();
    m_clear->setVisible(!logEmpty);
    if (m_model->rowCount() > 0) {
        m_stack->setCurrentIndex(0);
        // Recomputed even if no row changed, since "Today" and "Yesterday" depend on the store's
        // clock.
        m_list->updatePinned();
        return;
    }
    m_stack->setCurrentIndex(1);
    if (logEmpty) {
        m_emptyTitle->setText(QStringLiteral("No activity yet"));
        m_emptyLine->setText(QStringLiteral("Glimmerfen will log everything it does here"));
    } else {
        m_emptyTitle->setText(QStringLiteral("No completed downloads yet"));
        m_emptyLine->setText(QStringLiteral("Switch to All to see everything Glimmerfen has logged"));
    }
}

QList<ActivityEntry> ActivityView::filteredEntries() const {
    return filtered(m_store.activity(), m_filter);
}

QList<ActivityView::DaySection> ActivityView::groupedByDay() const {
    return grouped(filteredEntries());
}

QString ActivityView::dayTitle(QDate day) const {
    return dayTitleFor(day, m_store.now().toLocalTime().date());
}

// The message is worded for the current filter, so a row is valid only until the filter changes.
ActivityRow ActivityView::makeRow(const ActivityEntry& entry) const {
    ActivityRow row;
    row.entry = entry;
    row.displayMessage = displayMessage(entry.message, m_filter);
    const QDateTime local = entry.date.toLocalTime();
    row.day = local.date();
    row.timeText = QLocale().toString(local.time(), QStringLiteral("HH:mm:ss"));
    return row;
}

void ActivityView::clearLog() {
    // The log is emptied before it is saved, and the flush comes last so that it covers this save.
    m_store.setActivity({});
    m_store.saveActivity();
    m_store.flushStateFiles();
}

QList<ActivityEntry> ActivityView::filtered(const QList<ActivityEntry>& entries, Filter filter) {
    if (filter == Filter::all)
        return entries;
    QList<ActivityEntry> kept;
    for (const ActivityEntry& entry : entries)
        if (entry.kind == ActivityEntry::Kind::sorted)
            kept.append(entry);
    return kept;
}

// An entry is compared with the last section only, so entries must arrive in date order. Days 5,
// 5, 4 give two sections, but 5, 4, 5 would give three.
QList<ActivityView::DaySection> ActivityView::grouped(const QList<ActivityEntry>& entries) {
    QList<DaySection> sections;
    for (const ActivityEntry& entry : entries) {
        const QDate day = activityLocalDay(entry.date);
        if (sections.isEmpty() || sections.last().day != day)
            sections.append(DaySection{day, {}});
        sections.last().entries.append(entry);
    }
    return sections;
}

QString ActivityView::dayTitleFor(QDate day, QDate today) {
    if (day == today)
        return QStringLiteral("Today");
    // Calendar arithmetic carries across months: on 1 January, yesterday is 31 December.
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return QLocale().toString(day, QStringLiteral("dddd, MMM d"));
}

// Under "Complete" a message is reduced to its destination's last path part: "a.mkv →
// /media/TV/Show/ — renamed" becomes "/media/TV/Show/", then "/media/TV/Show", then "Show". Under
// "All" the full message stays, with home paths shortened.
QString ActivityView::displayMessage(const QString& message, Filter filter, const QString& home) {
    if (filter == Filter::all)
        return ViewText::homeShortenedPaths(message, home);
    const QString arrow = QStringLiteral(" → ");
    const qsizetype at = message.indexOf(arrow);
    // Without an arrow there is no destination to extract, so the message is returned whole.
    if (at < 0)
        return message;
    QString rest = message.mid(at + arrow.size());
    const qsizetype note = rest.indexOf(QStringLiteral(" — "));
    // The note is cut before the slashes are trimmed, because a trailing slash stands in front of
    // it.
    if (note >= 0)
        rest.truncate(note);
    // Stopping at one character keeps the root folder: "//" becomes "/", not an empty string.
    while (rest.size() > 1 && rest.endsWith(u'/'))
        rest.chop(1);
    // The root has no name after its slash, so the last step would return nothing for it.
    if (rest == QLatin1String("/"))
        return rest;
    // With no slash lastIndexOf gives -1, so the text is taken from 0 and a bare name such as
    // "Films" comes back unchanged.
    return rest.mid(rest.lastIndexOf(u'/') + 1);
}
