/*
 * Works out how releases number a series' seasons when that differs from TMDB, and stores the
 * matching layout on the show. detectSeasonLayout collects the held episodes that TMDB does not
 * list, then tries layouts in turn: TMDB's episode groups, TVmaze, and last a split derived from
 * the releases themselves. Each must pass fits, which maps every unlisted episode to a listed one
 * and compares it with what release titles say. Titles are compared as folded words from
 * titleWords. The result is written to the store's current list after the last wait.
 */
#include "watch/watchlist_store.h"

#include <QPointer>

#include <algorithm>

namespace {

constexpr qint64 layoutCheckInterval = 86400; // seconds
constexpr int lastReleaseSeason = 1899; // dated episodes carry the year as their season

bool isMark(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// Letters, marks and numbers of any script build words; everything else, such as spaces, dots,
// dashes and apostrophes, separates them.
bool isWordCharacter(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

void appendCodePoint(QString& text, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else {
        text.append(QChar(char16_t(c)));
    }
}

// An episode's title words joined and padded with one space each side, or empty when its title
// proves nothing (too short, or a placeholder such as "Episode 7").
QString nameKey(const TMDBClient::Episode& episode) {
    const QStringList words = WatchlistStore::titleWords(episode.name);
    qsizetype letters = 0;
    for (const QString& word : words)
        letters += word.toUcs4().size();
    // Counts code points over all words, digits included: Pilot has 5 and passes, Home has 4 and
    // is dropped.
    if (letters < 5)
        return {};
    if (episode.name.toLower().startsWith(QLatin1String("episode ")))
        return {};
    // The spaces keep a match to whole words: the key for Pilot is not found inside copilot.
    return u' ' + words.join(u' ') + u' ';
}

// The TMDB episodes with their folded titles, folded once per check.
struct FoldedEpisode {
    // Points into the map given to foldEpisodes, so that map must outlive the folded list and stay
    // unchanged.
    const TMDBClient::Episode* episode;
    QString key;
};

QList<FoldedEpisode> foldEpisodes(const WatchlistStore::EpisodesBySeason& episodes) {
    QList<FoldedEpisode> folded;
    for (const QList<TMDBClient::Episode>& season : episodes)
        for (const TMDBClient::Episode& episode : season)
            folded.append(FoldedEpisode{&episode, nameKey(episode)});
    return folded;
}

QList<const TMDBClient::Episode*> matchFolded(const QList<FoldedEpisode>& folded, const QString& text) {
    // text has to be folded words with single spaces between them already; it is padded like the
    // keys so that its first and last word can match.
    const QString padded = u' ' + text + u' ';
    QList<const TMDBClient::Episode*> matches;
    // An empty key would be contained in any text, so it is skipped.
    for (const FoldedEpisode& candidate : folded)
        if (!candidate.key.isEmpty() && padded.contains(candidate.key))
            matches.append(candidate.episode);
    return matches;
}

// The one episode named after the first occurrence of code in title.
const TMDBClient::Episode* namedEpisode(const QString& title, const QString& code, const QList<FoldedEpisode>& folded) {
    const qsizetype at = title.indexOf(code, 0, Qt::CaseInsensitive);
    if (at < 0)
        return nullptr;
    // Only the part after the code is read, so the series name in front cannot pass for an episode
    // title. For Show S02E03 The Long Road 1080p that leaves the long road 1080p.
    const QString text = WatchlistStore::titleWords(title.mid(at + code.size())).join(u' ');
    const QList<const TMDBClient::Episode*> matches = matchFolded(folded, text);
    return matches.size() == 1 ? matches.first() : nullptr;
}

// Release code of an unlisted episode to the TMDB episode its release title names.
using TitleEvidence = QHash<QString, EpisodeNumber>;

TitleEvidence titleEvidence(const QList<EpisodeNumber>& unlisted, const QHash<QString, QString>& releaseTitles,
                            const QList<FoldedEpisode>& folded) {
    TitleEvidence evidence;
    // Episodes without a recorded release title, or whose title names no single episode, get no
    // entry; fits then has nothing to hold against them.
    for (const EpisodeNumber& release : unlisted) {
        const QString code = episodeCode(release.season, release.episode);
        const auto title = releaseTitles.constFind(code);
        if (title == releaseTitles.cend())
            continue;
        if (const TMDBClient::Episode* named = namedEpisode(*title, code, folded))
            evidence.insert(code, EpisodeNumber{named->season, named->number});
    }
    return evidence;
}

bool fits(const QList<SeasonLayout::Split>& splits, const QList<EpisodeNumber>& unlisted, const QMap<int, int>& counts,
          const TitleEvidence& evidence) {
    const SeasonLayout layout{splits, QString(), std::nullopt};
    // One misfit rejects the whole layout. With 24 episodes in TMDB season 1, a layout that maps
    // S02E01 to S01E13 passes, while one that maps it to S01E25 or to an absent season fails.
    for (const EpisodeNumber& release : unlisted) {
        const std::optional<EpisodeNumber> tmdb = layout.toTMDB(release.season, release.episode);
        if (!tmdb)
            return false;
        const auto count = counts.constFind(tmdb->season);
        if (count == counts.cend() || tmdb->episode < 1 || tmdb->episode > *count)
            return false;
        // A title can only veto: if it names S01E14 where the layout says S01E13 the layout fails,
        // and without evidence the range check decides alone.
        const auto named = evidence.constFind(episodeCode(release.season, release.episode));
        if (named != evidence.cend() && *named != *tmdb)
            return false;
    }
    return true;
}

void sortPairs(QList<EpisodeNumber>& pairs) {
    // detectSeasonLayout takes the first entry as the earliest unlisted episode, which relies on
    // this order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const EpisodeNumber& a, const EpisodeNumber& b) {
        return a.season < b.season || (a.season == b.season && a.episode < b.episode);
    });
}

} // namespace

