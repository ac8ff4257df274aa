#include "watch/history_list.h"

const HistoryList::Item& HistoryList::item(const QUuid& id) const {
    static const Item none;
    if (!m_items) {
        // Sized first: growing a thousand lists record by record costs more than the counting.
        QHash<QUuid, qsizetype> counts;
        for (const DownloadRecord& record : m_records)
            ++counts[record.showID];
        QHash<QUuid, Item> items;
        items.reserve(counts.size());
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            items[it.key()].places.reserve(it.value());
        for (qsizetype i = 0; i < m_records.size(); ++i) {
            const DownloadRecord& record = m_records[i];
            Item& item = items[record.showID];
            item.places.append(i);
            if (record.isSeeding)
                item.seedRatios.append(record.seedRatio);
        }
        m_items = std::move(items);
    }
    const auto found = m_items->constFind(id);
    return found == m_items->cend() ? none : *found;
}

QList<DownloadRecord> HistoryList::recordsOf(const QUuid& id) const {
    const Item& found = item(id);
    QList<DownloadRecord> records;
    records.reserve(found.places.size());
    for (const qsizetype place : found.places)
        if (place < m_records.size()) // a write that skipped changed() must not read past the end
            records.append(m_records[place]);
    return records;
}

HistoryList::FiledDates HistoryList::filedDates(const QList<DownloadRecord>& records) {
    FiledDates dates;
    const auto keepLatest = [](auto& table, const auto& key, qint64 at) {
        const auto found = table.find(key);
        if (found == table.end())
            table.insert(key, at);
        else if (at > *found)
            *found = at;
    };
    for (const DownloadRecord& record : records) {
        if (record.state != DownloadRecord::State::sorted || !record.addedAt.isValid())
            continue;
        const qint64 at = record.addedAt.toMSecsSinceEpoch();
        keepLatest(dates.byID, record.showID, at);
        keepLatest(dates.byName, record.showName, at);
    }
    return dates;
}

const HistoryList::FiledDates& HistoryList::filedDates() const {
    if (!m_filedDates)
        m_filedDates = filedDates(m_records);
    return *m_filedDates;
}
