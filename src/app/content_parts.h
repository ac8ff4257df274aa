#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <functional>

// Pieces the main window's content is made of.

// A plain-text label whose colour is worked out from the palette again whenever the theme
// changes (ink at an opacity, purple, ...).
class InkLabel : public QLabel {
    Q_OBJECT

public:
    InkLabel(const QString& text, const QFont& font, std::function<QColor()> colour, QWidget* parent = nullptr);
    // Ink at the given opacity.
    InkLabel(const QString& text, const QFont& font, double inkOpacity, QWidget* parent = nullptr);

    QColor colour() const { return m_colour(); }
    // Sets the text only when it differs, so a label that is refreshed every second repaints
    // only when it reads differently.
    void setTextIfChanged(const QString& text);

protected:
    bool event(QEvent* event) override;

private:
    void retint();

    std::function<QColor()> m_colour;
    bool m_retinting = false;
};

// A box in the paper colour with corners of radius 14 and a 1-point black outline; its content
// is clipped to the rounded shape (the corners outside it are covered in the window's paper).
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 14;

    explicit RoundedPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    QWidget* m_overlay = nullptr;
};

// A borderless button that shows one of the program's symbols, tinted.
class ChromeSymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    ChromeSymbolButton(const QString& symbol, int size, std::function<QColor()> colour, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_size;
    std::function<QColor()> m_colour;
};

// Draws a symbol tinted at its size, centred in the box.
void drawSymbol(QPainter& painter, const QString& symbol, const QColor& colour, int size, const QRectF& box);
