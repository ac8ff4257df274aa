/*
 * Holds the state of the add-series form and takes it from a typed name to a stored show.
 * findSeries() asks TMDB for matches, chooseMatch() keeps one and starts a search for its
 * releases, and commit() builds the show and hands it to the store. Both searches are coroutines
 * that may resume after the model or the store is gone, or after the user has typed on. Each
 * therefore holds guarded pointers and compares a number or token on resuming, so that a late
 * answer does not overwrite newer state.
 */
#include "views/add-series/add_show_model.h"

#include "model/activity_entry.h"
#include "model/show.h"
#include "views/shared/view_text.h"
#include "views/shared/word_test.h"
#include "watch/watchlist_store.h"

#include <limits>

namespace {

QString addShowTrimmed(const QString& text) {
    return ViewText::trimSpacesAndTabs(text);
}

// Seasons live in int fields; the field takes no number beyond their range.
std::optional<int> asSeason(std::optional<qint64> number) {
    if (!number)
        return std::nullopt;
    // parseSeasonNumber() has already refused numbers outside an int's range, so the cast loses
    // nothing.
    return int(*number);
}

// Compares composed forms, so an "é" typed as one character equals an "e" followed by a combining
// accent.
bool sameText(const QString& first, const QString& second) {
    return first.normalized(QString::NormalizationForm_C) == second.normalized(QString::NormalizationForm_C);
}

} // namespace

// The store must exist at this point, since its default quality is read at once; later methods
// allow for its being gone.
AddShowModel::AddShowModel(WatchlistStore* store, QObject* parent)
    : QObject(parent), m_store(store), m_quality(store->settings().defaultQuality) {}

void AddShowModel::setName(const QString& name) {
    // The setters share this pattern. An equal value returns without a signal, so a view that
    // writes back what it was just told starts no loop. The field changes before the signals go
    // out, so slots already read the new value.
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
    emit changed();
}

void AddShowModel::setQuality(Quality quality) {
    if (quality == m_quality)
        return;
    m_quality = quality;
    emit qualityChanged();
    emit changed();
}

void AddShowModel::setStartWithLatest(bool on) {
    if (on == m_startWithLatest)
        return;
    m_startWithLatest = on;
    emit startWithLatestChanged();
    emit changed();
}

void AddShowModel::setFallbackAnyQuality(bool on) {
    if (on == m_fallbackAnyQuality)
        return;
    m_fallbackAnyQuality = on;
    emit fallbackAnyQualityChanged();
    emit changed();
}

void AddShowModel::setSeasonText(const QString& text) {
    if (text == m_seasonText)
        return;
    m_seasonText = text;
    emit seasonTextChanged();
    emit changed();
}

void AddShowModel::setPullEntireSeason(bool on) {
    if (on == m_pullEntireSeason)
        return;
    m_pullEntireSeason = on;
    emit pullEntireSeasonChanged();
    emit changed();
}

void AddShowModel::setShowAdvanced(bool on) {
    if (on == m_showAdvanced)
        return;
    m_showAdvanced = on;
    emit showAdvancedChanged();
    emit changed();
}

void AddShowModel::setResolvedShow(std::optional<SeriesResult> show) {
    if (show == m_resolvedShow)
        return;
    m_resolvedShow = std::move(show);
    emit resolvedShowUpdated();
    emit changed();
}

void AddShowModel::setShowMatches(QList<SeriesResult> matches) {
    if (matches == m_showMatches)
        return;
    m_showMatches = std::move(matches);
    emit showMatchesChanged();
    emit changed();
}

void AddShowModel::setSearchFailure(std::optional<TMDBClient::Failure> failure) {
    if (failure == m_searchFailure)
        return;
    m_searchFailure = std::move(failure);
    emit searchFailureChanged();
    emit changed();
}

void AddShowModel::setDidSearch(bool on) {
    if (on == m_didSearch)
        return;
    m_didSearch = on;
    emit didSearchChanged();
    emit changed();
}

void AddShowModel::setResolvedAlias(std::optional<QString> alias) {
    if (alias == m_resolvedAlias)
        return;
    m_resolvedAlias = std::move(alias);
    emit resolvedAliasChanged();
    emit changed();
}

// Busy while either search runs, so the end of one does not clear the state under the other. Call
// it after changing either flag.
void AddShowModel::updateIsSearching() {
    const bool busy = m_seriesSearchRunning || m_aliasSearchRunning;
    if (busy == m_isSearching)
        return;
    m_isSearching = busy;
    emit isSearchingChanged();
    emit changed();
}

