#pragma once

#include "metadata/tmdb_client.h"
#include "model/quality.h"
#include "views/shared/add_flow_callbacks.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "watch/watchlist_store.h"

// The state behind one opening of the add-series flow: the typed name and options, the TMDB
// matches, the chosen match and the name the indexes list it under; commit appends the series.
class AddShowModel : public QObject, public AddFlowCallbacks {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool startWithLatest READ startWithLatest WRITE setStartWithLatest NOTIFY startWithLatestChanged)
    Q_PROPERTY(bool fallbackAnyQuality READ fallbackAnyQuality WRITE setFallbackAnyQuality NOTIFY
                   fallbackAnyQualityChanged)
    Q_PROPERTY(QString seasonText READ seasonText WRITE setSeasonText NOTIFY seasonTextChanged)
    Q_PROPERTY(bool pullEntireSeason READ pullEntireSeason WRITE setPullEntireSeason NOTIFY pullEntireSeasonChanged)
    Q_PROPERTY(bool showAdvanced READ showAdvanced WRITE setShowAdvanced NOTIFY showAdvancedChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(bool didSearch READ didSearch NOTIFY didSearchChanged)

public:
    using SeriesResult = TMDBClient::SeriesResult;
    static constexpr double pickArmingDelay = 0.35;

    explicit AddShowModel(WatchlistStore* store, QObject* parent = nullptr);

    WatchlistStore* store() const { return m_store; }

    QString name() const { return m_name; }
    void setName(const QString& name);
    Quality quality() const { return m_quality; }
    void setQuality(Quality quality);
    bool startWithLatest() const { return m_startWithLatest; }
    void setStartWithLatest(bool on);
    bool fallbackAnyQuality() const { return m_fallbackAnyQuality; }
    void setFallbackAnyQuality(bool on);
    QString seasonText() const { return m_seasonText; }
    void setSeasonText(const QString& text);
    bool pullEntireSeason() const { return m_pullEntireSeason; }
    void setPullEntireSeason(bool on);
    bool showAdvanced() const { return m_showAdvanced; }
    void setShowAdvanced(bool on);
    const std::optional<SeriesResult>& resolvedShow() const { return m_resolvedShow; }
    void setResolvedShow(std::optional<SeriesResult> show);
    const QList<SeriesResult>& showMatches() const { return m_showMatches; }
    // Why the last search has no matches to show, when TMDB gave no answer; none after an answer.
    const std::optional<TMDBClient::Failure>& searchFailure() const { return m_searchFailure; }
    bool isSearching() const { return m_isSearching; }
    bool didSearch() const { return m_didSearch; }
    const std::optional<QString>& resolvedAlias() const { return m_resolvedAlias; }
    QUuid searchToken() const { return m_searchToken; }
    QDateTime matchesShownAt() const { return m_matchesShownAt; }

    // Derived on every read.
    std::optional<qint64> seasonNumber() const;
    bool canSubmit() const;
    QString effectiveName() const;
    QString actionTitle() const;

    void findSeries();
    void chooseMatch(const SeriesResult& match);
    void searchReleases();
    void resetResults();
    // The form's answer to an edit of the name.
    void resolvedShowChanged();
    void commit();
    // Ends the alias search of a match that is no longer chosen: its answer is dropped, the
    // alias it may have learned is forgotten and the form is no longer busy with it.
    void retireAliasSearch();

    // A season number read from the text: an optional sign and ASCII digits within an int's range.
    static std::optional<qint64> parseSeasonNumber(const QString& text);

signals:
    void nameChanged();
    void qualityChanged();
    void startWithLatestChanged();
    void fallbackAnyQualityChanged();
    void seasonTextChanged();
    void pullEntireSeasonChanged();
    void showAdvancedChanged();
    void resolvedShowUpdated();
    void showMatchesChanged();
    void searchFailureChanged();
    void isSearchingChanged();
    void didSearchChanged();
    void resolvedAliasChanged();
    // After any of the published fields above changed.
    void changed();

private:
    QCoro::Task<> searchSeries(QString query, quint64 number);
    QCoro::Task<> searchAlias(QString firstQuery, QString typedName, QString primaryName, QUuid token);
    void setShowMatches(QList<SeriesResult> matches);
    void setSearchFailure(std::optional<TMDBClient::Failure> failure);
    void setDidSearch(bool on);
    void setResolvedAlias(std::optional<QString> alias);
    // Busy while the newest series search or the current alias search runs.
    void updateIsSearching();

    QPointer<WatchlistStore> m_store;
    QString m_name;
    Quality m_quality;
    bool m_startWithLatest = true;
    bool m_fallbackAnyQuality = true;
    QString m_seasonText;
    bool m_pullEntireSeason = false;
    bool m_showAdvanced = false;
    std::optional<SeriesResult> m_resolvedShow;
    QList<SeriesResult> m_showMatches;
    std::optional<TMDBClient::Failure> m_searchFailure;
    bool m_isSearching = false;
    bool m_didSearch = false;
    std::optional<QString> m_resolvedAlias;
    QUuid m_searchToken = QUuid::createUuid();
    QDateTime m_matchesShownAt;

    quint64 m_seriesSearches = 0; // the number of the newest series search
    bool m_seriesSearchRunning = false; // the newest series search has not answered yet
    bool m_aliasSearchRunning = false; // the search under searchToken has not answered yet
};
