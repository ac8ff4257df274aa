#pragma once

#include "metadata/request_pace.h"
#include "model/episode_code.h"
#include "model/season_layout.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Proposes a season layout from TVmaze's episode list of a series, where TVmaze starts new
// seasons inside TMDB's. Holds nothing that changes but its pace; calls may overlap.
class TVmazeClient {
public:
    static QString defaultBase();
    static constexpr std::chrono::milliseconds defaultTimeout{60000};
    // A larger answer counts as a failure.
    static constexpr qint64 maxAnswerBytes = 8 * 1024 * 1024;

    // base: scheme and host, no path. A null manager means the calling thread's shared one.
    // timeout: the inactivity limit of one request; a whole request has twice that.
    explicit TVmazeClient(QString base = defaultBase(), std::chrono::milliseconds timeout = defaultTimeout,
                          QNetworkAccessManager* manager = nullptr);

    QString base() const { return m_base; }
    // Every request of the client waits its turn here; a 429 answer is waited out as its
    // Retry-After says and asked again, a few times at most.
    RequestPace& pace() const { return *m_pace; }

    // episodeCounts: TMDB season number to its number of episodes. None on any failure and
    // whenever TVmaze numbers the seasons as TMDB does.
    QCoro::Task<std::optional<SeasonLayout>> seasonLayout(QString imdbID, QMap<int, int> episodeCounts) const;

    // TVmaze's regular episodes as (season, number), sorted; specials and unnumbered ones left out.
    static QList<EpisodeNumber> tvmazeEpisodes(const QJsonArray& episodes);
    // Walks TVmaze's episodes beside TMDB's, position by position.
    static std::optional<SeasonLayout> layoutFromWalk(const QList<EpisodeNumber>& tvmaze, const QMap<int, int>& episodeCounts);

private:
    QString m_base;
    std::chrono::milliseconds m_timeout;
    QNetworkAccessManager* m_manager;
    std::shared_ptr<RequestPace> m_pace;
};
