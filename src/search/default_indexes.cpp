/*
 * Builds the six index clients with one shared transport. A FeedChecker given this list takes the
 * answers in its order, so of equally seeded listings the earlier client's is kept.
 */
#include "search/default_indexes.h"

TorrentIndexList defaultIndexes(const IndexAddresses& addresses) {
    const IndexTransport& transport = addresses.transport;
    return {
        std::make_shared<KnabenIndex>(addresses.knaben, transport),
        std::make_shared<ApibayIndex>(addresses.apibay, transport),
        std::make_shared<EztvIndex>(addresses.eztvMirrors, transport),
        std::make_shared<TorrentsCsvIndex>(addresses.torrentsCsv, transport),
        std::make_shared<NyaaIndex>(addresses.nyaa, transport),
        std::make_shared<YtsIndex>(addresses.yts, transport),
    };
}
