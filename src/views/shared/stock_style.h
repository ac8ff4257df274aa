#pragma once

#include <QColor>

class QAbstractScrollArea;
class QAction;
class QMenu;

// The program's look for the stock widgets it uses: scroll bars and menus.
namespace StockStyle {
// Thin rounded bars in faint ink without arrow buttons, on both bars of the area, kept in the
// theme's colours when it changes. A bar shows only while the content overflows.
void scrollBars(QAbstractScrollArea* area);

// A menu on a rounded panel in the theme's colours, with padded items and no icon column.
void menu(QMenu* menu);
// Draws the action in red in a menu styled above: it removes something.
void setDestructive(QAction* action);
bool isDestructive(const QAction* action);
} // namespace StockStyle
