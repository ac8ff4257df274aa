#pragma once

#include "search/index_support.h"
#include "search/torrent_index.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <limits>
#include <optional>

// Reads Nyaa's RSS search feed, one parse per object. Element names are compared as written,
// prefix included ("nyaa:seeders"); CDATA sections are not collected.
class NyaaRSSParser {
public:
    struct Item {
        QString title;
        qint64 seeders = 0;
        qint64 leechers = 0;
        std::optional<QString> infoHash;
        qint64 sizeBytes = 0;
        std::optional<QDateTime> pubDate;
        std::optional<QString> guid;
    };

    // Runs the whole document, or up to its first error; items closed before an error count.
    // Stops once `limit` items are held.
    static QList<Item> parse(const QByteArray& document,
                             qsizetype limit = std::numeric_limits<qsizetype>::max());

    void didStartElement(const QString& name);
    void foundCharacters(const QString& characters);
    void didEndElement(const QString& name);

    const QList<Item>& items() const { return m_items; }

    // "1.5 GiB" and the like: a number, one space-separated unit; binary units, any other unit x1.
    static qint64 parseSize(const QString& text);

private:
    QList<Item> m_items;
    std::optional<Item> m_current;
    QString m_text;
};

// The Nyaa tracker, searched through its RSS feed in one fixed category.
class NyaaIndex : public TorrentIndex {
public:
    static QUrl defaultRoot();

    explicit NyaaIndex(QUrl root = defaultRoot(), IndexTransport transport = {});

    QString name() const override;
    QUrl root() const { return m_root; }
    QCoro::Task<QList<RawHit>> search(TorrentQuery query) override;
    QCoro::Task<IndexAnswer> ask(TorrentQuery query) override;

    // The hits of a feed: the first `size` items, less those without a usable info hash.
    static QList<RawHit> hits(const QByteArray& feed, int size);

private:
    QUrl m_root;
    IndexTransport m_transport;
};
