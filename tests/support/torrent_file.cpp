/*
 * Bencodes a single-file torrent by hand, taking the torrent's hash over exactly the info bytes
 * embedded in the metainfo.
 */
#include "support/torrent_file.h"

#include <QCryptographicHash>

namespace {

QByteArray text(const QByteArray& bytes) {
    // The prefix counts bytes, not characters: "info" becomes 4:info.
    return QByteArray::number(bytes.size()) + ':' + bytes;
}

QByteArray number(qint64 value) {
    return 'i' + QByteArray::number(value) + 'e';
}

} // namespace

TorrentFile makeTorrentFile(const QString& name, const QByteArray& data, const QString& tracker, qint64 pieceLength) {
    QByteArray pieces;
    // The last piece may be short: 70000 bytes at 32768 give three hashes, the last over 4464
    // bytes. Empty data gives none. pieceLength must be above zero for the loop to advance.
    for (qint64 at = 0; at < data.size(); at += pieceLength)
        pieces += QCryptographicHash::hash(data.mid(at, pieceLength), QCryptographicHash::Sha1);
    // Keys in byte order, as bencoding requires.
    const QByteArray info = "d" + text("length") + number(data.size()) + text("name") + text(name.toUtf8()) +
                            text("piece length") + number(pieceLength) + text("pieces") + text(pieces) + "e";
    TorrentFile torrent;
    torrent.metainfo = "d" + text("announce") + text(tracker.toUtf8()) + text("info") + info + "e";
    torrent.hash = QString::fromLatin1(QCryptographicHash::hash(info, QCryptographicHash::Sha1).toHex());
    return torrent;
}
