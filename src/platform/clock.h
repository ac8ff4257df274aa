#pragma once

#include <QDateTime>

#include <functional>

// Every "now" in the core comes from one of these, so tests can set the time.
using Clock = std::function<QDateTime()>;

inline Clock systemClock() {
    return [] { return QDateTime::currentDateTimeUtc(); };
}
