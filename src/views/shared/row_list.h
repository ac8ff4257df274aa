#pragma once

#include "views/shared/row_menu.h"
#include "views/shared/stock_style.h"

#include <QApplication>
#include <QList>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <array>

// The scrolling column of rows in the series and films tabs.
namespace RowList {

// A column that keeps its heights for a few widths until something in it changes. One layout
// pass of a list asks at several widths (the list's own, its preferred width, with and without
// the scroll bar), and a box layout keeps only the last: the list's column went through its
// thousand places, and each row measured its wrapped labels again, at every question.
class HeightKeepingColumn : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    int heightForWidth(int width) const override { return heightsFor(width).height; }
    int minimumHeightForWidth(int width) const override { return heightsFor(width).minimum; }
    void invalidate() override {
        m_count = 0;
        m_next = 0;
        QVBoxLayout::invalidate();
    }

private:
    struct Heights {
        int width = -1;
        int height = -1;
        int minimum = -1;
    };
    const Heights& heightsFor(int width) const {
        for (int i = 0; i < m_count; ++i)
            if (m_kept[size_t(i)].width == width)
                return m_kept[size_t(i)];
        const int slot = m_count < int(m_kept.size()) ? m_count++ : m_next;
        m_next = (slot + 1) % int(m_kept.size());
        Heights& kept = m_kept[size_t(slot)];
        kept = Heights{width, QVBoxLayout::heightForWidth(width), -1};
        // The box takes the minimum from the figures of the height just asked for, which it asks
        // again through heightForWidth above: this width's entry answers, and the figures stay.
        kept.minimum = QVBoxLayout::minimumHeightForWidth(width);
        return kept;
    }

    mutable std::array<Heights, 4> m_kept;
    mutable int m_count = 0;
    mutable int m_next = 0;
};

struct Parts {
    QScrollArea* scroll;
    QWidget* content;
    QVBoxLayout* column;
};

// No frame, no horizontal bar, a clear background; rows 4 apart inside margins of 10 and 8,
// with a stretch below them.
inline Parts make(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    StockStyle::scrollBars(scroll);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new HeightKeepingColumn(content);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);
    column->addStretch(1);
    scroll->setWidget(content);
    return {scroll, content, column};
}

// Takes a row that went away out of the column. It is deleted later, not now: a nested event
// loop (a row's context menu) may still be running inside it.
inline void retire(QVBoxLayout* column, QWidget* row) {
    column->removeWidget(row);
    row->hide();
    row->deleteLater();
}

// Calls `work` once at the next turn of the event loop, however often it is asked before then;
// `queued` is the caller's flag, a member of `context`. Holding PgDn sends pages faster than a
// page's rows are built: the list builds for where the view is when the loop comes back.
template <typename Work>
void runSoon(QObject* context, bool& queued, Work work) {
    if (queued)
        return;
    queued = true;
    QMetaObject::invokeMethod(
        context,
        [&queued, work] {
            queued = false;
            work();
        },
        Qt::QueuedConnection);
}

// Rows built as they come near the view. Until then a spacer of a row's usual height holds a
// row's place: a spacer costs the layout nothing of a widget's, so a list of a thousand places
// shows, lays out and paints as fast as the few rows on screen.

// Lays the column out again in this order, the stretch last; a null place gets a spacer.
// Spacers take no spacing of the column's own, so theirs is added to their height.
inline void relayPlaces(QVBoxLayout* column, const QList<QWidget*>& places, int placeHeight) {
    while (QLayoutItem* item = column->takeAt(0))
        delete item;
    const int spacerHeight = placeHeight + std::max(column->spacing(), 0);
    for (QWidget* widget : places) {
        if (!widget) {
            column->addSpacerItem(new QSpacerItem(0, spacerHeight, QSizePolicy::Minimum, QSizePolicy::Fixed));
            continue;
        }
        column->addWidget(widget);
        widget->show();
    }
    column->addStretch(1);
}

// Puts a row built for place `index` where its spacer was. It is given the column's width before
// it is shown: showing lays it out at the size it has, and at a new widget's default width its
// wrapped labels were measured for nothing.
inline void fillPlace(QVBoxLayout* column, qsizetype index, QWidget* row) {
    delete column->takeAt(int(index));
    column->insertWidget(int(index), row);
    if (const int width = column->contentsRect().width(); width > 0) {
        row->ensurePolished();
        const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
        row->resize(width, std::max(height, 1));
    }
    row->show();
}

// Puts a spacer back in the place of a row that is let go; the row stays the caller's.
inline void vacatePlace(QVBoxLayout* column, qsizetype index, QWidget* row, int placeHeight) {
    Q_ASSERT(column->itemAt(int(index)) && column->itemAt(int(index))->widget() == row);
    delete column->takeAt(int(index));
    const int spacerHeight = placeHeight + std::max(column->spacing(), 0);
    column->insertSpacerItem(int(index),
                             new QSpacerItem(0, spacerHeight, QSizePolicy::Minimum, QSizePolicy::Fixed));
}

