#include "watch/watchlist_store.h"

#include <QMetaMethod>
#include <QTimer>

#include <algorithm>
#include <limits>

// While nothing is connected to the count, a tick per second would wake the program for nothing:
// the timer then fires only for the tick that finds the count at zero, and the ticks in between
// are counted from the clock when the count is read or something starts watching it.

namespace {

bool isCountSignal(const QMetaMethod& signal) {
    return signal == QMetaMethod::fromSignal(&WatchlistStore::secondsUntilNextCheckChanged);
}

} // namespace

qint64 WatchlistStore::secondsUntilNextCheck() const {
    if (!m_countdownQuiet)
        return m_secondsUntilNextCheck;
    return std::max<qint64>(0, m_secondsUntilNextCheck - quietTicksSinceBase());
}

qint64 WatchlistStore::quietTicksSinceBase() const {
    const qint64 interval = m_countdownInterval.count();
    return interval > 0 ? (m_countdownClock.elapsed() - m_countdownBaseMs) / interval : 0;
}

void WatchlistStore::connectNotify(const QMetaMethod& signal) {
    QObject::connectNotify(signal);
    if (isCountSignal(signal))
        updateCountdownMode();
}

void WatchlistStore::disconnectNotify(const QMetaMethod& signal) {
    QObject::disconnectNotify(signal);
    // A watcher that is being destroyed still counts as connected here.
    if (!signal.isValid() || isCountSignal(signal))
        QMetaObject::invokeMethod(this, &WatchlistStore::updateCountdownMode, Qt::QueuedConnection);
}

void WatchlistStore::updateCountdownMode() {
    if (!m_countdownTimer)
        return;
    // Tests that replace the tick, a pause (ticks then do nothing) and any watcher keep the
    // tick per second.
    const bool quiet = !m_ops.countdownTick && !m_settings.paused && m_countdownInterval.count() > 0 &&
                       !isSignalConnected(QMetaMethod::fromSignal(&WatchlistStore::secondsUntilNextCheckChanged));
    if (quiet == m_countdownQuiet)
        return;
    if (quiet) {
        if (!m_countdownClock.isValid())
            m_countdownClock.start();
        m_countdownBaseMs = m_countdownClock.elapsed();
        m_countdownQuiet = true;
        armQuietCountdown();
        return;
    }
    // Ticks that fell due while quiet count before the watcher sees the value; a sweep that fell
    // due is left to the next tick.
    settleQuietCountdown();
    m_countdownQuiet = false;
    m_countdownTimer->setTimerType(Qt::CoarseTimer);
    m_countdownTimer->start(m_countdownInterval);
}

void WatchlistStore::armQuietCountdown() {
    if (!m_countdownQuiet || !m_countdownTimer)
        return;
    // The tick after the count reaches zero is the one that starts a sweep. Precise, so that it
    // is never early.
    const qint64 interval = m_countdownInterval.count();
    const qint64 due = (std::max<qint64>(m_secondsUntilNextCheck, 0) + 1) * interval;
    const qint64 wait = std::max<qint64>(0, m_countdownBaseMs + due - m_countdownClock.elapsed());
    m_countdownTimer->setTimerType(Qt::PreciseTimer);
    m_countdownTimer->start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

bool WatchlistStore::settleQuietCountdown() {
    if (!m_countdownQuiet)
        return false;
    const qint64 ticks = quietTicksSinceBase();
    if (ticks <= 0)
        return false;
    m_countdownBaseMs += ticks * m_countdownInterval.count();
    const qint64 counted = std::min<qint64>(ticks, std::max<qint64>(m_secondsUntilNextCheck, 0));
    if (counted > 0) {
        m_secondsUntilNextCheck -= counted;
        Q_EMIT secondsUntilNextCheckChanged();
    }
    return ticks > counted;
}

void WatchlistStore::countdownTimerFired() {
    if (!m_countdownQuiet) {
        countdownTick();
        return;
    }
    if (settleQuietCountdown())
        countdownTick();
    armQuietCountdown();
}
