#include "views/shared/palette_colors.h"

#include <QApplication>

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

QColor ink() {
    return currentTheme() == AppTheme::dark ? cream() : black();
}

QColor paper() {
    return currentTheme() == AppTheme::dark ? black() : cream();
}

QColor withOpacity(const QColor& colour, double opacity) {
    QColor out = colour;
    out.setAlphaF(float(colour.alphaF() * opacity));
    return out;
}

QPalette applicationPalette(AppTheme theme) {
    const bool dark = theme == AppTheme::dark;
    const QColor text = dark ? cream() : black();
    const QColor back = dark ? black() : cream();
    // Raised surfaces (buttons, inputs) sit a little apart from the background.
    const QColor raised = dark ? QColor(38, 36, 34) : QColor(255, 251, 240);
    QPalette p;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor groupText = group == QPalette::Disabled ? withOpacity(text, 0.4) : text;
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
        p.setColor(group, QPalette::PlaceholderText, withOpacity(text, 0.45));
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
    setCurrentTheme(theme);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setPalette(applicationPalette(theme));
}

} // namespace Palette
