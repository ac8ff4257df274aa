#pragma once

#include <QMouseEvent>
#include <QWidget>

#include <functional>

// A line of a popover that clicks as a whole: a left click released inside calls the action.
// Once its children are in place, passClicksThrough() lets the mouse through them to the line.
class ClickableLine : public QWidget {
public:
    ClickableLine(std::function<void()> onClick, QWidget* parent) : QWidget(parent), m_onClick(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void passClicksThrough() {
        for (QWidget* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};
