/*
 * Converts a status to and from JSON, with the state stored by name. The names are spelled out in
 * toString alone; stateFromString compares the text with each of them, so reading and writing
 * cannot drift apart in spelling.
 */
#include "model/show_status.h"

#include "model/json_record.h"

QString toString(ShowStatus::State state) {
    switch (state) {
    case ShowStatus::State::idle:
        return QStringLiteral("idle");
    case ShowStatus::State::found:
        return QStringLiteral("found");
    case ShowStatus::State::downloading:
        return QStringLiteral("downloading");
    case ShowStatus::State::sorted:
        return QStringLiteral("sorted");
    case ShowStatus::State::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<ShowStatus::State> ShowStatus::stateFromString(const QString& text) {
    // A new state must be added here as well as to the switch above. Compilers can warn about an
    // incomplete switch but not about this list, and a state left out would be written yet not
    // recognised when read.
    for (State state : {State::idle, State::found, State::downloading, State::sorted, State::error}) {
        if (text == toString(state))
            return state;
    }
    return std::nullopt;
}

std::optional<ShowStatus> ShowStatus::fromJson(const QJsonValue& value, QString* error) {
    JsonRecordReader in(value);
    ShowStatus status;
    in.readEnum(u"state", status.state, &ShowStatus::stateFromString);
    in.read(u"progress", status.progress);
    in.read(u"episode", status.episode);
    in.read(u"detail", status.detail);
    in.read(u"lastEventDate", status.lastEventDate);
    return in.finish(std::move(status), error);
}

QJsonObject ShowStatus::toJson() const {
    JsonRecordWriter out;
    out.write(u"state", toString(state));
    out.write(u"progress", progress);
    out.write(u"episode", episode);
    out.write(u"detail", detail);
    out.write(u"lastEventDate", lastEventDate);
    return out.object();
}
