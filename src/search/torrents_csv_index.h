#pragma once

#include "search/index_support.h"
#include "search/torrent_index.h"

#include <QJsonObject>

// The Torrents-CSV search service: one GET, records with an info hash and no link.
class TorrentsCsvIndex : public TorrentIndex {
public:
    static QString defaultBase();

    explicit TorrentsCsvIndex(QString base = defaultBase(), IndexTransport transport = {});

    QString name() const override;
    QString base() const { return m_base; }
    QCoro::Task<QList<RawHit>> search(TorrentQuery query) override;
    QCoro::Task<IndexAnswer> ask(TorrentQuery query) override;

    static std::optional<RawHit> hit(const QJsonObject& record);

private:
    QString m_base;
    IndexTransport m_transport;
};
