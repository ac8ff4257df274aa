#pragma once

#include "views/shared/stock_style.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QPointer>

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

namespace RowMenu {

inline constexpr char kOpenMark[] = "rowMenuOpen";

// Runs a row's context menu at a global point and returns the chosen action. The menu has no
// parent, so that it outlives a row taken away while it runs; the row is marked meanwhile, so
// that a list sees the menu as the row's own and keeps the row.
inline QAction* exec(QMenu& menu, QWidget* row, const QPoint& at) {
    QPointer<QWidget> guard(row);
    row->setProperty(kOpenMark, true);
    QAction* chosen = menu.exec(at);
    if (guard)
        guard->setProperty(kOpenMark, QVariant());
    return chosen;
}

inline bool isOpen(const QWidget* row) {
    return row->property(kOpenMark).toBool();
}

} // namespace RowMenu
