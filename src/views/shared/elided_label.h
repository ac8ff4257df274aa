#pragma once

#include "views/shared/prepared_text.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// One line of plain text, cut with an ellipsis where it does not fit. It takes whatever width
// its layout gives it (size policy Ignored) unless the caller asks for another policy; it
// repaints only when a setter changes something, and keeps its text shaped between paints.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QFont& font, QWidget* parent = nullptr);
    ElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(const QColor& colour);
    QColor color() const { return m_colour; }
    // Where the ellipsis goes: the end (the default) or the middle, as for paths.
    void setElideMode(Qt::TextElideMode mode);
    // The narrowest a layout may make it; 0 by default.
    void setMinimumTextWidth(int width);
    // The whole text as the tooltip, for labels that are often cut.
    void setTextAsToolTip(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text as cut for a width, kept until the text, font, mode or width changes: a paint
    // after a tab switch or a scroll measures nothing again.
    const QString& shownText() const;

    QString m_text;
    QColor m_colour;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    int m_minimumWidth = 0;
    bool m_textAsToolTip = false;
    mutable QString m_shown;
    mutable int m_shownWidth = -1;
    // The cut text as laid out at the last paint.
    PreparedText m_prepared;
};
