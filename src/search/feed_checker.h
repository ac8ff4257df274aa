#pragma once

#include "model/show.h"
#include "platform/clock.h"
#include "search/release_score.h"
#include "search/title_match.h"
#include "search/torrent_index.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>
#include <utility>

// One offered release, as pick lists and add flows show it.
struct SearchResult {
    // The hit's merge key: its info hash, else "<source>#<source id>", else its title.
    QString id;
    QString title;
    // "4K", "1080p", "720p", "480p" or "—".
    QString quality;
    std::optional<QString> episodeCode;
    // The year for a dated episode; a whole-season pack has a season and no episode code.
    std::optional<int> season;
    std::optional<QDateTime> date;
    qint64 seeders = 0;
    qint64 leechers = 0;
    qint64 sizeBytes = 0;
    QString source;
    QUrl magnetURL;

    bool operator==(const SearchResult&) const = default;
};

// A release chosen for one episode, ready to be grabbed.
struct FeedMatch {
    QUuid showID;
    // The code read from the release name.
    QString episodeCode;
    // Set by the store on a release the user chose to replace a running download.
    bool userPicked = false;
    QString torrentTitle;
    QUrl magnetURL;
    qint64 seeders = 0;
    // The index the hit came from.
    QString tracker;

    bool operator==(const FeedMatch&) const = default;
};

// An episode whose wanted resolution is missing, with its releases at other resolutions, best
// scored first.
struct EpisodePick {
    QString episodeCode;
    QList<SearchResult> alternates;

    bool operator==(const EpisodePick&) const = default;
};

// What to do for one series: releases to grab and episodes to ask the user about, both in the
// order of the chosen episodes. Both empty: nothing to do.
struct ShowCheckResult {
    QUuid showID;
    QList<FeedMatch> grabs;
    QList<EpisodePick> picks;
    // No index answered the series' search (and at least one was asked).
    bool indexesUnreachable = false;
    // When something was chosen: the hits that are releases of the series, in order, so that the
    // choice can be made again for the series as it is when the result is applied.
    QList<RawHit> releases;

    bool operator==(const ShowCheckResult&) const = default;
};

// The one object through which the system searches the torrent indexes and chooses releases.
// It holds no state that changes, so any number of its operations may be under way at once; it
// lives as long as the store that owns it.
class FeedChecker : public QObject {
    Q_OBJECT
public:
    using ReleaseScore = ::ReleaseScore;
    using QualityMode = Show::QualityMode;

    // The releases of one episode code inside one check.
    struct Bucket {
        struct Preferred {
            ReleaseScore score;
            FeedMatch match;
        };
        struct AlternateBest {
            int rank = 0;
            ReleaseScore score;
            FeedMatch match;
        };
        struct Alternate {
            ReleaseScore score;
            SearchResult result;
        };

        // Season and episode read from the release name: (year, month * 100 + day) when dated.
        int s = 0;
        int e = 0;
        // The best release at the wanted resolution.
        std::optional<Preferred> preferred;
        // The best release at another resolution: lowest rank, then highest score.
        std::optional<AlternateBest> alternateBest;
        // Every release at another resolution, in the order of the hits.
        QList<Alternate> alternates;
    };

    // A film release chosen by pickMovieRelease; usedFallback only when the wanted resolution
    // was missing and the closest other one was taken.
    struct MovieChoice {
        SearchResult result;
        bool usedFallback = false;

        bool operator==(const MovieChoice&) const = default;
    };

    // The episode-marker pattern for squashed names that the store hands every checker.
    static QString defaultCompactEpisode();

    // compactEpisode: a pattern for an episode marker in a squashed release name. Nothing is
    // asked of any index until the first search.
    FeedChecker(TorrentIndexList sources, QString compactEpisode, Clock clock = systemClock(),
                QObject* parent = nullptr);

    const TorrentIndexList& sources() const { return m_sources; }
    QString compactEpisode() const { return m_compactEpisodeText; }

