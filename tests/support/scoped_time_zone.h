#pragma once

#include <QByteArray>
#include <QLocale>

#include <ctime>

// Pins the process's local time zone (a POSIX TZ text such as "EST5" or "UTC-2") and the
// default locale for the life of the object, for tests that compute local days or format dates.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QByteArray& tz, const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates))
        : m_oldTz(qgetenv("TZ")), m_hadTz(qEnvironmentVariableIsSet("TZ")), m_oldLocale(QLocale()) {
        qputenv("TZ", tz);
        tzset();
        QLocale::setDefault(locale);
    }
    ~ScopedTimeZone() {
        if (m_hadTz)
            qputenv("TZ", m_oldTz);
        else
            qunsetenv("TZ");
        tzset();
        QLocale::setDefault(m_oldLocale);
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray m_oldTz;
    bool m_hadTz;
    QLocale m_oldLocale;
};
