/*
 * Paints and sizes small calendar controls so that they follow the theme. The label stores its
 * colour in its own palette, so it has to recompute that colour when the application palette
 * changes. The buttons, the toggle and the rule ask for their colours inside paintEvent, so a
 * repaint is enough for them. The button classes take clicks through QAbstractButton and add only
 * drawing, sizing and a hand cursor here.
 */
#include "views/calendar/calendar_widgets.h"

#include "views/shared/palette_colors.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>


namespace CalendarStyle {

QFont font(double size, QFont::Weight weight) {
    return uiFontF(size, weight);
}

QColor ink(double opacity) {
    return Palette::withOpacity(Palette::ink(), opacity);
}

} // namespace CalendarStyle

CalendarInkLabel::CalendarInkLabel(const QString& text, const QFont& font, double opacity, QWidget* parent)
    : QLabel(parent), m_opacity(opacity) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    applyColour();
}

void CalendarInkLabel::setOpacity(double opacity) {
    m_opacity = opacity;
    applyColour();
}

void CalendarInkLabel::setColour(const QColor& colour) {
    m_colour = colour;
    applyColour();
}

// The palette set by applyColour hides later changes of the application's ink, so the colour is
// computed again here. The setPalette call inside it sends PaletteChange, a different event, so
// this does not loop. The event still goes on to QLabel.
bool CalendarInkLabel::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColour();
    return QLabel::event(event);
}

void CalendarInkLabel::applyColour() {
    QPalette p = palette();
    // An invalid m_colour, its default state, means no override, so setColour(QColor()) brings the
    // ink back at the last opacity given.
    p.setColor(QPalette::WindowText, m_colour.isValid() ? m_colour : Palette::textInk(m_opacity));
    setPalette(p);
}

CapsuleToggle::CapsuleToggle(const QString& label, int padX, int padY, double fillOpacity, QWidget* parent)
    : QAbstractButton(parent), m_padX(padX), m_padY(padY), m_fillOpacity(fillOpacity) {
    setText(label);
    setFont(CalendarStyle::font(10, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleToggle::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// Padding counts on both sides: a text 30 wide with m_padX 8 asks for 46. The fixed size policy
// makes this the size that layouts use.
QSize CapsuleToggle::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2 * m_padX, metrics.height() + 2 * m_padY);
}

void CapsuleToggle::paintEvent(QPaintEvent*) {
    constexpr qreal stroke = 1.5;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half its width, 0.75, is taken off each side; otherwise the
    // outer half of the selected outline would be clipped at the widget's edge.
    const QRectF capsule = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, CalendarStyle::ink(m_fillOpacity));
    if (m_selected)
        painter.strokePath(path, QPen(Palette::brandPurple(), stroke));
    painter.setFont(font());
    painter.setPen(m_selected ? Palette::accentText() : Palette::quietInk());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

InkRule::InkRule(double opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InkRule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CalendarStyle::ink(m_opacity));
}

CalendarTextButton::CalendarTextButton(const QString& text, const QFont& font, double opacity, QWidget* parent)
    : QAbstractButton(parent), m_opacity(opacity) {
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CalendarTextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 4, metrics.height() + 2);
}

void CalendarTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // A pressed button draws at 0.6 of its opacity, so 0.5 becomes 0.3 until it is released.
    painter.setPen(Palette::textInk(isDown() ? m_opacity * 0.6 : m_opacity));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

CalendarSymbolButton::CalendarSymbolButton(const QString& symbol, QSize symbolSize, QSize frame, double opacity, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_symbolSize(symbolSize), m_frame(frame), m_opacity(opacity) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(frame);
}

void CalendarSymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap image = Symbols::tinted(m_symbol, CalendarStyle::ink(isDown() ? m_opacity * 0.6 : m_opacity),
                                          m_symbolSize, devicePixelRatioF());
    // Halving as a real number keeps the centre exact: a symbol 13 wide in a frame of 24 starts at
    // 5.5.
    const QPointF origin((width() - m_symbolSize.width()) / 2.0, (height() - m_symbolSize.height()) / 2.0);
    painter.drawPixmap(origin, image);
}
