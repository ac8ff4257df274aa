#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Holds a view's refresh while the view is off screen after it has been on it (a tab kept behind
// another, a window closed to the tray), so that a kept view does no work for changes nobody
// sees. What was held runs once when the view comes back, before it is painted. A view that has
// never been on screen refreshes as it always did.
class ShownRefresh : public QObject {
    Q_OBJECT

public:
    ShownRefresh(QWidget* view, std::function<void()> refresh);

    // True when the change has to wait for the view's next show, where the refresh then runs.
    bool hold();
    // A change: the refresh runs now, or when the view comes back.
    void request();
    // A change is waiting for the view to come back.
    bool isHolding() const { return m_held; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_view;
    std::function<void()> m_refresh;
    bool m_seen = false;
    bool m_held = false;
};
