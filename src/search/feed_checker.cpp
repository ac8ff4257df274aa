/*
 * Puts a query to the indexes, merges their listings of the same torrent and picks releases for a
 * series check, an episode search, a film or the add-series search. The coroutines share one
 * pattern: answers() gathers a list per index, then static functions merge, match and score on the
 * background pool, working on copies of the show, the flags and the episode pattern. Hits holds
 * both the lists and the keyed hits that point into them, so the lists must stay alive and
 * unchanged while the keyed hits are in use. The checker may be destroyed during an await, so
 * coroutines that need to know hold a QPointer to it and stop early.
 */
#include "search/feed_checker.h"

#include "model/episode_code.h"
#include "model/magnet.h"
#include "search/index_support.h"
#include "search/release_name.h"
#include "search/text_scan.h"

#include <QHash>
#include <QPointer>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// An alias is sent in place of the name, not along with it.
QString searchName(const Show& show) {
    return show.searchAlias.value_or(show.name);
}

// No resolution is put into the query, even for a show that wants one, because chooseFrom needs
// the other resolutions for its fallback and its pick lists.
TorrentQuery seriesQuery(const Show& show) {
    TorrentQuery query;
    query.text = searchName(show);
    query.kind = TorrentQuery::Kind::tv;
    query.quality = std::nullopt;
    query.order = TorrentQuery::Order::date;
    query.size = 100;
    query.imdbID = show.imdbID;
    // Never searched: just added, and the user waits for it.
    if (!show.lastCheckedAt)
        query.priority = TorrentQuery::Priority::first;
    return query;
}

// The code is taken by value because replace() changes it in place. "S01E02" stays as it is, while
// a code written "2024.03.05" is searched as "2024 03 05".
TorrentQuery episodeQuery(const Show& show, QString code, std::optional<Quality> quality) {
    TorrentQuery query;
    query.text = searchName(show) + u' ' + code.replace(u'.', u' ');
    query.kind = TorrentQuery::Kind::tv;
    query.quality = quality;
    query.order = TorrentQuery::Order::seeders;
    query.size = 60;
    query.imdbID = show.imdbID;
    return query;
}

// Copies what it needs out of the hit, so the match outlasts the lists that the hit lives in.
FeedMatch matchFor(const Show& show, const QString& code, const RawHit& hit) {
    FeedMatch match;
    match.showID = show.id;
    match.episodeCode = code;
    match.userPicked = false;
    match.torrentTitle = hit.title;
    match.magnetURL = hit.magnetURL;
    match.seeders = hit.seeders;
    match.tracker = hit.source;
    return match;
}

// The name first, then the alternative titles.
QStringList filmTitles(const QString& name, const QStringList& altTitles) {
    QStringList titles;
    titles.reserve(altTitles.size() + 1);
    titles.append(name);
    titles.append(altTitles);
    return titles;
}

// What work(args...) gives, worked out on the index read pool. A plain function: GCC 12 mangles
// the captures of a lambda written inside a coroutine, so the coroutines hand over capture-less
// work and their arguments here.
template <typename Work, typename... Args>
auto inBackground(Work work, Args... args) {
    // The closure keeps its own copies of the arguments, so they last until the work is done on
    // the other thread. It is const when called and passes them on as const, so work cannot take
    // them by non-const reference.
    return IndexSupport::readInBackground([work, args...] { return work(args...); });
}

// Adds the key to the set; false when it was there already.
bool claim(QSet<QString>& seen, const QString& key) {
    // Comparing the sizes around one insert saves the second hash lookup that contains() followed
    // by insert() would need.
    const qsizetype before = seen.size();
    seen.insert(key);
    return seen.size() != before;
}

} // namespace

// Matches a season and episode such as "s01e02", a "1x02" form, or eight digits that make a date
// with a month of 01 to 12 and a day of 01 to 31. The lookbehind keeps the last two from starting
// inside a longer number. After them must come no digit or a resolution: in "show20240305720p" the
// date matches because "720p" follows, while "show202403051" has no match.
QString FeedChecker::defaultCompactEpisode() {
    // Squashed, "Show.2024.03.05.720p" reads "show20240305720p": a marker may touch the digits of
    // a resolution that follows it, or dated and "1x02" releases would never match their series.
    return QStringLiteral(R"(s\d{1,2}e\d{1,2}|(?<!\d)\d{1,2}x\d{1,2}(?:(?!\d)|(?=(?:480|720|1080|2160)p))|)"
                          R"((?<!\d)(?:19|20)\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01]))"
                          R"((?:(?!\d)|(?=(?:480|720|1080|2160)p)))");
}

