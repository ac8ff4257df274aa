/*
 * Converts activity log entries to and from JSON, with the kind stored as a word rather than a
 * number. Reading collects the fields through one reader and gets the entry or the error from its
 * finish call; writing uses the same four keys.
 */
#include "model/activity_entry.h"

#include "model/json_record.h"

// Compares against toString, so each spelling lives in one place. A new kind has to join this list
// as well, or its written entries would not read back.
std::optional<ActivityEntry::Kind> ActivityEntry::kindFromString(const QString& text) {
    for (Kind kind : {Kind::check, Kind::found, Kind::downloaded, Kind::sorted, Kind::error})
        if (text == toString(kind))
            return kind;
    return std::nullopt;
}

QString toString(ActivityEntry::Kind kind) {
    switch (kind) {
    case ActivityEntry::Kind::check:
        return QStringLiteral("check");
    case ActivityEntry::Kind::found:
        return QStringLiteral("found");
    case ActivityEntry::Kind::downloaded:
        return QStringLiteral("downloaded");
    case ActivityEntry::Kind::sorted:
        return QStringLiteral("sorted");
    case ActivityEntry::Kind::error:
        return QStringLiteral("error");
    }
    return {};
}

std::optional<ActivityEntry> ActivityEntry::fromJson(const QJsonValue& value, QString* error) {
    JsonRecordReader in(value);
    ActivityEntry entry;
    in.require(u"id", entry.id);
    in.require(u"date", entry.date);
    in.require(u"message", entry.message);
    // Absence is failed by hand because entry.kind already holds a valid default that would hide
    // it.
    if (!in.has(u"kind"))
        in.fail(u"kind", QStringLiteral("is required"));
    in.readEnum(u"kind", entry.kind, &ActivityEntry::kindFromString);
    return in.finish(std::move(entry), error);
}

QJsonObject ActivityEntry::toJson() const {
    JsonRecordWriter out;
    out.write(u"id", id);
    out.write(u"date", date);
    out.write(u"message", message);
    out.write(u"kind", toString(kind));
    return out.object();
}
