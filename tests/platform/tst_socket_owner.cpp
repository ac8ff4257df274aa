/*
 * Checks how SocketOwner tells whether a given process, another one or nobody holds the listener
 * on a loopback port or the far end of a connection. The first tests open real sockets, some
 * handed to a forked child, and ask through the kernel's socket dump, the /proc tables or the
 * default reading. The last ones feed hand-written tables and netlink messages straight to the
 * parsers, so they cover states that a live kernel does not produce on demand.
 */
#include "platform/socket_owner.h"
#include "support/test_registry.h"

#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tst_socket_owner {

using SocketOwner::Listener;

namespace {

// A listening socket on the loopback or on [::] (v6-only), port 0 for any; -1 when refused.
int listeningSocket(bool v6Only, quint16 port = 0) {
    // Close-on-exec keeps the socket out of programs started later, while a plain fork still
    // copies it, which OtherProcess relies on.
    const int fd = ::socket(v6Only ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound = -1;
    if (v6Only) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (bound != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel for the port, which is the only way to learn it after a bind to port 0. It
// serves listeners and the near end of connections alike, and gives the port in host byte order.
quint16 localPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// A connection from 127.0.0.1 to the port; -1 when refused.
int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The kernel completes the handshake from the listener's backlog, so this succeeds before
    // anyone calls accept. The cases that wait to be accepted depend on that.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // A byte from the far end, when it accepts, tells that it has.
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Blocks until the byte of OtherProcess arrives or the 30 second limit set in connectTo runs out.
// A timeout, an error or a closed far end all give false.
bool acceptedByTheFarEnd(int connection) {
    char byte = 0;
    return ::recv(connection, &byte, 1, 0) == 1;
}

// A child process that holds a listening socket and nothing else of this test; it accepts the
// connections, each with one byte, when asked to. It ends with the object.
class OtherProcess {
public:
    // Takes the listener: this process closes its own copy.
    OtherProcess(int listener, bool accepting) {
        // With no listener nothing is forked and m_child stays -1, which isRunning reports as
        // false.
        if (listener < 0)
            return;
        // Both processes hold the listener after the fork. Once the parent has closed its copy at
        // the end of the constructor, the child is the only holder.
        m_child = ::fork();
        if (m_child == 0) {
            // Only async-signal-safe calls here: the test process has threads.
            ::close_range(0, unsigned(listener) - 1, 0);
            ::close_range(unsigned(listener) + 1, ~0U, 0);
            // The child never leaves this loop, so it cannot return into the test code or run its
            // destructors. Accepted connections are left open on purpose: the child has to remain
            // the holder of the far end. When it is not accepting, or accept fails, it sleeps
            // until a signal comes.
            for (;;) {
                const int connection = accepting ? ::accept(listener, nullptr, nullptr) : -1;
                if (connection >= 0)
                    ::send(connection, "!", 1, 0);
                else
                    ::pause();
            }
        }
        ::close(listener);
    }
    // The check matters, as kill with -1 would signal every process this user may signal. waitpid
    // then reaps the child, so that its sockets are gone and no zombie remains when the object is.
    ~OtherProcess() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    bool isRunning() const { return m_child > 0; }

private:
    pid_t m_child = -1;
};

// The live tests run through both ways of reading, so that each is checked by itself and not
// merely as a stand-by for the other.
const QList<SocketOwner::Reading> readings{SocketOwner::Reading::kernel, SocketOwner::Reading::procTables};

const char* nameOf(SocketOwner::Reading reading) {
    return reading == SocketOwner::Reading::kernel ? "kernel" : "proc tables";
}

// One netlink message as the kernel writes it, padded to its alignment.
QByteArray netlinkMessage(quint16 type, quint32 sequence, const QByteArray& payload, quint16 flags = NLM_F_MULTI) {
    // The length field counts the 16 byte header and the payload but not the padding. An int
    // payload gives 20, for example. The padding makes the next message start at a multiple of
    // four when several are joined into one datagram.
    nlmsghdr header{};
    header.nlmsg_len = quint32(NLMSG_LENGTH(payload.size()));
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    QByteArray out(reinterpret_cast<const char*>(&header), sizeof header);
    out += payload;
    out.append(int(NLMSG_ALIGN(out.size()) - out.size()), '\0');
    return out;
}

// A listener on 127.0.0.1:9098 with this inode.
QByteArray listenerMessage(quint32 sequence, quint32 inode, quint16 flags = NLM_F_MULTI) {
    inet_diag_msg diag{};
    diag.idiag_family = AF_INET;
    diag.idiag_state = TCP_LISTEN;
    // Port and address are in network byte order, as in a real record, while the inode below is a
    // plain host number.
    diag.id.idiag_sport = htons(9098);
    diag.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    diag.idiag_inode = inode;
    return netlinkMessage(SOCK_DIAG_BY_FAMILY, sequence, QByteArray(reinterpret_cast<const char*>(&diag), sizeof diag),
                          flags);
}

QByteArray intPayload(int value) {
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

// The end of a dump carries a status: 0 when it went well, otherwise a negative errno value.
QByteArray doneMessage(quint32 sequence, int error = 0, quint16 flags = NLM_F_MULTI) {
    return netlinkMessage(NLMSG_DONE, sequence, intPayload(error), flags);
}

// The sequence stands twice: in the message's own header, and in the copy of the request's header
// that follows the error code.
QByteArray errorMessage(quint32 sequence, int error) {
    nlmsgerr body{};
    body.error = error;
    body.msg.nlmsg_seq = sequence;
    return netlinkMessage(NLMSG_ERROR, sequence, QByteArray(reinterpret_cast<const char*>(&body), sizeof body), 0);
}

} // namespace

class SocketOwnerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listenersOfTheTestProcess_data() {
        QTest::addColumn<QHostAddress>("address"); // none: the test process listens nowhere
        QTest::addColumn<bool>("foreignV6Only"); // another process holds [::] for IPv6 alone
        QTest::addColumn<Listener>("expected");
        QTest::addColumn<Listener>("expectedFromProc"); // where the tables cannot tell
        QTest::newRow("127.0.0.1") << QHostAddress(QHostAddress::LocalHost) << false << Listener::process
                                   << Listener::process;
        QTest::newRow("0.0.0.0") << QHostAddress(QHostAddress::AnyIPv4) << false << Listener::process
                                 << Listener::process;
        QTest::newRow("dual-stack ::") << QHostAddress(QHostAddress::Any) << false << Listener::process
                                       << Listener::process;
        // Takes no IPv4 connection.
        QTest::newRow("::1") << QHostAddress(QHostAddress::LocalHostIPv6) << false << Listener::nobody
                             << Listener::nobody;
        // Beside 127.0.0.1, the kernel lets another program hold [::] only for IPv6.
        QTest::newRow("127.0.0.1 beside another's v6-only ::")
            << QHostAddress(QHostAddress::LocalHost) << true << Listener::process << Listener::process;
        // The /proc table of IPv6 sockets does not show whether a socket is v6-only. This one
        // therefore looks as if it could take IPv4 connections, and the tables name another
        // process where the kernel says nobody.
        QTest::newRow("another's v6-only :: alone") << QHostAddress() << true << Listener::nobody
                                                    << Listener::another;
    }

    void listenersOfTheTestProcess() {
        QFETCH(QHostAddress, address);
        QFETCH(bool, foreignV6Only);
        QFETCH(Listener, expected);
        QFETCH(Listener, expectedFromProc);
        QTcpServer server;
        // A null address skips listening altogether. A machine without IPv6 skips the case instead
        // of failing it.
        if (!address.isNull() && !server.listen(address))
            QSKIP(qPrintable(QStringLiteral("cannot listen on %1").arg(address.toString())));
        // This is 0 when the server does not listen. listeningSocket then takes a free port, and
        // the real number is read back from it.
        quint16 port = server.serverPort();
        std::optional<OtherProcess> foreign;
        if (foreignV6Only) {
            const int listener = listeningSocket(true, port);
            QVERIFY(listener >= 0);
            // The port must be read before the handover, because OtherProcess closes this
            // process's copy of the listener.
            port = localPort(listener);
            foreign.emplace(listener, false);
            QVERIFY(foreign->isRunning());
        }
        for (const SocketOwner::Reading reading : readings) {
            const Listener found = SocketOwner::loopbackListener(port, ::getpid(), reading);
            QVERIFY2(found == (reading == SocketOwner::Reading::kernel ? expected : expectedFromProc),
                     nameOf(reading));
        }
    }

    // The far end of a connection to 127.0.0.1 decides, whoever listens now.
    void theFarEndOfAConnection_data() {
        QTest::addColumn<bool>("ourListener"); // else another process's
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("gone"); // the far end and the listener closed
        QTest::addColumn<Listener>("expected");
        // A connection that waits in the backlog has no descriptor in any process yet. The process
        // that holds the listener is still the expected answer.
        QTest::newRow("ours, waiting to be accepted") << true << false << false << Listener::process;
        QTest::newRow("ours, accepted") << true << true << false << Listener::process;
        QTest::newRow("ours, closed") << true << true << true << Listener::nobody;
        QTest::newRow("another's, waiting to be accepted") << false << false << false << Listener::another;
        QTest::newRow("another's, accepted") << false << true << false << Listener::another;
    }

    void theFarEndOfAConnection() {
        QFETCH(bool, ourListener);
        QFETCH(bool, accepted);
        QFETCH(bool, gone);
        QFETCH(Listener, expected);
        int listener = listeningSocket(false);
        QVERIFY(listener >= 0);
        const quint16 port = localPort(listener);
        std::optional<OtherProcess> other;
        if (!ourListener) {
            other.emplace(listener, accepted);
            // The descriptor now belongs to OtherProcess, which has closed it here. With -1 the
            // clean-up at the end passes it over.
            listener = -1;
        }
        const int connection = connectTo(port);
        QVERIFY(connection >= 0);
        int farEnd = -1;
        if (ourListener && accepted) {
            farEnd = ::accept(listener, nullptr, nullptr);
            QVERIFY(farEnd >= 0);
        } else if (accepted) {
            // Waits until the child has really accepted. Otherwise the lookup could run too early
            // and test the waiting case instead.
            QVERIFY(acceptedByTheFarEnd(connection));
        }
        // Only the near end stays open, so localPort still works on it while no process holds the
        // far end.
        if (gone) {
            ::close(farEnd);
            ::close(listener);
            farEnd = listener = -1;
        }
        // The near end's port goes first and the listener's port second, as the question is who
        // holds the other side of this connection.
        for (const SocketOwner::Reading reading : readings)
            QVERIFY2(SocketOwner::connectionPeer(localPort(connection), port, ::getpid(), reading) == expected,
                     nameOf(reading));
        for (const int fd : {connection, farEnd, listener})
            if (fd >= 0)
                ::close(fd);
    }

    void aListenerOfAnotherProcess() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // A process that runs but holds nothing of ours: the sockets of this process are not
        // inherited.
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        // The test process holds this listener, so from the point of view of the sleeping process
        // it belongs to another.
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
        // Has to be read before close, after which serverPort gives 0.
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
        // Lines that do not parse are passed over and give an empty list.
        QCOMPARE(SocketOwner::loopbackListeners("garbage\n0: zz:qq", 9098), QList<quint64>());
    }

    // A dump that the kernel did not end soundly says nothing: the caller then reads the tables.
    void aDumpCountsOnlyWhenWhole_data() {
        QTest::addColumn<QByteArrayList>("datagrams");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QList<quint64>>("inodes");
        // Must equal the sequence number that the test hands to dumpedInodes.
        const quint32 seq = 7;
        const QByteArray sockets = listenerMessage(seq, 11) + listenerMessage(seq, 12);
        QTest::newRow("whole") << QByteArrayList{sockets, doneMessage(seq)} << true << QList<quint64>{11, 12};
        QTest::newRow("whole, in one datagram") << QByteArrayList{sockets + doneMessage(seq)} << true
                                                << QList<quint64>{11, 12};
        // A sound dump without sockets is an answer in itself, an empty list, and differs from the
        // missing value of a broken dump.
        QTest::newRow("empty") << QByteArrayList{doneMessage(seq)} << true << QList<quint64>{};
        // Neither inode 99 nor the earlier end message may count. Taking that end for ours would
        // stop the reading before 11 and 12.
        QTest::newRow("an earlier request's messages are passed over")
            << QByteArrayList{listenerMessage(seq - 1, 99) + doneMessage(seq - 1), sockets, doneMessage(seq)} << true
            << QList<quint64>{11, 12};
        QTest::newRow("the end carries an error")
            << QByteArrayList{sockets, doneMessage(seq, -ENOBUFS)} << false << QList<quint64>{};
        // The kernel sets NLM_F_DUMP_INTR when the sockets changed during the dump, so entries may
        // be missing or doubled. The flag on a single message spoils the whole dump.
        QTest::newRow("interrupted")
            << QByteArrayList{listenerMessage(seq, 11) + listenerMessage(seq, 12, NLM_F_MULTI | NLM_F_DUMP_INTR),
                              doneMessage(seq, 0, NLM_F_MULTI | NLM_F_DUMP_INTR)}
            << false << QList<quint64>{};
        QTest::newRow("interrupted, said at the end")
            << QByteArrayList{sockets, doneMessage(seq, 0, NLM_F_MULTI | NLM_F_DUMP_INTR)} << false << QList<quint64>{};
        QTest::newRow("an error in place of the end")
            << QByteArrayList{sockets, errorMessage(seq, -EBUSY)} << false << QList<quint64>{};
        // The second header announces more bytes than the 40 that are left in the datagram.
        QTest::newRow("a message cut short")
            << QByteArrayList{listenerMessage(seq, 11) + listenerMessage(seq, 12).left(40), doneMessage(seq)} << false
            << QList<quint64>{};
        // mid(16, 20) drops the netlink header and keeps the first 20 bytes of the socket record.
        // The new header's length fits those bytes, so only a check against the record's own size
        // can find the cut.
        QTest::newRow("a socket record cut short")
            << QByteArrayList{listenerMessage(seq, 11) +
                                  netlinkMessage(SOCK_DIAG_BY_FAMILY, seq, listenerMessage(seq, 12).mid(16, 20)),
                              doneMessage(seq)}
            << false << QList<quint64>{};
        // Both records are sound, but without the end message nothing tells that they are all.
        QTest::newRow("no end") << QByteArrayList{sockets} << false << QList<quint64>{};
    }
    void aDumpCountsOnlyWhenWhole() {
        QFETCH(QByteArrayList, datagrams);
        QFETCH(bool, whole);
        QFETCH(QList<quint64>, inodes);
        const std::optional<QList<quint64>> read = SocketOwner::dumpedInodes(datagrams, 7);
        QCOMPARE(read.has_value(), whole);
        // A refused dump has no list to compare, and reading the empty optional would be
        // undefined.
        if (whole)
            QCOMPARE(*read, inodes);
    }
};

GF_TEST(SocketOwnerTest)

} // namespace tst_socket_owner

#include "tst_socket_owner.moc"
