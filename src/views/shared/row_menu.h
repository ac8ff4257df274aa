#pragma once

#include "views/shared/stock_style.h"

#include <QAction>
#include <QList>
#include <QMenu>

#include <optional>

// A row's context menu from its entries: each entry with an action becomes a menu item that
// carries the action's number; an entry without one is a separator. The entry whose action is
// `destructive` (a removal) is drawn red.
template <typename Entry, typename Action>
QMenu* rowMenuFromEntries(const QList<Entry>& entries, QWidget* parent, std::optional<Action> destructive) {
    auto* menu = new QMenu(parent);
    StockStyle::menu(menu);
    for (const Entry& entry : entries) {
        if (!entry.action) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.text);
        action->setData(int(*entry.action));
        if (destructive && *entry.action == *destructive)
            StockStyle::setDestructive(action);
    }
    return menu;
}
