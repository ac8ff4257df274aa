/*
 * Holds the state of adding a film, from a typed name to an entry in the store's list. findMovie
 * looks the name up and publishes matches, chooseMatch fixes one of them, and a release search
 * then decides whether the film needs a search alias. addToList turns the result into a Movie and
 * saves it. The lookups are coroutines that can outlive the state they started from, so after each
 * wait they check that the model still exists, and before publishing they compare the name or the
 * search token.
 */
#include "views/films/add_movie_model.h"

#include "model/activity_entry.h"
#include "model/movie.h"
#include "views/shared/view_text.h"
#include "views/shared/word_test.h"

namespace {

QString addMovieTrimmed(const QString& text) {
    return ViewText::trimSpacesAndTabs(text);
}

} // namespace

// The store must not be null here, since its default quality is read at once. That value is only a
// starting point; later changes of the setting do not reach this model.
AddMovieModel::AddMovieModel(WatchlistStore* store, QObject* parent)
    : QObject(parent), m_store(store), m_quality(store->settings().defaultQuality) {}

// Like the other setters, this emits nothing for an equal value, and otherwise its own signal
// before the general one, with the field already updated. It does not discard old results;
// nameChanged does that.
void AddMovieModel::setName(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged_();
    emit changed();
}

void AddMovieModel::setQuality(Quality quality) {
    if (quality == m_quality)
        return;
    m_quality = quality;
    emit qualityChanged();
    emit changed();
}

void AddMovieModel::setAnyQuality(bool on) {
    if (on == m_anyQuality)
        return;
    m_anyQuality = on;
    emit anyQualityChanged();
    emit changed();
}

void AddMovieModel::setShowAdvanced(bool on) {
    if (on == m_showAdvanced)
        return;
    m_showAdvanced = on;
    emit showAdvancedChanged();
    emit changed();
}

void AddMovieModel::setResolvedMovie(std::optional<MovieResult> movie) {
    if (movie == m_resolvedMovie)
        return;
    m_resolvedMovie = std::move(movie);
    emit resolvedMovieChanged();
    emit changed();
}

void AddMovieModel::setMovieMatches(QList<MovieResult> matches) {
    if (matches == m_movieMatches)
        return;
    m_movieMatches = std::move(matches);
    emit movieMatchesChanged();
    emit changed();
}

void AddMovieModel::setSearchFailure(std::optional<TMDBClient::Failure> failure) {
    if (failure == m_searchFailure)
        return;
    m_searchFailure = std::move(failure);
    emit searchFailureChanged();
    emit changed();
}

void AddMovieModel::setIsSearching(bool on) {
    if (on == m_isSearching)
        return;
    m_isSearching = on;
    emit isSearchingChanged();
    emit changed();
}

void AddMovieModel::setDidSearch(bool on) {
    if (on == m_didSearch)
        return;
    m_didSearch = on;
    emit didSearchChanged();
    emit changed();
}

void AddMovieModel::setResolvedAlias(std::optional<QString> alias) {
    if (alias == m_resolvedAlias)
        return;
    m_resolvedAlias = std::move(alias);
    emit resolvedAliasChanged();
    emit changed();
}

bool AddMovieModel::canSearch() const {
    return !addMovieTrimmed(m_name).isEmpty();
}

QString AddMovieModel::title() const {
    return m_resolvedMovie ? m_resolvedMovie->title : addMovieTrimmed(m_name);
}

// The resolved film is tested first, so the button offers adding even while the release search is
// still running.
QString AddMovieModel::actionTitle() const {
    if (m_resolvedMovie)
        return QStringLiteral("Add to List");
    return m_isSearching ? QStringLiteral("Finding movie…") : QStringLiteral("Find movie");
}

// Without a finished search there is nothing to clear, and onResultsChange is not called.
void AddMovieModel::resetResults() {
    if (!m_didSearch)
        return;
    setDidSearch(false);
    setMovieMatches({});
    setSearchFailure(std::nullopt);
    if (onResultsChange)
        onResultsChange();
}

void AddMovieModel::dropResolvedMovie() {
    setResolvedMovie(std::nullopt);
    // The dropped film's release search must not publish into what comes next.
    m_searchToken = QUuid::createUuid();
    setResolvedAlias(std::nullopt);
    // The abandoned release search fails its token check and returns before clearing this flag, so
    // it is cleared here.
    setIsSearching(false);
}

void AddMovieModel::nameChanged() {
    if (m_resolvedMovie) {
        dropResolvedMovie();
        if (onFormSizeChange)
            onFormSizeChange();
    }
    resetResults();
}

void AddMovieModel::clearResolvedMovie() {
    dropResolvedMovie();
    if (onFormSizeChange)
        onFormSizeChange();
    resetResults();
}

void AddMovieModel::findMovie() {
    setIsSearching(true);
    lookUp(addMovieTrimmed(m_name));
}

// The query is taken by value because the coroutine goes on after findMovie's temporary string is
// gone.
QCoro::Task<> AddMovieModel::lookUp(QString query) {
    QPointer<AddMovieModel> self(this);
    QPointer<WatchlistStore> store = m_store;
    if (!store)
        co_return;
    const QString key = store->tmdbKey();
    const TMDBClient::Reported<QList<MovieResult>> matches =
        co_await store->tmdb().searchMovieReported(query, key, TMDBClient::Urgency::interactive);
    if (!self || !store)
        co_return;
    // The name changed meanwhile: a lookup of the current name will answer.
    if (addMovieTrimmed(m_name).normalized(QString::NormalizationForm_C) !=
        query.normalized(QString::NormalizationForm_C))
        co_return;
    setSearchFailure(matches.failure);
    setMovieMatches(matches.value);
    setDidSearch(true);
    setIsSearching(false);
    // The start of the arming delay that chooseMatch measures, taken from the same store clock.
    m_matchesShownAt = store->now();
    if (onResultsChange)
        onResultsChange();
}

