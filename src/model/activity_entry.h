#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// One line of the activity log.
struct ActivityEntry {
    enum class Kind { check, found, downloaded, sorted, error };

    QUuid id = QUuid::createUuid();
    QDateTime date;
    QString message;
    Kind kind = Kind::check;

    bool operator==(const ActivityEntry&) const = default;

    // Every key is required; an unknown kind fails the entry.
    static std::optional<ActivityEntry> fromJson(const QJsonValue& value, QString* error = nullptr);
    QJsonObject toJson() const;

    static std::optional<Kind> kindFromString(const QString& text);
};

QString toString(ActivityEntry::Kind kind);