// Members are initialised in the order the class declares them, so m_compactEpisodeText has to
// stay declared before m_compactEpisode, which is compiled from it.
FeedChecker::FeedChecker(TorrentIndexList sources, QString compactEpisode, Clock clock, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_compactEpisodeText(std::move(compactEpisode)),
      m_compactEpisode(TitleMatch::compileSquashedMarker(m_compactEpisodeText)), m_clock(std::move(clock)) {}

QString FeedChecker::mergeKey(const RawHit& hit) {
    return keyed(hit).key;
}

// The result borrows the hit by address, so the caller must keep the hit in place for as long as
// the key is used. Listings from two indexes share a key when their hashes agree; a key of source
// and id joins listings of one index only. The title serves when a hit has neither.
FeedChecker::KeyedHit FeedChecker::keyed(const RawHit& hit) {
    KeyedHit k;
    k.hit = &hit;
    k.hash = infoHash(hit.magnetURL);
    if (k.hash)
        k.key = *k.hash;
    else if (hit.sourceID)
        k.key = hit.source + u'#' + *hit.sourceID;
    else
        k.key = hit.title;
    return k;
}

// Copies the hits out through the pointers while the lists still exist, so the result stands on
// its own when a temporary Hits goes.
QList<RawHit> FeedChecker::rawHits(const Hits& hits) {
    QList<RawHit> list;
    list.reserve(hits.keyed.size());
    for (const KeyedHit& k : hits.keyed)
        list.append(*k.hit);
    return list;
}

// A hit without a hash, or with a malformed one, still gets a key and takes part in the merge, but
// is not chosen or offered. Callers test this before they read *hit.hash, which would be undefined
// on an empty optional.
bool FeedChecker::isGrabbable(const KeyedHit& hit) {
    return hit.hash && isWellFormedInfoHash(*hit.hash);
}

// Leaves the episode code and season unset. Callers that have already parsed the title fill them
// in themselves.
SearchResult FeedChecker::filmResultFrom(const KeyedHit& k) {
    SearchResult result;
    result.id = k.key;
    result.title = k.hit->title;
    result.quality = ReleaseName::qualityLabel(k.hit->title);
    result.date = k.hit->date;
    result.seeders = k.hit->seeders;
    result.leechers = k.hit->leechers;
    result.sizeBytes = k.hit->sizeBytes;
    result.source = k.hit->source;
    result.magnetURL = k.hit->magnetURL;
    return result;
}

// Parses the title for an episode; when it names none, the code and season stay unset.
SearchResult FeedChecker::resultFrom(const KeyedHit& k) {
    SearchResult result = filmResultFrom(k);
    if (const auto reading = ReleaseName::parseEpisode(k.hit->title)) {
        result.episodeCode = reading->code;
        result.season = reading->season;
    }
    return result;
}

SearchResult FeedChecker::searchResultFrom(const RawHit& hit) {
    return resultFrom(keyed(hit));
}

// --- Fan-out

QCoro::Task<QList<RawHit>> FeedChecker::search(TorrentQuery query) {
    Search found = co_await searchReporting(std::move(query));
    co_return std::move(found.hits);
}

QCoro::Task<FeedChecker::Search> FeedChecker::searchReporting(TorrentQuery query) {
    // Read before the await, because the checker may be gone after it. Nothing further down
    // touches a member, so no QPointer is needed here.
    const bool oneSource = m_sources.size() == 1;
    Answers gathered = co_await answers(std::move(query));
    Search found;
    found.indexesUnreachable = gathered.indexesUnreachable;
    found.hits = co_await inBackground(
        [](const QList<QList<RawHit>>& answers, bool one) { return rawHits(merged(answers, one)); },
        std::move(gathered.lists), oneSource);
    co_return found;
}

QCoro::Task<FeedChecker::Answers> FeedChecker::answers(TorrentQuery query) {
    Answers gathered;
    // Held here so that the indexes live until they answer, even when the checker goes first.
    const TorrentIndexList sources = m_sources;
    if (sources.isEmpty())
        co_return gathered;

    bool asked = false;
    bool answered = false;
    // Adds a list for each index, also an empty one, so the lists keep the order of the indexes.
    const auto take = [&](IndexAnswer answer) {
        asked = asked || answer.reach != IndexAnswer::Reach::notAsked;
        answered = answered || answer.reach == IndexAnswer::Reach::answered;
        gathered.lists.append(std::move(answer.hits));
    };
    if (sources.size() == 1) {
        IndexAnswer answer = co_await sources.first()->ask(std::move(query));
        take(std::move(answer));
    } else {
        // All asked at once; the answers are taken in the indexes' order, so that the merge
        // does not hang on which index happened to finish first.
        std::vector<QCoro::Task<IndexAnswer>> pending;
        pending.reserve(size_t(sources.size()));
        // QCoro tasks start running when they are created, so each request is under way before the
        // first is awaited below, and the wait is that of the slowest index, not the sum of them.
        for (const auto& source : sources)
            pending.push_back(source->ask(query));
        for (QCoro::Task<IndexAnswer>& task : pending) {
            IndexAnswer answer = co_await std::move(task);
            take(std::move(answer));
        }
    }
    // With one index unreachable and another answering without hits this is false, and it is false
    // too when each index declined the query. It takes at least one index asked and none that
    // answered.
    gathered.indexesUnreachable = asked && !answered;
    co_return gathered;
}

// The caller says whether there is one source. In that case nothing is merged: repeats within the
// list stay in, and functions that must not list a torrent twice drop them with claim().
FeedChecker::Hits FeedChecker::merged(QList<QList<RawHit>> answers, bool oneSource) {
    Hits result;
    // The keyed hits point into the lists, which are only read from here on.
    result.lists = std::move(answers);
    if (oneSource) {
        // The list may share its data with the caller's copy; a non-const loop would detach it,
        // that is, copy it for nothing.
        for (const QList<RawHit>& hits : std::as_const(result.lists)) {
            result.keyed.reserve(result.keyed.size() + hits.size());
            for (const RawHit& hit : hits)
                if (!ReleaseName::isJunkName(hit.title))
                    result.keyed.append(keyed(hit));
        }
        return result;
    }

    // A torrent keeps the place of its first listing and is credited to its most seeded one;
    // of equally seeded listings, the earlier index's. A junk name on that listing keeps the
    // torrent out altogether.
    QHash<QString, qsizetype> at;
    // The hash maps a key to a position in result.keyed, not to an address, because that list may
    // move its elements as it grows.
    for (const QList<RawHit>& hits : std::as_const(result.lists)) {
        at.reserve(at.size() + hits.size());
        for (const RawHit& hit : hits) {
            KeyedHit k = keyed(hit);
            const auto found = at.constFind(k.key);
            // Say one index lists a torrent with 5 seeders in place 0 and a later index lists it
            // with 9: place 0 now points to the later listing. A third listing with 9 changes
            // nothing, as the comparison is strict.
            if (found == at.cend()) {
                at.insert(k.key, result.keyed.size());
                result.keyed.append(std::move(k));
            } else if (hit.seeders > result.keyed.at(*found).hit->seeders) {
                result.keyed[*found] = std::move(k);
            }
        }
    }
    // Done after the merge, so that the test sees the listing each torrent ended up with. Skipping
    // junk names inside the loop would let such a torrent in through a less seeded listing with a
    // plain name.
    result.keyed.removeIf([](const KeyedHit& k) { return ReleaseName::isJunkName(k.hit->title); });
    return result;
}

// --- Series check

QCoro::Task<QList<ShowCheckResult>> FeedChecker::check(QList<Show> shows) {
    QList<ShowCheckResult> results;
    const QPointer<FeedChecker> self(this);
    // The shows are checked one after another. The list is the coroutine's own copy, so the
    // reference stays good across the await.
    for (const Show& show : shows) {
        if (!show.isEnabled)
            continue;
        results.append(co_await checkShow(show, episodesPerCheck));
        // When the checker went away during the await, the results gathered so far are still
        // returned.
        if (!self)
            break;
    }
    co_return results;
}

QCoro::Task<ShowCheckResult> FeedChecker::checkShow(Show show, int limit) {
    // Until the moment worked out from the next air date, the indexes are not asked at all and the
    // result carries only the show's id.
    if (show.nextAirDate && m_clock() < utcStartOfPreviousDay(*show.nextAirDate)) {
        ShowCheckResult notYet;
        notYet.showID = show.id;
        co_return notYet;
    }
    const QPointer<FeedChecker> self(this);
    const bool oneSource = m_sources.size() == 1;
    Answers gathered = co_await answers(seriesQuery(show));
    // Made while show still holds its id: both early returns use it, and the second comes after
    // show has been moved away.
    ShowCheckResult gone;
    gone.showID = show.id;
    if (!self)
        co_return gone;
    // A sweep's hundreds of hits per series are matched, read and scored off the main thread.
    ShowCheckResult chosen = co_await inBackground(
        [](const Show& series, const QList<QList<RawHit>>& answers, bool one, int most,
           const QRegularExpression& marker) { return chooseFrom(series, merged(answers, one), most, marker); },
        std::move(show), std::move(gathered.lists), oneSource, limit, m_compactEpisode);
    if (!self)
        co_return gone;
    // chooseFrom sees only hits and cannot tell an outage from an empty answer, so the flag is
    // carried over here.
    chosen.indexesUnreachable = gathered.indexesUnreachable;
    co_return chosen;
}

// Makes the same choice from hits already at hand, on the calling thread. The hits are not merged
// and junk names are not dropped.
ShowCheckResult FeedChecker::chooseReleases(const Show& show, const QList<RawHit>& hits, int limit) const {
    Hits keyedHits;
    for (const RawHit& hit : keyedHits.keep(hits))
        keyedHits.keyed.append(keyed(hit));
    return chooseFrom(show, keyedHits, limit, m_compactEpisode);
}

// Works in three steps. Hits that pass the tests go into one bucket per episode code; the codes to
// act on are chosen by the show's monitor start and the limit; each chosen bucket then becomes a
// grab or a list to pick from.
ShowCheckResult FeedChecker::chooseFrom(const Show& show, const Hits& hits, int limit,
                                        const QRegularExpression& compactEpisode) {
    const QSet<QString> rejected(show.rejectedHashes.cbegin(), show.rejectedHashes.cend());
    const QSet<QString> downloaded(show.downloadedEpisodes.cbegin(), show.downloadedEpisodes.cend());
    const TitleMatch::ShowMatcher matcher(show, compactEpisode);
    // The distance from the wanted resolution counts only when another resolution may be grabbed
    // by itself. Otherwise the rank stays 0 and the score alone decides.
    const bool rankAlternates = !show.anyQuality && show.fallbackAnyQuality;

    QHash<QString, Bucket> buckets;
    QList<RawHit> releases;
    for (const KeyedHit& k : hits.keyed) {
        const RawHit& hit = *k.hit;
        if (hit.seeders < 1)
            continue;
        // Has to come before the test for rejected hashes, which reads *k.hash.
        if (!isGrabbable(k))
            continue;
        if (!matcher.matches(hit))
            continue;
        const auto reading = ReleaseName::parseEpisode(hit.title);
        if (!reading)
            continue;
        // Recorded before the tests for rejected, season and downloaded, so releases also holds
        // those releases of the series that the check itself passes over.
        releases.append(hit);
        if (rejected.contains(*k.hash))
            continue;
        if (show.seasonFilter && reading->season != *show.seasonFilter)
            continue;
        if (downloaded.contains(reading->code))
            continue;

        const ReleaseScore score = ReleaseScoring::score(hit);
        FeedMatch match = matchFor(show, reading->code, hit);
        // False for each hit when any quality will do, so all of them then go to alternateBest and
        // preferred stays empty.
        const bool atWantedResolution =
            !show.anyQuality && ReleaseScoring::matchesQuality(hit.title, show.quality);

        // The bucket is created only for a hit that passed the tests above, and that hit fills
        // preferred or alternateBest. The dereferences in the last loop rely on there being no
        // empty bucket.
        Bucket& bucket = buckets[reading->code];
        bucket.s = reading->season;
        bucket.e = reading->episode;
        if (atWantedResolution) {
            // The strict comparison keeps the first met of two equal scores.
            if (!bucket.preferred || score > bucket.preferred->score)
                bucket.preferred = Bucket::Preferred{score, std::move(match)};
            continue;
        }
        // A lower rank wins before the score is looked at: a release of rank 1 beats one of rank 2
        // however high the latter scores, and between two of rank 1 the score decides.
        const int rank = rankAlternates ? ReleaseScoring::qualityRank(hit.title, show.quality) : 0;
        const auto& best = bucket.alternateBest;
        if (!best || rank < best->rank || (rank == best->rank && score > best->score))
            bucket.alternateBest = Bucket::AlternateBest{rank, score, std::move(match)};
        // Built with filmResultFrom and the reading at hand, because resultFrom would parse the
        // title a second time.
        SearchResult result = filmResultFrom(k);
        result.episodeCode = reading->code;
        result.season = reading->season;
        bucket.alternates.append(Bucket::Alternate{score, std::move(result)});
    }

    // Which episodes to act on.
    struct Entry {
        EpisodeNumber number;
        // Points to the key inside buckets, which must not be changed from here on.
        const QString* code;
    };
    QList<Entry> entries;
    entries.reserve(buckets.size());
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it)
        entries.append(Entry{EpisodeNumber{it->s, it->e}, &it.key()});
    // A QHash has no useful order. The choice below counts on ascending episodes, for the limit as
    // well as for entries.last().
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.number < b.number; });

    QList<const QString*> chosen;
    const auto start = show.monitorStartEpisode();
    if (start) {
        // A season of 1900 or more is taken for the year of a dated episode. Years and season
        // numbers do not compare: with a start in season 2, an entry of season 2024 would pass for
        // a later episode. So only entries of the start's own kind are looked at.
        const bool datedStart = start->season >= 1900;
        bool anyOfKind = false;
        for (const Entry& entry : entries) {
            if ((entry.number.season >= 1900) != datedStart)
                continue;
            anyOfKind = true;
            // As the entries ascend, the limit keeps the earliest ones after the start. With a
            // start at episode 3, a limit of 2 and episodes 3 to 7 found, 4 and 5 are chosen.
            if (entry.number > *start && chosen.size() < qsizetype(limit))
                chosen.append(entry.code);
        }
        // When no entry is of the start's kind, the highest one is taken. Entries of that kind
        // that all lie at or before the start choose nothing.
        if (!anyOfKind && !entries.isEmpty())
            chosen.append(entries.last().code);
    } else if (!entries.isEmpty()) {
        // Without a start only the highest episode found is acted on, whatever the limit.
        chosen.append(entries.last().code);
    }

    ShowCheckResult result;
    result.showID = show.id;
    for (const QString* code : chosen) {
        const Bucket& bucket = *buckets.constFind(*code);
        if (show.anyQuality) {
            result.grabs.append(bucket.alternateBest ? bucket.alternateBest->match : bucket.preferred->match);
        } else if (show.fallbackAnyQuality) {
            // The wanted resolution comes first, however well another one scores. Only without it
            // does the closest other release stand in.
            result.grabs.append(bucket.preferred ? bucket.preferred->match : bucket.alternateBest->match);
        } else if (bucket.preferred) {
            result.grabs.append(bucket.preferred->match);
        } else {
            // Nothing is grabbed when the wanted resolution is missing and no fallback is allowed;
            // the alternates are offered instead, best score first. The stable sort keeps equal
            // scores in the order the hits came in.
            QList<Bucket::Alternate> ordered = bucket.alternates;
            std::stable_sort(
                ordered.begin(), ordered.end(),
                [](const Bucket::Alternate& a, const Bucket::Alternate& b) { return a.score > b.score; });
            EpisodePick pick;
            pick.episodeCode = *code;
            for (const Bucket::Alternate& alternate : ordered)
                pick.alternates.append(alternate.result);
            result.picks.append(std::move(pick));
        }
    }
    // The releases go along only when there is a grab or a pick, so a check that finds nothing to
    // do returns without them.
    if (!result.grabs.isEmpty() || !result.picks.isEmpty())
        result.releases = std::move(releases);
    return result;
}

