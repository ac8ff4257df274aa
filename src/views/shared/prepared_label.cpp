#include "views/shared/prepared_label.h"

#include <QPainter>
#include <QStyle>

void PreparedLabel::paintEvent(QPaintEvent* event) {
    const QString shown = text();
    const bool plain = textFormat() == Qt::PlainText && isEnabled() && frameWidth() == 0 && margin() == 0
        && indent() <= 0 && !buddy()
        && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable));
    if (!plain) {
        m_prepared.clear();
        QLabel::paintEvent(event);
        return;
    }
    if (shown.isEmpty())
        return;
    // As QLabel hands its text to the style: aligned for the text's own direction, in the palette's
    // foreground brush.
    QPainter painter(this);
    const Qt::LayoutDirection direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int flags = QStyle::visualAlignment(
                              direction, Qt::Alignment(int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0)))
        | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    m_prepared.draw(painter, contentsRect(), flags, shown);
}
