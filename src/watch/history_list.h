#pragma once

#include "model/download_record.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QList>
#include <QUuid>
#include <optional>

// The download history, newest first, and the records of each series or film kept apart in the
// same order. A list of a thousand rows asks for these on every refresh; the grouping is made at
// the first such read after a change instead of scanning the whole history per row.
//
// The records are read-only from outside; every change goes through assign() or edit(), and both
// drop the grouping. A reference taken from edit() outlives that drop: a read before the write
// through it would group the old values again, so such a write is followed by changed() (the
// store's save and announcement of the history both call it).
class HistoryList {
public:
    // One series' or film's records, as places in the history in its order, and the ratios of
    // those that seed. Places rather than copies: the poll changes a record every two seconds,
    // and grouping copies of five thousand records each time cost more than the reads saved.
    struct Item {
        QList<qsizetype> places;
        QList<double> seedRatios;
    };

    const QList<DownloadRecord>& records() const { return m_records; }
    operator const QList<DownloadRecord>&() const { return m_records; }

    qsizetype size() const { return m_records.size(); }
    bool isEmpty() const { return m_records.isEmpty(); }
    const DownloadRecord& operator[](qsizetype i) const { return m_records[i]; }
    const DownloadRecord& at(qsizetype i) const { return m_records.at(i); }
    QList<DownloadRecord>::const_iterator begin() const { return m_records.cbegin(); }
    QList<DownloadRecord>::const_iterator end() const { return m_records.cend(); }
    QList<DownloadRecord>::const_iterator cbegin() const { return m_records.cbegin(); }
    QList<DownloadRecord>::const_iterator cend() const { return m_records.cend(); }
    QList<DownloadRecord> mid(qsizetype pos, qsizetype length = -1) const {
        return m_records.mid(pos, length);
    }

    void assign(QList<DownloadRecord> records) {
        m_records = std::move(records);
        m_byID.reset();
        changed();
    }
    // The whole list, to add, remove or reorder records.
    QList<DownloadRecord>& edit() {
        m_byID.reset();
        changed();
        return m_records;
    }
    // One record to change in place: its id and place stay, and so does the index by id.
    DownloadRecord& editAt(qsizetype i) {
        changed();
        return m_records[i];
    }
    void changed() {
        m_items.reset();
        m_filedDates.reset();
        m_seedingIDs.reset();
    }
    // Whether the grouping by series or film is kept from an earlier read.
    bool isGrouped() const { return m_items.has_value(); }

    // The place of the newest record with this id; -1 when there is none. The index behind it is
    // kept while only values change (the poll changes a record every two seconds) and made again
    // after the list itself changed.
    qsizetype indexOf(const QString& id) const;

    // Empty for an id without records. Valid until the next change.
    const Item& item(const QUuid& id) const;
    // Copies of one series' or film's records, in history order.
    QList<DownloadRecord> recordsOf(const QUuid& id) const;

    // The latest `addedAt` of the filed records, per series or film id and per name, as
    // milliseconds since the epoch.
    struct FiledDates {
        QHash<QUuid, qint64> byID;
        QHash<QString, qint64> byName;
    };
    static FiledDates filedDates(const QList<DownloadRecord>& records);
    // The same of these records, worked out once per change. Valid until the next change.
    const FiledDates& filedDates() const;
    // The ids of the seeding records, in history order, worked out once per change: the poll
    // asks for them every two seconds.
    const QStringList& seedingIDs() const;

private:
    QList<DownloadRecord> m_records;
    mutable std::optional<QHash<QUuid, Item>> m_items;
    mutable std::optional<FiledDates> m_filedDates;
    mutable std::optional<QStringList> m_seedingIDs;
    mutable std::optional<QHash<QString, qsizetype>> m_byID;
    mutable qsizetype m_byIDSize = 0;
};
