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
            items[it.key()].records.reserve(it.value());
        for (const DownloadRecord& record : m_records) {
            Item& item = items[record.showID];
            item.records.append(record);
            if (record.isSeeding)
                item.seedRatios.append(record.seedRatio);
        }
        m_items = std::move(items);
    }
    const auto found = m_items->constFind(id);
    return found == m_items->cend() ? none : *found;
}

HistoryList::FiledDates HistoryList::filedDates(const QList<DownloadRecord>& records) {
    FiledDates dates;
    for (const DownloadRecord& record : records) {
        if (record.state != DownloadRecord::State::sorted || !record.addedAt.isValid())
            continue;
        QDateTime& byID = dates.byID[record.showID];
        if (!byID.isValid() || record.addedAt > byID)
            byID = record.addedAt;
        QDateTime& byName = dates.byName[record.showName];
        if (!byName.isValid() || record.addedAt > byName)
            byName = record.addedAt;
    }
    return dates;
}

const HistoryList::FiledDates& HistoryList::filedDates() const {
    if (!m_filedDates)
        m_filedDates = filedDates(m_records);
    return *m_filedDates;
}
