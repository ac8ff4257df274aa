#include "watch/history_list.h"

const HistoryList::Item& HistoryList::item(const QUuid& id) const {
    static const Item none;
    if (!m_items) {
        QHash<QUuid, Item> items;
        for (const DownloadRecord& record : m_records) {
            Item& item = items[record.showID];
            item.records.append(record);
            if (record.isSeeding)
                item.seeding.append(record);
        }
        m_items = std::move(items);
    }
    const auto found = m_items->constFind(id);
    return found == m_items->cend() ? none : *found;
}