// Compares the fields of a show that sway what is searched for and chosen, so a new field with
// such an effect has to be added here. In this checker lastCheckedAt only sets the request's
// priority, and nextAirDate and isEnabled only whether a check runs; they are left out.
bool FeedChecker::choosesAlike(const Show& a, const Show& b) {
    return a.id == b.id && a.name == b.name && a.searchAlias == b.searchAlias && a.imdbID == b.imdbID &&
           a.firstAirYear == b.firstAirYear && a.originCountries == b.originCountries &&
           a.quality == b.quality && a.anyQuality == b.anyQuality &&
           a.fallbackAnyQuality == b.fallbackAnyQuality && a.seasonFilter == b.seasonFilter &&
           a.monitorAnchor == b.monitorAnchor && a.rejectedHashes == b.rejectedHashes &&
           a.downloadedEpisodes == b.downloadedEpisodes;
}

// --- Episode searches

QStringList FeedChecker::wantedCodes(const QString& code, const std::optional<QDateTime>& airDate) {
    // The given code stays first, and the code made from the air date is added for releases named
    // by date. The comparison keeps an episode whose code already is its date from being searched
    // twice.
    QStringList codes{code};
    if (airDate) {
        const QString dated = dateEpisodeCode(*airDate);
        if (dated != code)
            codes.append(dated);
    }
    return codes;
}

