#pragma once

#include <QFont>
#include <QGuiApplication>

// Sizes of the shared controls are given in device-independent pixels, so a control has the same
// proportions whatever the desktop's font size; the family is the system's.
inline QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
