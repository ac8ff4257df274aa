#pragma once

#include "model/quality.h"
#include "search/torrent_index.h"

#include <QSet>
#include <QString>
#include <compare>
#include <optional>

// How good a release is, apart from its resolution: a real copy beats a camera or screener
// copy, a copy of plausible size beats a suspiciously small one, then more seeders win.
struct ReleaseScore {
    // 0: camera, telesync, telecine or screener copy; 1: below the size floor of its
    // resolution; 2: acceptable.
    qint64 tier = 0;
    // Seeders, times 1.15 for a re-release that fixes a fault.
    double value = 0;

    // Tier first, then value.
    friend std::partial_ordering operator<=>(const ReleaseScore&, const ReleaseScore&) = default;
    friend bool operator==(const ReleaseScore&, const ReleaseScore&) = default;
};

namespace ReleaseScoring {

// "cam", "ts", "screener", ...: whole words that mark a bad source.
const QSet<QString>& badSourceWords();
// "proper", "repack", "rerip".
const QSet<QString>& boostWords();

// The smallest plausible size in bytes for a resolution label; none for "480p" and "—".
std::optional<qint64> sizeFloor(const QString& label);

ReleaseScore score(const RawHit& hit);

// Whether the name carries the resolution, by plain substrings of the lower-cased name:
// "480p"; "720p"; "1080p" or "1080i"; "2160p" or the word "4k" ("uhd" is not enough for a 4K
// wish, and "4k" inside a word such as "NF4K" counts as little as for the label).
bool matchesQuality(const QString& name, Quality quality);

// How far the name's resolution is from the wanted one, lower is closer: a lower resolution
// 1 to 3 steps away, the wanted one 10, a higher one 11 or 12, 4K when not wanted 50, no
// resolution at all 100.
int qualityRank(const QString& name, Quality wanted);

} // namespace ReleaseScoring
