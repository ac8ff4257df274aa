#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

#include <optional>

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
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void animateTo(bool on);

    std::optional<QString> m_subtitle;
    QColor m_purple;
    qreal m_knob;
    QVariantAnimation m_animation;
};
