// Replies that flood an index client with records, at the largest size the clients accept
// (4 MiB), read the way the clients read them: the JSON parsed, hits built up to the query's
// limit. Target: under a second per reply, with memory bounded by the cap (peak_rss_MiB).
// Also the decimal reading of a 60,000-digit text (target: under 1 ms).
#include "platform/http_fetch.h"
#include "search/apibay_index.h"
#include "search/index_support.h"
#include "search/nyaa_index.h"
#include "search/torrents_csv_index.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

constexpr qsizetype floodBytes = 4 * 1024 * 1024;
constexpr qsizetype queryLimit = 100;

QByteArray hashOf(int n) {
    return QByteArray::number(n, 16).rightJustified(40, '0');
}

// Records made by `record` until the reply would pass the cap, inside `open` and `close`.
template <typename Record>
QByteArray flood(const QByteArray& open, const QByteArray& close, Record record) {
    QByteArray out = open;
    for (int n = 1;; ++n) {
        const QByteArray next = (n > 1 ? QByteArray(",") : QByteArray()) + record(n);
        if (out.size() + next.size() + close.size() > floodBytes)
            break;
        out += next;
    }
    return out + close;
}

double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void readJsonFlood(benchmark::State& state, const QByteArray& reply, bool wrapped,
                   std::optional<RawHit> (*hit)(const QJsonObject&)) {
    qsizetype hits = 0;
    for (auto _ : state) {
        const std::optional<QJsonValue> json = parseJsonReply(reply);
        const QJsonValue top = wrapped ? json->toObject().value(QStringLiteral("torrents")) : *json;
        const std::optional<QJsonArray> records = IndexSupport::arrayOfObjects(top);
        hits = IndexSupport::hitsUpTo(*records, queryLimit, hit).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    state.SetBytesProcessed(state.iterations() * reply.size());
}

// The smallest records that still make hits: a name and an info hash.
void BM_ApibayFloodOfTinyRecords(benchmark::State& state) {
    const QByteArray reply = flood("[", "]", [](int n) {
        return "{\"name\":\"S" + QByteArray::number(n) + "\",\"info_hash\":\"" + hashOf(n) + "\"}";
    });
    readJsonFlood(state, reply, false, ApibayIndex::hit);
}
BENCHMARK(BM_ApibayFloodOfTinyRecords)->Unit(benchmark::kMillisecond);

// Empty objects: the most records 4 MiB can hold, none of them a hit.
void BM_ApibayFloodOfEmptyRecords(benchmark::State& state) {
    const QByteArray reply = flood("[", "]", [](int) { return QByteArray("{}"); });
    readJsonFlood(state, reply, false, ApibayIndex::hit);
}
BENCHMARK(BM_ApibayFloodOfEmptyRecords)->Unit(benchmark::kMillisecond);

void BM_TorrentsCsvFloodOfTinyRecords(benchmark::State& state) {
    const QByteArray reply = flood("{\"torrents\":[", "]}", [](int n) {
        return "{\"name\":\"S" + QByteArray::number(n) + "\",\"infohash\":\"" + hashOf(n) + "\"}";
    });
    readJsonFlood(state, reply, true, TorrentsCsvIndex::hit);
}
BENCHMARK(BM_TorrentsCsvFloodOfTinyRecords)->Unit(benchmark::kMillisecond);

void BM_NyaaFloodOfTinyItems(benchmark::State& state) {
    const QByteArray reply = flood("<rss><channel>", "</channel></rss>", [](int n) {
        return "<item><title>S" + QByteArray::number(n) + "</title><nyaa:infoHash>" + hashOf(n) +
               "</nyaa:infoHash></item>";
    });
    qsizetype hits = 0;
    for (auto _ : state) {
        hits = NyaaIndex::hits(reply, int(queryLimit)).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    state.SetBytesProcessed(state.iterations() * reply.size());
}
BENCHMARK(BM_NyaaFloodOfTinyItems)->Unit(benchmark::kMillisecond);

// apibay's "added" and Nyaa's sizes go through this reading; a long run of digits must not
// make it slow.
void BM_DecimalNumberOf60000Digits(benchmark::State& state) {
    const QString text = QString(60000, u'0') + QStringLiteral("42.5");
    for (auto _ : state)
        benchmark::DoNotOptimize(IndexSupport::decimalNumber(text));
}
BENCHMARK(BM_DecimalNumberOf60000Digits)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
