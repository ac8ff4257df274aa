#pragma once

#include "views/shared/painted_layer.h"

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>

// A plain button that draws one of the program's symbols, tinted, optionally turned about its
// centre (degrees), in a fixed frame whose whole rectangle takes clicks. It takes no keyboard
// focus.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, QSize frame, int symbolSize, QWidget* parent = nullptr);
    SymbolButton(const QString& symbol, QSize frame, int symbolSize, const QColor& colour,
                 QWidget* parent = nullptr);

    void setColor(const QColor& colour);
    QColor color() const { return m_colour; }
    void setRotation(qreal degrees);
    qreal rotation() const { return m_rotation; }
    // While held down the symbol is drawn at 0.6 of its opacity.
    void setDimsWhilePressed(bool dims) { m_dimsWhilePressed = dims; }
    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QSize m_frame;
    int m_symbolSize;
    QColor m_colour;
    qreal m_rotation = 0;
    bool m_dimsWhilePressed = false;
    // The tinted symbol of the last paint and its colour; the symbol and its size never change.
    std::optional<QPixmap> m_tinted;
    QColor m_tintColour;
    // The symbol as placed in the frame (often on half pixels, so resampled), by colour and turn.
    PaintedLayer<std::pair<QColor, qreal>> m_placed;
};
