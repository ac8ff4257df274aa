#pragma once

#include "views/shared/stock_style.h"

#include <QList>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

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

// Lays the column out again in this order, the stretch last.
template <typename W>
void relay(QVBoxLayout* column, const QList<W*>& order) {
    while (QLayoutItem* item = column->takeAt(0))
        delete item;
    for (W* widget : order) {
        column->addWidget(widget);
        widget->show();
    }
    column->addStretch(1);
}

} // namespace RowList
