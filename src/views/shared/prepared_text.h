#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextLayout>

class QPainter;

// Text drawn exactly as QPainter::drawText(rect, flags, text) draws it, with the shaping and the
// line breaks kept between paints: drawText itemises and shapes the text again on every call,
// which is most of what a row's labels cost when a list is shown again. draw() lays the text out
// again only when something the layout reads has changed (the text, the painter's font, the
// flags, the rect's size or the device); the pen and the rect's place are read at each paint.
class PreparedText {
public:
    void draw(QPainter& painter, const QRectF& rect, int flags, const QString& text);
    // Lets the layout go (it is rebuilt by the next draw).
    void clear();

private:
    bool prepare(QPainter& painter, const QRectF& rect, int flags, const QString& text);

    QTextLayout m_layout;
    bool m_valid = false;
    QString m_text;
    QFont m_font;
    int m_flags = 0;
    QSizeF m_size;
    qreal m_scale = 0;
    int m_dpi = 0;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
    // What the layout measured: its width and height, as drawText measures them.
    qreal m_width = 0;
    qreal m_height = 0;
};
