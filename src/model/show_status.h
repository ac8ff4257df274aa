#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// What a series or a film is doing now; its row's status line.
struct ShowStatus {
    enum class State { idle, found, downloading, sorted, error };

    State state = State::idle;
    // Fraction done of the current download, 0 to 1.
    double progress = 0;
    std::optional<QString> episode;
    std::optional<QString> detail;
    std::optional<QDateTime> lastEventDate;

    bool operator==(const ShowStatus&) const = default;

    // Every key is optional; an empty object gives a new (idle) status.
    static std::optional<ShowStatus> fromJson(const QJsonValue& value, QString* error = nullptr);
    QJsonObject toJson() const;

    // Exact names: "idle", "found", "downloading", "sorted", "error".
    static std::optional<State> stateFromString(const QString& text);
};

QString toString(ShowStatus::State state);
