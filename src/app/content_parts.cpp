/*
 * Draws small pieces of the window in palette colours that are fetched again on a palette event or
 * at each paint, so a theme change needs no rebuilt widgets. InkLabel keeps a colour function and
 * writes its result into its own palette. RoundedPanel fills its shape beneath its children, while
 * an overlay child stays on top and paints over the corners. ChromeSymbolButton paints through
 * drawSymbol, which asks Symbols for a tinted pixmap.
 */
#include "app/content_parts.h"

#include "views/shared/palette_colors.h"
#include "views/shared/symbols.h"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

InkLabel::InkLabel(const QString& text, const QFont& font, std::function<QColor()> colour, QWidget* parent)
    : QLabel(parent), m_colour(std::move(colour)) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
    retint();
}

InkLabel::InkLabel(const QString& text, const QFont& font, double inkOpacity, QWidget* parent)
    : InkLabel(text, font, [inkOpacity] { return Palette::textInk(inkOpacity); }, parent) {}

void InkLabel::setTextIfChanged(const QString& text) {
    if (this->text() != text)
        setText(text);
}

bool InkLabel::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        retint();
    return handled;
}

void InkLabel::retint() {
    // setPalette below sends a PaletteChange event to this same label, which comes back here
    // through event(); the flag ends that nested call.
    if (m_retinting)
        return;
    m_retinting = true;
    QPalette p = palette();
    const QColor colour = m_colour();
    if (p.color(QPalette::WindowText) != colour) {
        p.setColor(QPalette::WindowText, colour);
        p.setColor(QPalette::Text, colour);
        setPalette(p);
    }
    m_retinting = false;
}

namespace {

// Over the panel's children: covers what lies outside the rounded shape and draws the outline.
class PanelOverlay : public QWidget {
public:
    explicit PanelOverlay(QWidget* parent) : QWidget(parent) {
        // The overlay covers the whole panel, so without this it would take the clicks meant for
        // the children under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-unit inset keeps the 1-wide outline inside the widget: at width 100 the line is
        // centred on 0.5 and 99.5, so it covers 0 to 1 and 99 to 100.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath rounded;
        rounded.addRoundedRect(shape, RoundedPanel::kRadius, RoundedPanel::kRadius);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        painter.fillPath(outside.subtracted(rounded), Palette::paper());
        painter.strokePath(rounded, QPen(Palette::outline(), 1));
    }
};

} // namespace

RoundedPanel::RoundedPanel(QWidget* parent) : QWidget(parent) {
    // The child event for the overlay itself arrives while m_overlay is still null, which is why
    // childEvent tests the pointer.
    m_overlay = new PanelOverlay(this);
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(path, Palette::paper());
}

void RoundedPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the overlay, so it has to follow the panel's size here. A subclass that
    // overrides resizeEvent must call this one.
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void RoundedPanel::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // A child added later must not cover the rounded corners.
    if (event->added() && m_overlay && event->child() != m_overlay && event->child()->isWidgetType())
        m_overlay->raise();
}

ChromeSymbolButton::ChromeSymbolButton(const QString& symbol, int size, std::function<QColor()> colour, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_size(size), m_colour(std::move(colour)) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(size, size);
}

void ChromeSymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawSymbol(painter, m_symbol, m_colour(), m_size, QRectF(rect()));
}

void drawSymbol(QPainter& painter, const QString& symbol, const QColor& colour, int size, const QRectF& box) {
    const QPixmap pixmap = Symbols::tinted(symbol, colour, QSize(size, size), painter.device()->devicePixelRatioF());
    if (pixmap.isNull())
        return;
    // Rounded to whole units so that the pixmap is not smeared between positions: size 13 in a box
    // 30 wide from 0 gives 15 - 6.5 = 8.5, drawn at 9.
    const QPointF origin(box.center().x() - size / 2.0, box.center().y() - size / 2.0);
    painter.drawPixmap(QPointF(std::round(origin.x()), std::round(origin.y())), pixmap);
}
