// The series check's own work: 200 followed series, each answered by six in-process indexes with
// 100 hits apiece (about half of them the series' own releases, the rest other series and junk),
// so that nothing but the fan-out, the merge, the title tests, the buckets and the choice is timed.
//
//   series_check [--benchmark_...]
//
// Counters: "per_series" and "per_hit" are the time of one check divided by the series and by
// the hits that the indexes returned.
//
// BM_AddSeries and BM_CheckNow: the store with 1 or 1,000 followed series (their air information
// six hours old, their episodes aired yesterday) and a fake TMDB on loopback that answers every
// request after 50 ms. Add: a new series is added as the add-series flow does it, timed until it
// has its schedule. Check now: a forced sweep, timed until the first index request. Counters:
// tmdb_requests (before the mark). Target: at 1,000 series, each within twice the 1-series time.
//
// BM_CheckNowAfterAdd: the same store, its series last searched two hours ago, one film hunt due
// for every nine series, and a series just added (its schedule known, never searched, its next
// episode out) at the end of the list; "Check now", timed until the new series' torrent-add
// reaches a stand-in daemon on loopback. Every series and film asks the same six index sites,
// each a loopback service of its own that answers after 20 ms; only the new series' Pirate Bay
// search finds something. Counters: new_series_download_ms (the time timed),
// competing_index_requests (the other series' and the films' index requests, counted once the
// film hunts have ended). Target: at 1,000 series, within twice the 1-series time, with at least
// 500 competing requests.

#include "model/episode_code.h"
#include "model/movie.h"
#include "model/show.h"
#include "search/default_indexes.h"
#include "search/feed_checker.h"
#include "support/bench_store.h"
#include "support/loopback_service.h"
#include "support/turn_until.h"
#include "model/magnet.h"

#include "watch/watchlist_store.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <atomic>
#include <memory>
#include <optional>

