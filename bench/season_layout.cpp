// The season-layout check's own work, without the network: 3,000 TMDB episodes (30 seasons of
// 100), 100 release episodes beyond TMDB's listing, each with a release title naming its episode,
// and 3 candidate layouts. Timed: folding every TMDB title, matching every release title and
// testing the candidates, as one check does. Target: under 50 ms.
//
//   season_layout [--benchmark_...]

#include "model/episode_code.h"
#include "watch/watchlist_store.h"

#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

constexpr int seasons = 30;
constexpr int perSeason = 100;
constexpr int unlistedCount = 100;

const QStringList words{"Harbour", "Lantern", "Silent", "Northern", "Copper", "Tide",   "Ember",  "Orchard",
                        "Signal",  "Hollow",  "Velvet", "Frozen",   "Glass",  "Meadow", "Circuit", "Raven"};

QString episodeName(int season, int number) {
    // Distinct for every episode: two words and a spelled number.
    return QStringLiteral("%1 %2 Chapter%3x%4")
        .arg(words[(season * 7 + number) % words.size()], words[(season + number * 3) % words.size()])
        .arg(season)
        .arg(number);
}

struct Data {
    WatchlistStore::EpisodesBySeason tmdbEpisodes;
    QMap<int, int> counts;
    QList<EpisodeNumber> unlisted;
    QHash<QString, QString> titles;
    QList<SeasonLayout> candidates;
};

Data makeData() {
    Data d;
    for (int s = 1; s <= seasons; ++s) {
        QList<TMDBClient::Episode> list;
        for (int e = 1; e <= perSeason; ++e)
            list.append(TMDBClient::Episode{s, e, episodeName(s, e), std::nullopt});
        d.tmdbEpisodes.insert(s, list);
        d.counts.insert(s, perSeason);
    }
    // Releases call TMDB's last season 31.
    for (int e = 1; e <= unlistedCount; ++e) {
        d.unlisted.append(EpisodeNumber{seasons + 1, e});
        QString name = episodeName(seasons, e);
        name.replace(u' ', u'.');
        d.titles.insert(episodeCode(seasons + 1, e), QStringLiteral("Show.Name.%1.%2.1080p.WEB.H264-GRP")
                                                          .arg(episodeCode(seasons + 1, e), name));
    }
    // One that fits and two that the release titles contradict.
    d.candidates.append(SeasonLayout{{{seasons, 1, seasons + 1, 0}}, QStringLiteral("A"), QStringLiteral("a")});
    d.candidates.append(SeasonLayout{{{seasons - 1, 1, seasons + 1, 0}}, QStringLiteral("B"), QStringLiteral("b")});
    d.candidates.append(SeasonLayout{{{seasons, 1, seasons + 1, 1}}, QStringLiteral("C"), QStringLiteral("c")});
    d.titles.remove(episodeCode(seasons + 1, 1));
    return d;
}

void BM_SeasonLayoutCheck(benchmark::State& state) {
    const Data d = makeData();
    for (auto _ : state) {
        const QList<SeasonLayout> fitting =
            WatchlistStore::layoutsFittingReleases(d.candidates, d.unlisted, d.counts, d.titles, d.tmdbEpisodes);
        if (fitting.size() != 1)
            state.SkipWithError("expected exactly one fitting layout");
        benchmark::DoNotOptimize(fitting);
    }
}
BENCHMARK(BM_SeasonLayoutCheck)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
