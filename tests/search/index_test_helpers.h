#pragma once

#include "search/index_support.h"
#include "search/torrent_index.h"
#include "support/fake_web_server.h"

#include <QList>
#include <QMetaType>
#include <QString>

namespace IndexTest {

// Info hashes used by the fixtures.
inline const QString hashA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1");
inline const QString hashB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2");
inline const QString hashC = QStringLiteral("ccccccccccccccccccccccccccccccccccccccc3");
inline const QString hashD = QStringLiteral("ddddddddddddddddddddddddddddddddddddddd4");
inline const QString hashE = QStringLiteral("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee5");

TorrentQuery query(const QString& text, TorrentQuery::Kind kind = TorrentQuery::Kind::tv, int size = 100,
                   TorrentQuery::Order order = TorrentQuery::Order::seeders,
                   std::optional<QString> imdbID = std::nullopt);

// A short time-out so that silent servers fail fast.
IndexTransport quickTransport(qint64 maxReplyBytes = 16 * 1024 * 1024);

QList<RawHit> run(TorrentIndex& index, const TorrentQuery& query);

QStringList titles(const QList<RawHit>& hits);

// The link names the hash, passes the daemon check and carries every built-in tracker.
bool linkIsComplete(const RawHit& hit, const QString& hash);

// A response that never comes.
FakeResponse silence();
// Query items of a request as "name=value" texts, in order, for easy comparison.
QStringList itemTexts(const FakeRequest& request);

} // namespace IndexTest

Q_DECLARE_METATYPE(TorrentQuery::Kind)
Q_DECLARE_METATYPE(TorrentQuery::Order)
Q_DECLARE_METATYPE(std::optional<QString>)
