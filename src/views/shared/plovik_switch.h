#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

#include <optional>
#include <utility>

// A settings row: title (and an optional subtitle) on the left, a small capsule switch on the
// right. The whole row is the hit area; each click toggles `isOn` and emits toggled().
class PlovikSwitch : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr QSize kTrackSize{32, 19};
    static constexpr int kKnobDiameter = 15;
    static constexpr qreal kKnobOffset = 6.5;

    PlovikSwitch(const QString& title, bool isOn, std::optional<QString> subtitle = std::nullopt,
                 std::optional<QColor> brandPurple = std::nullopt, QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }
    QString title() const { return text(); }
    std::optional<QString> subtitle() const { return m_subtitle; }
    QColor brandPurple() const { return m_purple; }
    // The knob's centre, relative to the track's centre; -6.5 off, +6.5 on, between while moving.
    qreal knobOffset() const { return m_knob; }
    // The track and knob in widget coordinates.
    QRectF trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Title and subtitle wrap to the width left beside the track.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void animateTo(bool on);
    // The heights of the wrapped title and subtitle (0 without one) at a text width.
    std::pair<int, int> textHeights(int textWidth) const;

    std::optional<QString> m_subtitle;
    QColor m_purple;
    qreal m_knob;
    QVariantAnimation m_animation;
};
