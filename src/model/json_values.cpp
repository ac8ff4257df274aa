/*
 * Converts between stored JSON values and dates, ids and 64-bit integers, and keeps no state
 * between calls. Readers of JSON values check the kind first, then pass the plain value to a
 * helper that does the conversion. Input that fails a check comes back as an empty optional, so
 * callers can tell it from a real zero.
 */
#include "model/json_values.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace JsonValues {

namespace {
constexpr qint64 referenceEpochOffset = 978307200; // 2001-01-01 in Unix seconds
}

double toReferenceSeconds(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(referenceEpochOffset);
}

QDateTime fromReferenceSeconds(double seconds) {
    // Rounds because the cast alone truncates, and a product just under a whole millisecond would
    // lose one. The cast needs a finite value in range, which referenceDate checks before calling;
    // 0.5 gives 978307200500 ms.
    const double ms = std::round((seconds + double(referenceEpochOffset)) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

std::optional<QDateTime> referenceDate(const QJsonValue& value) {
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    // Keep far away from the limits of QDateTime's millisecond range.
    if (std::fabs(value.toDouble()) > 1.0e13)
        return std::nullopt;
    return fromReferenceSeconds(value.toDouble());
}

std::optional<QDateTime> fromUnixSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1.0e13)
        return std::nullopt;
    // The bound above keeps the product within 1e16, well inside qint64.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::round(seconds * 1000.0)), Qt::UTC);
}

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text) {
    // Only the plain 36-character form is accepted, in either case.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // A failed parse also yields the null id, so only the all-zero text may legitimately produce
    // one.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

std::optional<qint64> checkedInteger(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double t = std::trunc(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        return std::nullopt;
    return qint64(t);
}

std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d)
        return std::nullopt;
    // The range check still matters here: 1e300 is whole but does not fit.
    return checkedInteger(d);
}

std::optional<qint64> truncatedNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    return checkedInteger(value.toDouble());
}

std::optional<qint64> parseDecimal(const QString& text) {
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    quint64 magnitude = 0;
    // The negative side reaches one further, to 2^63.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // Tests before multiplying, so magnitude never passes limit. With 922337203685477580 read
        // so far, a positive number may end in 7 but not 8.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The minimum is returned directly, since its magnitude has no positive qint64 to negate.
    if (negative)
        return magnitude == quint64(std::numeric_limits<qint64>::max()) + 1
                   ? std::numeric_limits<qint64>::min()
                   : -qint64(magnitude);
    return qint64(magnitude);
}

std::optional<qint64> decimalText(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return parseDecimal(value.toString());
}

} // namespace JsonValues
