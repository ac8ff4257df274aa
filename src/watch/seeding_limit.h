#pragma once

#include "model/app_settings.h"

// The one reading of the two seeding settings.
struct SeedingLimit {
    enum class Kind {
        unlimited,  // the switch is off
        stopAtOnce, // the switch is on with a ratio below 1
        ratio,      // the switch is on: share until the upload ratio reaches `ratio`
    };

    Kind kind = Kind::unlimited;
    double ratio = 0; // only for Kind::ratio, then at least 1

    bool operator==(const SeedingLimit&) const = default;

    static SeedingLimit fromSettings(const AppSettings& settings) {
        if (!settings.seedRatioEnabled)
            return {Kind::unlimited, 0};
        if (!(settings.seedRatioLimit >= 1))
            return {Kind::stopAtOnce, 0};
        return {Kind::ratio, settings.seedRatioLimit};
    }
};
