#pragma once

#include "metadata/tmdb_client.h"
#include "model/quality.h"
#include "views/shared/add_flow_callbacks.h"
#include "watch/watchlist_store.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <optional>

// The state behind one opening of the add-film flow: the typed name, the TMDB matches, the
// chosen film and the name its releases go by; addToList appends the film and starts its hunt.
class AddMovieModel : public QObject, public AddFlowCallbacks {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged_)
    Q_PROPERTY(bool anyQuality READ anyQuality WRITE setAnyQuality NOTIFY anyQualityChanged)
    Q_PROPERTY(bool showAdvanced READ showAdvanced WRITE setShowAdvanced NOTIFY showAdvancedChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(bool didSearch READ didSearch NOTIFY didSearchChanged)

public:
    using MovieResult = TMDBClient::MovieResult;
    static constexpr double pickArmingDelay = 0.35;

    explicit AddMovieModel(WatchlistStore* store, QObject* parent = nullptr);

    WatchlistStore* store() const { return m_store; }

    QString name() const { return m_name; }
    void setName(const QString& name);
    Quality quality() const { return m_quality; }
    void setQuality(Quality quality);
    bool anyQuality() const { return m_anyQuality; }
    void setAnyQuality(bool on);
    bool showAdvanced() const { return m_showAdvanced; }
    void setShowAdvanced(bool on);
    const std::optional<MovieResult>& resolvedMovie() const { return m_resolvedMovie; }
    const QList<MovieResult>& movieMatches() const { return m_movieMatches; }
    // Why the last lookup has no matches to show, when TMDB gave no answer; none after an answer.
    const std::optional<TMDBClient::Failure>& searchFailure() const { return m_searchFailure; }
    bool isSearching() const { return m_isSearching; }
    bool didSearch() const { return m_didSearch; }
    const std::optional<QString>& resolvedAlias() const { return m_resolvedAlias; }
    QUuid searchToken() const { return m_searchToken; }
    QDateTime matchesShownAt() const { return m_matchesShownAt; }

    // Derived on every read.
    bool canSearch() const;
    QString title() const;
    QString actionTitle() const;

    void findMovie();
    void chooseMatch(const MovieResult& match);
    void searchReleases();
    void addToList();
    void resetResults();
    // The form's answer to an edit of the name.
    void nameChanged();
    // The form's clear button on the chosen film.
    void clearResolvedMovie();

signals:
    void nameChanged_();
    void qualityChanged();
    void anyQualityChanged();
    void showAdvancedChanged();
    void resolvedMovieChanged();
    void movieMatchesChanged();
    void searchFailureChanged();
    void isSearchingChanged();
    void didSearchChanged();
    void resolvedAliasChanged();
    // After any of the published fields above changed.
    void changed();

private:
    QCoro::Task<> lookUp(QString query);
    QCoro::Task<> searchFilmReleases(QString firstText, QString typedName, QString title, std::optional<QString> year,
                                     int id, QUuid token);
    QCoro::Task<bool> releasePass(QString text, std::optional<QString> year, int id);
    void setResolvedMovie(std::optional<MovieResult> movie);
    void setMovieMatches(QList<MovieResult> matches);
    void setSearchFailure(std::optional<TMDBClient::Failure> failure);
    void setIsSearching(bool on);
    void setDidSearch(bool on);
    void setResolvedAlias(std::optional<QString> alias);
    // Drops the chosen film together with its release search.
    void dropResolvedMovie();

    QPointer<WatchlistStore> m_store;
    QString m_name;
    Quality m_quality;
    bool m_anyQuality = false;
    bool m_showAdvanced = false;
    std::optional<MovieResult> m_resolvedMovie;
    QList<MovieResult> m_movieMatches;
    std::optional<TMDBClient::Failure> m_searchFailure;
    bool m_isSearching = false;
    bool m_didSearch = false;
    std::optional<QString> m_resolvedAlias;
    QUuid m_searchToken = QUuid::createUuid();
    QDateTime m_matchesShownAt;
};