void AddMovieModel::chooseMatch(const MovieResult& match) {
    if (!m_store)
        return;
    // Picks that come too soon after the list appears are ignored, so a click meant for something
    // else does not choose a film. The delay is in seconds: 0.5 would reject picks up to and
    // including 500 ms.
    if (m_matchesShownAt.isValid() && m_matchesShownAt.msecsTo(m_store->now()) <= qint64(pickArmingDelay * 1000))
        return;
    // The match is copied before the list is cleared below, as the reference may point into that
    // list. searchReleases also needs the film to be set, or it returns at once.
    setResolvedMovie(match);
    setResolvedAlias(std::nullopt);
    setDidSearch(false);
    setMovieMatches({});
    if (onResultsChange)
        onResultsChange();
    if (onFormSizeChange)
        onFormSizeChange();
    searchReleases();
}

void AddMovieModel::searchReleases() {
    if (!m_resolvedMovie)
        return;
    setIsSearching(true);
    const QString title = m_resolvedMovie->title;
    const QString typed = addMovieTrimmed(m_name);
    const QString first = missesAnyWord(typed, title) ? typed : title;
    // Each search gets a fresh token, so an earlier one still waiting can no longer publish its
    // result.
    m_searchToken = QUuid::createUuid();
    searchFilmReleases(first, typed, title, m_resolvedMovie->year, m_resolvedMovie->id, m_searchToken);
}

// Reports only whether the text finds any release; the releases themselves are not kept. Without a
// TMDB identity the search still runs, with no IMDb id and no further titles.
QCoro::Task<bool> AddMovieModel::releasePass(QString text, std::optional<QString> year, int id) {
    QPointer<AddMovieModel> self(this);
    QPointer<WatchlistStore> store = m_store;
    if (!store)
        co_return false;
    // The wanted resolution as it is when the pass starts.
    const Quality quality = m_quality;
    const bool anyQuality = m_anyQuality;
    const QString key = store->tmdbKey();
    const std::optional<TMDBClient::MovieIdentity> identity = co_await store->tmdb().movieIdentity(id, key, TMDBClient::Urgency::interactive);
    if (!self || !store)
        co_return false;
    // Arguments are plain locals: GCC 12 mishandles temporaries inside a co_await expression.
    const QString searchText = addMovieTrimmed(text);
    std::optional<QString> imdbID;
    QStringList titles;
    if (identity) {
        imdbID = identity->imdbID;
        titles = identity->titles;
    }
    const QList<SearchResult> releases =
        co_await store->checker().searchMovieReleases(searchText, year, quality, anyQuality, imdbID, titles);
    co_return !releases.isEmpty();
}

QCoro::Task<> AddMovieModel::searchFilmReleases(QString firstText, QString typedName, QString title,
                                                std::optional<QString> year, int id, QUuid token) {
    QPointer<AddMovieModel> self(this);
    bool found = co_await releasePass(firstText, year, id);
    if (!self)
        co_return;
    QString used = firstText;
    // The typed name gets a second pass only if the first found nothing and sameSquashed tells the
    // two texts apart. When both passes fail, the first text stays in use.
    if (!found && !sameSquashed(firstText, typedName)) {
        found = co_await releasePass(typedName, year, id);
        if (!self)
            co_return;
        if (found)
            used = typedName;
    }
    if (m_searchToken != token)
        co_return;
    // An alias is kept only when the text used differs from the film's title under sameSquashed.
    // If the title found nothing but the typed name did, the typed name becomes the alias.
    setResolvedAlias(sameSquashed(used, title) ? std::nullopt : std::optional<QString>(used));
    setDidSearch(false);
    setMovieMatches({});
    setIsSearching(false);
    if (onResultsChange)
        onResultsChange();
}

// A film can be added without a resolved match: it then carries the trimmed typed name and no
// year, TMDB id, poster or release date from a match. The typed name must be non-blank even when a
// match supplies the title.
void AddMovieModel::addToList() {
    if (!canSearch())
        return;
    QPointer<WatchlistStore> store = m_store;
    if (!store)
        return;
    Movie movie;
    movie.id = QUuid::createUuid();
    movie.name = addMovieTrimmed(title());
    movie.quality = m_quality;
    movie.isEnabled = true;
    movie.monitor = true;
    movie.anyQuality = m_anyQuality;
    movie.fallbackAnyQuality = true;
    if (m_resolvedMovie) {
        movie.year = m_resolvedMovie->year;
        movie.tmdbID = m_resolvedMovie->id;
        movie.posterPath = m_resolvedMovie->posterPath;
        movie.releaseDate = m_resolvedMovie->releaseDate;
    }
    movie.searchAlias = m_resolvedAlias;

    // The list is copied, extended and handed back before saveMovies, which takes no argument and
    // writes what the store holds.
    QList<Movie> movies = store->movies();
    movies.append(movie);
    store->setMovies(std::move(movies));
    store->log(QStringLiteral("Added movie \"%1\" to list").arg(movie.displayTitle()), ActivityEntry::Kind::check);
    // The store's atomic write; a torn movies.json would lose every film.
    store->saveMovies();
    store->huntMovie(movie);
    if (onClose)
        onClose();
}
