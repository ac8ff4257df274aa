#include "watch/watchlist_store.h"

#include "model/episode_code.h"

#include <QLocale>

#include <algorithm>
#include <utility>
#include <vector>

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
        // Instants, not QDateTime: the sort compares them ten thousand times on every refresh.
        std::vector<std::pair<qint64, qsizetype>> dated;
        dated.reserve(size_t(byName.size()));
        QList<Show> undated;
        for (qsizetype i = 0; i < byName.size(); ++i) {
            const Show& show = std::as_const(byName)[i];
            QDateTime latest = filed.byID.value(show.id);
            const QDateTime named = filed.byName.value(show.name);
            if (named.isValid() && (!latest.isValid() || named > latest))
                latest = named;
            if (latest.isValid())
                dated.emplace_back(latest.toMSecsSinceEpoch(), i);
            else
                undated.append(std::move(byName[i]));
        }
        std::stable_sort(dated.begin(), dated.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        QList<Show> ordered;
        ordered.reserve(byName.size());
        for (const auto& entry : dated)
            ordered.append(std::move(byName[entry.second]));
        ordered.append(std::move(undated));
        return {SeriesSection{QStringLiteral("all"), std::nullopt, std::move(ordered)}};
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
