// One ratio check of the download poll with 1,000 torrents seeding: the request for their upload
// ratios, the daemon's answer (from an in-process loopback responder that answers at once) and
// the matching against the history. Nothing reaches its limit, so nothing is written.
//
//   seed_ratios [--benchmark_...]
//
// Counters: "per_torrent" is the time of one check divided by the seeding torrents; the request
// and answer sizes show that only hashes and ratios travel.

#include "support/bench_main.h"
#include "support/bench_store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

constexpr int seedingCount = 1000;

// Answers every HTTP request on 127.0.0.1 with the same JSON body, on a kept-alive connection.
class Responder : public QObject {
public:
    explicit Responder(QByteArray body) : m_body(std::move(body)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    qint64 requestBytes = 0;

private:
    void serve(QTcpSocket* socket) {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        for (;;) {
            const qsizetype headerEnd = pending.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            qint64 length = 0;
            for (const QByteArray& line : pending.left(headerEnd).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (pending.size() < headerEnd + 4 + length)
                return;
            requestBytes = length;
            pending.remove(0, headerEnd + 4 + length);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        }
    }

    QTcpServer m_server;
    QByteArray m_body;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

QString hashOf(int i) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha1).toHex());
}

void BM_EnforceSeedRatios(benchmark::State& state) {
    QJsonArray torrents;
    QList<DownloadRecord> history;
    const QUuid show = QUuid::createUuid();
    for (int i = 0; i < seedingCount; ++i) {
        torrents.append(QJsonObject{{"hashString", hashOf(i)}, {"uploadRatio", 0.001 * i}});
        DownloadRecord record;
        record.id = hashOf(i);
        record.showID = show;
        record.showName = QStringLiteral("Series %1").arg(i / 10);
        record.episode = QStringLiteral("S01E%1").arg(i % 10 + 1, 2, 10, QLatin1Char('0'));
        record.title = record.showName + u'.' + record.episode;
        record.state = DownloadRecord::State::sorted;
        record.isSeeding = true;
        history.append(record);
    }
    const QJsonObject answer{{"arguments", QJsonObject{{"torrents", torrents}}}, {"result", "success"}};
    const QByteArray body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    Responder responder(body);

    BenchStore bench([&responder](WatchlistStore::Options& options) { options.rpc.port = responder.port(); });
    WatchlistStore& store = *bench;
    AppSettings settings = store.settings();
    settings.seedRatioEnabled = true;
    settings.seedRatioLimit = 5000; // never reached: every tick is a full check without stops
    store.setSettings(settings);
    store.setHistory(history);

    for (auto _ : state)
        QCoro::waitFor(store.enforceSeedRatios());

    if (store.history().last().seedRatio != 0.001 * (seedingCount - 1))
        state.SkipWithError("the answer did not reach the history");
    state.counters["per_torrent"] = benchmark::Counter(
        double(state.iterations()) * seedingCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["request_bytes"] = double(responder.requestBytes);
    state.counters["answer_bytes"] = double(body.size());
}
BENCHMARK(BM_EnforceSeedRatios)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QCoreApplication>(argc, argv);
}
