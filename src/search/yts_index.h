#pragma once

#include "search/index_support.h"
#include "search/torrent_index.h"

#include <QJsonObject>

// The YTS film site's JSON API: films only, one hit per torrent of each film.
class YtsIndex : public TorrentIndex {
public:
    static QString defaultHost();

    // host: scheme and host without a trailing slash; the API path is appended to it.
    explicit YtsIndex(QString host = defaultHost(), IndexTransport transport = {});

    QString name() const override;
    QString host() const { return m_host; }
    QCoro::Task<QList<RawHit>> search(TorrentQuery query) override;
    QCoro::Task<IndexAnswer> ask(TorrentQuery query) override;

    static QList<RawHit> hits(const QJsonObject& movie, const TorrentQuery& query);
    static std::optional<RawHit> hit(const QJsonObject& torrent, const QString& title,
                                     const std::optional<QString>& imdbID);

private:
    QString m_host;
    IndexTransport m_transport;
};
