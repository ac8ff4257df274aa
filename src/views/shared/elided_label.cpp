/*
 * Paints one line of text cut to the current width, keeping the cut string together with the width
 * it was cut for. A change of text, elide mode or font sets that width to -1, which no widget has,
 * so the next paint cuts again through shownText(). A new colour only repaints, since it does not
 * affect the cut.
 */
#include "views/shared/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextDocument>

ElidedLabel::ElidedLabel(const QFont& font, QWidget* parent) : QWidget(parent) {
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : ElidedLabel(font, parent) {
    m_text = text;
    m_colour = colour;
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    m_shownWidth = -1;
    // Tooltips interpret text that looks like rich text; the conversion makes a title such as
    // "<b>" appear as typed.
    if (m_textAsToolTip)
        setToolTip(Qt::convertFromPlainText(text));
    // Only a layout that reads the width hint needs to hear of the new text.
    if (sizePolicy().horizontalPolicy() != QSizePolicy::Ignored)
        updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& colour) {
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    if (mode == m_elideMode)
        return;
    m_elideMode = mode;
    m_shownWidth = -1;
    update();
}

void ElidedLabel::setMinimumTextWidth(int width) {
    if (width == m_minimumWidth)
        return;
    m_minimumWidth = width;
    updateGeometry();
}

void ElidedLabel::setTextAsToolTip(bool on) {
    m_textAsToolTip = on;
    setToolTip(on ? Qt::convertFromPlainText(m_text) : QString());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(m_text), metrics.height());
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(m_minimumWidth, QFontMetrics(font()).height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_colour);
    m_prepared.draw(painter, rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        m_shownWidth = -1;
    QWidget::changeEvent(event);
}

const QString& ElidedLabel::shownText() const {
    // Comparing widths makes a resize handler unnecessary: text cut at 200 is cut again at the
    // first paint at 150, and further paints at 150 reuse it.
    if (m_shownWidth != width()) {
        m_shown = fontMetrics().elidedText(m_text, m_elideMode, width());
        m_shownWidth = width();
    }
    return m_shown;
}