    // All indexes at once; hits merged in the order of the indexes, a torrent listed on several
    // credited to its most seeded listing (the earlier index's of equals), junk names left out.
    // One index: its hits minus junk, duplicates kept.
    QCoro::Task<QList<RawHit>> search(TorrentQuery query);
    // The hits of a search and whether no index answered it.
    struct Search {
        QList<RawHit> hits;
        // At least one index was asked and none answered.
        bool indexesUnreachable = false;
    };
    // search, saying whether any index answered.
    QCoro::Task<Search> searchReporting(TorrentQuery query);

    // The most episodes after the monitor start that the check of a series acts on.
    static constexpr int episodesPerCheck = 3;
    // Every enabled series, one after another, each with a limit of episodesPerCheck episodes.
    QCoro::Task<QList<ShowCheckResult>> check(QList<Show> shows);
    // limit: the most episodes after the monitor start that one check acts on.
    QCoro::Task<ShowCheckResult> checkShow(Show show, int limit);

    // The result built from a hit: merge key, label, the episode its name holds.
    static SearchResult searchResultFrom(const RawHit& hit);
    // Info hash, else "<source>#<source id>", else the title.
    static QString mergeKey(const RawHit& hit);

    // One query per code ("<name> S02E05", or "<name> 2024 03 05" for a dated code), one after
    // another, most seeded first; hits merged by key in first-arrival order.
    QCoro::Task<QList<RawHit>> searchEpisodes(Show show, QStringList codes, std::optional<Quality> quality);
    // The best release of the episode (or of its air day) at the series' resolution; releases the
    // series rejected are left out here and in alternates, as in the series check.
    QCoro::Task<std::optional<FeedMatch>> findEpisode(Show show, QString code,
                                                      std::optional<QDateTime> airDate);
    // Every release of the episode at any resolution, in the order of the hits.
    QCoro::Task<QList<SearchResult>> alternates(Show show, QString code, std::optional<QDateTime> airDate);
    // The release closest to the resolution, more seeders breaking ties; none for no results.
    static std::optional<SearchResult> bestAlternate(const QList<SearchResult>& results, Quality quality);

    // The film release to download, or none. titles for matching: the name, then altTitles.
    // chooseMovieRelease works it out on the index read pool.
    QCoro::Task<std::optional<MovieChoice>> chooseMovieRelease(QList<RawHit> hits, QString name,
                                                               std::optional<QString> year, Quality quality,
                                                               QualityMode mode, QSet<QString> rejectedHashes,
                                                               std::optional<QString> imdbID,
                                                               QStringList altTitles) const;
    std::optional<MovieChoice> pickMovieRelease(const QList<RawHit>& hits, const QString& name,
                                                const std::optional<QString>& year, Quality quality,
                                                QualityMode mode, const QSet<QString>& rejectedHashes,
                                                const std::optional<QString>& imdbID,
                                                const QStringList& altTitles) const;
    // Every release of the film (at the resolution unless anyQuality), in the order of the hits.
    QCoro::Task<QList<SearchResult>> searchMovieReleases(QString title, std::optional<QString> year,
                                                         Quality quality, bool anyQuality,
                                                         std::optional<QString> imdbID,
                                                         QStringList altTitles);
    // Every release of the series, or of one season: single episodes and one-season packs.
    QCoro::Task<QList<SearchResult>> searchSeriesReleases(QString name, std::optional<int> season,
                                                          Quality quality, bool anyQuality);

    bool hitMatchesShow(const RawHit& hit, const Show& show) const;
    bool titleMatchesName(const QString& title, const QString& name) const;
    bool movieTitleMatches(const QString& title, const QStringList& titles,
                           const std::optional<QString>& year) const;

    static ReleaseScore score(const RawHit& hit) { return ReleaseScoring::score(hit); }
    static bool matchesQuality(const QString& name, Quality quality) {
        return ReleaseScoring::matchesQuality(name, quality);
    }
    static int qualityRank(const QString& name, Quality wanted) {
        return ReleaseScoring::qualityRank(name, wanted);
    }

