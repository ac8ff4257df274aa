/*
 * Splits off the sign, then formats the magnitude: exact bytes below 1000, otherwise a value
 * divided by 1000 until it fits a unit, rounded to that unit's decimals and trimmed of trailing
 * zeros. Sign, digits and decimal point come from the locale, while the unit names are fixed.
 */
#include "model/byte_count.h"

#include <array>
#include <cmath>

QString fileSizeText(qint64 bytes, const QLocale& locale) {
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? locale.negativeSign() : QString();
    // The magnitude of the lowest 64-bit value does not fit a signed number.
    const quint64 magnitude = bytes < 0 ? quint64(0) - quint64(bytes) : quint64(bytes);
    if (magnitude < 1000)
        return sign + locale.toString(qulonglong(magnitude)) +
               (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    static constexpr std::array<const char*, 6> kUnits{"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr std::array<int, 6> kDecimals{0, 1, 2, 2, 2, 2};
    double value = double(magnitude) / 1000.0;
    std::size_t unit = 0;
    while (unit + 1 < kUnits.size() && value >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    // Reads value and unit by reference, so the second call below uses the next unit's decimals:
    // 999.999 KB rounds to 1000, then 0.999999 MB rounds to 1.0.
    const auto rounded = [&] {
        const double scale = std::pow(10.0, kDecimals[unit]);
        return std::round(value * scale) / scale;
    };
    double shown = rounded();
    // Rounding can reach the next unit: 999,999 bytes read "1 MB", not "1000 KB".
    if (shown >= 1000.0 && unit + 1 < kUnits.size()) {
        value /= 1000.0;
        ++unit;
        shown = rounded();
    }
    QString number = locale.toString(shown, 'f', kDecimals[unit]);
    const QString point = locale.decimalPoint();
    // Only decimals may lose zeros: "1.50" becomes "1.5", but "700" in KB must stay whole.
    if (kDecimals[unit] > 0 && number.contains(point)) {
        while (number.endsWith(locale.zeroDigit()))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return sign + number + u' ' + QLatin1String(kUnits[unit]);
}
