#include "watch/watchlist_store.h"

#include "model/episode_code.h"

#include <QLocale>

#include <algorithm>

bool WatchlistStore::isMoreRecent(const Show& a, const Show& b, const LatestDownloads& dates) {
    return dates.value(a.id) > dates.value(b.id);
}

QList<SeriesSection> WatchlistStore::seriesSections() const {
    static const HistoryList::FiledDates none;
    const SeriesSort sort = m_settings.seriesSort;
    return sectionsOf(m_shows, sort == SeriesSort::latestDownload ? m_history.filedDates() : none, sort, now());
}

QList<SeriesSection> WatchlistStore::seriesSections(const QList<Show>& shows, const QList<DownloadRecord>& history,
                                                    SeriesSort sort, const QDateTime& now) {
    return sectionsOf(shows,
                      sort == SeriesSort::latestDownload ? HistoryList::filedDates(history) : HistoryList::FiledDates(),
                      sort, now);
}

QList<SeriesSection> WatchlistStore::sectionsOf(const QList<Show>& shows, const HistoryList::FiledDates& filed,
                                                SeriesSort sort, const QDateTime& now) {
    QList<Show> byName = shows;
    sortShowsByName(byName);

    if (sort == SeriesSort::alphabetical)
        return {SeriesSection{QStringLiteral("all"), std::nullopt, byName}};

    if (sort == SeriesSort::latestDownload) {
        LatestDownloads dates;
        QList<Show> dated;
        QList<Show> undated;
        for (const Show& show : std::as_const(byName)) {
            QDateTime latest = filed.byID.value(show.id);
            const QDateTime named = filed.byName.value(show.name);
            if (named.isValid() && (!latest.isValid() || named > latest))
                latest = named;
            if (latest.isValid()) {
                dates.insert(show.id, latest);
                dated.append(show);
            } else {
                undated.append(show);
            }
        }
        std::stable_sort(dated.begin(), dated.end(),
                         [&dates](const Show& a, const Show& b) { return isMoreRecent(a, b, dates); });
        dated.append(undated);
        return {SeriesSection{QStringLiteral("all"), std::nullopt, dated}};
    }

    // By day: calendar days between local today and the air day, never seconds / 86400, so a
    // change of daylight saving time does not shift a series.
    const QDate today = now.toLocalTime().date();
    QList<Show> outNow;
    QList<Show> days[7];
    QList<Show> resting;
    for (const Show& show : std::as_const(byName)) {
        if (!show.isEnabled || !show.startWithLatest || !show.nextAirDate) {
            resting.append(show);
            continue;
        }
        const QDate airDay = localDayForUTCDate(*show.nextAirDate).date();
        if (!airDay.isValid() || !today.isValid()) {
            resting.append(show);
            continue;
        }
        const qint64 d = today.daysTo(airDay);
        if (d < 0)
            outNow.append(show);
        else if (d <= 6)
            days[d].append(show);
        else
            resting.append(show);
    }

    QList<SeriesSection> sections;
    if (!outNow.isEmpty())
        sections.append(SeriesSection{QStringLiteral("outNow"), QStringLiteral("Out now"), outNow});
    const QLocale locale;
    for (int i = 0; i < 7; ++i) {
        QDate day = today.addDays(i);
        if (!day.isValid())
            day = today;
        const QString name = locale.toString(day, QStringLiteral("dddd"));
        sections.append(SeriesSection{QStringLiteral("day") + QString::number(i),
                                      i == 0 ? QStringLiteral("Today, ") + name : name, days[i]});
    }
    if (!resting.isEmpty())
        sections.append(SeriesSection{QStringLiteral("resting"), QStringLiteral("On Hiatus or Ended"), resting});
    return sections;
}
