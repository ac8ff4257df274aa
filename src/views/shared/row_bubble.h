#pragma once

#include "model/show_status.h"

#include <QColor>
#include <QObject>
#include <QVariantAnimation>

class QWidget;

// The colours the series and film rows share.
namespace RowColours {

QColor accent();   // 0.55, 0.35, 1.0
QColor toggleOn(); // 0.55, 0.75, 1.0
QColor okGreen();  // 0.45, 0.85, 0.55
QColor softRed();  // 0.85, 0.45, 0.45
// The bubble's tint for a state: red while idle or failed, blue while found or downloading,
// green once sorted.
QColor statusTint(ShowStatus::State state);
// The placeholder poster's fill and the colour of what is drawn on it, by state.
QColor posterFill(ShowStatus::State state);
QColor posterInk(ShowStatus::State state);

} // namespace RowColours

// The card every list row is drawn on: a rounded rectangle over the whole row, filled with the
// row's tint and outlined in black; both deepen while the pointer is over the row.
namespace RowBubble {

inline constexpr qreal kRadius = 10;
inline constexpr qreal kStroke = 1.25;

// Faint ink while downloads are paused, else the row's status tint; hover (0 to 1) deepens it.
QColor fill(const QColor& statusTint, bool paused, qreal hover);
// The row's remove button: a soft red that firms up with the hover.
QColor removeTint(qreal hover);
// Draws the card over the whole widget. A settled card is laid from pieces kept for its size and
// colours; one whose colour is still moving (a hover fading) is drawn as it is.
void paint(QWidget* row, const QColor& fill, bool settled = true);

} // namespace RowBubble

// Whether the pointer is over a row, and an eased value (0 to 1) that follows it over 0.12 s.
// It watches the row's enter and leave events and repaints the row at each step.
class RowHover : public QObject {
    Q_OBJECT
public:
    explicit RowHover(QWidget* row);
    bool isHovered() const { return m_hovered; }
    qreal value() const { return m_value; }
    // Whether the value is still on its way.
    bool isFading() const { return m_animation.state() == QAbstractAnimation::Running; }
    void setHovered(bool hovered);

Q_SIGNALS:
    void valueChanged(qreal value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_row;
    bool m_hovered = false;
    qreal m_value = 0;
    QVariantAnimation m_animation;
};
