#pragma once

#include "search/index_support.h"
#include "search/torrent_index.h"

#include <QJsonObject>
#include <QStringList>

// The Pirate Bay through its apibay JSON endpoint: one GET per category, both categories at once.
class ApibayIndex : public TorrentIndex {
public:
    static QString defaultBase();

    explicit ApibayIndex(QString base = defaultBase(), IndexTransport transport = {});

    QString name() const override;
    QString base() const { return m_base; }
    QCoro::Task<QList<RawHit>> search(TorrentQuery query) override;
    QCoro::Task<IndexAnswer> ask(TorrentQuery query) override;

    static QStringList categories(TorrentQuery::Kind kind);
    static std::optional<RawHit> hit(const QJsonObject& record);

private:
    QString m_base;
    IndexTransport m_transport;
};