// Puts a spacer back in the place of a row that is let go. The row goes at once, not at the next
// turn of the event loop: it holds nothing of the user's (no menu runs inside it), and a burst of
// scrolling must not keep every row it passed alive until the burst ends.
inline void releasePlace(QVBoxLayout* column, qsizetype index, QWidget* row, int placeHeight) {
    vacatePlace(column, index, row, placeHeight);
    delete row;
}

// Whether a row holds something of the user's that building it anew would lose: the focus, or a
// popover or menu of its own that is open.
inline bool holdsUserState(const QWidget* row) {
    if (RowMenu::isOpen(row))
        return true;
    // The window's own focus, which it keeps while a popup or another window has the keyboard.
    const QWidget* focus = row->window()->focusWidget();
    if (focus && (focus == row || row->isAncestorOf(focus)))
        return true;
    const QWidget* popup = QApplication::activePopupWidget();
    for (const QWidget* w = popup; w; w = w->parentWidget())
        if (w == row)
            return true;
    const QList<QWidget*> children = row->findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(),
                       [](const QWidget* child) { return child->isWindow() && child->isVisible(); });
}

// Lets the content take the height its column asks for now, not at the next turn of the event
// loop: until then the places' geometry and the scroll range are those of the old height.
inline void settle(QScrollArea* scroll, QWidget* content) {
    content->layout()->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll, &request);
}

// The top of a place in the content, as laid out now.
inline int placeTop(QScrollArea* scroll, QWidget* content, QVBoxLayout* column, qsizetype index) {
    settle(scroll, content);
    return column->itemAt(int(index))->geometry().top();
}

// Rows are built a screenful above and below the view, before they come into it, and let go
// once they are more than three screenfuls away, so that a long scroll keeps few rows.
constexpr int kBuiltScreens = 1;
constexpr int kKeptScreens = 3;

// Builds the first `firstRows` places while the list is not on screen (a list not yet laid out
// has its first screen) and, while it is, every place in view or within a screenful of it; lets go of rows
// far from it. build(index) builds one unbuilt place and says whether it did; release(index) puts
// a built place back to a spacer unless it must stay, and says whether it did. Rows built or let
// go above the view change the heights there: the first place in view keeps its distance from the
// view's top, so that what the user looks at does not move.
template <typename Built, typename Build, typename Release>
void buildInView(QScrollArea* scroll, QWidget* content, QVBoxLayout* column, qsizetype count,
                 qsizetype firstRows, Built isBuilt, Build build, Release release) {
    // Moving the view to keep it steady calls back here through the scroll bar.
    static const char* const kBusy = "rowListBuilding";
    if (scroll->property(kBusy).toBool())
        return;
    // Until the list is on screen its layout squeezes every place into a default size.
    if (!scroll->isVisible()) {
        for (qsizetype i = 0; i < count && i < firstRows; ++i)
            if (!isBuilt(i))
                build(i);
        return;
    }
    scroll->setProperty(kBusy, true);
    QScrollBar* bar = scroll->verticalScrollBar();
    QList<qsizetype> toBuild;
    QList<qsizetype> toRelease;
    for (int pass = 0; pass < 8; ++pass) {
        settle(scroll, content);
        const int top = bar->value();
        const int height = std::max(scroll->viewport()->height(), 1);
        const int width = std::max(content->width(), 1);
        const QRect wanted(0, top - kBuiltScreens * height, width, (2 * kBuiltScreens + 1) * height);
        const QRect kept(0, top - kKeptScreens * height, width, (2 * kKeptScreens + 1) * height);
        // Measured before anything changes: a row shown lays the column out again at once.
        qsizetype anchor = -1;
        int anchorOffset = 0;
        toBuild.clear();
        toRelease.clear();
        for (qsizetype i = 0; i < count; ++i) {
            const QRect place = column->itemAt(int(i))->geometry();
            if (anchor < 0 && place.bottom() >= top) {
                anchor = i;
                anchorOffset = place.top() - top;
            }
            if (isBuilt(i)) {
                if (!place.intersects(kept))
                    toRelease.append(i);
            } else if (place.intersects(wanted)) {
                toBuild.append(i);
            }
        }
        // Each row shown would lay the whole column out at once; it is laid out once, below.
        bool changed = false;
        column->setEnabled(false);
        for (const qsizetype i : std::as_const(toRelease))
            changed = release(i) || changed;
        for (const qsizetype i : std::as_const(toBuild))
            changed = build(i) || changed;
        column->setEnabled(true);
        if (!changed)
            break;
        if (anchor >= 0)
            bar->setValue(placeTop(scroll, content, column, anchor) - anchorOffset);
    }
    scroll->setProperty(kBusy, false);
}

// Brings a built place to the top of the view, or as near as the end of the list lets it come.
// buildAround() builds what the view then shows; rows built above it may be taller or shorter
// than their places, so the place is brought again until it stays.
template <typename BuildAround>
void scrollToPlace(QScrollArea* scroll, QWidget* content, QVBoxLayout* column, qsizetype index,
                   BuildAround buildAround) {
    QScrollBar* bar = scroll->verticalScrollBar();
    for (int pass = 0; pass < 4; ++pass) {
        const int top = std::clamp(placeTop(scroll, content, column, index), bar->minimum(), bar->maximum());
        if (bar->value() == top && pass > 0)
            break;
        bar->setValue(top);
        buildAround();
    }
}

} // namespace RowList
