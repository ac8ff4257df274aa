#pragma once

#include "model/quality.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

// One search request, handed by value to every index at once.
struct TorrentQuery {
    enum class Kind { tv, movie };
    enum class Order { seeders, date };

    QString text;
    Kind kind = Kind::tv;
    std::optional<Quality> quality; // no index reads it
    Order order = Order::seeders;
    int size = 100;
    std::optional<QString> imdbID;
    // Which requests go first where several wait for a site's connections: the searches of a
    // series just added, which the user waits for, go ahead of film hunts and the sweep's others.
    enum class Priority { normal, first };
    Priority priority = Priority::normal;
};

// One hit as an index reports it.
struct RawHit {
    QString title;
    QUrl magnetURL; // always carries the built-in public trackers
    qint64 seeders = 0;
    qint64 leechers = 0;
    qint64 sizeBytes = 0;
    std::optional<QDateTime> date;
    QString source;
    std::optional<QString> sourceID;
    std::optional<QString> imdbID;
};

// One index's answer to a search: its hits, and whether the index was asked and answered. An
// index that has nothing to ask for the query (a series on a film index) is not asked.
struct IndexAnswer {
    enum class Reach { answered, unreachable, notAsked };
    QList<RawHit> hits;
    Reach reach = Reach::answered;

    static IndexAnswer answered(QList<RawHit> hits);
    static IndexAnswer unreachable();
    static IndexAnswer notAsked();
};

// A public torrent index. search() never fails: whatever goes wrong gives a list,
// possibly empty. It may be called any number of times, also concurrently.
class TorrentIndex {
public:
    virtual ~TorrentIndex() = default;
    virtual QString name() const = 0;
    virtual QCoro::Task<QList<RawHit>> search(TorrentQuery query) = 0;
    // The same search, saying whether the index answered; an index that cannot tell says it did.
    virtual QCoro::Task<IndexAnswer> ask(TorrentQuery query);

protected:
    // The hits of an answer, for indexes whose search is their ask.
    static QCoro::Task<QList<RawHit>> hitsOf(QCoro::Task<IndexAnswer> pending);
};

using TorrentIndexList = QList<std::shared_ptr<TorrentIndex>>;
