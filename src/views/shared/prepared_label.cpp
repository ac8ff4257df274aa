/*
 * Both overrides take a shortcut where QLabel's result can be reproduced and call QLabel
 * otherwise. Painting rebuilds the flags and pen and hands them to the kept layout. Measuring
 * compares a snapshot of the label's properties with the previous one, then looks the width up
 * among the stored heights before asking QLabel.
 */
#include "views/shared/prepared_label.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

void PreparedLabel::paintEvent(QPaintEvent* event) {
    const QString shown = text();
    // The format must be exactly Qt::PlainText; a label left on Qt::AutoText is painted by QLabel
    // even when its text holds no markup.
    const bool plain = !shown.isEmpty() && textFormat() == Qt::PlainText && isEnabled() &&
                       frameWidth() == 0 && margin() == 0 && indent() <= 0 && !buddy() &&
                       !(textInteractionFlags() &
                         (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable));
    // A picture, or no text, is QLabel's too.
    if (!plain) {
        m_prepared.clear();
        QLabel::paintEvent(event);
        return;
    }
    // As QLabel hands its text to the style: aligned for the text's own direction, in the palette's
    // foreground brush.
    QPainter painter(this);
    const Qt::LayoutDirection direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    // The forced direction makes the drawing follow the text rather than the painter, so
    // right-to-left text in a left-to-right window keeps its order.
    const int flags =
        QStyle::visualAlignment(direction,
                                Qt::Alignment(int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0))) |
        (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    m_prepared.draw(painter, contentsRect(), flags, shown);
}

PreparedLabel::MeasureInputs PreparedLabel::measureInputs() const {
    return MeasureInputs{text(),
                         font(),
                         int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0),
                         int(textFormat()),
                         int(textInteractionFlags()),
                         margin(),
                         indent(),
                         frameWidth(),
                         contentsMargins(),
                         minimumSize(),
                         maximumSize(),
                         buddy()};
}

int PreparedLabel::heightForWidth(int width) const {
    MeasureInputs inputs = measureInputs();
    // Only a text is measured here; a picture is QLabel's.
    if (inputs.text.isEmpty())
        return QLabel::heightForWidth(width);
    // Stored heights hold for one snapshot only. Resetting the counters is enough, since entries
    // at or past the count are not read.
    if (!(inputs == m_measured)) {
        m_measured = std::move(inputs);
        m_heightCount = 0;
        m_nextHeight = 0;
    }
    for (int i = 0; i < m_heightCount; ++i)
        if (m_heights[i].first == width)
            return m_heights[i].second;
    const int height = QLabel::heightForWidth(width);
    m_heights[m_nextHeight] = {width, height};
    // The array is a ring: after four widths the index returns to 0, so a fifth replaces the
    // oldest while the count stays at 4.
    m_nextHeight = (m_nextHeight + 1) % int(m_heights.size());
    m_heightCount = std::min(m_heightCount + 1, int(m_heights.size()));
    return height;
}
