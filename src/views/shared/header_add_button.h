#pragma once

#include <QAbstractButton>

// "Add …" in a tab's header: the plus symbol and the title on a capsule outlined in the brand
// purple.
class HeaderAddButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HeaderAddButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
