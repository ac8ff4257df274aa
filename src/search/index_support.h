#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include "platform/http_fetch.h"
#include "search/torrent_index.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <chrono>
#include <optional>
#include <type_traits>

// How an index client talks to its service. Qt's network stack has no time-out of its own,
// so every request carries one; tests shorten it.
struct IndexTransport {
    // Inactivity limit of one request.
    std::chrono::milliseconds timeout{15000};
    // A larger reply counts as a failed request. Real replies are tens of kilobytes.
    qint64 maxReplyBytes = 4 * 1024 * 1024;

    // Limit on a whole request, however slowly its reply trickles in.
    std::chrono::milliseconds deadline() const { return 2 * timeout; }
};

// Shared rules of the six index clients: transport, readings of reply members, dates and links.
namespace IndexSupport {

// The body of a reply with status 200, or none on any other status, a transport error,
// a time-out or a reply over the size cap. The request first waits its turn at its site
// (SiteTurns), the time-out counted from when it goes out.
QCoro::Task<std::optional<QByteArray>> get(QUrl url, IndexTransport transport,
                                           TorrentQuery::Priority priority = TorrentQuery::Priority::normal);
QCoro::Task<std::optional<QByteArray>> postJson(QUrl url, QByteArray body, IndexTransport transport,
                                                TorrentQuery::Priority priority = TorrentQuery::Priority::normal);

// Where index answers are read: a search brings hundreds of hits whose parse, name checks and link
// rebuilds would otherwise hold up the main thread. Two threads; the pool is a child of the
// application object, so it ends with it, waiting for the reads under way. None without an
// application or off the application's thread.
QThreadPool* readPool();
// What `read` gives, worked out on the read pool, or at once where there is none. `read` must be a
// pure function of what it holds by value: no object of the caller's thread.
template <typename Read>
QFuture<std::invoke_result_t<Read>> readInBackground(Read read) {
    if (QThreadPool* pool = readPool())
        return QtConcurrent::run(pool, std::move(read));
    return QtFuture::makeReadyFuture(read());
}

// An absolute address from its text, or none.
std::optional<QUrl> parseAddress(const QString& text);
// The address with its query replaced by these items, in order, each name and value
// percent-encoded for a query. "+" is encoded too, since many servers read a bare one as a space,
// and so are the brackets, which a query may not hold unencoded.
std::optional<QUrl> withQuery(const QUrl& address, const QList<QPair<QString, QString>>& items);

// The value as an array whose elements are all objects, or none.
std::optional<QJsonArray> arrayOfObjects(const QJsonValue& value);

// The most hits a search keeps: its query's size (none below zero).
qsizetype hitLimit(const TorrentQuery& query);
// The hits read from the records in order, until `limit` of them are held; records past that
// are not read, so a flood of records costs no more than the caller can use.
template <typename Read>
QList<RawHit> hitsUpTo(const QJsonArray& records, qsizetype limit, Read read) {
    QList<RawHit> out;
    for (const QJsonValue& record : records) {
        if (out.size() >= limit)
            break;
        if (std::optional<RawHit> h = read(record.toObject()))
            out.append(std::move(*h));
    }
    return out;
}

// A member that must be text, or none.
std::optional<QString> text(const QJsonObject& object, const QString& key);
// The three number readings, with 0 for a member that is missing or does not read.
qint64 wholeNumberOrZero(const QJsonValue& value);
qint64 numberOrZero(const QJsonValue& value);
qint64 decimalTextOrZero(const QJsonValue& value);
// A JSON number written as its plain decimal text (truncated), or none.
std::optional<QString> numberAsText(const QJsonValue& value);
// A text that is a decimal number (sign, fraction and exponent optional) and nothing else, or none.
// Linear in the length of the text, however long its runs of digits.
std::optional<double> decimalNumber(const QString& text);

// A JSON number of seconds since 1970 (with fraction), or none.
std::optional<QDateTime> unixDate(const QJsonValue& value);
// A text that holds a decimal number of seconds since 1970 and nothing else, or none.
std::optional<QDateTime> unixDateText(const QString& text);
// An internet date-time: date, "T", time to the second, optional fraction, "Z" or an offset with a
// colon. A bare date gives none.
std::optional<QDateTime> internetDate(const QString& text);
// "EEE, dd MMM yyyy HH:mm:ss Z" with English names and a numeric offset such as +0000, nothing else.
std::optional<QDateTime> feedDate(const QString& text);

// A link that an index sent: accepted only as a magnet link with exactly one BTIH "xt", then
// completed with the built-in trackers it lacks. The daemon would fetch or open anything else.
std::optional<QUrl> completedMagnet(const QString& text);
// completedMagnet followed by rebuiltMagnetLink and addingMissingTrackers, in one pass: what the
// readers of indexes that send whole links keep.
std::optional<QUrl> safeCompletedMagnet(const QString& text);
// A link built from an info hash and the release name, or none.
std::optional<QUrl> builtMagnet(const QString& infoHash, const QString& name);

// A hit with its title and link set from two text members, the link taken as sent (completedMagnet)
// or built from an info hash (builtMagnet); none when either member is missing or the link unusable.
std::optional<RawHit> hitWithLink(const QJsonObject& object, const QString& titleKey, const QString& linkKey);
// hitWithLink with the link as safeCompletedMagnet gives it.
std::optional<RawHit> hitWithSafeLink(const QJsonObject& object, const QString& titleKey, const QString& linkKey);
std::optional<RawHit> hitWithHash(const QJsonObject& object, const QString& titleKey, const QString& hashKey);

} // namespace IndexSupport
