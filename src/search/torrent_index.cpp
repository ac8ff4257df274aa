/*
 * Builds the three kinds of index answer and supplies the default ask(), which wraps search() and
 * so reports a finished search as answered even when it found nothing. hitsOf() goes the other way
 * and drops the reach.
 */
#include "search/torrent_index.h"

IndexAnswer IndexAnswer::answered(QList<RawHit> hits) {
    IndexAnswer answer;
    answer.hits = std::move(hits);
    return answer;
}

IndexAnswer IndexAnswer::unreachable() {
    IndexAnswer answer;
    answer.reach = Reach::unreachable;
    return answer;
}

IndexAnswer IndexAnswer::notAsked() {
    IndexAnswer answer;
    answer.reach = Reach::notAsked;
    return answer;
}

QCoro::Task<IndexAnswer> TorrentIndex::ask(TorrentQuery query) {
    QList<RawHit> hits = co_await search(std::move(query));
    co_return IndexAnswer::answered(std::move(hits));
}

QCoro::Task<QList<RawHit>> TorrentIndex::hitsOf(QCoro::Task<IndexAnswer> pending) {
    IndexAnswer answer = co_await std::move(pending);
    co_return std::move(answer.hits);
}
