/*
 * Draws a tinted symbol centred in a fixed frame, in two stages that are kept between paints. The
 * tinted pixmap is remade when the drawing colour changes, and its placement goes through
 * m_placed, keyed by colour and rotation.
 */
#include "views/shared/symbol_button.h"

#include "views/shared/palette_colors.h"
#include "views/shared/symbols.h"

#include <QPainter>

SymbolButton::SymbolButton(const QString& symbol, QSize frame, int symbolSize, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_frame(frame), m_symbolSize(symbolSize) {
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

SymbolButton::SymbolButton(const QString& symbol, QSize frame, int symbolSize, const QColor& colour, QWidget* parent)
    : SymbolButton(symbol, frame, symbolSize, parent) {
    m_colour = colour;
}

void SymbolButton::setColor(const QColor& colour) {
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void SymbolButton::setRotation(qreal degrees) {
    if (degrees == m_rotation)
        return;
    m_rotation = degrees;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // While held down, a colour with opacity 0.5 is drawn at 0.5 * 0.6 = 0.3.
    const QColor colour =
        m_dimsWhilePressed && isDown() ? Palette::withOpacity(m_colour, m_colour.alphaF() * 0.6) : m_colour;
    if (colour != m_tintColour || !m_tinted) {
        m_tinted = Symbols::tinted(m_symbol, colour, QSize(m_symbolSize, m_symbolSize));
        m_tintColour = colour;
    }
    m_placed.draw(painter, size(), std::pair(colour, m_rotation), [this](QPainter& placing) {
        placing.setRenderHint(QPainter::SmoothPixmapTransform);
        // The origin moves to the frame's centre before the turn, so the symbol spins in place. In
        // a frame 27 wide, a symbol of 20 starts at 13.5 - 10 = 3.5.
        placing.translate(width() / 2.0, height() / 2.0);
        placing.rotate(m_rotation);
        placing.drawPixmap(QPointF(-m_symbolSize / 2.0, -m_symbolSize / 2.0), *m_tinted);
    });
}
