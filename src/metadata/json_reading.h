#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Readers of the web services' JSON: a value of another type than the one asked for counts as missing.
namespace JsonReading {

// A whole JSON number (12.0 counts; 12.5, "12" and true do not) that fits in an int.
std::optional<int> intValue(const QJsonValue& value);
// A number read elsewhere, when it fits in an int.
std::optional<int> intValue(std::optional<qint64> number);
std::optional<QString> stringValue(const QJsonValue& value);
// The objects of a JSON array, in order; other elements are passed over. Not an array: empty.
QList<QJsonObject> objectList(const QJsonValue& value);
// Whether the value is an array of objects only.
bool isObjectArray(const QJsonValue& value);
// An array of objects only; anything else (one element of another type included) gives none.
std::optional<QList<QJsonObject>> strictObjectList(const QJsonValue& value);
// An array of strings only; anything else (one non-string element included) gives none.
std::optional<QStringList> stringList(const QJsonValue& value);

} // namespace JsonReading