std::optional<qint64> AddShowModel::parseSeasonNumber(const QString& text) {
    const QString t = addShowTrimmed(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    // An empty text or a lone sign is not a number.
    if (i == t.size())
        return std::nullopt;
    // Accumulated as a negative number so that the lowest 64-bit value fits too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Tested before the multiplication, because signed overflow is undefined. The sum is
        // divided toward zero, which lets the lowest value itself through and refuses the next one
        // down.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    // The text "12" has gathered as -12 and is flipped here, while "-12" stays as it is. The
    // lowest value has no positive counterpart in 64 bits, so it is refused before the flip.
    if (!negative) {
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    // A season beyond an int's range is refused like any other season that does not read.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return value;
}

std::optional<qint64> AddShowModel::seasonNumber() const {
    return parseSeasonNumber(m_seasonText);
}

// The season text matters only for a pull. Without one, a text that does not read does not block
// the form, and commit() then stores no season filter.
bool AddShowModel::canSubmit() const {
    return !addShowTrimmed(m_name).isEmpty() && (!m_pullEntireSeason || seasonNumber());
}

QString AddShowModel::effectiveName() const {
    return m_resolvedShow ? m_resolvedShow->name : addShowTrimmed(m_name);
}

QString AddShowModel::actionTitle() const {
    // Choosing a match starts a release search, which also sets the busy state. The resolved show
    // is tested too, so that the title goes on naming what commit() will do.
    if (m_isSearching && !m_resolvedShow)
        return QStringLiteral("Finding series…");
    if (!m_resolvedShow)
        return QStringLiteral("Find series");
    const auto n = seasonNumber();
    if (m_pullEntireSeason && n)
        return m_startWithLatest ? QStringLiteral("Pull Season %1, and subscribe").arg(*n)
                                 : QStringLiteral("Pull all of Season %1").arg(*n);
    if (m_pullEntireSeason)
        return QStringLiteral("Enter a season number");
    return m_startWithLatest ? QStringLiteral("Add to your schedule") : QStringLiteral("Add to watchlist");
}

void AddShowModel::resetResults() {
    // With no finished search on show there is nothing to clear, and the callback is not run.
    if (!m_didSearch)
        return;
    setDidSearch(false);
    setShowMatches({});
    setSearchFailure(std::nullopt);
    if (onResultsChange)
        onResultsChange();
}

void AddShowModel::retireAliasSearch() {
    // A new token makes a release search still under way fail its token test when it resumes, so
    // it cannot set an alias for a name that was given up. That run then returns without touching
    // the busy flag, which is why the flag is cleared here.
    m_searchToken = QUuid::createUuid();
    m_aliasSearchRunning = false;
    setResolvedAlias(std::nullopt);
    updateIsSearching();
}

// Takes back a choice: the show, its alias and any matches are dropped. The signal for a changed
// show is resolvedShowUpdated(), not this method.
void AddShowModel::resolvedShowChanged() {
    if (m_resolvedShow) {
        setResolvedShow(std::nullopt);
        if (onFormSizeChange)
            onFormSizeChange();
    }
    retireAliasSearch();
    resetResults();
}

void AddShowModel::findSeries() {
    // Each search takes the next number, by which an older one can tell on resuming that it has
    // been overtaken.
    const quint64 number = ++m_seriesSearches;
    m_seriesSearchRunning = true;
    updateIsSearching();
    searchSeries(addShowTrimmed(m_name), number);
}

QCoro::Task<> AddShowModel::searchSeries(QString query, quint64 number) {
    QPointer<AddShowModel> self(this);
    QPointer<WatchlistStore> store = m_store;
    if (!store)
        co_return;
    const QString key = store->tmdbKey();
    const TMDBClient::Reported<QList<SeriesResult>> matches =
        co_await store->tmdb().searchTVReported(query, key, TMDBClient::Urgency::interactive);
    // The model or the store may have been destroyed during the wait, so no member is touched
    // before this test.
    if (!self || !store)
        co_return;
    // Only the newest search ends the busy state; an older one never does while it runs.
    if (number == m_seriesSearches)
        m_seriesSearchRunning = false;
    // An answer for "The Office" is dropped if the field has since become "The Office US". The
    // busy state is still refreshed, as the flag may just have been cleared above.
    if (!sameText(addShowTrimmed(m_name), query)) {
        updateIsSearching();
        co_return;
    }
    setSearchFailure(matches.failure);
    setShowMatches(matches.value);
    setDidSearch(true);
    updateIsSearching();
    // Starts the delay during which chooseMatch() ignores picks.
    m_matchesShownAt = store->now();
    if (onResultsChange)
        onResultsChange();
}

void AddShowModel::chooseMatch(const SeriesResult& match) {
    if (!m_store)
        return;
    // A click already under way when the rows appear must not pick one. The delay is in seconds,
    // so 0.5 would ignore picks up to and including 500 ms.
    if (m_matchesShownAt.isValid() && m_matchesShownAt.msecsTo(m_store->now()) <= qint64(pickArmingDelay * 1000))
        return;
    // The match may refer into the list of matches, so it is copied before setShowMatches()
    // empties that list.
    setResolvedShow(match);
    setResolvedAlias(std::nullopt);
    setDidSearch(false);
    setShowMatches({});
    if (onResultsChange)
        onResultsChange();
    if (onFormSizeChange)
        onFormSizeChange();
    searchReleases();
}

void AddShowModel::searchReleases() {
    m_aliasSearchRunning = true;
    updateIsSearching();
    const QString typed = addShowTrimmed(m_name);
    const QString primary = m_resolvedShow ? m_resolvedShow->name : typed;
    // Settles only which name is tried first; searchAlias() goes on to the typed one when the
    // first finds nothing and the two differ.
    const QString first = missesAnyWord(typed, primary) ? typed : primary;
    // Replacing the token also retires an earlier release search that has not finished.
    m_searchToken = QUuid::createUuid();
    searchAlias(first, typed, primary, m_searchToken);
}

QCoro::Task<> AddShowModel::searchAlias(QString firstQuery, QString typedName, QString primaryName, QUuid token) {
    QPointer<AddShowModel> self(this);
    QPointer<WatchlistStore> store = m_store;
    if (!store)
        co_return;
    // Arguments are plain locals: GCC 12 mishandles temporaries inside a co_await expression.
    const QString first = addShowTrimmed(firstQuery);
    std::optional<int> season = asSeason(seasonNumber());
    Quality quality = m_quality;
    QList<SearchResult> releases = co_await store->checker().searchSeriesReleases(first, season, quality, false);
    if (!self || !store)
        co_return;
    QString used = firstQuery;
    // A second search is worth its cost only when the typed name really differs from the one just
    // tried.
    if (releases.isEmpty() && !sameSquashed(firstQuery, typedName)) {
        const QString typed = addShowTrimmed(typedName);
        // Season and quality are read again because the form may have changed during the first
        // search.
        season = asSeason(seasonNumber());
        quality = m_quality;
        releases = co_await store->checker().searchSeriesReleases(typed, season, quality, false);
        if (!self || !store)
            co_return;
        if (!releases.isEmpty())
            used = typedName;
    }
    // An overtaken run stops here before it changes anything, and leaves the busy flag to whoever
    // replaced the token.
    if (m_searchToken != token)
        co_return;
    m_aliasSearchRunning = false;
    // An alias is stored only when the name used differs from the show's own. If neither search
    // found anything, that name is still the first query.
    setResolvedAlias(sameSquashed(used, primaryName) ? std::nullopt : std::optional<QString>(used));
    setDidSearch(false);
    setShowMatches({});
    updateIsSearching();
    if (onResultsChange)
        onResultsChange();
}

void AddShowModel::commit() {
    if (!canSubmit())
        return;
    QPointer<WatchlistStore> store = m_store;
    if (!store)
        return;
    const bool pull = m_pullEntireSeason;
    // canSubmit() has made sure that this holds a value whenever pull is on; the places below that
    // dereference it rely on that.
    const std::optional<qint64> season = seasonNumber();

    Show show;
    show.id = QUuid::createUuid();
    show.name = addShowTrimmed(effectiveName());
    show.quality = m_quality;
    show.isEnabled = m_startWithLatest;
    if (m_resolvedShow) {
        show.tmdbID = m_resolvedShow->id;
        show.posterPath = m_resolvedShow->posterPath;
        show.firstAirYear = m_resolvedShow->firstAirYear;
    }
    show.startWithLatest = m_startWithLatest;
    show.anyQuality = false;
    if (pull) {
        show.fallbackAnyQuality = true;
        // Pulling with a subscription leaves the filter open so that later seasons are not shut
        // out, and the anchor marks the start instead: season 3 gives "S03E00". Without a
        // subscription the filter holds the one season.
        show.seasonFilter = m_startWithLatest ? std::nullopt : asSeason(season);
        if (m_startWithLatest)
            show.monitorAnchor = QString::asprintf("S%02lldE00", static_cast<long long>(*season));
        show.monitorFromLatestPending = false;
    } else {
        show.fallbackAnyQuality = m_fallbackAnyQuality;
        show.seasonFilter = asSeason(season);
        show.monitorFromLatestPending = m_startWithLatest;
    }
    show.searchAlias = m_resolvedAlias;

    store->seriesHistory(show);
    QList<Show> shows = store->shows();
    // The list takes a copy, so the show has to be complete by now; later changes to the local one
    // would not reach the store.
    shows.append(show);
    store->setShows(std::move(shows));
    if (pull)
        store->log(QStringLiteral("Added \"%1\" — pulling Season %2").arg(show.name, QString::number(*season)),
                   ActivityEntry::Kind::check);
    else
        store->log(QStringLiteral("Added \"%1\" to schedule").arg(show.name), ActivityEntry::Kind::check);
    // The store's write is atomic and private to the user; a torn file would lose every series.
    store->saveShows();
    // Requested once the show is in the store's list and saved.
    if (pull)
        store->requestSeasonPull(*asSeason(season), show);
    // The new series is looked up first, on its own; the others only when stale.
    store->checkShowNow(show.id, false);
    store->refreshCalendar(true);
    // Closing comes last, and nothing after it touches the model.
    if (onClose)
        onClose();
}