namespace {

constexpr int seriesCount = 200;
constexpr int indexCount = 6;
constexpr int hitsPerIndex = 100;

const QStringList firstWords{"Silent", "Northern", "Broken", "Golden",  "Hidden",   "Crimson", "Last",
                             "Wild",   "Iron",     "Paper",  "Glass",   "Midnight", "Lost",    "Bright",
                             "Hollow", "Velvet",   "Frozen", "Distant", "Savage",   "Quiet"};
const QStringList secondWords{"Harbor", "Kingdom", "Frontier", "Signal",  "Orchard",
                              "Empire", "Station", "Valley",   "Circuit", "Garden"};

// %1 the name with dots, %2 with blanks, %3 the code, %4 the first-air year.
const QStringList ownForms{
    "%1.%3.1080p.WEB.H264-GRP",
    "%1.%3.720p.HDTV.x264-KILLERS",
    "%2 %3 2160p WEB-DL DDP5.1 Atmos HDR H.265-FLUX",
    "[TGx] %1.%3.480p.x264-mSD",
    "www.TorrentSite.com - %1.%3.1080p.WEBRip.x265",
    "%1.%3.PROPER.1080p.WEB.h264-NTb",
    "%2 (%4) %3 1080p AMZN WEB-DL DDP5.1 H.264",
    "%1.US.%3.720p.WEB.x264-PHOENiX",
    "%1.%3.1080p.BluRay.x264-ROVERS",
    "%2 %3 720p HEVC x265-MeGusta",
};
const QStringList packForms{
    "%1.S0%5.1080p.BluRay.x264-PACK",
    "%2 Season %5 Complete 720p WEB",
    "%1.S01-S0%5.1080p.WEB",
};
// Releases that an index returns for the query but that belong elsewhere.
const QStringList strayForms{
    "The.%1.%3.1080p.WEB",  "%1.Aftershow.%3.720p.HDTV", "%1.Origins.%3.1080p.WEB-DL",
    "%1.%3.HDCAM.x264",     "%1.%3.1080p.WEB.mkv.part",  "%2 (05.06.2024) WEBRip",
    "%1.1999.%3.720p.HDTV", "%1.UK.%3.1080p.WEB",
};

QString dotted(const QString& name);

// The form with %1 the dotted name, %2 the name, %3 the code, %4 the year, %5 the season.
QString fill(QString form, const QString& name, const QString& code, const QString& year, int season = 1) {
    form.replace(QStringLiteral("%1"), dotted(name));
    form.replace(QStringLiteral("%2"), name);
    form.replace(QStringLiteral("%3"), code);
    form.replace(QStringLiteral("%4"), year);
    form.replace(QStringLiteral("%5"), QString::number(season));
    return form;
}

QString dotted(const QString& name) {
    QString d = name;
    d.replace(u' ', u'.');
    return d;
}

QString hashOf(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

RawHit makeHit(const QString& title, const QString& source, QRandomGenerator& random) {
    RawHit hit;
    hit.title = title;
    hit.magnetURL = *makeMagnetURL(hashOf(title), title);
    hit.seeders = random.bounded(40) == 0 ? 0 : random.bounded(1, 2500);
    hit.leechers = random.bounded(500);
    hit.sizeBytes = qint64(random.bounded(60, 4000)) * 1'000'000;
    hit.source = source;
    return hit;
}

// Hits of one index for one series: about half its own releases, the rest strays and other
// series. The pools overlap between indexes, so the merge sees the same torrents again.
QList<RawHit> hitsFor(const QStringList& names, int series, int index, const QString& source) {
    QRandomGenerator random(quint32(series * 31 + index));
    const QString name = names[series];
    const QString year = QString::number(1995 + series % 30);
    QList<RawHit> hits;
    while (hits.size() < hitsPerIndex) {
        const bool own = hits.size() % 2 == 0;
        const int season = random.bounded(1, 5);
        const QString code = episodeCode(season, random.bounded(1, 13));
        QString title;
        if (own) {
            title = random.bounded(12) == 0
                        ? fill(packForms[random.bounded(packForms.size())], name, code, year, season)
                        : fill(ownForms[random.bounded(ownForms.size())], name, code, year);
        } else if (random.bounded(2) == 0) {
            title = fill(strayForms[random.bounded(strayForms.size())], name, code, year);
        } else {
            const QString other = names[random.bounded(names.size())];
            title = fill(ownForms[random.bounded(ownForms.size())], other, code, year);
        }
        hits.append(makeHit(title, source, random));
    }
    return hits;
}

class PreparedIndex : public TorrentIndex {
public:
    explicit PreparedIndex(QString name) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }
    QCoro::Task<QList<RawHit>> search(TorrentQuery query) override { co_return m_answers.value(query.text); }
    QHash<QString, QList<RawHit>> m_answers;

private:
    QString m_name;
};

struct Fixture {
    QList<Show> shows;
    TorrentIndexList indexes;
    qint64 hitCount = 0;