// Returns the merged hits as the indexes gave them. They are not matched against the show or the
// codes here; findEpisode and alternates do that on the same answers.
QCoro::Task<QList<RawHit>> FeedChecker::searchEpisodes(Show show, QStringList codes,
                                                       std::optional<Quality> quality) {
    const bool oneSource = m_sources.size() == 1;
    EpisodeAnswers perCode = co_await episodeAnswers(std::move(show), std::move(codes), quality);
    co_return co_await inBackground(
        [](const EpisodeAnswers& answers, bool one) { return rawHits(mergedEpisodes(answers, one)); },
        std::move(perCode), oneSource);
}

QCoro::Task<FeedChecker::EpisodeAnswers> FeedChecker::episodeAnswers(Show show, QStringList codes,
                                                                     std::optional<Quality> quality) {
    EpisodeAnswers perCode;
    const QPointer<FeedChecker> self(this);
    for (const QString& code : codes) {
        // Tested before each call because answers() reads a member. The answers for the codes
        // already searched are still returned.
        if (!self)
            break;
        perCode.append((co_await answers(episodeQuery(show, code, quality))).lists);
    }
    co_return perCode;
}

// Merges the indexes code by code, then joins the codes. Across codes the first listing of a key
// stays even when a later code brings one with more seeders; the seeder comparison works only
// within one code.
FeedChecker::Hits FeedChecker::mergedEpisodes(const EpisodeAnswers& perCode, bool oneSource) {
    Hits result;
    QSet<QString> seen;
    for (const QList<QList<RawHit>>& answers : perCode) {
        Hits hits = merged(answers, oneSource);
        for (KeyedHit& k : hits.keyed)
            if (claim(seen, k.key))
                result.keyed.append(std::move(k));
        // The lists move over with their data, so the kept hits stay where they are.
        result.lists.append(std::move(hits.lists));
    }
    return result;
}

