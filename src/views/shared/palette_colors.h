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
QColor ink(AppTheme theme = currentTheme());
// Backgrounds: cream in the light theme, black in the dark one.
QColor paper();
// A colour with the given opacity.
QColor withOpacity(const QColor& colour, double opacity);
// Outlines of cards, bars and panels: black in the light theme; on the dark theme's black a warm
// grey (115, 110, 100), since black would vanish there.
QColor outline(AppTheme theme = currentTheme());

// The text roles: every text a view draws takes one of these, each readable on the paper (and
// on the light tints of it the views lay under text) in both themes.
// Text that steps back but is still read (button labels, details): ink at 65 %.
QColor quietInk(AppTheme theme = currentTheme());
// Captions, notes, subtitles and other secondary text: ink at 58 %, still read at body size.
QColor secondaryInk(AppTheme theme = currentTheme());
// Ink for a text asked for at a strength: from quiet ink up as asked, below it the nearest role
// (quiet ink down to 55 %, secondary ink under that), so no text is drawn fainter than a role.
QColor textInk(double opacity);
// The text of a control that cannot be used now: ink at 30 %, meant to look out of reach.
QColor disabledInk();
// Text tinted with a status hue. The dark theme draws the hue as it is (purple: a lighter shade); light a
// deeper shade of the same hue, since the bright one all but disappears on cream.
QColor okText(AppTheme theme = currentTheme());       // green 0.45, 0.85, 0.55; light (20, 84, 37)
QColor toggleOnText(AppTheme theme = currentTheme()); // blue 0.55, 0.75, 1.0; light (0, 79, 178)
QColor warningText(AppTheme theme = currentTheme());  // amber 0.85, 0.6, 0.3; light (126, 81, 27)
QColor missingText(AppTheme theme = currentTheme());  // orange 0.9, 0.6, 0.3; light (140, 70, 10)
QColor accentText(AppTheme theme = currentTheme()); // purple 0.55, 0.35, 1.0; (84, 40, 190) / (170, 135, 255)
QColor errorText(AppTheme theme = currentTheme());  // red 0.9, 0.45, 0.45; light (176, 32, 32)
// Controls and symbols that must be seen, if not read (3:1 on what lies beside them).
// The track of a switch that is off: ink at 45 %, under a cream knob.
QColor offTrack(AppTheme theme = currentTheme());
// The track of a row's subscription toggle that is on: a blue deep enough for its cream knob.
QColor toggleOnFill(); // (40, 110, 210)
// A symbol that only closes or clears, such as the circled cross of a form's title: ink at 45 %.
QColor closeSymbol(AppTheme theme = currentTheme());
// A purple deep enough for cream or white text on it, in either theme.
QColor purpleFill(); // (104, 62, 220)
// The pick pill's amber, deep enough for its cream label: (143, 88, 10).
QColor pickFill();
// The first-run guide's scene draws a desktop that is dark in either theme; its texts on it are
// cream (titles), cream at 85 % (lines that step back, buttons) and at 70 % (notes), and its lead
// line takes the amber of the guide's arrow.
QColor desktopText();
QColor desktopQuietText();
QColor desktopSecondaryText();
QColor desktopHighlightText(); // 0.95, 0.68, 0.3
// Opacity of a calendar chip's state colour behind its ink text: the dark theme's cream needs a
// darker chip than the light theme's black.
double chipFillOpacity(bool inDisplayedMonth);

// One text colour on the background it is drawn on; either may be translucent (the background lies
// on paper, the text on the background).
struct TextPair {
    const char* name;
    QColor text;
    QColor background;
    double minimumContrast; // 4.5 for text, 3 for large text and for controls and symbols
};
// Every text colour of the palette on its background, in the current theme.
QList<TextPair> textPairs();
// Every control and symbol colour of the palette on what lies beside it, in the current theme.
QList<TextPair> controlPairs();
// A translucent colour laid over an opaque one.
QColor over(const QColor& top, const QColor& bottom);
// How far apart two opaque colours are to the eye, from 1:1 to 21:1 (WCAG 2).
double contrast(const QColor& a, const QColor& b);

// The application palette of a theme: window and base in paper, text in ink, highlights purple.
QPalette applicationPalette(AppTheme theme);
// Sets the current theme and gives the application (when there is one) its palette.
void applyTheme(AppTheme theme);
} // namespace Palette
