#include "metadata/tmdb_client.h"
#include "platform/http_fetch.h"
#include "search/apibay_index.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace tst_bounded_replies {

using namespace std::chrono_literals;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// One field of /proc/self/status ("VmRSS", "VmHWM") in bytes.
qint64 statusBytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Starts the peak of the resident set afresh at the current resident set.
bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Answers every request with one chunked body of `total` bytes, sent as fast as the client takes
// it (a few pieces ahead), and counts what each connection was sent before it closed.
class FloodServer : public QObject {
public:
    explicit FloodServer(qint64 total) : m_total(total) {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int connections() const { return int(m_sent.size()); }
    // Whether every connection closed before its whole body went out.
    bool everyBodyCutShort() const {
        for (const auto& sent : m_sent)
            if (*sent >= m_total)
                return false;
        return !m_sent.isEmpty();
    }

private:
    void serve(QTcpSocket* socket) {
        auto sent = std::make_shared<qint64>(0);
        m_sent.append(sent);
        auto head = std::make_shared<QByteArray>();
        auto started = std::make_shared<bool>(false);
        const QByteArray piece(64 * 1024, 'z');
        const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        const qint64 total = m_total;
        auto pump = [socket, sent, chunk, total, pieceBytes = piece.size()] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            while (*sent < total && socket->bytesToWrite() < 4 * chunk.size()) {
                socket->write(chunk);
                *sent += pieceBytes;
            }
            if (*sent >= total && socket->bytesToWrite() == 0) {
                socket->write("0\r\n\r\n");
                socket->disconnectFromHost();
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, head, started, pump] {
            const QByteArray read = socket->readAll();
            if (*started)
                return;
            *head += read;
            if (!head->contains("\r\n\r\n"))
                return;
            *started = true;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                          "Connection: close\r\n\r\n");
            pump();
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    qint64 m_total;
    QList<std::shared_ptr<qint64>> m_sent;
};

} // namespace

// A server that sends an endless chunked body as fast as the loopback takes it costs the
// program no more than the client's cap and a small buffer: the body is refused as it arrives.
class BoundedRepliesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void floodsAreRefusedAsTheyArrive_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<qint64>("total");
        for (const QString& client : {QStringLiteral("index"), QStringLiteral("TMDB")}) {
            QTest::newRow(qPrintable(client + QStringLiteral(", 100 MB"))) << client << 100 * MiB;
            QTest::newRow(qPrintable(client + QStringLiteral(", 1 GB"))) << client << 1024 * MiB;
        }
    }
    void floodsAreRefusedAsTheyArrive() {
        QFETCH(QString, client);
        QFETCH(qint64, total);
        // One exchange first, so that the transport's own start-up is not counted as growth.
        {
            FloodServer warmUp(64 * 1024);
            HttpRequest request;
            request.url = QUrl(warmUp.base() + QStringLiteral("/"));
            QVERIFY(QCoro::waitFor(httpFetch(request)).isOK());
        }
        FloodServer server(total);
        if (!resetPeak())
            QSKIP("the kernel does not let this process reset its peak resident set");
        const qint64 before = statusBytes("VmRSS");
        QVERIFY(before > 0);

        if (client == QLatin1String("index")) {
            ApibayIndex index(server.base() + QStringLiteral("/q.php"));
            TorrentQuery query;
            query.text = QStringLiteral("Show");
            QVERIFY(QCoro::waitFor(index.search(query)).isEmpty());
        } else {
            TMDBClient tmdb(server.base() + QStringLiteral("/3"));
            QVERIFY(QCoro::waitFor(tmdb.searchTV(QStringLiteral("Show"), QStringLiteral("k3y"))).isEmpty());
        }

        const qint64 growth = statusBytes("VmHWM") - before;
        qInfo("grew by %.1f MB", double(growth) / MiB);
        QVERIFY(server.connections() > 0);
        QVERIFY2(server.everyBodyCutShort(), "a body was read to its end");
        QVERIFY2(growth < 32 * MiB, qPrintable(QStringLiteral("grew by %1 MB").arg(double(growth) / MiB, 0, 'f', 1)));
    }
};

GF_TEST(BoundedRepliesTest)

} // namespace tst_bounded_replies

#include "tst_bounded_replies.moc"