QCoro::Task<std::optional<FeedMatch>> FeedChecker::findEpisode(Show show, QString code,
                                                               std::optional<QDateTime> airDate) {
    QStringList codes = wantedCodes(code, airDate);
    // Unlike the series check, this search names the wanted resolution in the query, as no other
    // one can be chosen.
    const std::optional<Quality> quality =
        show.anyQuality ? std::nullopt : std::optional<Quality>(show.quality);
    const bool oneSource = m_sources.size() == 1;
    const QPointer<FeedChecker> self(this);
    EpisodeAnswers perCode = co_await episodeAnswers(show, codes, quality);
    if (!self)
        co_return std::nullopt;
    co_return co_await inBackground(
        [](const Show& series, const QStringList& wanted, const EpisodeAnswers& answers, bool one,
           const QRegularExpression& marker) {
            return bestEpisodeRelease(series, mergedEpisodes(answers, one), wanted, marker);
        },
        std::move(show), std::move(codes), std::move(perCode), oneSource, m_compactEpisode);
}

// The wanted resolution is a condition here, without a fallback: an episode found only at other
// resolutions gives none. Among the releases that pass, the best score wins and the first met of
// equals stays.
std::optional<FeedMatch> FeedChecker::bestEpisodeRelease(const Show& show, const Hits& hits, const QStringList& codes,
                                                         const QRegularExpression& compactEpisode) {
    const TitleMatch::ShowMatcher matcher(show, compactEpisode);
    // A release the series gave up (a bad copy, one switched away from) is never taken again.
    const QSet<QString> rejected(show.rejectedHashes.cbegin(), show.rejectedHashes.cend());
    const KeyedHit* best = nullptr;
    QString bestCode;
    ReleaseScore bestScore;
    for (const KeyedHit& k : hits.keyed) {
        const RawHit& hit = *k.hit;
        // The order of the tests matters: isGrabbable makes sure there is a hash before *k.hash is
        // read.
        if (hit.seeders < 1 || !isGrabbable(k) || rejected.contains(*k.hash))
            continue;
        if (!matcher.matches(hit))
            continue;
        if (!show.anyQuality && !ReleaseScoring::matchesQuality(hit.title, show.quality))
            continue;
        const auto reading = ReleaseName::parseEpisode(hit.title);
        // Drops other episodes that the text search brought along, and titles without an episode
        // reading.
        if (!reading || !codes.contains(reading->code))
            continue;
        const ReleaseScore score = ReleaseScoring::score(hit);
        if (!best || score > bestScore) {
            // The pointer holds because hits.keyed is const and does not change during the loop.
            best = &k;
            bestCode = reading->code;
            bestScore = score;
        }
    }
    if (!best)
        return std::nullopt;
    return matchFor(show, bestCode, *best->hit);
}

