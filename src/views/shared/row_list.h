#pragma once

#include "views/shared/stock_style.h"

#include <QList>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

// The scrolling column of rows in the series and films tabs.
namespace RowList {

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
    auto* column = new QVBoxLayout(content);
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

// Puts a row built for place `index` where its spacer was.
inline void fillPlace(QVBoxLayout* column, qsizetype index, QWidget* row) {
    delete column->takeAt(int(index));
    column->insertWidget(int(index), row);
    row->show();
}

// Builds the first `firstRows` places at once (a list not yet laid out has its first screen) and,
// while the list is on screen, every place in view or within a screenful below it.
// build(index) builds one unbuilt place and says whether it did.
template <typename Built, typename Build>
void buildInView(QScrollArea* scroll, QWidget* content, QVBoxLayout* column, qsizetype count, qsizetype firstRows,
                 Built isBuilt, Build build) {
    for (qsizetype i = 0; i < count && i < firstRows; ++i)
        if (!isBuilt(i))
            build(i);
    // Until the list is on screen its layout squeezes every place into a default size.
    if (!scroll->isVisible())
        return;
    // Built rows may be taller or shorter than the spacers they replace: look again until nothing
    // new comes into view.
    for (int pass = 0; pass < 8; ++pass) {
        content->layout()->activate();
        const int top = scroll->verticalScrollBar()->value();
        const int height = std::max(scroll->viewport()->height(), 1);
        const QRect area(0, top, std::max(content->width(), 1), 2 * height);
        bool more = false;
        for (qsizetype i = 0; i < count; ++i) {
            if (isBuilt(i))
                continue;
            const QRect place = column->itemAt(int(i))->geometry();
            if (place.top() > area.bottom())
                break; // places lie in order
            if (place.intersects(area))
                more = build(i) || more;
        }
        if (!more)
            break;
    }
}

} // namespace RowList
