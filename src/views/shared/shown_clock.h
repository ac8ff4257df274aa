#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QWidget;

// For texts that follow the clock (ages, day names, a dot that comes with a day count): ticks
// once each time its widget comes on screen and every half minute while it stays there, and
// not at all while it is hidden, so that a window closed to the tray wakes for nothing.
class ShownClock : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kInterval{30000};

    explicit ShownClock(QWidget* watched);

    bool isRunning() const { return m_timer.isActive(); }
    // Tests shorten it.
    void setInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

Q_SIGNALS:
    void ticked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_watched;
    QTimer m_timer;
};
