#pragma once

#include <QString>
#include <optional>

// Why a torrent that should be downloading moves no data.
enum class StallReason {
    foundSeeds, // a tracker counted seeders, yet nobody is connected
    noSeeds,    // the trackers that answered counted no seeder
    noTracker,  // announces were tried and none got through
    queued,     // the daemon keeps it waiting in its download queue
};

// The text shown to the user and stored in the download history.
QString label(StallReason reason);
// The reason whose label is exactly this text.
std::optional<StallReason> stallReasonFromLabel(const QString& text);
// Waiting reasons are shown more quietly than problems.
bool isWaiting(StallReason reason);
