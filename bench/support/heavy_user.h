/*
 * Builds linked sample lists in one constructor, with a single seeded generator supplying the
 * varied values. Series come first and films second, because the history records pick from both
 * lists and copy their ids and names, and the activity lines quote series names. Downloads in
 * flight are then derived from the series' statuses and put at the front of the history, so that a
 * status and its record agree. As the lists share one sequence of draws, adding, dropping or
 * moving a draw changes the values drawn after it.
 */
#pragma once

#include "model/activity_entry.h"
#include "model/download_record.h"
#include "model/movie.h"
#include "model/show.h"

#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// A heavy user's lists, the same on every run: 1,000 followed series, 300 films, 5,000 history
// records (newest first, as the store keeps them) and 500 activity lines (newest first). The mix:
// a few series downloading, found or failing, some paused or ended, most idle or filed; the
// history mostly filed, some failures, a few still sharing. Times are taken back from `now`.
struct HeavyUser {
    static constexpr int seriesCount = 1000;
    static constexpr int filmCount = 300;
    static constexpr int historyCount = 5000;
    static constexpr int activityCount = 500;

    // Filled in the order declared here; history needs both shows and movies complete, since it
    // indexes into them at random.
    QList<Show> shows;
    QList<Movie> movies;
    QList<DownloadRecord> history;
    QList<ActivityEntry> activity;

