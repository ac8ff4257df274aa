#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

// A day in the locale's abbreviated style with month, day and year and no weekday: "Mar 15, 2024" in
// American English, "15 Mar 2024" in British English.
QString abbreviatedDate(const QDate& date, const QLocale& locale = QLocale());
