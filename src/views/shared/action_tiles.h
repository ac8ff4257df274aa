#pragma once

#include <QList>

class QWidget;

// A row's action tiles in a column of fixed width, pushed to its right edge: whatever stands
// beside the column (a progress bar) ends at the same place however many of the tiles show.
QWidget* actionTileColumn(const QList<QWidget*>& tiles, int tileWidth, int spacing, QWidget* parent);
