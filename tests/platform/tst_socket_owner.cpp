#include "platform/socket_owner.h"
#include "support/test_registry.h"

#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <csignal>
#include <unistd.h>

using SocketOwner::Listener;

Q_DECLARE_METATYPE(SocketOwner::Listener)

class SocketOwnerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listenersOfTheTestProcess_data() {
        QTest::addColumn<QHostAddress>("address");
        QTest::addColumn<Listener>("expected");
        QTest::newRow("127.0.0.1") << QHostAddress(QHostAddress::LocalHost) << Listener::process;
        QTest::newRow("0.0.0.0") << QHostAddress(QHostAddress::AnyIPv4) << Listener::process;
        QTest::newRow("dual-stack ::") << QHostAddress(QHostAddress::Any) << Listener::process;
        // Takes no IPv4 connection.
        QTest::newRow("::1") << QHostAddress(QHostAddress::LocalHostIPv6) << Listener::nobody;
    }

    void listenersOfTheTestProcess() {
        QFETCH(QHostAddress, address);
        QFETCH(Listener, expected);
        QTcpServer server;
        if (!server.listen(address))
            QSKIP(qPrintable(QStringLiteral("cannot listen on %1").arg(address.toString())));
        QCOMPARE(SocketOwner::loopbackListener(server.serverPort(), ::getpid()), expected);
    }

    void aListenerOfAnotherProcess() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // A process that runs but holds nothing of ours: the sockets of this process are not
        // inherited.
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        QCOMPARE(SocketOwner::loopbackListener(server.serverPort(), other.processId()), Listener::another);
        QCOMPARE(SocketOwner::loopbackListener(server.serverPort(), 0), Listener::another);
        QVERIFY(!SocketOwner::holdsSocket(other.processId(), 1));
        ::kill(pid_t(other.processId()), SIGKILL);
        other.waitForFinished();
        // Once it has ended, nothing of it can be read.
        QCOMPARE(SocketOwner::loopbackListener(server.serverPort(), other.processId()), Listener::another);
    }

    void nobodyOnAClosedPort() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        server.close();
        QCOMPARE(SocketOwner::loopbackListener(port, ::getpid()), Listener::nobody);
    }

    void theTablesAsTheKernelWritesThem() {
        if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            QSKIP("the table below is written in little-endian words");
        // Port 9098 is 0x238A.
        const QByteArray tcp = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt  "
                               " uid  timeout inode\n"
                               "   0: 0100007F:238A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  "
                               "1000        0 1111 1 0 100 0 0 10 0\n"
                               "   1: 0200007F:238A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  "
                               "1000        0 2222 1 0 100 0 0 10 0\n"
                               "   2: 0100007F:238A 0100007F:C350 01 00000000:00000000 00:00000000 00000000  "
                               "1000        0 3333 1 0 20 4 30 10 -1\n"
                               "   3: 0100007F:238B 00000000:0000 0A 00000000:00000000 00:00000000 00000000  "
                               "1000        0 4444 1 0 100 0 0 10 0\n"
                               "   4: 00000000:238A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  "
                               "1000        0 5555 1 0 100 0 0 10 0\n";
        QCOMPARE(SocketOwner::loopbackListeners(tcp, 9098), (QList<quint64>{1111, 5555}));
        const QByteArray tcp6 =
            "  sl  local_address                         remote_address                        st tx_queue "
            "rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
            "   0: 0000000000000000FFFF00000100007F:238A 00000000000000000000000000000000:0000 0A "
            "00000000:00000000 00:00000000 00000000  1000        0 6666 1 0 100 0 0 10 0\n"
            "   1: 00000000000000000000000001000000:238A 00000000000000000000000000000000:0000 0A "
            "00000000:00000000 00:00000000 00000000  1000        0 7777 1 0 100 0 0 10 0\n"
            "   2: 00000000000000000000000000000000:238A 00000000000000000000000000000000:0000 0A "
            "00000000:00000000 00:00000000 00000000  1000        0 8888 1 0 100 0 0 10 0\n";
        QCOMPARE(SocketOwner::loopbackListeners(tcp6, 9098), (QList<quint64>{6666, 8888}));
        QCOMPARE(SocketOwner::loopbackListeners("garbage\n0: zz:qq", 9098), QList<quint64>());
    }
};

GF_TEST(SocketOwnerTest)
#include "tst_socket_owner.moc"
