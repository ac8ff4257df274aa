#pragma once

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

// Sizes of the shared controls are given in device-independent pixels, so a control has the same
// proportions whatever the desktop's font size; the family is the system's.
inline QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The same for a size between whole pixels ("8.5"): pixel sizes are whole, so the size is given in
// points at the screen's logical resolution, which gives the same pixels.
inline QFont uiFontF(double pixelSize, QFont::Weight weight = QFont::Normal) {
    if (pixelSize == std::round(pixelSize))
        return uiFont(int(pixelSize), weight);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pixelSize * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}
