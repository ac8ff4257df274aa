#pragma once

#include "model/palette.h"

#include <QColor>

// The colours that show where a small control is, each 3:1 on what it lies on (checked with the
// palette's control pairs).
namespace Palette {
// The edge of a control drawn in ink (a text field, an unticked box) and the track of a progress
// bar: ink at 50 %, which stays 3:1 on the rows' tints and on a faint fill of ink.
QColor controlEdge(AppTheme theme = currentTheme());
// The purple of a small control's symbol and edge (a row's action tiles, a focused field): the
// accent as it is in the dark theme; on cream a deeper shade of it (104, 62, 220), which the
// rows' tints would otherwise wash out.
QColor controlAccent(AppTheme theme = currentTheme());
} // namespace Palette