    Fixture() {
        QStringList names;
        for (const QString& first : firstWords)
            for (const QString& second : secondWords)
                names.append(first + u' ' + second);
        const QStringList sources{"Knaben", "The Pirate Bay", "EZTV", "Torrents-CSV", "Nyaa", "YTS"};
        QList<std::shared_ptr<PreparedIndex>> prepared;
        for (const QString& source : sources)
            prepared.append(std::make_shared<PreparedIndex>(source));
        for (int series = 0; series < seriesCount; ++series) {
            Show show;
            show.name = names[series];
            show.firstAirYear = QString::number(1995 + series % 30);
            show.originCountries = {"US"};
            show.monitorAnchor = QStringLiteral("S02E00");
            show.downloadedEpisodes = {"S02E01", "S02E02"};
            show.rejectedHashes = {hashOf(QStringLiteral("rejected %1").arg(series))};
            show.fallbackAnyQuality = series % 3 != 0;
            shows.append(show);
            for (int index = 0; index < indexCount; ++index) {
                prepared[index]->m_answers.insert(show.name, hitsFor(names, series, index, sources[index]));
                hitCount += hitsPerIndex;
            }
        }
        for (const auto& index : prepared)
            indexes.append(index);
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void reportPerSeriesAndHit(benchmark::State& state, double series, double hits) {
    using benchmark::Counter;
    state.counters["per_series"] = Counter(series, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["per_hit"] = Counter(hits, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

// The whole check: fan-out, merge, filters, buckets and choice for every series.
void BM_SeriesCheck(benchmark::State& state) {
    const Fixture& f = fixture();
    FeedChecker checker(f.indexes, FeedChecker::defaultCompactEpisode());
    qsizetype grabs = 0;
    for (auto _ : state) {
        const QList<ShowCheckResult> results = QCoro::waitFor(checker.check(f.shows));
        for (const ShowCheckResult& r : results)
            grabs += r.grabs.size() + r.picks.size();
        benchmark::DoNotOptimize(grabs);
    }
    reportPerSeriesAndHit(state, seriesCount, double(f.hitCount));
}
BENCHMARK(BM_SeriesCheck)->Unit(benchmark::kMillisecond);

// The choice alone, over hits already merged.
void BM_ChooseReleases(benchmark::State& state) {
    const Fixture& f = fixture();
    FeedChecker checker(f.indexes, FeedChecker::defaultCompactEpisode());
    QList<QList<RawHit>> merged;
    qint64 hitCount = 0;
    for (const Show& show : f.shows) {
        TorrentQuery query;
        query.text = show.name;
        merged.append(QCoro::waitFor(checker.search(query)));
        hitCount += merged.last().size();
    }
    for (auto _ : state)
        for (qsizetype i = 0; i < f.shows.size(); ++i)
            benchmark::DoNotOptimize(checker.chooseReleases(f.shows[i], merged[i], 3));
    reportPerSeriesAndHit(state, seriesCount, double(hitCount));
}
BENCHMARK(BM_ChooseReleases)->Unit(benchmark::kMillisecond);

// The fan-out and merge alone.
void BM_SearchFanOut(benchmark::State& state) {
    const Fixture& f = fixture();
    FeedChecker checker(f.indexes, FeedChecker::defaultCompactEpisode());
    for (auto _ : state)
        for (const Show& show : f.shows) {
            TorrentQuery query;
            query.text = show.name;
            benchmark::DoNotOptimize(QCoro::waitFor(checker.search(query)));
        }
    reportPerSeriesAndHit(state, seriesCount, double(f.hitCount));
}
BENCHMARK(BM_SearchFanOut)->Unit(benchmark::kMillisecond);

// A TMDB that answers every request after 50 ms, on a thread of its own: a series' details (a
// current season 1 with episode 3 next), a season's three episodes, and 404 for anything else.
class SlowTMDB {
public:
    static constexpr int answerMs = 50;

    SlowTMDB()
        : m_service(answerMs, [this](const QByteArray& target) {
              m_requests.fetchAndAddRelaxed(1);
              return replyTo(target);
          }) {}
    quint16 port() const { return m_service.port(); }
    int requests() const { return m_requests.loadRelaxed(); }
    void clear() { m_requests.storeRelaxed(0); }

private:
    static QByteArray replyTo(const QByteArray& target) {
        const QList<QByteArray> parts = target.left(target.indexOf('?')).split('/');
        // "", "3", "tv", id[, "season", n]
        QByteArray body = "{}";
        QByteArray status = "404 Not Found";
        if (parts.size() == 4 && parts[2] == "tv") {
            status = "200 OK";
            body = "{\"id\":" + parts[3] +
                   ",\"name\":\"Series\",\"status\":\"Returning Series\",\"origin_country\":[\"US\"],"
                   "\"next_episode_to_air\":{\"season_number\":1,\"episode_number\":3,\"air_date\":\"2026-03-20\"},"
                   "\"last_episode_to_air\":{\"season_number\":1,\"episode_number\":2,\"air_date\":\"2026-03-13\"},"
                   "\"seasons\":[{\"season_number\":1,\"episode_count\":3}]}";
        } else if (parts.size() == 6 && parts[2] == "tv" && parts[4] == "season") {
            status = "200 OK";
            body = "{\"episodes\":[{\"episode_number\":1,\"air_date\":\"2026-03-06\"},"
                   "{\"episode_number\":2,\"air_date\":\"2026-03-13\"},"
                   "{\"episode_number\":3,\"air_date\":\"2026-03-20\"}]}";
        }
        return LoopbackService::jsonReply(status, body);
    }

    QAtomicInt m_requests;
    LoopbackService m_service;
};

// An index that notes how often it was asked, and answers nothing.
class NotingIndex : public TorrentIndex {
public:
    QString name() const override { return QStringLiteral("Knaben"); }
    QCoro::Task<QList<RawHit>> search(TorrentQuery) override {
        ++asked;
        co_return QList<RawHit>{};
    }
    int asked = 0;
};

// A daemon on loopback that answers every RPC request with success and notes when the first
// came, in nanoseconds of `clock`: the store sends it nothing but torrent-adds.
class AddNotingDaemon {
public:
    AddNotingDaemon()
        : m_service(0, [this](const QByteArray&) {
              qint64 none = -1;
              m_firstNs.compare_exchange_strong(none, clock.nsecsElapsed());
              return LoopbackService::jsonReply("200 OK", R"({"result":"success","arguments":{}})");
          }) {}
    quint16 port() const { return m_service.port(); }
    // Restarts the clock; nothing has come since.
    void start() {
        clock.start();
        m_firstNs = -1;
    }
    // When the first request came, or none yet.
    std::optional<qint64> firstNs() const {
        const qint64 at = m_firstNs.load();
        return at < 0 ? std::nullopt : std::optional<qint64>(at);
    }

    QElapsedTimer clock;

private:
    std::atomic<qint64> m_firstNs{-1};
    LoopbackService m_service;
};

// A store with `count` followed series whose air information is six hours old and whose latest
// episode aired yesterday, on the slow TMDB and the noting index, with its real sweep.
std::unique_ptr<BenchStore> slowTMDBStore(const SlowTMDB& tmdb, TorrentIndexList sources, int count,
                                          quint16 daemonPort = 9, bool huntFilms = false) {
    const QDateTime now = kBenchNow;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(tmdb.port());
    auto holder = std::make_unique<BenchStore>([&](WatchlistStore::Options& options) {
        options.sources = std::move(sources);
        options.rpc.port = daemonPort;
        options.tmdbBase = base + QStringLiteral("/3");
        options.tvmazeBase = base;
        if (!huntFilms)
            options.operations.huntMovies = [] {};
        options.operations.startCheckCycle = nullptr;
    });
    WatchlistStore& store = **holder;
    AppSettings settings = store.settings();
    settings.tmdbAPIKey = QStringLiteral("bench-key");
    store.setSettings(settings);
    QList<Show> shows;
    for (int i = 0; i < count; ++i) {
        Show show;
        show.name = QStringLiteral("Followed Series %1").arg(i + 1);
        show.tmdbID = 300000 + i;
        show.imdbID = QStringLiteral("tt%1").arg(3000000 + i);
        show.monitorAnchor = QStringLiteral("S01E01");
        show.nextAirDate = now.addDays(-1);
        show.airInfoRefreshedAt = now.addSecs(-6 * 3600 - 60);
        show.seasonLayoutCheckedAt = now;
        shows.append(show);
    }
    store.setShows(shows);
    return holder;
}

void BM_AddSeries(benchmark::State& state) {
    const int existing = int(state.range(0)) - 1;
    for (auto _ : state) {
        SlowTMDB tmdb;
        auto index = std::make_shared<NotingIndex>();
        auto holder = slowTMDBStore(tmdb, TorrentIndexList{index}, existing);
        Show added;
        added.name = QStringLiteral("Added Series");
        added.tmdbID = 900000;
        added.monitorFromLatestPending = true;
        WatchlistStore& store = **holder;
        tmdb.clear();
        QElapsedTimer timer;
        timer.start();
        // What the add-series flow does.
        QList<Show> shows = store.shows();
        shows.append(added);
        store.setShows(shows);
        store.saveShows();
        store.checkShowNow(added.id, false);
        const bool known = turnUntil([&] { return store.shows().last().airInfoRefreshedAt.has_value(); });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["tmdb_requests"] = tmdb.requests();
        if (!known)
            state.SkipWithError("the new series never got its schedule");
        holder.reset();
    }
}
BENCHMARK(BM_AddSeries)->ArgName("series")->Arg(1)->Arg(1001)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CheckNow(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        SlowTMDB tmdb;
        auto index = std::make_shared<NotingIndex>();
        auto holder = slowTMDBStore(tmdb, TorrentIndexList{index}, count);
        WatchlistStore& store = **holder;
        tmdb.clear();
        QElapsedTimer timer;
        timer.start();
        store.startCheckCycle(true);
        const bool asked = turnUntil([&] { return index->asked > 0; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["tmdb_requests"] = tmdb.requests();
        if (!asked)
            state.SkipWithError("no index was asked");
        // What was started is left to end with the store.
        holder.reset();
    }
}
BENCHMARK(BM_CheckNow)->ArgName("series")->Arg(1)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The six index sites, each a loopback service of its own answering after answerMs. The series
// named `awaited` (or with its IMDb number) finds `offered` at The Pirate Bay; every other search
// finds nothing. Each site counts its requests, the awaited series' apart.
class IndexSites {
public:
    static constexpr int answerMs = 20;

    IndexSites(const QString& awaited, const QString& imdbNumber, const QByteArray& offered) {
        const QByteArray name = QUrl::toPercentEncoding(awaited);
        const QByteArray number = imdbNumber.toUtf8();
        const QByteArray pirateBayOffer = offered;
        const auto site = [&](Site& counts, QByteArray nothing, QByteArray found = {}) {
            if (found.isEmpty())
                found = nothing;
            counts.service = std::make_unique<LoopbackService>(
                answerMs, [&counts, name, number, nothing, found](const QByteArray& target) {
                    const bool awaitedAsks = target.contains(name) || target.contains("imdb_id=" + number);
                    counts.requests.fetchAndAddRelaxed(1);
                    if (awaitedAsks)
                        counts.awaited.fetchAndAddRelaxed(1);
                    return LoopbackService::jsonReply("200 OK", awaitedAsks ? found : nothing);
                });
        };
        site(m_knaben, R"({"hits":[]})");
        site(m_apibay, "[]", pirateBayOffer);
        site(m_eztv, R"({"torrents_count":0,"torrents":[]})");
        site(m_torrentsCsv, R"({"torrents":[]})");
        site(m_nyaa, "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel></channel></rss>");
        site(m_yts, R"({"status":"ok","data":{"movie_count":0,"movies":[]}})");
    }

    TorrentIndexList indexes() const {
        IndexAddresses addresses;
        addresses.knaben = QUrl(root(m_knaben) + QStringLiteral("/v1"));
        addresses.apibay = root(m_apibay) + QStringLiteral("/q.php");
        addresses.eztvMirrors = {root(m_eztv)};
        addresses.torrentsCsv = root(m_torrentsCsv) + QStringLiteral("/service/search");
        addresses.nyaa = QUrl(root(m_nyaa) + QStringLiteral("/"));
        addresses.yts = root(m_yts);
        return defaultIndexes(addresses);
    }

    // The requests of everyone but the awaited series. Knaben's are posted, their query out of
    // sight here: the awaited series asks it once.
    int competing() const {
        int others = m_knaben.requests.loadRelaxed() - std::min(1, m_knaben.requests.loadRelaxed());
        for (const Site* counts : {&m_apibay, &m_eztv, &m_torrentsCsv, &m_nyaa, &m_yts})
            others += counts->requests.loadRelaxed() - counts->awaited.loadRelaxed();
        return others;
    }

private:
    struct Site {
        QAtomicInt requests;
        QAtomicInt awaited;
        std::unique_ptr<LoopbackService> service;
    };
    static QString root(const Site& site) {
        return QStringLiteral("http://127.0.0.1:%1").arg(site.service->port());
    }

    Site m_knaben, m_apibay, m_eztv, m_torrentsCsv, m_nyaa, m_yts;
};

void BM_CheckNowAfterAdd(benchmark::State& state) {
    const int existing = int(state.range(0)) - 1;
    const int films = int(state.range(0)) / 9;
    const QString release = QStringLiteral("Added.Series.S01E02.1080p.WEB.H264-GRP");
    const QByteArray offered = "[{\"id\":\"1\",\"name\":\"" + release.toUtf8() + "\",\"info_hash\":\"" +
                               hashOf(release).toUtf8() +
                               "\",\"seeders\":\"250\",\"leechers\":\"3\",\"size\":\"1500000000\"}]";
    double totalMs = 0;
    double competing = 0;
    for (auto _ : state) {
        SlowTMDB tmdb;
        AddNotingDaemon daemon;
        IndexSites sites(QStringLiteral("Added Series"), QStringLiteral("9000000"), offered);
        auto holder = slowTMDBStore(tmdb, sites.indexes(), existing, daemon.port(), true);
        WatchlistStore& store = **holder;
        QList<Show> shows = store.shows();
        for (Show& show : shows)
            show.lastCheckedAt = kBenchNow.addSecs(-2 * 3600);
        // As the add-series flow leaves it once its schedule is known.
        Show added;
        added.name = QStringLiteral("Added Series");
        added.tmdbID = 900000;
        added.imdbID = QStringLiteral("tt9000000");
        added.monitorAnchor = QStringLiteral("S01E01");
        added.nextAirDate = kBenchNow.addDays(-1);
        added.airInfoRefreshedAt = kBenchNow;
        added.seasonLayoutCheckedAt = kBenchNow;
        shows.append(added);
        store.setShows(shows);
        store.saveShows();
        // Followed films whose identity is known: their hunts ask the indexes at once.
        QList<Movie> movies;
        for (int i = 0; i < films; ++i) {
            Movie film;
            film.name = QStringLiteral("Followed Film %1").arg(i + 1);
            film.year = QStringLiteral("2024");
            film.imdbID = QStringLiteral("tt%1").arg(5000000 + i);
            film.identityFetched = true;
            movies.append(film);
        }
        store.setMovies(movies);
        tmdb.clear();
        daemon.start();
        store.startCheckCycle(true);
        const bool asked = turnUntil([&] { return daemon.firstNs().has_value(); });
        const double ms = double(daemon.firstNs().value_or(daemon.clock.nsecsElapsed())) / 1e6;
        state.SetIterationTime(ms / 1e3);
        totalMs += ms;
        if (!asked)
            state.SkipWithError("the new series' download never reached the daemon");
        // The film hunts end; what they and the sweep asked meanwhile competed for the same sites.
        turnUntil([&] {
            return std::none_of(store.movies().cbegin(), store.movies().cend(), [](const Movie& film) {
                return film.status.state == ShowStatus::State::found && film.status.detail == QLatin1String("searching");
            });
        });
        competing += sites.competing();
        holder.reset();
        // What the sweep still had under way ends against the sites before they go.
        turnUntil([] { return false; }, 300);
    }
    state.counters["new_series_download_ms"] = benchmark::Counter(totalMs, benchmark::Counter::kAvgIterations);
    state.counters["competing_index_requests"] = benchmark::Counter(competing, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CheckNowAfterAdd)->ArgName("series")->Arg(1)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
