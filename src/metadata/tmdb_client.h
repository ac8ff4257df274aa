#pragma once

#include "metadata/request_pace.h"
#include "model/episode_code.h"
#include "model/season_layout.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// The TMDB key that came with the build (a CMake cache setting); empty when the build has none.
QString builtInTMDBKey();

// The gateway to the TMDB v3 API. It keeps no key and no state: every call takes the key (and,
// last, how urgent its requests are) and makes fresh requests. No call raises an error; every failure, and an empty
// key (which sends nothing), gives the call's empty result. The calls whose emptiness the user
// reads (the searches, a series' season list, a season's episodes) also come in a form that says why.
class TMDBClient : public QObject {
    Q_OBJECT
public:
    // Why a call had no answer to read: no key to ask with, a key TMDB refused, TMDB still asking
    // us to slow down after the waits it asked for, or no usable answer at all (the reason says
    // what went wrong, in a few words).
    struct Failure {
        enum class Kind { noKey, refusedKey, unreachable, busy };
        Kind kind = Kind::unreachable;
        QString reason;
        bool operator==(const Failure&) const = default;
    };

    // A call's result and, when TMDB gave no answer to read, why. An answer that holds nothing
    // is no failure.
    template <typename T> struct Reported {
        T value{};
        std::optional<Failure> failure;
    };

    struct SeriesResult {
        int id = 0;
        QString name;
        std::optional<QString> firstAirYear;
        QString overview;
        std::optional<QString> posterPath;
        bool operator==(const SeriesResult&) const = default;
    };

    struct MovieResult {
        int id = 0;
        QString title;
        std::optional<QString> year;
        QString overview;
        std::optional<QString> posterPath;
        std::optional<QDateTime> releaseDate;
        bool operator==(const MovieResult&) const = default;
    };

    struct MovieIdentity {
        std::optional<QString> imdbID;
        QStringList titles; // no two equal ignoring case
        bool operator==(const MovieIdentity&) const = default;
    };

    struct SeasonList {
        int id = 0;
        QString name;
        QList<int> seasons; // ascending, above 0
        bool operator==(const SeasonList&) const = default;
    };

    struct AirInfo {
        std::optional<QString> status;
        std::optional<int> currentSeason;
        std::optional<QString> lastAiredCode;
        QStringList originCountries;
        QMap<int, int> seasonEpisodeCounts;
        // Both references stay in TMDB's numbering, also after remapping.
        std::optional<EpisodeNumber> currentRef;
        std::optional<EpisodeNumber> lastAiredRef;
        bool operator==(const AirInfo&) const = default;

        // The same information with `currentSeason` and `lastAiredCode` in the releases' numbering.
        AirInfo remapped(const std::optional<SeasonLayout>& layout) const;
    };

    struct Episode {
        int season = 0;
        int number = 0;
        QString name;
        std::optional<QDateTime> airDate;
        QString id() const { return episodeCode(season, number); }
        bool operator==(const Episode&) const = default;
    };

    // A series' air information and the seasons asked in the same request that came with it,
    // by TMDB season number.
    struct AirInfoWithSeasons {
        std::optional<AirInfo> info;
        QMap<int, QList<Episode>> seasons;
    };

    static QString defaultBase();
    static constexpr std::chrono::milliseconds defaultTimeout{60000};
    // A larger answer counts as a failure; real ones are tens of kilobytes.
    static constexpr qint64 maxAnswerBytes = 8 * 1024 * 1024;
    // A search lists at most one page of TMDB's results, which is all that TMDB sends.
    static constexpr qsizetype maxSearchResults = 20;

    // base: the API root including "/3". A null manager means the calling thread's shared one.
    // timeout: the inactivity limit of one request; a whole request has twice that.
    explicit TMDBClient(QString base = defaultBase(), std::chrono::milliseconds timeout = defaultTimeout,
                        QNetworkAccessManager* manager = nullptr, QObject* parent = nullptr);

    QString base() const { return m_base; }
    // Every request of the client waits its turn here; a 429 answer is waited out as its
    // Retry-After says and asked again, a few times at most.
    RequestPace& pace() { return *m_pace; }

    // Each call's requests wait their turn as this says: the ones a user waits for go ahead of
    // the refreshes.
    using Urgency = RequestPace::Urgency;
    static constexpr Urgency background = Urgency::background;

