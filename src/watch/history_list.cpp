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
