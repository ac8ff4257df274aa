#pragma once

#include "search/apibay_index.h"
#include "search/eztv_index.h"
#include "search/index_support.h"
#include "search/knaben_index.h"
#include "search/nyaa_index.h"
#include "search/torrent_index.h"
#include "search/torrents_csv_index.h"
#include "search/yts_index.h"

// Where the six indexes live; the built-in public addresses unless a caller (a test) sets them.
struct IndexAddresses {
    QUrl knaben = KnabenIndex::defaultApiURL();
    QString apibay = ApibayIndex::defaultBase();
    QStringList eztvMirrors = EztvIndex::defaultMirrors();
    QString torrentsCsv = TorrentsCsvIndex::defaultBase();
    QUrl nyaa = NyaaIndex::defaultRoot();
    QString yts = YtsIndex::defaultHost();
    IndexTransport transport;
};

// The six index clients in the order the store searches them: Knaben, The Pirate Bay, EZTV,
// Torrents-CSV, Nyaa, YTS.
TorrentIndexList defaultIndexes(const IndexAddresses& addresses = IndexAddresses());
