/*
 * Rates search hits and compares release names with a wanted resolution. The score looks for
 * telling words in the title, then sets a tier from source and size, and separately a value from
 * the seeders. The size test rests on the label that ReleaseName::qualityLabel reads from the same
 * title. Only the two constant word sets outlive a call.
 */
#include "search/release_score.h"

#include "search/release_name.h"
#include "search/text_scan.h"

#include <array>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Entries must be single lower-case words, because they are compared whole with the words of a
// lower-cased title: "ts" hits "Show.TS.x264" but not "Nuts".
constexpr std::array badSources{u"cam"sv,      u"camrip"sv,   u"hdcam"sv,  u"ts"sv,
                                u"hdts"sv,     u"telesync"sv, u"tc"sv,     u"hdtc"sv,
                                u"telecine"sv, u"screener"sv, u"dvdscr"sv, u"scr"sv};
constexpr std::array boosts{u"proper"sv, u"repack"sv, u"rerip"sv};

template <size_t N> QSet<QString> toSet(const std::array<std::u16string_view, N>& words) {
    QSet<QString> set;
    for (auto word : words)
        set.insert(QString::fromUtf16(word.data(), qsizetype(word.size())));
    return set;
}

template <size_t N> bool isOneOf(QStringView word, const std::array<std::u16string_view, N>& words) {
    const auto w = TextScan::u16(word);
    for (auto candidate : words)
        if (w == candidate)
            return true;
    return false;
}

// Position in the order 480p, 720p, 1080p, 4K.
int position(Quality quality) {
    switch (quality) {
    case Quality::p480:
        return 0;
    case Quality::p720:
        return 1;
    case Quality::p1080:
        return 2;
    case Quality::k4:
        return 3;
    }
    return 0;
}

} // namespace

namespace ReleaseScoring {

const QSet<QString>& badSourceWords() {
    static const QSet<QString> set = toSet(badSources);
    return set;
}

const QSet<QString>& boostWords() {
    static const QSet<QString> set = toSet(boosts);
    return set;
}

std::optional<qint64> sizeFloor(const QString& label) {
    // Floors are in bytes and keyed on the exact label text. "480p" and the dash have none, so
    // size does not count against such names.
    if (label == u"4K")
        return 500'000'000;
    if (label == u"1080p")
        return 150'000'000;
    if (label == u"720p")
        return 80'000'000;
    return std::nullopt;
}

ReleaseScore score(const RawHit& hit) {
    const QString lower = TextScan::lowered(hit.title);
    bool bad = false;
    bool boosted = false;
    TextScan::forEachWord(lower, [&](QStringView word) {
        bad = bad || isOneOf(word, badSources);
        boosted = boosted || isOneOf(word, boosts);
        return true;
    });

    ReleaseScore result;
    // A bad source word settles the tier before size is considered, and a size of 0 or less is not
    // held against a hit. A 1080p title of 100,000,000 bytes is under its floor of 150,000,000 and
    // gets tier 1.
    if (bad) {
        result.tier = 0;
    } else if (hit.sizeBytes <= 0) {
        result.tier = 2;
    } else {
        const auto floor = sizeFloor(ReleaseName::qualityLabel(hit.title));
        result.tier = (floor && hit.sizeBytes < *floor) ? 1 : 2;
    }
    // The boost changes the value and not the tier: 40 seeders with "proper" give about 46.
    result.value = double(hit.seeders) * (boosted ? 1.15 : 1.0);
    return result;
}

bool matchesQuality(const QString& name, Quality quality) {
    const QString lower = TextScan::lowered(name);
    // Each resolution is tested by itself, so a name with both "720p" and "1080p" matches either,
    // whereas the label picks one.
    switch (quality) {
    case Quality::p480:
        return TextScan::contains(lower, u"480p");
    case Quality::p720:
        return TextScan::contains(lower, u"720p");
    case Quality::p1080:
        return TextScan::contains(lower, u"1080p") || TextScan::contains(lower, u"1080i");
    case Quality::k4:
        // As in the resolution label: "4k" inside a word ("NF4K") says nothing.
        return TextScan::contains(lower, u"2160p") || TextScan::containsWord(lower, u"4k");
    }
    return false;
}

int qualityRank(const QString& name, Quality wanted) {
    const auto have = qualityFromString(ReleaseName::qualityLabel(name));
    if (!have)
        return 100;
    const int h = position(*have);
    const int w = position(wanted);
    if (*have == Quality::k4 && wanted != Quality::k4)
        return 50;
    if (h < w)
        return w - h;
    return h - w + 10;
}

} // namespace ReleaseScoring
