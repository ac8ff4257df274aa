#pragma once

#include "model/palette.h"

#include <QColor>
#include <QPalette>

// The colours every view draws with. The theme itself lives in the core (model/palette.h); these
// read it each time they are asked, so a widget built after a theme change takes the new colours.
namespace Palette {
// An opaque sRGB colour from components between 0 and 1.
QColor rgb(double red, double green, double blue);
QColor cream();       // 248, 242, 224
QColor brandPurple(); // 133, 91, 246
QColor black();
// The lighter accent that switches use unless given another.
QColor accentPurple(); // 0.55, 0.35, 1.0
// Text: black in the light theme, cream in the dark one.
QColor ink();
// Backgrounds: cream in the light theme, black in the dark one.
QColor paper();
// A colour with the given opacity.
QColor withOpacity(const QColor& colour, double opacity);

// The application palette of a theme: window and base in paper, text in ink, highlights purple.
QPalette applicationPalette(AppTheme theme);
// Sets the current theme and gives the application (when there is one) its palette.
void applyTheme(AppTheme theme);
} // namespace Palette