// --- title words ----------------------------------------------------------------------------------

QStringList WatchlistStore::titleWords(const QString& text) {
    // Decomposing splits é into e and a combining mark, and dropping the marks leaves e. Café—Noir
    // thus gives cafe and noir.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (const char32_t c : decomposed.toUcs4())
        if (!isMark(c))
            appendCodePoint(bare, c);
    const QString folded = bare.toCaseFolded();

    QStringList words;
    QString word;
    for (const char32_t c : folded.toUcs4()) {
        if (isWordCharacter(c)) {
            appendCodePoint(word, c);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

// text is taken as already folded, for instance titleWords joined by single spaces; it is not
// folded here.
QList<TMDBClient::Episode> WatchlistStore::matchEpisodeByTitle(const EpisodesBySeason& episodes, const QString& text) {
    QList<TMDBClient::Episode> matches;
    for (const TMDBClient::Episode* episode : matchFolded(foldEpisodes(episodes), text))
        matches.append(*episode);
    return matches;
}

std::optional<TMDBClient::Episode> WatchlistStore::episodeForReleaseTitle(const QString& title, const QString& code,
                                                                        const EpisodesBySeason& episodes) {
    // The folded list is gone after this line, but the pointer leads into episodes, which the
    // caller still holds.
    if (const TMDBClient::Episode* named = namedEpisode(title, code, foldEpisodes(episodes)))
        return *named;
    return std::nullopt;
}

// --- the layout check -----------------------------------------------------------------------------

bool WatchlistStore::layoutFitsReleases(const QList<SeasonLayout::Split>& splits, const QList<EpisodeNumber>& unlistedEpisodes,
                                        const QMap<int, int>& episodeCounts, const QHash<QString, QString>& releaseTitles,
                                        const EpisodesBySeason& tmdbEpisodes) {
    if (unlistedEpisodes.isEmpty())
        return true;
    const QList<FoldedEpisode> folded = foldEpisodes(tmdbEpisodes);
    return fits(splits, unlistedEpisodes, episodeCounts, titleEvidence(unlistedEpisodes, releaseTitles, folded));
}

QList<SeasonLayout> WatchlistStore::layoutsFittingReleases(const QList<SeasonLayout>& candidates,
                                                           const QList<EpisodeNumber>& unlistedEpisodes,
                                                           const QMap<int, int>& episodeCounts,
                                                           const QHash<QString, QString>& releaseTitles,
                                                           const EpisodesBySeason& tmdbEpisodes) {
    if (unlistedEpisodes.isEmpty())
        return candidates;
    const TitleEvidence evidence = titleEvidence(unlistedEpisodes, releaseTitles, foldEpisodes(tmdbEpisodes));
    QList<SeasonLayout> fitting;
    for (const SeasonLayout& candidate : candidates)
        if (fits(candidate.splits, unlistedEpisodes, episodeCounts, evidence))
            fitting.append(candidate);
    return fitting;
}

// Hands back the layout to use: the current one, possibly none, unless a different one fits. The
// parameters are copies, because the coroutine waits for several requests.
QCoro::Task<std::optional<SeasonLayout>> WatchlistStore::detectSeasonLayout(Show show, int tmdbID, TMDBClient::AirInfo airInfo) {
    const std::optional<SeasonLayout> current = show.seasonLayout;
    // A layout from a TMDB episode group is final.
    if (current && current->groupID)
        co_return current;
    // A finished check is repeated after a day at the earliest. The time is set only near the end,
    // so the early returns above and below do not start that day.
    if (show.seasonLayoutCheckedAt && show.seasonLayoutCheckedAt->msecsTo(now()) < layoutCheckInterval * 1000)
        co_return current;
    const QMap<int, int> counts = airInfo.seasonEpisodeCounts;
    if (counts.isEmpty())
        co_return current;

    QStringList codes;
    for (const ActiveDownload& download : std::as_const(m_activeDownloads))
        if (download.showID == show.id)
            codes.append(download.episodeCode);
    // Running downloads count beside filed ones, so a new season is noticed before its first
    // episode is complete.
    codes += show.downloadedEpisodes;
    codes.removeDuplicates();
    QList<EpisodeNumber> releaseEpisodes;
    for (const QString& code : std::as_const(codes)) {
        const std::optional<EpisodeNumber> pair = parseEpisodeCode(code);
        // Season 0 and codes that do not parse are left out, as are dated ones: 2024 lies above
        // 1899.
        if (pair && pair->season >= 1 && pair->season <= lastReleaseSeason)
            releaseEpisodes.append(*pair);
    }
    QList<EpisodeNumber> unlisted;
    for (const EpisodeNumber& pair : std::as_const(releaseEpisodes)) {
        // With 12 episodes listed for season 1 alone, S01E12 is listed while S01E13 and S02E01 are
        // not.
        const auto count = counts.constFind(pair.season);
        if (count == counts.cend() || pair.episode > *count)
            unlisted.append(pair);
    }
    sortPairs(unlisted);
    // Nothing outside TMDB's listing: no time is recorded, so the next refresh looks again.
    if (unlisted.isEmpty())
        co_return current;

    QHash<QString, QString> releaseTitles;
    for (const DownloadRecord& record : historyRecords(show.id))
        if (!releaseTitles.contains(record.episode))
            releaseTitles.insert(record.episode, record.title);

    const QPointer<WatchlistStore> self(this);
    EpisodesBySeason tmdbEpisodes;
    // counts is a local copy, so its iterators stay valid across the waits. m_refreshSeasons is
    // shared, and is searched again after each one.
    for (auto season = counts.keyBegin(); season != counts.keyEnd(); ++season) {
        // A season the refresh running this check has fetched already is not asked again.
        if (const auto known = m_refreshSeasons.constFind(tmdbID);
            known != m_refreshSeasons.cend() && known->contains(*season)) {
            tmdbEpisodes.insert(*season, known->value(*season));
            continue;
        }
        TMDBClient::Reported<QList<TMDBClient::Episode>> list =
            co_await m_tmdb->seasonEpisodesReported(tmdbID, *season, tmdbKey());
        if (!self)
            co_return current;
        // The refresh that runs this check reads its current season from here.
        const auto kept = m_refreshSeasons.find(tmdbID);
        // A failed list is not kept, so the refresh cannot take it for an empty season. For this
        // check it only means fewer titles as evidence.
        if (kept != m_refreshSeasons.end() && !list.failure)
            kept->insert(*season, list.value);
        tmdbEpisodes.insert(*season, std::move(list.value));
    }
    // Titles are folded and matched once here, not once per candidate.
    const QList<FoldedEpisode> folded = foldEpisodes(tmdbEpisodes);
    const TitleEvidence evidence = titleEvidence(unlisted, releaseTitles, folded);

    std::optional<SeasonLayout> candidate;
    const QList<SeasonLayout> groupLayouts = co_await m_tmdb->episodeGroupLayouts(tmdbID, tmdbKey());
    if (!self)
        co_return current;
    QList<SeasonLayout> fitting;
    for (const SeasonLayout& layout : groupLayouts) {
        if (!fits(layout.splits, unlisted, counts, evidence))
            continue;
        // Groups with equal splits number the episodes alike, so they count as one layout and not
        // as a choice between two.
        const bool repeated = std::any_of(fitting.cbegin(), fitting.cend(),
                                          [&](const SeasonLayout& kept) { return kept.splits == layout.splits; });
        if (!repeated)
            fitting.append(layout);
    }

    // Only a single fitting layout is taken. Several leave candidate empty and end the search
    // without asking TVmaze; none leads on to TVmaze.
    if (fitting.size() == 1) {
        candidate = fitting.first();
    } else if (fitting.size() > 1) {
        if (!current)
            log(show.name + QStringLiteral(" — releases use different seasons from TMDB, and TMDB has ") +
                    QString::number(fitting.size()) +
                    QStringLiteral(" alternative layouts that fit; keeping TMDB’s numbering"),
                ActivityEntry::Kind::error);
    } else {
        std::optional<QString> imdbID = show.imdbID;
        if (!imdbID) {
            // The check stores nothing; the refresh that runs it takes the answer, none included,
            // rather than asking again.
            imdbID = co_await m_tmdb->imdbID(tmdbID, tmdbKey());
            if (!self)
                co_return current;
            if (m_refreshSeasons.contains(tmdbID))
                m_refreshIMDb.insert(tmdbID, imdbID);
        }
        if (imdbID) {
            const std::optional<SeasonLayout> tvmaze = co_await m_tvmaze->seasonLayout(*imdbID, counts);
            if (!self)
                co_return current;
            if (tvmaze && fits(tvmaze->splits, unlisted, counts, evidence))
                candidate = tvmaze;
        }

        // A layout from the releases' own numbering, only for a series that has none yet.
        if (!candidate && !current) {
            const EpisodeNumber first = unlisted.first();
            std::optional<qint64> tmdbSeason;
            std::optional<qint64> start;
            const auto named = evidence.constFind(episodeCode(first.season, first.episode));
            if (named != evidence.cend()) {
                tmdbSeason = named->season;
                // Counts back to where the release season begins: if S02E03 is named as S01E15,
                // then S02E01 is 15 - 2, so start is 13.
                start = qint64(named->episode) - (qint64(first.episode) - 1);
            } else {
                const int lastSeason = counts.lastKey();
                // Without a title, only the first episode of the season right after TMDB's last
                // one is accepted as a sign of a split.
                if (qint64(first.season) == qint64(lastSeason) + 1 && first.episode == 1) {
                    std::optional<int> lastHeld;
                    for (const EpisodeNumber& pair : std::as_const(releaseEpisodes))
                        if (pair.season == lastSeason && (!lastHeld || pair.episode > *lastHeld))
                            lastHeld = pair.episode;
                    const int count = counts.value(lastSeason, 0);
                    // The new season is taken to begin after the highest episode held. With S01E12
                    // held of 24, start is 13; with S01E24 held no episode is left to map to.
                    if (lastHeld && *lastHeld < count) {
                        tmdbSeason = lastSeason;
                        start = qint64(*lastHeld) + 1;
                    }
                }
            }
            // Below 2, no episode would remain in the first part of the split.
            if (start && *start >= 2) {
                const int t = int(*tmdbSeason);
                const int from = int(*start);
                // With start 13 in season 1, episodes 1 to 12 keep their numbers and from 13 on 12
                // is subtracted, so S01E13 becomes S02E01.
                const QList<SeasonLayout::Split> splits = {SeasonLayout::Split{t, 1, t, 0},
                                                           SeasonLayout::Split{t, from, first.season, from - 1}};
                if (fits(splits, unlisted, counts, evidence))
                    candidate = SeasonLayout{splits, QString(), std::nullopt};
            }
        }
    }

    // Commit against the store's shows as they are now.
    QList<Show> shows = m_shows;
    auto stored = std::find_if(shows.begin(), shows.end(), [&](const Show& s) { return s.id == show.id; });
    // Set whether or not a layout was found, so a fruitless check also waits out the interval.
    if (stored != shows.end())
        stored->seasonLayoutCheckedAt = now();
    if (!candidate || candidate == current) {
        if (stored != shows.end())
            setShows(std::move(shows));
        saveShows();
        co_return current;
    }

    const QString summary = candidate->summaryText(counts);
    QString message;
    // The wording follows the layout's origin; one with neither TVmaze as its source nor a group
    // id gets the last.
    if (candidate->source == QLatin1String("TVmaze"))
        message = show.name + QStringLiteral(" — releases use different seasons from TMDB. Following TVmaze’s seasons (") +
                  summary + QStringLiteral("); will switch to a TMDB layout if one appears");
    else if (candidate->groupID)
        message = show.name +
                  QStringLiteral(" — releases use different seasons from TMDB’s main listing. Switched to TMDB’s \u201C") +
                  candidate->source + QStringLiteral("\u201D layout (") + summary + u')';
    else
        message = show.name + QStringLiteral(" — releases call this Season ") + QString::number(unlisted.first().season) +
                  QStringLiteral(", which TMDB doesn’t list yet. Following the releases (") + summary +
                  QStringLiteral("); will switch to TMDB’s layout when one appears");
    log(message, ActivityEntry::Kind::check);

    // The show was removed during the check; the layout is still returned but stored nowhere.
    if (stored == shows.end())
        co_return candidate;
    stored->seasonLayout = candidate;
    // The anchor moves into release numbering with the first layout only.
    if (!current && stored->monitorAnchor) {
        // TMDB's S01E14 becomes S02E02 under a split from episode 13. An anchor TMDB does not list
        // is left as it is, since it cannot be in TMDB's numbering.
        const std::optional<EpisodeNumber> anchor = parseEpisodeCode(*stored->monitorAnchor);
        if (anchor && anchor->season <= lastReleaseSeason && counts.contains(anchor->season) &&
            anchor->episode <= counts.value(anchor->season)) {
            const EpisodeNumber release = candidate->toRelease(anchor->season, anchor->episode);
            stored->monitorAnchor = episodeCode(release.season, release.episode);
        }
    }
    setShows(shows);
    saveShows();
    co_return candidate;
}
