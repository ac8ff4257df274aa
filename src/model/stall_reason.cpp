/*
 * Gives each stall reason its label, finds the reason again from a label, and separates waiting
 * from problems.
 */
#include "model/stall_reason.h"

namespace {

// These texts also serve as stored values: after a change, labels already in the history no longer
// match a reason.
const QString foundSeedsLabel = QStringLiteral("Found seeds");
const QString noSeedsLabel = QStringLiteral("No seeds - likely abandoned");
const QString noTrackerLabel = QStringLiteral("No tracker connection");
const QString queuedLabel = QStringLiteral("Queued - waiting its turn");

} // namespace

QString label(StallReason reason) {
    switch (reason) {
    case StallReason::foundSeeds:
        return foundSeedsLabel;
    case StallReason::noSeeds:
        return noSeedsLabel;
    case StallReason::noTracker:
        return noTrackerLabel;
    case StallReason::queued:
        return queuedLabel;
    }
    return {};
}

std::optional<StallReason> stallReasonFromLabel(const QString& text) {
    // A new reason must be listed here too, or its label would not be recognised.
    for (StallReason reason :
         {StallReason::foundSeeds, StallReason::noSeeds, StallReason::noTracker, StallReason::queued})
        if (text == label(reason))
            return reason;
    return std::nullopt;
}

bool isWaiting(StallReason reason) {
    // The other two reasons, noSeeds and noTracker, count as problems; so would a new reason until
    // it is named here.
    return reason == StallReason::foundSeeds || reason == StallReason::queued;
}
