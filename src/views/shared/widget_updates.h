#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

// Small setters the list views call at every refresh; each touches the widget only when the value
// changes, so that a refresh that changes nothing repaints nothing.
namespace WidgetUpdates {

inline void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    if (palette.color(QPalette::WindowText) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

inline void setShown(QWidget* widget, bool shown) {
    if (widget->isVisibleTo(widget->parentWidget()) != shown)
        widget->setVisible(shown);
}

inline void setToolTipIfChanged(QWidget* widget, const QString& tip) {
    if (widget->toolTip() != tip)
        widget->setToolTip(tip);
}

// A label for text from outside: never read as markup.
inline QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

inline QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = plainLabel(text, font, parent);
    setTextColour(label, colour);
    return label;
}

} // namespace WidgetUpdates
