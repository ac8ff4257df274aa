#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

// An HTTP/1.1 web service on loopback for the benchmarks, on a thread of its own so that the program's
// event loop being busy does not slow its answers. Each request's target goes to `reply` (on the
// service's thread) as soon as the request has arrived; what it returns, the whole response, is
// written `answerMs` later.
class LoopbackService : public QObject {
public:
    using Reply = std::function<QByteArray(const QByteArray& target)>;

    LoopbackService(int answerMs, Reply reply) : m_answerMs(answerMs), m_reply(std::move(reply)) {
        moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            this, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~LoopbackService() override {
        QMetaObject::invokeMethod(
            this, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port() const { return m_port; }

    // A whole response with a JSON body, e.g. jsonReply("200 OK", "{}").
    static QByteArray jsonReply(const QByteArray& status, const QByteArray& body) {
        return "HTTP/1.1 " + status +
               "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body;
    }

private:
    void listen() {
        m_server = std::make_unique<QTcpServer>();
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket, buffer] { readRequests(socket, *buffer); });
            }
        });
    }

    // Takes every complete request off the socket's buffer; a body is read past, not looked at.
    void readRequests(QTcpSocket* socket, QByteArray& buffer) {
        buffer += socket->readAll();
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = buffer.left(end);
            const qsizetype length = end + 4 + bodyLength(head);
            if (buffer.size() < length)
                return;
            buffer.remove(0, length);
            const QByteArray reply = m_reply(head.split(' ').value(1));
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(m_answerMs, Qt::PreciseTimer, socket, [guard, reply] {
                if (guard)
                    guard->write(reply);
            });
        }
    }

    static qsizetype bodyLength(const QByteArray& head) {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                return line.mid(colon + 1).trimmed().toLongLong();
        }
        return 0;
    }

    int m_answerMs;
    Reply m_reply;
    QThread m_thread;
    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
};
