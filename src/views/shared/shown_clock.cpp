/*
 * Runs a repeating timer between its widget's Show and Hide events, which it sees through an event
 * filter, and emits ticked() on Show as well as on timeout.
 */
#include "views/shared/shown_clock.h"

#include <QEvent>
#include <QWidget>

ShownClock::ShownClock(QWidget* watched) : QObject(watched), m_watched(watched) {
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    m_timer.setInterval(kInterval);
    connect(&m_timer, &QTimer::timeout, this, &ShownClock::ticked);
    watched->installEventFilter(this);
    // A widget already on screen sends no Show event for this start.
    if (watched->isVisible())
        m_timer.start();
}

bool ShownClock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watched) {
        if (event->type() == QEvent::Show) {
            m_timer.start();
            // Before the first paint: what comes on screen is up to date.
            Q_EMIT ticked();
        } else if (event->type() == QEvent::Hide) {
            m_timer.stop();
        }
    }
    return QObject::eventFilter(watched, event);
}
