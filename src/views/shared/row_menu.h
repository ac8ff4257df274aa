#pragma once

#include <QAction>
#include <QList>
#include <QMenu>

// A row's context menu from its entries: each entry with an action becomes a menu item that
// carries the action's number; an entry without one is a separator.
template <typename Entry>
QMenu* rowMenuFromEntries(const QList<Entry>& entries, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const Entry& entry : entries) {
        if (!entry.action) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.text);
        action->setData(int(*entry.action));
    }
    return menu;
}
