/*
 * Draws a button as a plus symbol and a title inside an outlined capsule; the fixed size policy
 * holds it to sizeHint(), whose widths must match the offsets paintEvent() draws at.
 */
#include "views/shared/header_add_button.h"

#include "views/shared/palette_colors.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"

#include <QPainter>

HeaderAddButton::HeaderAddButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(uiFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize HeaderAddButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Left margin 10, symbol 10, gap 5, text, right margin 10: a text 60 wide gives 95. The text
    // therefore starts at 25 in paintEvent().
    return QSize(10 + 10 + 5 + metrics.horizontalAdvance(text()) + 10, metrics.height() + 10);
}

void HeaderAddButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor purple = Palette::brandPurple();
    // Inset by half the 1.5 pen, so the outline is not cut off at the widget's edges.
    const QRectF capsule = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(QPen(purple, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.drawPixmap(QPointF(10, (height() - 10) / 2.0), Symbols::tinted(QStringLiteral("plus"), purple, QSize(10, 10)));
    painter.setFont(font());
    painter.setPen(Palette::accentText());
    painter.drawText(QRect(25, 0, width() - 25, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
