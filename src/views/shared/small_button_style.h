#pragma once

#include <QColor>
#include <QProxyStyle>

class QAbstractButton;

// The look of the small secondary buttons: medium text in ink (dimmer while pressed) on a faint
// rounded rectangle. Set it on a QPushButton with apply().
class SmallButtonStyle : public QProxyStyle {
    Q_OBJECT

public:
    SmallButtonStyle();

    // Gives the button this style; the style belongs to the button.
    static void apply(QAbstractButton* button);
    static QColor textColour(bool pressed, bool enabled = true);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
};
