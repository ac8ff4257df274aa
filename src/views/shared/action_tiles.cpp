/*
 * Packs a row's tiles against the right edge of a widget.
 */
#include "views/shared/action_tiles.h"

#include <QHBoxLayout>
#include <QWidget>

QWidget* actionTileColumn(const QList<QWidget*>& tiles, int tileWidth, int spacing, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QHBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    for (QWidget* tile : tiles)
        layout->addWidget(tile, 0, Qt::AlignVCenter);
    const auto count = int(tiles.size());
    // Hidden tiles count too: three of 20 with spacing 4 make 3 * 20 + 2 * 4 = 68.
    column->setFixedWidth(count * tileWidth + std::max(0, count - 1) * spacing);
    return column;
}