    QCoro::Task<QList<SeriesResult>> searchTV(QString query, QString key, Urgency urgency = background);
    QCoro::Task<QList<MovieResult>> searchMovie(QString query, QString key, Urgency urgency = background);
    QCoro::Task<std::optional<SeasonList>> seriesSeasons(int id, QString key, Urgency urgency = background);
    // The same three calls with the reason behind an empty result.
    QCoro::Task<Reported<QList<SeriesResult>>> searchTVReported(QString query, QString key, Urgency urgency = background);
    QCoro::Task<Reported<QList<MovieResult>>> searchMovieReported(QString query, QString key, Urgency urgency = background);
    QCoro::Task<Reported<std::optional<SeasonList>>> seriesSeasonsReported(int id, QString key, Urgency urgency = background);
    QCoro::Task<std::optional<QString>> imdbID(int id, QString key, Urgency urgency = background);
    QCoro::Task<std::optional<MovieIdentity>> movieIdentity(int id, QString key, Urgency urgency = background);
    QCoro::Task<std::optional<AirInfo>> airInfo(int id, QString key, Urgency urgency = background);
    // The same with the reason: no value and no failure is TMDB saying it has no such series (404).
    QCoro::Task<Reported<std::optional<AirInfo>>> airInfoReported(int id, QString key, Urgency urgency = background);
    // airInfoReported with the episodes of the given TMDB seasons asked in the same request: a
    // season missing from the answer (TMDB has no such season) has to be asked on its own.
    QCoro::Task<Reported<AirInfoWithSeasons>> airInfoWithSeasonsReported(int id, QList<int> seasons, QString key,
                                                                         Urgency urgency = background);
    QCoro::Task<QList<Episode>> seasonEpisodes(int id, int season, QString key, Urgency urgency = background);
    // The same with the reason behind an empty list; a season TMDB does not know (404) is no failure.
    QCoro::Task<Reported<QList<Episode>>> seasonEpisodesReported(int id, int season, QString key, Urgency urgency = background);
    // One layout per episode group that numbers seasons differently from TMDB; the groups are
    // asked for one after another and one that fails or does not read is skipped.
    QCoro::Task<QList<SeasonLayout>> episodeGroupLayouts(int id, QString key, Urgency urgency = background);

    // Readers of one JSON answer or entry; pure.
    static std::optional<SeriesResult> parseSeriesResult(const QJsonObject& entry);
    static std::optional<MovieResult> parseMovieResult(const QJsonObject& entry);
    static std::optional<Episode> parseEpisode(const QJsonObject& entry, int season);
    static MovieIdentity parseMovieIdentity(const QJsonObject& details);
    static AirInfo parseAirInfo(const QJsonObject& details);
    // The seasons of `seasons` that a details answer carries as "season/N" and that read as a
    // season's own answer reads; one missing or malformed is left out.
    static QMap<int, QList<Episode>> parseAppendedSeasons(const QJsonObject& details, const QList<int>& seasons);
    static std::optional<SeasonList> parseSeasonList(const QJsonObject& details, int id);
    // The "groups" of one episode group's details; none when a group is not one contiguous run
    // of a TMDB season, or when the groups change nothing.
    static std::optional<SeasonLayout> parseEpisodeGroup(const QList<QJsonObject>& groups, const QString& groupID,
                                                         const QString& name);
    // "yyyy-MM-dd" as 00:00 UTC of that day; none for an empty or malformed text.
    static std::optional<QDateTime> parseDate(const QString& text);

    // The answer's top-level object, or none with the failure behind it; none without a failure
    // when TMDB says it has no such thing (404).
    struct Fetched {
        std::optional<QJsonObject> answer;
        std::optional<Failure> failure;
    };

private:
    using Params = QList<QPair<QString, QString>>;

    // "api_key" first, then the parameters; none when the address is not usable.
    std::optional<QUrl> requestURL(const QString& path, const QString& key, const Params& params = {}) const;
    // The answer's top-level object; none for any failure (transport, status other than 200,
    // not JSON, not an object).
    QCoro::Task<Fetched> getJSON(QUrl url, Urgency urgency) const;
    // Applies the empty-key rule and builds the address; not a coroutine.
    QCoro::Task<Fetched> fetch(const QString& path, const QString& key, const Params& params, Urgency urgency);

    QString m_base;
    std::chrono::milliseconds m_timeout;
    QNetworkAccessManager* m_manager;
    std::shared_ptr<RequestPace> m_pace;
};