QCoro::Task<QList<SearchResult>> FeedChecker::alternates(Show show, QString code,
                                                         std::optional<QDateTime> airDate) {
    QStringList codes = wantedCodes(code, airDate);
    const bool oneSource = m_sources.size() == 1;
    const QPointer<FeedChecker> self(this);
    // Asks without a resolution, so that releases of each quality can come back.
    EpisodeAnswers perCode = co_await episodeAnswers(show, codes, std::nullopt);
    if (!self)
        co_return {};
    co_return co_await inBackground(
        [](const Show& series, const QStringList& wanted, const EpisodeAnswers& answers, bool one,
           const QRegularExpression& marker) {
            return episodeReleases(series, mergedEpisodes(answers, one), wanted, marker);
        },
        std::move(show), std::move(codes), std::move(perCode), oneSource, m_compactEpisode);
}

// Admits hits by the tests of bestEpisodeRelease except the one for resolution. The results keep
// the order of the merge and are not sorted by score.
QList<SearchResult> FeedChecker::episodeReleases(const Show& show, const Hits& hits, const QStringList& codes,
                                                 const QRegularExpression& compactEpisode) {
    const TitleMatch::ShowMatcher matcher(show, compactEpisode);
    const QSet<QString> rejected(show.rejectedHashes.cbegin(), show.rejectedHashes.cend());
    QList<SearchResult> results;
    QSet<QString> seen;
    for (const KeyedHit& k : hits.keyed) {
        if (k.hit->seeders < 1 || !isGrabbable(k) || rejected.contains(*k.hash) || !matcher.matches(*k.hit))
            continue;
        const auto reading = ReleaseName::parseEpisode(k.hit->title);
        if (!reading || !codes.contains(reading->code))
            continue;
        if (claim(seen, k.key))
            results.append(resultFrom(k));
    }
    return results;
}

// The closest resolution wins and seeders decide only between equals: rank 1 with 10 seeders beats
// rank 2 with 500. On a full tie the earlier result stays, and an empty list gives none.
std::optional<SearchResult> FeedChecker::bestAlternate(const QList<SearchResult>& results, Quality quality) {
    if (results.isEmpty())
        return std::nullopt;
    const SearchResult* best = &results.first();
    int bestRank = ReleaseScoring::qualityRank(best->title, quality);
    for (qsizetype i = 1; i < results.size(); ++i) {
        const SearchResult& candidate = results.at(i);
        const int rank = ReleaseScoring::qualityRank(candidate.title, quality);
        if (rank < bestRank || (rank == bestRank && candidate.seeders > best->seeders)) {
            best = &candidate;
            bestRank = rank;
        }
    }
    return *best;
}

// --- Films

bool FeedChecker::isFilm(const RawHit& hit, const QStringList& titles, const std::optional<QString>& year,
                         const std::optional<QString>& imdbID, const QRegularExpression& compactEpisode) {
    // When both ids are known they decide alone: a different id shuts out a hit with a fitting
    // title, and the same id admits one with any title. Lower-casing makes "TT0012345" equal
    // "tt0012345". If either id is missing, title and year decide.
    if (hit.imdbID && !hit.imdbID->isEmpty() && imdbID && !imdbID->isEmpty())
        return hit.imdbID->toLower() == imdbID->toLower();
    return TitleMatch::movieTitleMatches(hit.title, titles, year, compactEpisode);
}

std::optional<FeedChecker::MovieChoice>
FeedChecker::pickMovieRelease(const QList<RawHit>& hits, const QString& name,
                              const std::optional<QString>& year, Quality quality, QualityMode mode,
                              const QSet<QString>& rejectedHashes, const std::optional<QString>& imdbID,
                              const QStringList& altTitles) const {
    return pickMovie(hits, filmTitles(name, altTitles), year, quality, mode, rejectedHashes, imdbID,
                     m_compactEpisode);
}

