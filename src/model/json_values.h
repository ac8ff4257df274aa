#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// Small readers and writers shared by every JSON coding in the program.
namespace JsonValues {

// Stored dates are seconds since 2001-01-01 00:00:00 UTC, with fraction.
double toReferenceSeconds(const QDateTime& date);
QDateTime fromReferenceSeconds(double seconds);
// Reads a stored date: a finite JSON number, else none.
std::optional<QDateTime> referenceDate(const QJsonValue& value);
// Seconds since 1970 (with fraction) as some web services send them.
std::optional<QDateTime> fromUnixSeconds(double seconds);

// Ids are written in upper case, 8-4-4-4-12, without braces.
QString uuidText(const QUuid& id);
std::optional<QUuid> parseUuid(const QString& text);

// A JSON number without a fractional part that fits in 64 bits; 12.0 counts, 12.5 and "12" do not.
std::optional<qint64> wholeNumber(const QJsonValue& value);
// Any finite JSON number, truncated toward zero; out-of-range values count as missing.
std::optional<qint64> truncatedNumber(const QJsonValue& value);
// A JSON text of an optional sign and ASCII decimal digits, nothing else.
std::optional<qint64> decimalText(const QJsonValue& value);
// The same reading for plain text.
std::optional<qint64> parseDecimal(const QString& text);
// A finite double to a 64-bit integer, truncating; none when out of range or not finite.
std::optional<qint64> checkedInteger(double value);

} // namespace JsonValues
