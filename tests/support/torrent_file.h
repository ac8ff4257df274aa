#pragma once

#include <QByteArray>
#include <QString>

// A single-file torrent made in memory, for tests that need many torrents quickly (one
// transmission-create run per torrent takes far longer).
struct TorrentFile {
    QByteArray metainfo; // bencoded, ready for torrent-add's "metainfo" (after base64)
    QString hash;        // the info hash, lower-case hexadecimal
};

// A torrent of one file called name holding data, announcing to tracker.
TorrentFile makeTorrentFile(const QString& name, const QByteArray& data, const QString& tracker,
                            qint64 pieceLength = 32768);
