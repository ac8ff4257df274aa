/*
 * Shared building blocks for the index tests: queries, transports, a blocking way to run a search,
 * and checks on what comes back. A test builds a query, hands it to run with an index that points
 * at a fake server, then compares the titles or one hit's fields. Hits and recorded requests
 * become string lists so that one comparison covers content and order.
 */
#include "index_test_helpers.h"

#include "model/magnet.h"

#include <QCoroTask>

using namespace std::chrono_literals;

namespace IndexTest {

TorrentQuery query(const QString& text, TorrentQuery::Kind kind, int size, TorrentQuery::Order order,
                   std::optional<QString> imdbID) {
    TorrentQuery q;
    q.text = text;
    q.kind = kind;
    q.size = size;
    q.order = order;
    q.imdbID = std::move(imdbID);
    return q;
}

IndexTransport quickTransport(qint64 maxReplyBytes) {
    IndexTransport transport;
    transport.timeout = 300ms;
    transport.maxReplyBytes = maxReplyBytes;
    return transport;
}

QList<RawHit> run(TorrentIndex& index, const TorrentQuery& query) {
    // waitFor spins an event loop until the coroutine ends, so network replies are still handled
    // while the test blocks here.
    return QCoro::waitFor(index.search(query));
}

QStringList titles(const QList<RawHit>& hits) {
    QStringList out;
    for (const RawHit& h : hits)
        out.append(h.title);
    return out;
}

bool linkIsComplete(const RawHit& hit, const QString& hash) {
    // Only the expected hash is lowered, so infoHash must itself give lower case.
    if (infoHash(hit.magnetURL) != hash.toLower() || !isAcceptableMagnetLink(hit.magnetURL))
        return false;
    // Trackers sit percent-encoded in the link, so it is decoded before the plain addresses are
    // looked up.
    const QString decoded = QUrl::fromPercentEncoding(hit.magnetURL.toString(QUrl::FullyEncoded).toUtf8());
    for (const QString& tracker : publicTrackers())
        if (!decoded.contains(tracker))
            return false;
    return true;
}

FakeResponse silence() {
    FakeResponse r;
    r.hang = true;
    return r;
}

QStringList itemTexts(const FakeRequest& request) {
    QStringList out;
    for (const auto& [name, value] : request.queryItems)
        out.append(name + u'=' + value);
    return out;
}

} // namespace IndexTest
