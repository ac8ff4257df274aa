// Reading one typical index link (hash, name and the 14 built-in trackers) the way the index
// readers do, and building one from a hash and a name.
//
//   magnet_links [--benchmark_...]
//     ReadersPass   the one pass the readers call (completedIndexMagnetLink)
//     StepByStep    the same result through the separate steps: accept, add trackers, accept,
//                   rebuild, add trackers
//     BuiltLink     a link built from an info hash and a release name

#include "model/magnet.h"

#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

const QString hash = QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF01");
const QString name = QStringLiteral("Example.Show.S01E02.1080p.WEB.h264-GROUP");

QString typicalLink() {
    QString text = QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&dn=") + encodeQueryComponent(name);
    for (const QString& tracker : publicTrackers())
        text += QStringLiteral("&tr=") + encodeQueryComponent(tracker);
    return text;
}

void ReadersPass(benchmark::State& state) {
    const QString text = typicalLink();
    for (auto _ : state) {
        std::optional<QUrl> link = completedIndexMagnetLink(text);
        benchmark::DoNotOptimize(link);
    }
}
BENCHMARK(ReadersPass);

std::optional<QUrl> stepByStep(const QString& text) {
    const QUrl sent(text, QUrl::StrictMode);
    if (!isAcceptableMagnetLink(sent))
        return std::nullopt;
    const QUrl completed = addingMissingTrackers(sent);
    if (!isAcceptableMagnetLink(completed))
        return std::nullopt;
    const std::optional<QUrl> rebuilt = rebuiltMagnetLink(completed);
    if (!rebuilt)
        return std::nullopt;
    return addingMissingTrackers(*rebuilt);
}

void StepByStep(benchmark::State& state) {
    const QString text = typicalLink();
    for (auto _ : state) {
        std::optional<QUrl> link = stepByStep(text);
        benchmark::DoNotOptimize(link);
    }
}
BENCHMARK(StepByStep);

void BuiltLink(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<QUrl> link = makeMagnetURL(hash, name);
        benchmark::DoNotOptimize(link);
    }
}
BENCHMARK(BuiltLink);

} // namespace

BENCHMARK_MAIN();