    // withSharing false: a user at rest, whose program has nothing to ask the daemon about: no
    // record seeds, nothing downloads, and every series' status is idle or filed (a status that no
    // download owns goes back to idle at start anyway).
    explicit HeavyUser(const QDateTime& now, bool withSharing = true) {
        // The fixed seed makes the draws repeat from run to run, so timings from different runs
        // compare like with like.
        QRandomGenerator random(37);
        // True for `percent` of the 100 values 0 to 99: chance(4) holds for 0, 1, 2 and 3. Each
        // call uses up a draw, so a call skipped by && shifts the later ones.
        auto chance = [&random](int percent) { return int(random.bounded(100)) < percent; };
        auto episodeCode = [](int season, int episode) {
            return QStringLiteral("S%1E%2").arg(season, 2, 10, QLatin1Char('0')).arg(episode, 2, 10, QLatin1Char('0'));
        };

        static const QStringList first = {
            QStringLiteral("Northern"), QStringLiteral("Silent"),   QStringLiteral("Broken"),  QStringLiteral("Golden"),
            QStringLiteral("Hollow"),   QStringLiteral("Crimson"),  QStringLiteral("Last"),    QStringLiteral("Little"),
            QStringLiteral("Midnight"), QStringLiteral("Distant"),  QStringLiteral("Savage"),  QStringLiteral("Quiet"),
            QStringLiteral("Bright"),   QStringLiteral("Foreign"),  QStringLiteral("Wild"),    QStringLiteral("Iron"),
            QStringLiteral("Paper"),    QStringLiteral("Glass"),    QStringLiteral("Velvet"),  QStringLiteral("Winter"),
            QStringLiteral("Summer"),   QStringLiteral("Eastern"),  QStringLiteral("Lost"),    QStringLiteral("Secret"),
            QStringLiteral("Burning"),  QStringLiteral("Frozen"),   QStringLiteral("Scarlet"), QStringLiteral("Lonely"),
            QStringLiteral("Electric"), QStringLiteral("Ancient"),  QStringLiteral("Hidden"),  QStringLiteral("Wicked"),
            QStringLiteral("Royal"),    QStringLiteral("Perfect"),  QStringLiteral("Strange"), QStringLiteral("Dark"),
            QStringLiteral("Early"),    QStringLiteral("Emerald"),  QStringLiteral("Copper"),  QStringLiteral("Ordinary"),
        };
        static const QStringList second = {
            QStringLiteral("Harbour"),   QStringLiteral("Line"),     QStringLiteral("Kingdom"), QStringLiteral("Station"),
            QStringLiteral("Witness"),   QStringLiteral("Empire"),   QStringLiteral("Tides"),   QStringLiteral("Files"),
            QStringLiteral("Doctors"),   QStringLiteral("Frontier"), QStringLiteral("Hours"),   QStringLiteral("Affair"),
            QStringLiteral("Brothers"),  QStringLiteral("Valley"),   QStringLiteral("Signal"),  QStringLiteral("Cases"),
            QStringLiteral("Academy"),   QStringLiteral("Garden"),   QStringLiteral("Bureau"),  QStringLiteral("Dynasty"),
            QStringLiteral("Detective"), QStringLiteral("Island"),   QStringLiteral("Protocol"), QStringLiteral("Society"),
            QStringLiteral("Chronicles"), QStringLiteral("Road"),
        };
        static const QStringList filmWords = {
            QStringLiteral("Arrival"),  QStringLiteral("Horizon"), QStringLiteral("Echoes"),  QStringLiteral("Outpost"),
            QStringLiteral("Meridian"), QStringLiteral("Undertow"), QStringLiteral("Lantern"), QStringLiteral("Reckoning"),
            QStringLiteral("Solstice"), QStringLiteral("Vantage"),
        };

        for (int i = 0; i < seriesCount; ++i) {
            Show show;
            // The first word changes with every series, the second after each full round of the
            // first list. Series 45 gets "The " (45 % 5 is 0), first[5] and second[1]: "The
            // Crimson Line". 40 by 26 words give 1,040 different pairs, enough for 1,000 series
            // without a number behind the name.
            show.name = (i % 5 == 0 ? QStringLiteral("The ") : QString()) + first[i % first.size()] + u' ' +
                        second[(i / first.size()) % second.size()];
            if (i >= first.size() * second.size())
                show.name += QStringLiteral(" %1").arg(i / (first.size() * second.size()) + 1);
            // Series take the ids 200000 to 200999 and films 500000 to 500299, so the two ranges
            // do not meet.
            show.tmdbID = 200000 + i;
            show.imdbID = QStringLiteral("tt%1").arg(2000000 + i);
            show.firstAirYear = QString::number(2005 + i % 20);
            show.originCountries = {i % 3 == 0 ? QStringLiteral("GB") : QStringLiteral("US")};
            show.quality = i % 4 == 0 ? Quality::p720 : Quality::p1080;
            show.isEnabled = !chance(4);
            const bool ended = chance(15);
            show.tmdbStatus = ended ? QStringLiteral("Ended") : QStringLiteral("Returning Series");
            // The upper bound is exclusive: the date lies from 3 days back to 14 days ahead, at
            // midnight UTC. Ended series, and about 30% of the others, keep the default.
            if (!ended && chance(70))
                show.nextAirDate = QDateTime(now.date().addDays(int(random.bounded(-3, 15))), QTime(0, 0), Qt::UTC);
            show.airInfoRefreshedAt = now;
            show.lastCheckedAt = now.addSecs(-int(random.bounded(3600)));
            const int season = 1 + i % 6;
            show.monitorAnchor = QStringLiteral("S%1E00").arg(season, 2, 10, QLatin1Char('0'));
            // 0 to 8 episodes, numbered from 1 without gaps. The statuses below name episode had +
            // 1, so they never point at one already in the list; with had 0 the list stays empty
            // and the status names episode 1.
            const int had = int(random.bounded(9));
            // Counts down, so the latest episode comes first: had 3 gives E03, E02, E01.
            for (int e = had; e >= 1; --e)
                show.downloadedEpisodes.append(episodeCode(season, e));

            // One roll picks the status, in bands of 55% idle, 30% sorted, 6% downloading, 3%
            // found and 6% error. A new state has to take its share from these bands.
            const int roll = int(random.bounded(100));
            // A reference into show, so it must be filled, and reset where needed, before show is
            // appended.
            ShowStatus& status = show.status;
            if (roll < 55) {
                status.state = ShowStatus::State::idle;
            } else if (roll < 85) {
                status.state = ShowStatus::State::sorted;
                status.episode = episodeCode(season, had + 1);
                status.lastEventDate = now.addSecs(-int(random.bounded(30 * 86400)));
            } else if (roll < 91) {
                status.state = ShowStatus::State::downloading;
                status.episode = episodeCode(season, had + 1);
                // The argument has to be a double: bounded(1.0) gives a fraction from 0 up to but
                // not including 1, while bounded(1) would take the integer overload and give 0
                // every time.
                status.progress = random.bounded(1.0);
                status.lastEventDate = now.addSecs(-int(random.bounded(86400)));
            } else if (roll < 94) {
                status.state = ShowStatus::State::found;
                status.episode = episodeCode(season, had + 1);
                status.lastEventDate = now.addSecs(-int(random.bounded(3600)));
            } else {
                status.state = ShowStatus::State::error;
                status.detail = QStringLiteral("No release of %1 in 1080p yet").arg(episodeCode(season, had + 1));
                status.lastEventDate = now.addSecs(-int(random.bounded(86400)));
            }
            // At start a status that no download owns goes back to idle.
            if (!withSharing && status.state != ShowStatus::State::sorted)
                status = ShowStatus();
            shows.append(show);
        }

        for (int i = 0; i < filmCount; ++i) {
            Movie movie;
            // The first ten films bear the bare word, later rounds a number from 2 on: film 10 is
            // "Arrival 2" and film 299 "Vantage 30", so no name occurs twice.
            movie.name = filmWords[i % filmWords.size()] +
                         (i < filmWords.size() ? QString() : QStringLiteral(" %1").arg(i / filmWords.size() + 1));
            movie.year = QString::number(1990 + i % 36);
            movie.tmdbID = 500000 + i;
            movie.imdbID = QStringLiteral("tt%1").arg(5000000 + i);
            movie.identityFetched = true;
            movie.releaseDate = now.addDays(-int(random.bounded(3000)));
            movie.downloaded = chance(40);
            // Without sharing, chance(5) is not called, so from the first film not downloaded the
            // draws differ between the two modes. The histories then differ in more than their
            // sharing fields.
            if (!movie.downloaded && withSharing && chance(5)) {
                movie.status.state = ShowStatus::State::downloading;
                movie.status.progress = random.bounded(1.0);
            }
            movies.append(movie);
        }

        // One record every 40 minutes or so, back from now; a film every twelfth.
        for (int i = 0; i < historyCount; ++i) {
            DownloadRecord record;
            // 16 hex digits from the index and 24 from a random number make exactly 40. The index
            // part alone differs for each i, so ids cannot repeat whatever the random part is. The
            // + 1 keeps that part from being all zeros at i = 0, which sets these ids apart from
            // those of the downloads in flight.
            record.id = QStringLiteral("%1%2")
                            .arg(quint64(i) * 2654435761u + 1, 16, 16, QLatin1Char('0'))
                            .arg(random.generate64(), 24, 16, QLatin1Char('0'))
                            .left(40);
            // The random part stays under 600 seconds, less than the 2,400 second step, so each
            // record is at least 1,801 seconds older than the one before and the list needs no
            // sorting. The last one lies about 139 days back.
            record.addedAt = now.addSecs(-qint64(i) * 2400 - int(random.bounded(600)));
            if (i % 12 == 5) {
                const Movie& movie = movies[int(random.bounded(filmCount))];
                record.showID = movie.id;
                record.showName = movie.name;
                record.year = movie.year;
                record.episode = QStringLiteral("Movie");
                // Works on a copy, since replace() changes the string in place. Film 10 gives
                // "Arrival.2.2000.1080p.BluRay.x264-GRP". The year can be dereferenced because
                // every film was given one above.
                record.title = QString(movie.name).replace(u' ', u'.') + u'.' + *movie.year +
                               QStringLiteral(".1080p.BluRay.x264-GRP");
            } else {
                // Some series get far more records than others.
                const int pick = int(random.bounded(seriesCount));
                // Picks divisible by 3 are folded onto the first third: pick 9 goes to series 3
                // and pick 3 to series 1. Series 1 is thus reached by picks 1 and 3, twice as
                // often as series 500, while series 999 is not reached at all, as its pick goes to
                // 333.
                const Show& show = shows[pick % 3 == 0 ? pick / 3 : pick];
                record.showID = show.id;
                record.showName = show.name;
                record.episode = episodeCode(1 + int(random.bounded(8)), 1 + int(random.bounded(12)));
                record.title = QString(show.name).replace(u' ', u'.') + u'.' + record.episode +
                               (show.quality == Quality::p720 ? QStringLiteral(".720p") : QStringLiteral(".1080p")) +
                               QStringLiteral(".WEB.h264-GRP");
            }
            record.state = chance(7) ? DownloadRecord::State::error : DownloadRecord::State::sorted;
            if (record.state == DownloadRecord::State::error) {
                record.detail = QStringLiteral("Could not move the files into the library");
            } else {
                record.progress = 1;
                // Only the newest 1,500 records can still be sharing, and of those that did not
                // fail about 8% are.
                record.isSeeding = withSharing && i < 1500 && chance(8);
                // A record still sharing has a ratio from 0 up to 2, a finished one from 1 up to
                // 2.
                record.seedRatio = record.isSeeding ? random.bounded(2.0) : 1.0 + random.bounded(1.0);
                record.peers = record.isSeeding ? int(random.bounded(12)) : 0;
            }
            history.append(record);
        }
        // The downloads in flight are the newest records.
        if (withSharing) {
            QList<DownloadRecord> inFlight;
            for (const Show& show : std::as_const(shows)) {
                if (show.status.state != ShowStatus::State::downloading)
                    continue;
                DownloadRecord record;
                // Counts up from d0d0, padded with zeros to 40 digits. The first 16 digits are
                // therefore zeros, which no id from the loop above has.
                record.id = QStringLiteral("%1").arg(quint64(inFlight.size()) + 0xd0d0, 40, 16, QLatin1Char('0'));
                record.showID = show.id;
                record.showName = show.name;
                // Every series in the downloading state was given an episode above, so the
                // optional holds a value here. A new way into that state must set one too.
                record.episode = *show.status.episode;
                record.title = QString(show.name).replace(u' ', u'.') + u'.' + record.episode +
                               QStringLiteral(".1080p.WEB.h264-GRP");
                record.addedAt = now.addSecs(-int(inFlight.size()) * 300);
                record.state = DownloadRecord::State::downloading;
                record.progress = show.status.progress;
                record.rateBytes = 1'500'000;
                record.peers = 9;
                inFlight.append(record);
            }
            history = inFlight + history;
            // The records put in front pushed the list past its size; this drops as many from the
            // old end, so the history has 5,000 records with or without sharing.
            history.resize(historyCount);
        }

        // check stands twice, so a third of the lines are checks. The loop below indexes with i %
        // 6, which must match the number of entries here.
        static const ActivityEntry::Kind kinds[] = {ActivityEntry::Kind::check, ActivityEntry::Kind::check,
                                                    ActivityEntry::Kind::found, ActivityEntry::Kind::downloaded,
                                                    ActivityEntry::Kind::sorted, ActivityEntry::Kind::error};
        for (int i = 0; i < activityCount; ++i) {
            ActivityEntry entry;
            entry.date = now.addSecs(-qint64(i) * 900);
            entry.kind = kinds[i % 6];
            // 7 and 1,000 have no common factor, so the 500 entries land on 500 different series:
            // entry 200 takes series 1400 % 1000 = 400.
            const Show& show = shows[(i * 7) % seriesCount];
            switch (entry.kind) {
            case ActivityEntry::Kind::check:
                // The count is part of the text and does not follow seriesCount.
                entry.message = QStringLiteral("Checked 1000 series — nothing new");
                break;
            case ActivityEntry::Kind::found:
                entry.message = QStringLiteral("Found %1 S02E04").arg(show.name);
                break;
            case ActivityEntry::Kind::downloaded:
                entry.message = QStringLiteral("Downloaded %1 S02E04").arg(show.name);
                break;
            case ActivityEntry::Kind::sorted:
                entry.message = QStringLiteral("Filed %1 S02E04").arg(show.name);
                break;
            case ActivityEntry::Kind::error:
                entry.message = QStringLiteral("%1 — no release in 1080p yet").arg(show.name);
                break;
            }
            activity.append(entry);
        }
    }
};
