#include "model/date_text.h"

#include <QRegularExpression>

QString abbreviatedDate(const QDate& date, const QLocale& locale) {
    // Qt has no abbreviated style of its own: take the long one, drop the weekday and shorten the month.
    static const QRegularExpression weekday(QStringLiteral("^dddd[,\\s]*|[,\\s]*dddd"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}
