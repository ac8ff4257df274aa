#pragma once

#include "search/index_support.h"
#include "search/torrent_index.h"

#include <QJsonObject>
#include <QStringList>

// The EZTV series API, looked up by IMDb id: series queries with an id only. The mirrors are
// tried in order; the next is asked only when the one before fails.
class EztvIndex : public TorrentIndex {
public:
    static QStringList defaultMirrors();

    // mirrors: scheme and host of each, without a trailing slash.
    explicit EztvIndex(QStringList mirrors = defaultMirrors(), IndexTransport transport = {});

    QString name() const override;
    QStringList mirrors() const { return m_mirrors; }
    QCoro::Task<QList<RawHit>> search(TorrentQuery query) override;
    QCoro::Task<IndexAnswer> ask(TorrentQuery query) override;

    // The numeric part of an IMDb id ("tt" and digits, or digits alone); none for anything else,
    // which is then never sent.
    static std::optional<QString> seriesNumber(const std::optional<QString>& imdbID);
    static std::optional<RawHit> hit(const QJsonObject& torrent);

private:
    QStringList m_mirrors;
    IndexTransport m_transport;
};
