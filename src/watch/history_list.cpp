/*
 * Builds lookups over the history at their first read and keeps them until a change drops them.
 * The groups, the filed dates and the seeding ids fall together in changed(), while the index by
 * id outlives edits of single values and is checked against the list at each use. Groups and index
 * store places in the list, so adding, removing or reordering records makes them stale.
 */
#include "watch/history_list.h"

const HistoryList::Item& HistoryList::item(const QUuid& id) const {
    // Unknown ids share this one empty item, so a lookup can return a reference without inserting
    // anything into the groups.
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
        // Places are appended in rising order, which keeps each group newest first: records of A,
        // B, A give A the places 0 and 2, and B the place 1.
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
    // Order of the records doesn't matter here: times 5, 9, 7 for one key leave 9.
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
        // Kept apart from the ids: records that share a name under different ids yield one date
        // here, the latest of them.
        keepLatest(dates.byName, record.showName, at);
    }
    return dates;
}

const HistoryList::FiledDates& HistoryList::filedDates() const {
    if (!m_filedDates)
        m_filedDates = filedDates(m_records);
    return *m_filedDates;
}

const QStringList& HistoryList::seedingIDs() const {
    if (!m_seedingIDs) {
        QStringList ids;
        for (const DownloadRecord& record : m_records)
            if (record.isSeeding)
                ids.append(record.id);
        m_seedingIDs = std::move(ids);
    }
    return *m_seedingIDs;
}

qsizetype HistoryList::indexOf(const QString& id) const {
    // A list changed through a reference taken before the index was made shows in its size or
    // in the id found at the place; either makes the index again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_byID || m_byIDSize != m_records.size()) {
            QHash<QString, qsizetype> byID;
            byID.reserve(m_records.size());
            // Walks from oldest to newest because insert() overwrites: ids x, y, x leave x at
            // place 0, its newest record.
            for (qsizetype i = m_records.size() - 1; i >= 0; --i)
                byID.insert(m_records[i].id, i);
            m_byID = std::move(byID);
            m_byIDSize = m_records.size();
        }
        // A miss returns at once without a rebuild, so an id must not be altered through editAt(),
        // which keeps this index.
        const auto found = m_byID->constFind(id);
        if (found == m_byID->cend())
            return -1;
        if (*found < m_records.size() && m_records[*found].id == id)
            return *found;
        m_byID.reset();
    }
    return -1;
}
