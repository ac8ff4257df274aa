#pragma once

#include "search/index_support.h"
#include "search/torrent_index.h"

#include <QJsonObject>
#include <QStringList>

// The Knaben meta-search API: one JSON POST per variant of the query text; each hit names the
// site it was gathered from.
class KnabenIndex : public TorrentIndex {
public:
    static QUrl defaultApiURL();

    explicit KnabenIndex(QUrl apiURL = defaultApiURL(), IndexTransport transport = {});

    QString name() const override;
    QUrl apiURL() const { return m_apiURL; }
    QCoro::Task<QList<RawHit>> search(TorrentQuery query) override;
    QCoro::Task<IndexAnswer> ask(TorrentQuery query) override;

    // The text with apostrophes read as a space, then as nothing; the second only when it differs.
    static QStringList queryVariants(const QString& text);
    // Runs of white space to one space, trimmed.
    static QString normalized(const QString& text);
    // The request body for one variant.
    static QJsonObject requestBody(const TorrentQuery& query, const QString& variant);
    static std::optional<RawHit> hit(const QJsonObject& object);

private:
    QUrl m_apiURL;
    IndexTransport m_transport;
};
