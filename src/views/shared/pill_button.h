#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

// A capsule toggle among a few choices: faint capsule always, purple text and outline when
// selected. Clicking calls the action; whether it becomes selected is the caller's choice.
class PillButton : public QAbstractButton {
    Q_OBJECT

public:
    // accent: the selected outline (the text takes the purple text colour); none is Palette::brandPurple.
    PillButton(const QString& label, bool isSelected, std::function<void()> action = {}, QWidget* parent = nullptr,
               std::optional<QColor> accent = std::nullopt);

    bool isSelected() const { return m_selected; }
    QColor accent() const;
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    std::function<void()> m_action;
    std::optional<QColor> m_accent;
};
