/*
 * draw() asks prepare() whether the kept layout can serve, and prepare() rebuilds it when an input
 * differs. For flags, fonts or text it does not reproduce, prepare() returns false and draw()
 * falls back to drawText. Lines are stored relative to the rectangle's top left corner; alignment
 * offsets are added at each draw, so moving the rectangle costs no new layout.
 */
#include "views/shared/prepared_text.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QStyle>
#include <cmath>

namespace {

// The flags laid out here; any other (mnemonics, tabs, justification, right alignment) is left to
// drawText.
constexpr int kKnownFlags = Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignRight | Qt::AlignAbsolute |
                            Qt::AlignTop | Qt::AlignVCenter | Qt::AlignBottom | Qt::TextSingleLine |
                            Qt::TextWordWrap | Qt::TextDontClip | Qt::TextForceLeftToRight |
                            Qt::TextForceRightToLeft;

qreal deviceScale(const QPainter& painter) {
    return painter.device() ? painter.device()->devicePixelRatio() : 1.0;
}

} // namespace

void PreparedText::clear() {
    m_valid = false;
    m_layout.clearLayout();
    m_layout.setText(QString());
    m_text.clear();
}

// Returns true when m_layout, m_width and m_height match the arguments. A refusal leaves m_valid
// false, so refused text goes through the checks again at the next draw.
bool PreparedText::prepare(QPainter& painter, const QRectF& rect, int flags, const QString& text) {
    const QFont& font = painter.font();
    const qreal scale = deviceScale(painter);
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    Qt::LayoutDirection direction = painter.layoutDirection();
    if (flags & Qt::TextForceLeftToRight)
        direction = Qt::LeftToRight;
    else if (flags & Qt::TextForceRightToLeft)
        direction = Qt::RightToLeft;
    if (m_valid && text == m_text && flags == m_flags && rect.size() == m_size && font == m_font &&
        scale == m_scale && dpi == m_dpi && direction == m_direction)
        return true;
    // Cleared before the keys are overwritten: after an early return below, the new keys must not
    // vouch for an emptied layout.
    m_valid = false;
    m_text = text;
    m_flags = flags;
    m_size = rect.size();
    m_font = font;
    m_scale = scale;
    m_dpi = dpi;
    m_direction = direction;
    m_layout.clearLayout();
    m_layout.setText(QString());

    // Alignment is judged after mirroring, so Qt::AlignLeft in right-to-left text counts as right
    // and goes to drawText, unless Qt::AlignAbsolute is set.
    const int visual = QStyle::visualAlignment(direction, Qt::Alignment(flags));
    if ((flags & ~kKnownFlags) || (visual & Qt::AlignRight) || text.isEmpty() || font.underline() ||
        font.strikeOut() || font.overline() || text.contains(QChar(0x9c)))
        return false;

    // drawText's own clean-up: carriage returns and tabs become spaces, and so do line feeds on a
    // single line; elsewhere they break the line.
    const bool singleLine = flags & Qt::TextSingleLine;
    const bool wordWrap = flags & Qt::TextWordWrap;
    QString shown = text;
    for (QChar& c : shown) {
        // "a\tb\nc" becomes "a b c" on a single line; otherwise it breaks after "a b".
        if (c == u'\r' || c == u'\t' || (singleLine && c == u'\n'))
            c = u' ';
        else if (c == u'\n')
            c = QChar::LineSeparator;
    }

    m_layout.setFont(font);
    m_layout.setText(shown);
    m_layout.setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    const QFontMetricsF metrics(font);
    option.setTabStopDistance(metrics.horizontalAdvance(u'x') * 8);
    // Without wrapping, spaces at a line's end count towards its measured width, which the bounds
    // in draw() rely on.
    if (!wordWrap)
        option.setFlags(QTextOption::IncludeTrailingSpaces);
    m_layout.setTextOption(option);

    // Unwrapped text gets a width of 16777216, far beyond normal text, so only line separators
    // break it. A negative rectangle width is raised to 0.
    const qreal lineWidth = wordWrap ? std::max<qreal>(0, rect.width()) : 0x01000000;
    const bool dontClip = flags & Qt::TextDontClip;
    const qreal leading = metrics.leading();
    qreal height = -leading;
    qreal width = 0;
    m_layout.beginLayout();
    for (;;) {
        QTextLine line = m_layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        height += leading;
        // Lines start on whole pixels.
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        // The line that reaches the bottom edge is kept and later ones are not laid out. This is
        // why the rectangle's height is part of the key, and why m_height covers only the lines
        // kept.
        if (!dontClip && height >= rect.height())
            break;
    }
    m_layout.endLayout();
    m_width = width;
    m_height = height;
    m_valid = true;
    return true;
}

void PreparedText::draw(QPainter& painter, const QRectF& rect, int flags, const QString& text) {
    if (!prepare(painter, rect, flags, text)) {
        if (!text.isEmpty())
            painter.drawText(rect, flags, text);
        return;
    }
    const int visual = QStyle::visualAlignment(m_direction, Qt::Alignment(flags));
    // The offset is negative when the text is taller than the rectangle: 31.5 centred in 20 gives
    // -5.75, cutting both top and bottom.
    qreal yoff = 0;
    if (visual & Qt::AlignBottom)
        yoff = rect.height() - m_height;
    else if (visual & Qt::AlignVCenter)
        yoff = (rect.height() - m_height) / 2;
    const bool centred = visual & Qt::AlignHCenter;
    const QRectF bounds(rect.x() + (centred ? (rect.width() - m_width) / 2 : 0), rect.y() + yoff, m_width,
                        m_height);
    // Clipping is set up only when the measured text leaves the rectangle; intersecting keeps a
    // clip the caller already set, and restore() brings it back.
    const bool clip = !(flags & Qt::TextDontClip) && !rect.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < m_layout.lineCount(); ++i) {
        const QTextLine line = m_layout.lineAt(i);
        // Each line is centred by its own advance, not by m_width: one 40 wide in a rectangle of
        // 100 starts at 30.
        const qreal xoff = centred ? (rect.width() - line.horizontalAdvance()) / 2 : 0;
        line.draw(&painter, QPointF(rect.x() + xoff, rect.y() + yoff));
    }
    if (clip)
        painter.restore();
}
