#pragma once

#include "search/torrent_index.h"

#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Builds a RawHit for tests: hit("Show.S01E01.1080p").seeders(5).size(2'000'000'000).
// By default the magnet link carries an info hash derived from the title, so equal titles are
// the same torrent; hash("x") gives another torrent of the same name, noHash() a link without
// any.
class HitBuilder {
public:
    explicit HitBuilder(const QString& title);

    HitBuilder& seeders(qint64 n);
    HitBuilder& leechers(qint64 n);
    HitBuilder& size(qint64 bytes);
    HitBuilder& source(const QString& name);
    HitBuilder& id(const QString& sourceID);
    HitBuilder& imdb(const QString& imdbID);
    HitBuilder& hash(const QString& seed);
    HitBuilder& noHash();
    HitBuilder& link(const QString& magnet);

    operator RawHit() const { return m_hit; }
    RawHit get() const { return m_hit; }

private:
    RawHit m_hit;
};

inline HitBuilder hit(const QString& title) {
    return HitBuilder(title);
}

// Titles of hits or results, in order, for compact comparisons.
template <typename List> QStringList titlesOf(const List& list) {
    QStringList titles;
    for (const auto& item : list)
        titles.append(item.title);
    return titles;
}

// A 40-character hexadecimal info hash made from a seed text.
QString hashOf(const QString& seed);

// The lower-case info hash that hit(title) carries by default.
inline QString defaultHashOf(const QString& title) {
    return hashOf(title);
}

// What every fake index of one test writes down: "start <name>: <query text>" when asked and
// "end <name>: <query text>" when it answers.
using IndexLog = std::shared_ptr<QStringList>;

// An in-process index whose hits and answering delay the test scripts.
class FakeIndex : public TorrentIndex {
public:
    using Answer = std::function<QList<RawHit>(const TorrentQuery&)>;

    FakeIndex(QString name, QList<RawHit> hits = {}, int delayMs = 0, IndexLog log = {});

    QString name() const override { return m_name; }
    QCoro::Task<QList<RawHit>> search(TorrentQuery query) override;

    void setHits(QList<RawHit> hits) { m_hits = std::move(hits); }
    // Computes the hits per query in place of the fixed list.
    void setAnswer(Answer answer) { m_answer = std::move(answer); }
    void setDelay(int ms) { m_delayMs = ms; }
    // Held, every query waits to answer until open(): the caller waits for as long as the test
    // needs to change things.
    void hold() { m_held = true; }
    void open() { m_held = false; }

    const QList<TorrentQuery>& queries() const { return m_queries; }

private:
    QString m_name;
    QList<RawHit> m_hits;
    int m_delayMs = 0;
    IndexLog m_log;
    Answer m_answer;
    QList<TorrentQuery> m_queries;
    bool m_held = false;
};

std::shared_ptr<FakeIndex> fakeIndex(const QString& name, QList<RawHit> hits = {}, int delayMs = 0,
                                     IndexLog log = {});
