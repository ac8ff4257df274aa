// Reads release names the way the search does: episode, resolution, season pack and junk.
//
//   release_names [names.txt] [--benchmark_...]   names per second (without a file: the release
//       names of bench/data/release_names.txt, or built-in names where that file is missing)
//   release_names [names.txt] --print             one tab-separated line per name:
//       name, season, episode, resolution label, season-pack number, junk flag ("1"),
//       each field empty where the name has none.

#include "search/release_name.h"

#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

using namespace ReleaseName;

namespace {

// Builds the fallback input by crossing every title with every form: 12 titles times 16 forms give
// 192 names. The titles bring in dots, blanks, an apostrophe, an ampersand and non-Latin letters;
// the forms cover single episodes, dates, season packs, ranges and unfinished files.
QStringList syntheticNames() {
    const QStringList titles{
        QStringLiteral("The.Night.Watch"),
        QStringLiteral("Kitchen Confidential"),
        QStringLiteral("Bluey"),
        QStringLiteral("Grey's Anatomy"),
        QStringLiteral("Law.and.Order.SVU"),
        QStringLiteral("Shōgun"),
        QStringLiteral("Dark"),
        QStringLiteral("Planet Earth III"),
        QStringLiteral("Coronation.Street"),
        QStringLiteral("La Casa de Papel"),
        QStringLiteral("進撃の巨人"),
        QStringLiteral("Fast & Furious"),
    };
    const QStringList forms{
        QStringLiteral("%1.S01E02.720p.HDTV.x264-GRP"),
        QStringLiteral("%1.S03E10.1080p.WEB.H264-GROUP[eztv]"),
        QStringLiteral("%1 S02E05 2160p UHD BluRay x265 10bit HDR"),
        QStringLiteral("%1.S26E142.1080p.WEB-DL.AAC2.0"),
        QStringLiteral("%1 1x05 HDTV XviD"),
        QStringLiteral("%1.2024.03.15.720p.WEB.h264"),
        QStringLiteral("%1 (2019) 1080p BluRay x264"),
        QStringLiteral("%1.S02.1080p.BluRay.x264-PACK"),
        QStringLiteral("%1 Season 3 Complete 720p"),
        QStringLiteral("%1.S01E01-E10.480p.WEB"),
        QStringLiteral("%1 S01-S05 Complete Series 1080p"),
        QStringLiteral("%1.S04E07.720p.HDTV.x264-euHD"),
        QStringLiteral("%1.S04E07.mkv.part"),
        QStringLiteral("%1 (05.06.2024) WEBRip"),
        QStringLiteral("24.03.05.%1.480p"),
        QStringLiteral("[SubGroup] %1 - 12 [1080p][ABCD1234].mkv"),
    };
    QStringList names;
    for (const QString& title : titles)
        for (const QString& form : forms)
            names.append(form.arg(title));
    return names;
}

// Returns nullopt only when the file cannot be opened. A readable file without names gives an
// empty list instead, and main treats the two cases differently.
std::optional<QStringList> namesFromFile(const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList names;
    // The view points into the byte arrays of the split list, which lives until the loop ends. A
    // final newline yields one last empty piece, which the check below drops.
    for (QByteArrayView line : file.readAll().split('\n')) {
        // Files with CRLF line ends leave a '\r' here. It has to go before the empty check, or a
        // blank CRLF line would count as a name.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            names.append(QString::fromUtf8(line));
    }
    return names;
}

// Writes one row of six fields per name, in the order that the list below gives.
void print(const QStringList& names) {
    for (const QString& name : names) {
        const auto episode = parseEpisode(name);
        const QString label = qualityLabel(name);
        const auto pack = seasonPackNumber(name);
        QStringList fields{
            QString(name).replace(u'\t', u' '),
            episode ? QString::number(episode->season) : QString(),
            episode ? QString::number(episode->episode) : QString(),
            label == QStringLiteral("\u2014") ? QString() : label,
            pack ? QString::number(*pack) : QString(),
            isJunkName(name) ? QStringLiteral("1") : QString(),
        };
        const QByteArray line = fields.join(u'\t').toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
}

// Registers one benchmark that passes every name to `read`. The callable must itself keep its
// result from being optimised away, since nothing is returned here.
template <typename Read> void registerReading(const char* label, const QStringList& names, Read read) {
    // The list is captured by value because the body runs later, from RunSpecifiedBenchmarks; the
    // copy shares its data with the caller's list.
    benchmark::RegisterBenchmark(label, [names, read](benchmark::State& state) {
        // One iteration is a pass over the whole list, so the items are iterations times names:
        // 1,000 passes over 192 names count as 192,000.
        for (auto _ : state)
            for (const QString& name : names)
                read(name);
        state.SetItemsProcessed(state.iterations() * names.size());
        // Seconds per name, shown as e.g. "1.2u".
        state.counters["per_name"] =
            benchmark::Counter(double(names.size()),
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    });
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the loop below: it takes the benchmark flags it knows out of argv, and any
    // left over would end in the usage message.
    benchmark::Initialize(&argc, argv);

    bool printing = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--print") == 0) {
            printing = true;
        } else if (argv[i][0] == '-' || path) {
            std::fprintf(stderr, "usage: %s [names.txt] [--print] [--benchmark_...]\n", argv[0]);
            return 2;
        } else {
            path = argv[i];
        }
    }

    QStringList names;
    if (path) {
        const auto read = namesFromFile(path);
        // A file named by the user has to be readable; there is no falling back to other names.
        if (!read) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path);
            return 1;
        }
        names = *read;
    } else if (const auto shipped = namesFromFile(GF_BENCH_DATA_DIR "/release_names.txt")) {
        names = *shipped;
    } else {
        names = syntheticNames();
    }
    // Printing ends the program before anything is registered, and an empty list simply prints
    // nothing, with exit code 0.
    if (printing) {
        print(names);
        return 0;
    }
    if (names.isEmpty()) {
        std::fprintf(stderr, "%s: no names to read\n", argv[0]);
        return 1;
    }
    // Goes to stderr, which keeps it out of results written to stdout.
    std::fprintf(stderr, "%lld names\n", static_cast<long long>(names.size()));

    // The four readings together on each name; the benchmarks after it time them singly, to show
    // each one's share.
    registerReading("all_four", names, [](const QString& name) {
        benchmark::DoNotOptimize(parseEpisode(name));
        benchmark::DoNotOptimize(qualityLabel(name));
        benchmark::DoNotOptimize(seasonPackNumber(name));
        benchmark::DoNotOptimize(isJunkName(name));
    });
    registerReading("parseEpisode", names,
                    [](const QString& name) { benchmark::DoNotOptimize(parseEpisode(name)); });
    registerReading("qualityLabel", names,
                    [](const QString& name) { benchmark::DoNotOptimize(qualityLabel(name)); });
    registerReading("seasonPackNumber", names,
                    [](const QString& name) { benchmark::DoNotOptimize(seasonPackNumber(name)); });
    registerReading("isJunkName", names,
                    [](const QString& name) { benchmark::DoNotOptimize(isJunkName(name)); });

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
