/*
 * Checks the JSON type before each conversion, since Qt's own converters turn a mismatch into a
 * default value that looks like real data.
 */
#include "metadata/json_reading.h"

#include "model/json_values.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace JsonReading {

std::optional<int> intValue(const QJsonValue& value) {
    return intValue(JsonValues::wholeNumber(value));
}

std::optional<int> intValue(std::optional<qint64> number) {
    // Both ends are tested while the number is still 64 bits wide: 2147483647 passes, 2147483648
    // gives none instead of wrapping in the cast below.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*number);
}

std::optional<QString> stringValue(const QJsonValue& value) {
    // Without this test a number or null would come back as an empty string; a real "" is still
    // returned as a value.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QList<QJsonObject> objectList(const QJsonValue& value) {
    QList<QJsonObject> objects;
    if (!value.isArray())
        return objects;
    const QJsonArray array = value.toArray();
    objects.reserve(array.size());
    for (const QJsonValue& element : array)
        if (element.isObject())
            objects.append(element.toObject());
    return objects;
}

bool isObjectArray(const QJsonValue& value) {
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    // True for an empty array too, in step with strictObjectList, which then gives an empty list
    // rather than none.
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& element) { return element.isObject(); });
}

std::optional<QList<QJsonObject>> strictObjectList(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue& element : value.toArray()) {
        // Objects already collected are dropped: [{}, 1] gives none here, but one object from
        // objectList.
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

std::optional<QStringList> stringList(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        strings.append(element.toString());
    }
    // An empty array ends here as an empty list, so callers can tell it from none.
    return strings;
}

} // namespace JsonReading
