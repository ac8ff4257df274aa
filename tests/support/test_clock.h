/*
 * Hands out clock functions that read one shared, settable time: code that already holds a Clock
 * sees each later set() or advance(), and its Clock stays valid after the TestClock is gone.
 */
#pragma once

#include "platform/clock.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>

// A settable "now" for code that takes a Clock.
class TestClock {
public:
    explicit TestClock(QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC))
        : m_now(std::make_shared<QDateTime>(std::move(start))) {}

    Clock clock() const {
        auto now = m_now;
        return [now] { return *now; };
    }
    QDateTime now() const { return *m_now; }
    void set(const QDateTime& when) { *m_now = when; }
    void advance(qint64 seconds) { *m_now = m_now->addSecs(seconds); }

private:
    std::shared_ptr<QDateTime> m_now;
};
