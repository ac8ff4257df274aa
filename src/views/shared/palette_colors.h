#pragma once

#include "model/palette.h"

#include <QColor>
#include <QList>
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
// Outlines of cards, bars and panels: black in the light theme; on the dark theme's black a warm
// grey (78, 75, 68), since black would vanish there.
QColor outline(AppTheme theme = currentTheme());

// Captions, notes and other secondary text: ink at 50 %, readable on paper in both themes.
QColor secondaryInk();
// Text tinted with a status hue. The dark theme draws the hue as it is; the light theme a deeper
// shade of the same hue, since the bright one all but disappears on cream.
QColor okText(AppTheme theme = currentTheme());       // green 0.45, 0.85, 0.55; light (20, 84, 37)
QColor toggleOnText(AppTheme theme = currentTheme()); // blue 0.55, 0.75, 1.0; light (0, 79, 178)
QColor warningText(AppTheme theme = currentTheme());  // amber 0.85, 0.6, 0.3; light (126, 81, 27)
// The pick pill's amber, deep enough for its cream label: (143, 88, 10).
QColor pickFill();
// Opacity of a calendar chip's state colour behind its ink text: the dark theme's cream needs a
// darker chip than the light theme's black.
double chipFillOpacity(bool inDisplayedMonth);

// One text colour on the background it is drawn on; either may be translucent (the background lies
// on paper, the text on the background).
struct TextPair {
    const char* name;
    QColor text;
    QColor background;
    double minimumContrast; // 4.5 for body text, 3 for large or secondary text
};
// Every text colour of the palette on its background, in the current theme.
QList<TextPair> textPairs();

// The application palette of a theme: window and base in paper, text in ink, highlights purple.
QPalette applicationPalette(AppTheme theme);
// Sets the current theme and gives the application (when there is one) its palette.
void applyTheme(AppTheme theme);
} // namespace Palette