QCoro::Task<std::optional<FeedChecker::MovieChoice>>
FeedChecker::chooseMovieRelease(QList<RawHit> hits, QString name, std::optional<QString> year, Quality quality,
                                QualityMode mode, QSet<QString> rejectedHashes, std::optional<QString> imdbID,
                                QStringList altTitles) const {
    // pickMovie is static and gets copies of its arguments, the episode pattern among them, so the
    // work does not read the checker.
    co_return co_await inBackground(&FeedChecker::pickMovie, std::move(hits), filmTitles(name, altTitles),
                                    std::move(year), quality, mode, std::move(rejectedHashes), std::move(imdbID),
                                    m_compactEpisode);
}

// Admits hits first, then chooses by mode. With any, the best score wins; otherwise the best at
// the wanted resolution does. If there is none, strict gives up and the remaining mode takes the
// closest resolution. The flag in the result is true only in that last case.
std::optional<FeedChecker::MovieChoice>
FeedChecker::pickMovie(const QList<RawHit>& hits, const QStringList& titles, const std::optional<QString>& year,
                       Quality quality, QualityMode mode, const QSet<QString>& rejectedHashes,
                       const std::optional<QString>& imdbID, const QRegularExpression& compactEpisode) {

    struct Admitted {
        // Points into the caller's hits, which outlive this list. The returned choice holds
        // copies.
        KeyedHit hit;
        ReleaseScore score;
    };
    QList<Admitted> admitted;
    for (const RawHit& hit : hits) {
        if (hit.seeders < 1)
            continue;
        KeyedHit k = keyed(hit);
        if (!isGrabbable(k) || rejectedHashes.contains(*k.hash))
            continue;
        if (!isFilm(hit, titles, year, imdbID, compactEpisode))
            continue;
        const ReleaseScore score = ReleaseScoring::score(hit);
        if (score.tier == 0)
            continue; // camera and screener copies are never taken
        admitted.append(Admitted{std::move(k), score});
    }

    // First met wins among equals: a later one must be strictly better.
    const auto bestOf = [&](auto&& accepts, auto&& better) -> const Admitted* {
        // Points into admitted, which is complete by now; adding to it later could leave the
        // pointer dangling.
        const Admitted* best = nullptr;
        for (const Admitted& candidate : admitted)
            if (accepts(candidate) && (!best || better(candidate, *best)))
                best = &candidate;
        return best;
    };
    const auto byTierThenValue = [](const Admitted& a, const Admitted& b) {
        return a.score > b.score;
    };

    if (mode == QualityMode::any) {
        const Admitted* best = bestOf([](const Admitted&) { return true; }, byTierThenValue);
        if (!best)
            return std::nullopt;
        return MovieChoice{filmResultFrom(best->hit), false};
    }

    const Admitted* wanted =
        bestOf([&](const Admitted& a) { return ReleaseScoring::matchesQuality(a.hit.hit->title, quality); },
               byTierThenValue);
    if (wanted)
        return MovieChoice{filmResultFrom(wanted->hit), false};
    if (mode == QualityMode::strict)
        return std::nullopt;

    const auto rankOf = [&](const Admitted& a) {
        return ReleaseScoring::qualityRank(a.hit.hit->title, quality);
    };
    const Admitted* closest = bestOf([](const Admitted&) { return true; },
                                     [&](const Admitted& a, const Admitted& b) {
                                         // A lower rank is better, and the score decides only
                                         // between equal ranks, so a modest release of rank 1 is
                                         // preferred to an excellent one of rank 2.
                                         const int ra = rankOf(a);
                                         const int rb = rankOf(b);
                                         return ra < rb || (ra == rb && a.score > b.score);
                                     });
    if (!closest)
        return std::nullopt;
    return MovieChoice{filmResultFrom(closest->hit), true};
}

QCoro::Task<QList<SearchResult>> FeedChecker::searchMovieReleases(QString title, std::optional<QString> year,
                                                                  Quality quality, bool anyQuality,
                                                                  std::optional<QString> imdbID,
                                                                  QStringList altTitles) {
    TorrentQuery query;
    // Only the main title goes into the query text. The year and the alternative titles are not
    // sent but serve to sift the replies in movieReleases.
    query.text = title;
    query.kind = TorrentQuery::Kind::movie;
    query.quality = anyQuality ? std::nullopt : std::optional<Quality>(quality);
    query.order = TorrentQuery::Order::seeders;
    query.size = 150;
    query.imdbID = imdbID;
    // Copied out before the await, as m_sources may not be read once the checker is gone.
    const bool oneSource = m_sources.size() == 1;
    const QPointer<FeedChecker> self(this);
    QList<QList<RawHit>> lists = (co_await answers(std::move(query))).lists;
    if (!self)
        co_return {};
    co_return co_await inBackground(
        [](const QList<QList<RawHit>>& answers, bool one, const QStringList& titles,
           const std::optional<QString>& filmYear, Quality wanted, bool any, const std::optional<QString>& imdb,
           const QRegularExpression& marker) {
            return movieReleases(merged(answers, one), titles, filmYear, wanted, any, imdb, marker);
        },
        std::move(lists), oneSource, filmTitles(title, altTitles), std::move(year), quality, anyQuality,
        std::move(imdbID), m_compactEpisode);
}

