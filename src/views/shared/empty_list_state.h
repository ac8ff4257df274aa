#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;

// A text that acts as a button; it dims while held down.
class TextLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    TextLinkButton(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};

// What a list tab shows while it has nothing to list: a large faint symbol, a title, a line of
// help and a text button that starts adding.
class EmptyListState : public QWidget {
    Q_OBJECT
public:
    EmptyListState(const QString& symbol, const QString& title, const QString& message, const QString& buttonText,
                   const QColor& buttonColour, QWidget* parent = nullptr);
    // Follows the theme's ink; cheap when nothing changed.
    void applyColours();
    QAbstractButton* button() const { return m_button; }

private:
    QString m_symbolName;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_message;
    TextLinkButton* m_button;
    QColor m_symbolInk;
};