    // The choice of one series from the hits of its search, without searching; checkShow's work
    // after the air-date gate and the query.
    ShowCheckResult chooseReleases(const Show& show, const QList<RawHit>& hits, int limit) const;
    // Whether the choice for the one series is the choice for the other: every field it reads
    // is the same.
    static bool choosesAlike(const Show& a, const Show& b);

private:
    // A hit with its merge key and the info hash that the key may be; the hit itself stays in
    // the list its index returned.
    struct KeyedHit {
        const RawHit* hit = nullptr;
        QString key;
        std::optional<QString> hash;
    };
    // The hits of one or more searches, in order, and the lists that hold them.
    struct Hits {
        QList<QList<RawHit>> lists;
        QList<KeyedHit> keyed;

        const QList<RawHit>& keep(QList<RawHit> list) {
            lists.append(std::move(list));
            return std::as_const(lists).last();
        }
    };

    // Every index's hits, in the order of the indexes, and whether none answered.
    struct Answers {
        QList<QList<RawHit>> lists;
        bool indexesUnreachable = false;
    };
    QCoro::Task<Answers> answers(TorrentQuery query);
    // The answers to one query per episode code, one query after another.
    using EpisodeAnswers = QList<QList<QList<RawHit>>>;
    QCoro::Task<EpisodeAnswers> episodeAnswers(Show show, QStringList codes, std::optional<Quality> quality);
    // The hits of the answers keyed and merged: a key at its first place, with its most seeded
    // hit, the earliest of equals; oneSource: duplicates kept. The merging, matching and scoring
    // below run on the index read pool, on copies that no other thread touches.
    static Hits merged(QList<QList<RawHit>> answers, bool oneSource);
    // Each code's answers merged, then the codes' hits merged by key in the order of the codes.
    static Hits mergedEpisodes(const EpisodeAnswers& perCode, bool oneSource);
    static ShowCheckResult chooseFrom(const Show& show, const Hits& hits, int limit,
                                      const QRegularExpression& compactEpisode);
    static std::optional<FeedMatch> bestEpisodeRelease(const Show& show, const Hits& hits, const QStringList& codes,
                                                       const QRegularExpression& compactEpisode);
    static QList<SearchResult> episodeReleases(const Show& show, const Hits& hits, const QStringList& codes,
                                               const QRegularExpression& compactEpisode);
    static bool isFilm(const RawHit& hit, const QStringList& titles, const std::optional<QString>& year,
                       const std::optional<QString>& imdbID, const QRegularExpression& compactEpisode);
    static std::optional<MovieChoice> pickMovie(const QList<RawHit>& hits, const QStringList& titles,
                                                const std::optional<QString>& year, Quality quality,
                                                QualityMode mode, const QSet<QString>& rejectedHashes,
                                                const std::optional<QString>& imdbID,
                                                const QRegularExpression& compactEpisode);
    static QList<SearchResult> seriesReleases(const Hits& hits, const QString& name, std::optional<int> season,
                                              Quality quality, bool anyQuality,
                                              const QRegularExpression& compactEpisode);
    static QList<SearchResult> movieReleases(const Hits& hits, const QStringList& titles,
                                             const std::optional<QString>& year, Quality quality, bool anyQuality,
                                             const std::optional<QString>& imdbID,
                                             const QRegularExpression& compactEpisode);

    static KeyedHit keyed(const RawHit& hit);
    static QList<RawHit> rawHits(const Hits& hits);
    static SearchResult resultFrom(const KeyedHit& hit);
    static SearchResult filmResultFrom(const KeyedHit& hit);
    // Only a hit with a well-formed info hash can be grabbed: without one the download would
    // have no key and could never be rejected.
    static bool isGrabbable(const KeyedHit& hit);
    static QStringList wantedCodes(const QString& code, const std::optional<QDateTime>& airDate);

    TorrentIndexList m_sources;
    QString m_compactEpisodeText;
    QRegularExpression m_compactEpisode;
    Clock m_clock;
};