// More lenient than pickMovie: hits without seeders and copies of tier 0 stay in the list, and
// rejected hashes are not considered. The order of the merge is kept.
QList<SearchResult> FeedChecker::movieReleases(const Hits& hits, const QStringList& titles,
                                               const std::optional<QString>& year, Quality quality,
                                               bool anyQuality, const std::optional<QString>& imdbID,
                                               const QRegularExpression& compactEpisode) {
    QList<SearchResult> results;
    QSet<QString> seen;
    for (const KeyedHit& k : hits.keyed) {
        if (!isFilm(*k.hit, titles, year, imdbID, compactEpisode))
            continue;
        if (!anyQuality && !ReleaseScoring::matchesQuality(k.hit->title, quality))
            continue;
        if (!isGrabbable(k))
            continue;
        // Claimed last, so that a listing turned down above does not block a later one of the same
        // torrent under a fitting title. This matters with a single source, whose repeats merged()
        // leaves in.
        if (claim(seen, k.key))
            results.append(filmResultFrom(k));
    }
    return results;
}

// --- Add-series search

QCoro::Task<QList<SearchResult>> FeedChecker::searchSeriesReleases(QString name, std::optional<int> season,
                                                                   Quality quality, bool anyQuality) {
    TorrentQuery query;
    query.text = name;
    query.kind = TorrentQuery::Kind::tv;
    query.quality = anyQuality ? std::nullopt : std::optional<Quality>(quality);
    query.order = TorrentQuery::Order::date;
    query.size = 150;
    // This search has no id to send. EztvIndex declines a series query without one, so it adds
    // nothing here.
    query.imdbID = std::nullopt;
    const bool oneSource = m_sources.size() == 1;
    const QPointer<FeedChecker> self(this);
    QList<QList<RawHit>> lists = (co_await answers(std::move(query))).lists;
    if (!self)
        co_return {};
    co_return co_await inBackground(
        [](const QList<QList<RawHit>>& answers, bool one, const QString& series, std::optional<int> wantedSeason,
           Quality wanted, bool any, const QRegularExpression& marker) {
            return seriesReleases(merged(answers, one), series, wantedSeason, wanted, any, marker);
        },
        std::move(lists), oneSource, std::move(name), season, quality, anyQuality, m_compactEpisode);
}

// Hits are matched by name alone, since there is no Show to build a ShowMatcher from. As in
// movieReleases, hits without seeders are listed too.
QList<SearchResult> FeedChecker::seriesReleases(const Hits& hits, const QString& name,
                                                std::optional<int> season, Quality quality,
                                                bool anyQuality, const QRegularExpression& compactEpisode) {
    // Built once for the loop, as each title is tested against the same name.
    const TitleMatch::NamePattern pattern(name);
    QList<SearchResult> results;
    QSet<QString> seen;
    for (const KeyedHit& k : hits.keyed) {
        const QString& title = k.hit->title;
        if (!TitleMatch::containsNameWords(title, pattern) ||
            TitleMatch::hasExtraWordsAfterName(title, pattern))
            continue;
        const QString squashed = TextScan::squashed(TextScan::lowered(title));
        if (!TitleMatch::nameLeadsSquashedTitle(squashed, pattern, compactEpisode, false))
            continue;
        if (!anyQuality && !ReleaseScoring::matchesQuality(title, quality))
            continue;
        const auto reading = ReleaseName::parseEpisode(title);
        // The season of a single episode comes first, then the number of a season pack. A title
        // with neither leaves it empty.
        const std::optional<int> releaseSeason =
            reading ? std::optional<int>(reading->season) : ReleaseName::seasonPackNumber(title);
        // Compares two optionals, so an empty season differs from a wanted 3 and the title is
        // dropped. When no season is wanted, titles with any season or none go through.
        if (season && releaseSeason != season)
            continue;
        if (!isGrabbable(k) || !claim(seen, k.key))
            continue;
        SearchResult result = filmResultFrom(k);
        // A season pack keeps its season but has no episode code.
        if (reading)
            result.episodeCode = reading->code;
        result.season = releaseSeason;
        results.append(std::move(result));
    }
    return results;
}

// --- Title matching with the checker's episode pattern

bool FeedChecker::hitMatchesShow(const RawHit& hit, const Show& show) const {
    // Builds a matcher for a single hit. Loops over many hits, as in chooseFrom, build one and use
    // it throughout.
    return TitleMatch::ShowMatcher(show, m_compactEpisode).matches(hit);
}

bool FeedChecker::titleMatchesName(const QString& title, const QString& name) const {
    return TitleMatch::titleMatchesName(title, TitleMatch::NamePattern(name), m_compactEpisode);
}

bool FeedChecker::movieTitleMatches(const QString& title, const QStringList& titles,
                                    const std::optional<QString>& year) const {
    return TitleMatch::movieTitleMatches(title, titles, year, m_compactEpisode);
}
