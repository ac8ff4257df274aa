#pragma once

#include <QAbstractButton>

#include <functional>

// A capsule toggle among a few choices: faint capsule always, purple text and outline when
// selected. Clicking calls the action; whether it becomes selected is the caller's choice.
class PillButton : public QAbstractButton {
    Q_OBJECT

public:
    PillButton(const QString& label, bool isSelected, std::function<void()> action = {}, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    std::function<void()> m_action;
};
