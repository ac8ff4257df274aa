/*
 * Builds search hits for tests and serves them from an in-process index. A hit is assembled by
 * chained setters and copied out, then handed to a FakeIndex, whose search() coroutine records the
 * query, picks its hits, waits as scripted and answers. An optional shared log shows how the
 * searches of several indexes overlapped.
 */
#include "support/fake_index_helpers.h"

#include "model/magnet.h"

#include <QCoroTimer>
#include <QTimer>
#include <chrono>

// The title is stored before hash() runs, because hash() also puts m_hit.title into the magnet
// link.
HitBuilder::HitBuilder(const QString& title) {
    m_hit.title = title;
    m_hit.seeders = 10;
    m_hit.source = QStringLiteral("Fake");
    hash(title);
}

HitBuilder& HitBuilder::seeders(qint64 n) {
    m_hit.seeders = n;
    return *this;
}

HitBuilder& HitBuilder::leechers(qint64 n) {
    m_hit.leechers = n;
    return *this;
}

HitBuilder& HitBuilder::size(qint64 bytes) {
    m_hit.sizeBytes = bytes;
    return *this;
}

HitBuilder& HitBuilder::source(const QString& name) {
    m_hit.source = name;
    return *this;
}

HitBuilder& HitBuilder::id(const QString& sourceID) {
    m_hit.sourceID = sourceID;
    return *this;
}

HitBuilder& HitBuilder::imdb(const QString& imdbID) {
    m_hit.imdbID = imdbID;
    return *this;
}

// The seed changes only the info hash; the link keeps the hit's title as its name.
HitBuilder& HitBuilder::hash(const QString& seed) {
    m_hit.magnetURL = *makeMagnetURL(hashOf(seed), m_hit.title);
    return *this;
}

HitBuilder& HitBuilder::noHash() {
    return link(QStringLiteral("magnet:?dn=") + encodeQueryComponent(m_hit.title) +
                QStringLiteral("&tr=udp%3A%2F%2Ftracker.example%3A1337"));
}

HitBuilder& HitBuilder::link(const QString& magnet) {
    m_hit.magnetURL = QUrl(magnet, QUrl::StrictMode);
    return *this;
}

QString hashOf(const QString& seed) {
    return QString::fromLatin1(QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha1).toHex());
}

FakeIndex::FakeIndex(QString name, QList<RawHit> hits, int delayMs, IndexLog log)
    : m_name(std::move(name)), m_hits(std::move(hits)), m_delayMs(delayMs), m_log(std::move(log)) {}

// Hits are chosen before any waiting, so setHits() or setAnswer() during a delay or hold affects
// later queries only. Members are read again after each suspension, so the index must outlive its
// running searches.
QCoro::Task<QList<RawHit>> FakeIndex::search(TorrentQuery query) {
    m_queries.append(query);
    if (m_log)
        m_log->append(QStringLiteral("start ") + m_name + QStringLiteral(": ") + query.text);
    // A local copy: co_return would move a member out and leave later queries nothing.
    QList<RawHit> hits = m_answer ? m_answer(query) : m_hits;
    if (m_delayMs > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::milliseconds(m_delayMs));
        co_await timer;
    }
    // Polled, so the answer may follow open() by some 5 ms.
    while (m_held)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (m_log)
        m_log->append(QStringLiteral("end ") + m_name + QStringLiteral(": ") + query.text);
    co_return hits;
}

std::shared_ptr<FakeIndex> fakeIndex(const QString& name, QList<RawHit> hits, int delayMs, IndexLog log) {
    return std::make_shared<FakeIndex>(name, std::move(hits), delayMs, std::move(log));
}
