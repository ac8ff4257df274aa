/*
 * Divides the series into the sections of the chosen sort order. Both public forms first work out
 * sections as positions in the list, then withShows turns these into copies of the series. The
 * positions fit only the list they were made from, so both steps must get the same one. Every
 * order starts from the order by name, which therefore settles ties and orders the series within a
 * day.
 */
#include "watch/watchlist_store.h"

#include "model/episode_code.h"

#include <QLocale>

#include <algorithm>
#include <utility>
#include <vector>

QList<SeriesSection> WatchlistStore::seriesSections() const {
    return withShows(m_shows, seriesSectionPlaces());
}

QList<WatchlistStore::SectionPlaces> WatchlistStore::seriesSectionPlaces() const {
    // The other sort orders do not read filing dates, so they share this empty value and the
    // history is not asked for them.
    static const HistoryList::FiledDates none;
    const SeriesSort sort = m_settings.seriesSort;
    return sectionPlacesOf(m_shows, sort == SeriesSort::latestDownload ? m_history.filedDates() : none, sort, now());
}

// Reads no state of the store: the list, history, order and time all come from the caller.
QList<SeriesSection> WatchlistStore::seriesSections(const QList<Show>& shows, const QList<DownloadRecord>& history,
                                                    SeriesSort sort, const QDateTime& now) {
    const auto places = sectionPlacesOf(
        shows, sort == SeriesSort::latestDownload ? HistoryList::filedDates(history) : HistoryList::FiledDates(), sort,
        now);
    return withShows(shows, places);
}

QList<SeriesSection> WatchlistStore::withShows(const QList<Show>& shows, const QList<SectionPlaces>& places) {
    QList<SeriesSection> sections;
    sections.reserve(places.size());
    for (const SectionPlaces& section : places) {
        QList<Show> members;
        members.reserve(section.places.size());
        // The position is not checked here; one taken from another or since shortened list would
        // read past the end.
        for (const qsizetype place : section.places)
            members.append(shows[place]);
        sections.append(SeriesSection{section.id, section.title, std::move(members)});
    }
    return sections;
}

// Places in the list, not copies of the series: a list of a thousand series works its sections
// out on every change of any of them.
QList<WatchlistStore::SectionPlaces> WatchlistStore::sectionPlacesOf(const QList<Show>& shows,
                                                                     const HistoryList::FiledDates& filed,
                                                                     SeriesSort sort, const QDateTime& now) {
    const QList<qsizetype> byName = nameOrder(shows);

    // A single section has no title, only the id "all".
    if (sort == SeriesSort::alphabetical)
        return {SectionPlaces{QStringLiteral("all"), std::nullopt, byName}};

    if (sort == SeriesSort::latestDownload) {
        std::vector<std::pair<qint64, qsizetype>> dated;
        dated.reserve(size_t(byName.size()));
        QList<qsizetype> undated;
        for (const qsizetype place : byName) {
            const Show& show = shows[place];
            const auto byID = filed.byID.constFind(show.id);
            const auto named = filed.byName.constFind(show.name);
            // Filing dates are kept by id and by name, and either is enough. With both, the later
            // one counts: 1000 by id and 1500 by name give 1500.
            if (byID == filed.byID.cend() && named == filed.byName.cend()) {
                undated.append(place);
                continue;
            }
            qint64 latest = byID != filed.byID.cend() ? *byID : *named;
            if (named != filed.byName.cend())
                latest = std::max(latest, *named);
            dated.emplace_back(latest, place);
        }
        // Newest first. The sort must be stable, so that series with equal dates stay in order by
        // name.
        std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QList<qsizetype> ordered;
        ordered.reserve(byName.size());
        for (const auto& entry : dated)
            ordered.append(entry.second);
        // Series without a filing date come last, still by name.
        ordered.append(undated);
        return {SectionPlaces{QStringLiteral("all"), std::nullopt, std::move(ordered)}};
    }

    // By day: calendar days between local today and the air day, never seconds / 86400, so a
    // change of daylight saving time does not shift a series.
    const QDate today = now.toLocalTime().date();
    QList<qsizetype> outNow;
    // Indexed by days from today: days[0] is today and days[6] is six days ahead.
    QList<qsizetype> days[7];
    QList<qsizetype> resting;
    for (const qsizetype place : byName) {
        const Show& show = shows[place];
        if (!show.isEnabled || !show.startWithLatest || !show.nextAirDate) {
            resting.append(place);
            continue;
        }
        const QDate airDay = localDayForUTCDate(*show.nextAirDate).date();
        // daysTo returns 0 for an invalid date, which would put the series under today.
        if (!airDay.isValid() || !today.isValid()) {
            resting.append(place);
            continue;
        }
        // If today is the 10th, an air day on the 9th gives -1 and is out now, the 10th gives 0,
        // the 16th gives 6 and takes the last day, and the 17th gives 7 and rests.
        const qint64 d = today.daysTo(airDay);
        if (d < 0)
            outNow.append(place);
        else if (d <= 6)
            days[d].append(place);
        else
            resting.append(place);
    }

    QList<SectionPlaces> sections;
    // This section and the resting one appear only when they hold a series; the seven days between
    // them are added even when empty.
    if (!outNow.isEmpty())
        sections.append(SectionPlaces{QStringLiteral("outNow"), QStringLiteral("Out now"), outNow});
    const QLocale locale;
    for (int i = 0; i < 7; ++i) {
        QDate day = today.addDays(i);
        if (!day.isValid())
            day = today;
        const QString name = locale.toString(day, QStringLiteral("dddd"));
        // The id follows the distance from today, not the weekday: on a Monday, "day0" is titled
        // "Today, Monday" and "day1" is "Tuesday", in the language of the default locale.
        sections.append(SectionPlaces{QStringLiteral("day") + QString::number(i),
                                      i == 0 ? QStringLiteral("Today, ") + name : name, days[i]});
    }
    if (!resting.isEmpty())
        sections.append(SectionPlaces{QStringLiteral("resting"), QStringLiteral("On Hiatus or Ended"), resting});
    return sections;
}
