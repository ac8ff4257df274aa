/*
 * Answers which colour a view should use, from fixed hues and from roles picked by theme or
 * derived by opacity. Roles with a theme parameter can be asked for either theme, while paper(),
 * textInk(), disabledInk() and chipFillOpacity() read the current one. textPairs() and
 * controlPairs() gather roles with the backgrounds they meet and a minimum ratio; over() flattens
 * translucent colours so that contrast() can compare them. applyTheme() switches the theme and
 * hands Qt the matching palette from applicationPalette().
 */
#include "views/shared/palette_colors.h"

#include "views/shared/control_colours.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace Palette {

QColor rgb(double red, double green, double blue) {
    return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

QColor cream() {
    static const QColor colour(248, 242, 224);
    return colour;
}

QColor brandPurple() {
    static const QColor colour(133, 91, 246);
    return colour;
}

QColor black() {
    static const QColor colour(Qt::black);
    return colour;
}

QColor accentPurple() {
    static const QColor colour = rgb(0.55, 0.35, 1.0);
    return colour;
}

QColor ink(AppTheme theme) {
    return theme == AppTheme::dark ? cream() : black();
}

// Takes no theme, unlike ink(), so code working for a given theme, such as applicationPalette(),
// has to pick cream or black itself.
QColor paper() {
    return currentTheme() == AppTheme::dark ? black() : cream();
}

QColor withOpacity(const QColor& colour, double opacity) {
    QColor out = colour;
    // The opacity multiplies the alpha already there, so calls compound: 0.5 applied to a colour
    // at 0.5 gives 0.25. Only on an opaque colour is the result the opacity asked for.
    out.setAlphaF(float(colour.alphaF() * opacity));
    return out;
}

QColor outline(AppTheme theme) {
    return theme == AppTheme::dark ? QColor(115, 110, 100) : black();
}

QColor quietInk(AppTheme theme) {
    return withOpacity(ink(theme), 0.65);
}

QColor secondaryInk(AppTheme theme) {
    return withOpacity(ink(theme), 0.58);
}

QColor textInk(double opacity) {
    // Asking for 0.7 gives ink at 0.7, 0.6 gives quiet ink at 0.65, and 0.4 gives secondary ink at
    // 0.58. Both limits belong to the stronger side, so exactly 0.55 is still quiet ink.
    if (opacity >= 0.65)
        return withOpacity(ink(), opacity);
    return opacity >= 0.55 ? quietInk() : secondaryInk();
}

QColor disabledInk() {
    return withOpacity(ink(), 0.3);
}

namespace {
// Callers pass the light colour first and the dark one second; swapping them still compiles, as
// both have the same type.
QColor themed(AppTheme theme, const QColor& light, const QColor& dark) {
    return theme == AppTheme::dark ? dark : light;
}
} // namespace

QColor okText(AppTheme theme) {
    return themed(theme, QColor(20, 84, 37), rgb(0.45, 0.85, 0.55));
}

QColor toggleOnText(AppTheme theme) {
    return themed(theme, QColor(0, 79, 178), rgb(0.55, 0.75, 1.0));
}

QColor warningText(AppTheme theme) {
    return themed(theme, QColor(126, 81, 27), rgb(0.85, 0.6, 0.3));
}

QColor missingText(AppTheme theme) {
    return themed(theme, QColor(140, 70, 10), rgb(0.9, 0.6, 0.3));
}

QColor accentText(AppTheme theme) {
    // On black the hue itself is only just readable, and not on its own tints: a lighter shade.
    return themed(theme, QColor(84, 40, 190), QColor(170, 135, 255));
}

QColor errorText(AppTheme theme) {
    return themed(theme, QColor(176, 32, 32), rgb(0.9, 0.45, 0.45));
}

QColor offTrack(AppTheme theme) {
    return withOpacity(ink(theme), 0.45);
}

QColor toggleOnFill() {
    return QColor(40, 110, 210);
}

QColor closeSymbol(AppTheme theme) {
    return withOpacity(ink(theme), 0.45);
}

QColor controlEdge(AppTheme theme) {
    return withOpacity(ink(theme), 0.5);
}

QColor controlAccent(AppTheme theme) {
    // The light theme needs the deeper purple to stand out on cream, the dark theme the brighter
    // one to stand out on black.
    return themed(theme, purpleFill(), accentPurple());
}

QColor purpleFill() {
    return QColor(104, 62, 220);
}

QColor pickFill() {
    return QColor(143, 88, 10);
}

QColor desktopText() {
    return cream();
}

QColor desktopQuietText() {
    return withOpacity(cream(), 0.85);
}

QColor desktopSecondaryText() {
    return withOpacity(cream(), 0.7);
}

QColor desktopHighlightText() {
    static const QColor colour = rgb(0.95, 0.68, 0.3);
    return colour;
}

double chipFillOpacity(bool inDisplayedMonth) {
    // A chip outside the displayed month gets about half the strength: 0.5 drops to 0.25 in the
    // dark theme and 0.85 to 0.4 in the light one.
    if (currentTheme() == AppTheme::dark)
        return inDisplayedMonth ? 0.5 : 0.25;
    return inDisplayedMonth ? 0.85 : 0.4;
}

// The list is built afresh from the current theme on each call, so one fetched before a theme
// change keeps the old colours. Backgrounds may stay translucent here, and contrast() ignores
// alpha: lay the background over paper() first, then the text over that result, before comparing.
QList<TextPair> textPairs() {
    const QColor text = ink();
    // Marks text lying straight on the paper: with alpha 0, over() returns the bottom colour
    // unchanged.
    const QColor none = Qt::transparent;
    // The calendar's state colours: got it, upcoming, missing.
    const QColor chips[] = {rgb(0.45, 0.85, 0.55), rgb(0.55, 0.35, 1.0), rgb(0.9, 0.6, 0.3)};
    // The tints views lay under text: a strip or row (3 %), a button (10 %).
    const QColor row = withOpacity(text, 0.03);
    // Both tints are made from ink, so they darken the cream paper and lighten the black one.
    const QColor button = withOpacity(text, 0.1);
    const QColor guideDesktop(50, 62, 93);
    QList<TextPair> pairs{
        {"ink", text, none, 4.5},
        {"ink on a button", text, button, 4.5},
        {"quiet ink", quietInk(), none, 4.5},
        {"quiet ink on a button", quietInk(), button, 4.5},
        {"secondary ink", secondaryInk(), none, 4.5},
        {"secondary ink on a strip", secondaryInk(), row, 4.5},
        {"secondary ink on a button", secondaryInk(), button, 4.5},
        {"subscribed badge", toggleOnText(), withOpacity(rgb(0.55, 0.75, 1.0), 0.15), 4.5},
        {"ok text", okText(), none, 4.5},
        {"ok text at 80 %", withOpacity(okText(), 0.8), none, 4.5},
        {"ok note at 90 %", withOpacity(okText(), 0.9), none, 4.5},
        {"warning text", warningText(), none, 4.5},
        {"warning text on its tint", warningText(), withOpacity(rgb(0.85, 0.6, 0.3), 0.14), 4.5},
        {"missing text", missingText(), none, 4.5},
        {"accent text", accentText(), none, 4.5},
        {"accent text on its tint", accentText(), withOpacity(accentPurple(), 0.14), 4.5},
        {"error text", errorText(), none, 4.5},
        {"error text on its tint", errorText(), withOpacity(rgb(0.85, 0.35, 0.35), 0.18), 4.5},
        {"cream on purple", cream(), purpleFill(), 4.5},
        {"white on purple", QColor(Qt::white), purpleFill(), 4.5},
        {"pick pill", cream(), pickFill(), 4.5},
        {"count on the blue badge", black(), rgb(0.55, 0.75, 1.0), 4.5},
        // The guide's desktop, a little lighter than where text lies on it (its top panel, about
        // (30, 37, 55)).
        {"guide text on its desktop", desktopText(), guideDesktop, 4.5},
        {"guide quiet text on its desktop", desktopQuietText(), guideDesktop, 4.5},
        {"guide note on its desktop", desktopSecondaryText(), guideDesktop, 4.5},
        {"guide highlight on its desktop", desktopHighlightText(), guideDesktop, 4.5},
    };
    // These three name arrays run parallel to chips: the same index must mean the same state in
    // each, or a pair would carry the wrong name.
    const char* chipNames[] = {"got-it chip", "upcoming chip", "missing chip"};
    const char* codeNames[] = {"got-it chip code", "upcoming chip code", "missing chip code"};
    const char* outsideNames[] = {"got-it chip outside the month", "upcoming chip outside the month",
                                  "missing chip outside the month"};
    // Each state adds three pairs: its title and its fainter code on the fill used inside the
    // month, and its title on the weaker fill used outside it.
    for (int i = 0; i < 3; ++i) {
        pairs.append({chipNames[i], text, withOpacity(chips[i], chipFillOpacity(true)), 4.5});
        pairs.append({codeNames[i], withOpacity(text, 0.9), withOpacity(chips[i], chipFillOpacity(true)), 4.5});
        pairs.append({outsideNames[i], text, withOpacity(chips[i], chipFillOpacity(false)), 4.5});
    }
    return pairs;
}

// Like textPairs(), this is a snapshot of the current theme. The minimum here is 3, as these are
// shapes to be seen and not text to be read.
QList<TextPair> controlPairs() {
    const QColor none = Qt::transparent;
    // The knob lies on the track and the track on the paper, so the two lower layers are merged
    // first. In the light theme, black at 0.45 over cream (248, 242, 224) gives about (136, 133,
    // 123).
    const QColor offTrackOnPaper = over(offTrack(), paper());
    // A row's bubble at its faintest, and a paused row's grey one.
    const QColor redRow = withOpacity(rgb(0.85, 0.45, 0.45), 0.07);
    const QColor pausedRow = withOpacity(ink(), 0.12);
    // The error colour at 0.7, still translucent, so its contrast depends on the row fill beneath
    // it as well as on the paper.
    const QColor removeAtRest = withOpacity(errorText(), 0.7);
    // The same rows as the pointer rests on them, laid on the paper: what a row's action tiles,
    // its progress bar and its drawer stand on.
    const QColor paperRow = paper();
    // Flattened onto the paper because further layers are laid on these rows below, and over()
    // needs an opaque bottom. A paused row in the light theme, black at 0.16 over cream, comes to
    // about (208, 203, 188).
    const QColor tintedRow = over(withOpacity(rgb(0.85, 0.45, 0.45), 0.12), paper());
    const QColor pausedRowHovered = over(withOpacity(ink(), 0.16), paper());
    const QColor tileFill = withOpacity(accentPurple(), 0.08);
    const QColor fieldFill = withOpacity(ink(), 0.07);
    const QColor trackFill = withOpacity(ink(), 0.1);
    QList<TextPair> pairs{
        {"outline", outline(), none, 3},
        {"switch track, off", offTrack(), none, 3},
        {"knob on an off track", cream(), offTrackOnPaper, 3},
        {"toggle track, on", toggleOnFill(), none, 3},
        {"knob on an on toggle", cream(), toggleOnFill(), 3},
        {"remove symbol on a row", removeAtRest, redRow, 3},
        {"remove symbol on a paused row", removeAtRest, pausedRow, 3},
        {"close symbol", closeSymbol(), none, 3},
        {"week panel's close symbol", closeSymbol(), none, 3},
        {"unticked box", controlEdge(), none, 3},
        {"text field's edge", controlEdge(), none, 3},
        {"text field's edge on its fill", controlEdge(), fieldFill, 3},
        {"focused text field's edge", controlAccent(), none, 3},
        {"ratio field's edge", controlEdge(), none, 3},
    };
    // The order matches the three name arrays below: plain paper, tinted row, paused row.
    const QColor rows[] = {paperRow, tintedRow, pausedRowHovered};
    const char* tileEdgeNames[] = {"action tile's edge", "action tile's edge on a tinted row",
                                   "action tile's edge on a paused row"};
    const char* tileSymbolNames[] = {"action tile's symbol", "action tile's symbol on a tinted row",
                                     "action tile's symbol on a paused row"};
    const char* trackNames[] = {"progress track", "progress track on a tinted row", "progress track on a paused row"};
    // An edge is measured against the row outside its tile, but a symbol against the tile's own
    // fill laid over that row. The progress track's edge is measured against the track's fill,
    // again laid over the row.
    for (int i = 0; i < 3; ++i) {
        pairs.append({tileEdgeNames[i], controlAccent(), rows[i], 3});
        pairs.append({tileSymbolNames[i], controlAccent(), over(tileFill, rows[i]), 3});
        pairs.append({trackNames[i], controlEdge(), over(trackFill, rows[i]), 3});
    }
    return pairs;
}

// Mixes each channel by the top colour's alpha: 0 returns the bottom, 1 the top. The bottom's own
// alpha is not read and the result is opaque, so stacked layers must be merged from the lowest
// upwards.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

namespace {
// Relative luminance as WCAG defines it, 0 for black and 1 for white, since the three weights add
// up to 1. Alpha plays no part, so a translucent colour counts as if it were solid.
double luminance(const QColor& c) {
    // Undoes the sRGB curve, which is straight near black and a power above that. A channel at 0.5
    // carries only about 0.21 of full light, so averaging the raw values would mislead.
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
} // namespace

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps black from dividing by zero and sets the upper end: 1.05 / 0.05 is 21 for white on
    // black, while equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Depends only on the theme passed in, not on the current one, so a palette can be made for either
// theme without switching to it.
QPalette applicationPalette(AppTheme theme) {
    const bool dark = theme == AppTheme::dark;
    const QColor text = dark ? cream() : black();
    const QColor back = dark ? black() : cream();
    // Raised surfaces (buttons, inputs) sit a little apart from the background.
    const QColor raised = dark ? QColor(38, 36, 34) : QColor(255, 251, 240);
    QPalette p;
    // Qt keeps separate colours for each group, so the roles are set in all three; one left out
    // would fall back to whatever the default palette holds.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // The same strength as disabledInk(), but taken from the theme passed in. It reaches
        // window, field and button text; tooltip and placeholder text look the same in each group.
        const QColor groupText = group == QPalette::Disabled ? withOpacity(text, 0.3) : text;
        p.setColor(group, QPalette::Window, back);
        p.setColor(group, QPalette::WindowText, groupText);
        p.setColor(group, QPalette::Base, raised);
        p.setColor(group, QPalette::AlternateBase, dark ? QColor(28, 27, 26) : QColor(240, 233, 212));
        p.setColor(group, QPalette::Text, groupText);
        p.setColor(group, QPalette::Button, raised);
        p.setColor(group, QPalette::ButtonText, groupText);
        p.setColor(group, QPalette::BrightText, cream());
        p.setColor(group, QPalette::ToolTipBase, back);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, withOpacity(text, 0.5));
        p.setColor(group, QPalette::Highlight, brandPurple());
        p.setColor(group, QPalette::HighlightedText, cream());
        p.setColor(group, QPalette::Link, brandPurple());
        p.setColor(group, QPalette::LinkVisited, brandPurple());
        p.setColor(group, QPalette::Light, dark ? QColor(70, 66, 62) : QColor(255, 255, 255));
        p.setColor(group, QPalette::Midlight, dark ? QColor(50, 48, 45) : QColor(250, 246, 234));
        p.setColor(group, QPalette::Mid, dark ? QColor(60, 58, 55) : QColor(200, 194, 178));
        p.setColor(group, QPalette::Dark, dark ? QColor(20, 20, 20) : QColor(150, 145, 134));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    return p;
}

void applyTheme(AppTheme theme) {
    // The theme comes first because setting the palette notifies widgets, and one that responds by
    // asking for colours reads the current theme. In the other order it could pick up the old
    // ones.
    setCurrentTheme(theme);
    // The cast gives null when there is no application object or it is not a QApplication, for
    // instance in a console program. The theme is then still switched, and only the palette is
    // left alone.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setPalette(applicationPalette(theme));
}

} // namespace Palette
