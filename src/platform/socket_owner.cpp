#include "platform/socket_owner.h"

#include <QFile>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace SocketOwner {

namespace {

const QByteArray kListenState = QByteArrayLiteral("0A");

// One TCP socket as the kernel lists it.
struct Socket {
    QByteArray local; // the address's bytes in network order: 4 for IPv4, 16 for IPv6
    quint16 localPort = 0;
    QByteArray remote;
    quint16 remotePort = 0;
    bool listening = false;
    quint64 inode = 0; // 0 while no process holds it (not yet accepted, or closed)
    std::optional<bool> v6Only; // unknown in the /proc tables
};

const QByteArray& ipv4Loopback() {
    static const QByteArray loopback("\x7f\x00\x00\x01", 4);
    return loopback;
}

const QByteArray& mappedIPv4Loopback() {
    static const QByteArray mapped = QByteArray(10, '\0') + QByteArray("\xff\xff", 2) + ipv4Loopback();
    return mapped;
}

bool isIPv4Loopback(const QByteArray& address) {
    return address == ipv4Loopback() || address == mappedIPv4Loopback();
}

// Whether a listener takes connections to 127.0.0.1. An IPv6 "::" does unless it is v6-only;
// `unknownV6Only` is what to assume when the reading cannot tell.
bool reachesIPv4Loopback(const Socket& socket, bool unknownV6Only) {
    static const QByteArray any(4, '\0');
    static const QByteArray anyV6(16, '\0');
    if (socket.local == ipv4Loopback() || socket.local == any || socket.local == mappedIPv4Loopback())
        return true;
    return socket.local == anyV6 && !socket.v6Only.value_or(unknownV6Only);
}

// ---- /proc/net/tcp and tcp6 -----------------------------------------------------------------

// An address column of /proc/net/tcp*: 8 or 32 hex digits, each group of 8 a 32-bit word as
// the kernel holds it, printed in the machine's byte order. Gives the address bytes in network
// order, or nothing for a malformed column.
QByteArray addressBytes(const QByteArray& hex) {
    if (hex.size() != 8 && hex.size() != 32)
        return {};
    QByteArray out;
    for (qsizetype at = 0; at < hex.size(); at += 8) {
        bool ok = false;
        const quint32 word = hex.mid(at, 8).toUInt(&ok, 16);
        if (!ok)
            return {};
        char bytes[4];
        std::memcpy(bytes, &word, sizeof bytes);
        out.append(bytes, sizeof bytes);
    }
    return out;
}

// "ADDRESS:PORT" of a /proc table.
bool readEnd(const QByteArray& column, QByteArray& address, quint16& port) {
    const qsizetype colon = column.indexOf(':');
    if (colon < 0)
        return false;
    bool ok = false;
    const uint value = column.mid(colon + 1).toUInt(&ok, 16);
    address = addressBytes(column.left(colon));
    port = quint16(value);
    return ok && value <= 0xffff && !address.isEmpty();
}

// The rows of a /proc table whose local port is `port`.
QList<Socket> tableSockets(const QByteArray& table, quint16 port) {
    QList<Socket> sockets;
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> columns = lines[i].simplified().split(' ');
        // sl, local address, remote address, state, queues, timer, retransmits, uid, timeout, inode
        if (columns.size() < 10)
            continue;
        Socket socket;
        if (!readEnd(columns[1], socket.local, socket.localPort) || socket.localPort != port ||
            !readEnd(columns[2], socket.remote, socket.remotePort))
            continue;
        bool ok = false;
        socket.inode = columns[9].toULongLong(&ok);
        if (!ok)
            continue;
        socket.listening = columns[3] == kListenState;
        sockets.append(socket);
    }
    return sockets;
}

QByteArray readProcFile(const char* path) {
    QFile file(QString::fromLatin1(path));
    // A proc file has no size: read to the end.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QList<Socket> procSockets(quint16 port) {
    return tableSockets(readProcFile("/proc/net/tcp"), port) + tableSockets(readProcFile("/proc/net/tcp6"), port);
}

// ---- socket diagnostics -----------------------------------------------------------------------

// The kernel's reply to one request, read a datagram at a time as it comes.
class DiagnosticsReply {
public:
    enum class State { more, whole, failed };

    DiagnosticsReply(quint32 sequence, bool dump) : m_sequence(sequence), m_dump(dump) {}

    State state() const { return m_state; }
    // The sockets once the reply is whole; none otherwise.
    std::optional<QList<Socket>> result() const {
        return m_state == State::whole ? std::optional(m_sockets) : std::nullopt;
    }

    void take(const char* datagram, qsizetype size) {
        int left = int(size);
        auto* message = reinterpret_cast<const nlmsghdr*>(datagram);
        for (; m_state == State::more && NLMSG_OK(message, left); message = NLMSG_NEXT(message, left))
            takeMessage(message);
        // Bytes that make no whole message: the reply lost part of what it said.
        if (m_state == State::more && left > 0)
            m_state = State::failed;
    }

private:
    void takeMessage(const nlmsghdr* message) {
        if (message->nlmsg_seq != m_sequence)
            return;
        // Sockets came or went while the kernel walked its tables: a listener may be missing.
        if (message->nlmsg_flags & NLM_F_DUMP_INTR) {
            m_state = State::failed;
            return;
        }
        if (message->nlmsg_type == NLMSG_DONE) {
            // The end carries the dump's error code; a dump that failed part way is no answer.
            int code = 0;
            if (message->nlmsg_len >= NLMSG_LENGTH(sizeof code))
                std::memcpy(&code, NLMSG_DATA(message), sizeof code);
            m_state = code == 0 ? State::whole : State::failed;
            return;
        }
        if (message->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            // No such socket: an exact question with nothing to find.
            const bool none =
                !m_dump && message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT;
            m_state = none ? State::whole : State::failed;
            return;
        }
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY)
            return;
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            m_state = State::failed;
            return;
        }
        m_sockets.append(read(message));
        if (!m_dump)
            m_state = State::whole;
    }

    static Socket read(const nlmsghdr* message) {
        const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
        const int length = diag->idiag_family == AF_INET6 ? 16 : 4;
        Socket socket;
        socket.local = QByteArray(reinterpret_cast<const char*>(diag->id.idiag_src), length);
        socket.remote = QByteArray(reinterpret_cast<const char*>(diag->id.idiag_dst), length);
        socket.localPort = ntohs(diag->id.idiag_sport);
        socket.remotePort = ntohs(diag->id.idiag_dport);
        socket.listening = diag->idiag_state == TCP_LISTEN;
        socket.inode = diag->idiag_inode;
        if (diag->idiag_family == AF_INET6)
            socket.v6Only = false; // the kernel names a v6-only one below
        int left = int(message->nlmsg_len) - int(NLMSG_LENGTH(sizeof(inet_diag_msg)));
        auto* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(diag) +
                                                           NLMSG_ALIGN(sizeof(inet_diag_msg)));
        for (; RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
            if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1)
                socket.v6Only = *static_cast<const quint8*>(RTA_DATA(attribute)) != 0;
        }
        return socket;
    }

    quint32 m_sequence;
    bool m_dump;
    State m_state = State::more;
    QList<Socket> m_sockets;
};

// One netlink socket to the kernel's socket diagnostics; closed with the object.
class Diagnostics {
public:
    Diagnostics() : m_fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
        if (m_fd >= 0) {
            // The kernel answers at once; this only bounds a kernel that never does.
            const timeval limit{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        }
    }
    ~Diagnostics() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // The TCP listeners of one family on the port; none when the kernel would not say.
    std::optional<QList<Socket>> listeners(quint8 family, quint16 port) {
        inet_diag_req_v2 request{};
        request.sdiag_family = family;
        request.sdiag_protocol = IPPROTO_TCP;
        request.idiag_states = 1u << TCP_LISTEN;
        request.id.idiag_sport = htons(port); // the kernel passes over listeners of other ports
        request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        std::optional<QList<Socket>> found = ask(request, true);
        if (found)
            found->removeIf([port](const Socket& s) { return !s.listening || s.localPort != port; });
        return found;
    }

    // The socket that a packet from 127.0.0.1:<localPort> to 127.0.0.1:<port> is delivered to:
    // the far end of that connection, or the listener when there is no such connection any more.
    // An empty list when there is neither; none when the kernel would not say.
    std::optional<QList<Socket>> farEnd(quint16 localPort, quint16 port) {
        inet_diag_req_v2 request{};
        request.sdiag_family = AF_INET;
        request.sdiag_protocol = IPPROTO_TCP;
        request.idiag_states = ~0u;
        // As the far end sees itself.
        request.id.idiag_sport = htons(port);
        request.id.idiag_dport = htons(localPort);
        request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
        request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
        request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        return ask(request, false);
    }

private:
    std::optional<QList<Socket>> ask(const inet_diag_req_v2& body, bool dump) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 body;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        request.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
        request.header.nlmsg_seq = ++m_sequence;
        request.body = body;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(m_fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
            ssize_t(sizeof request))
            return std::nullopt;

        DiagnosticsReply reply(m_sequence, dump);
        alignas(nlmsghdr) char buffer[32 * 1024];
        while (reply.state() == DiagnosticsReply::State::more) {
            // MSG_TRUNC: the datagram's whole length, so that one larger than the buffer shows.
            const ssize_t received = ::recv(m_fd, buffer, sizeof buffer, MSG_TRUNC);
            if (received < 0 && errno == EINTR)
                continue;
            if (received <= 0 || size_t(received) > sizeof buffer)
                return std::nullopt;
            reply.take(buffer, received);
        }
        return reply.result();
    }

    int m_fd;
    quint32 m_sequence = 0;
};

// The listeners of the port, from the kernel when it tells, else from the /proc tables.
QList<Socket> portListeners(Diagnostics* diagnostics, quint16 port) {
    if (diagnostics && diagnostics->isOpen()) {
        std::optional<QList<Socket>> v4 = diagnostics->listeners(AF_INET, port);
        std::optional<QList<Socket>> v6 = v4 ? diagnostics->listeners(AF_INET6, port) : std::nullopt;
        if (v4 && v6)
            return *v4 + *v6;
    }
    QList<Socket> sockets = procSockets(port);
    sockets.removeIf([](const Socket& s) { return !s.listening; });
    return sockets;
}

Listener judgeListeners(const QList<Socket>& listeners, qint64 pid) {
    // The /proc tables cannot tell a v6-only "::" from a dual-stack one. While the process holds
    // 127.0.0.1 or 0.0.0.0 on the port, the kernel refuses a dual-stack "::" to anyone else, so
    // such a listener is v6-only and takes no connection to 127.0.0.1.
    bool holdsIPv4 = false;
    for (const Socket& s : listeners)
        if (s.local.size() == 4 && reachesIPv4Loopback(s, true) && holdsSocket(pid, s.inode))
            holdsIPv4 = true;
    bool any = false;
    for (const Socket& s : listeners) {
        if (!reachesIPv4Loopback(s, holdsIPv4))
            continue;
        any = true;
        if (s.inode == 0 || !holdsSocket(pid, s.inode))
            return Listener::another;
    }
    return any ? Listener::process : Listener::nobody;
}

} // namespace

QList<quint64> loopbackListeners(const QByteArray& table, quint16 port) {
    QList<quint64> inodes;
    for (const Socket& socket : tableSockets(table, port))
        if (socket.listening && socket.inode != 0 && reachesIPv4Loopback(socket, false))
            inodes.append(socket.inode);
    return inodes;
}

std::optional<QList<quint64>> dumpedInodes(const QList<QByteArray>& datagrams, quint32 sequence) {
    DiagnosticsReply reply(sequence, true);
    for (const QByteArray& datagram : datagrams)
        if (reply.state() == DiagnosticsReply::State::more)
            reply.take(datagram.constData(), datagram.size());
    const std::optional<QList<Socket>> sockets = reply.result();
    if (!sockets)
        return std::nullopt;
    QList<quint64> inodes;
    for (const Socket& socket : *sockets)
        inodes.append(socket.inode);
    return inodes;
}

bool holdsSocket(qint64 pid, quint64 inode) {
    if (pid <= 0)
        return false;
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    const QByteArray wanted = "socket:[" + QByteArray::number(inode) + ']';
    DIR* descriptors = ::opendir(folder.constData());
    if (!descriptors)
        return false;
    bool held = false;
    char target[64];
    while (!held) {
        const dirent* entry = ::readdir(descriptors);
        if (!entry)
            break;
        const ssize_t length = ::readlinkat(::dirfd(descriptors), entry->d_name, target, sizeof target);
        held = length == wanted.size() && std::memcmp(target, wanted.constData(), size_t(length)) == 0;
    }
    ::closedir(descriptors);
    return held;
}

Listener loopbackListener(quint16 port, qint64 pid, Reading reading) {
    std::optional<Diagnostics> diagnostics;
    if (reading == Reading::kernel)
        diagnostics.emplace();
    return judgeListeners(portListeners(diagnostics ? &*diagnostics : nullptr, port), pid);
}

Listener connectionPeer(quint16 localPort, quint16 port, qint64 pid, Reading reading) {
    std::optional<Diagnostics> diagnostics;
    if (reading == Reading::kernel)
        diagnostics.emplace();
    Diagnostics* kernel = diagnostics && diagnostics->isOpen() ? &*diagnostics : nullptr;
    const auto farEnd = [&]() -> std::optional<Socket> {
        std::optional<QList<Socket>> found = kernel ? kernel->farEnd(localPort, port) : std::nullopt;
        if (!found)
            found = procSockets(port);
        for (const Socket& s : std::as_const(*found))
            if (!s.listening && s.localPort == port && s.remotePort == localPort && isIPv4Loopback(s.local) &&
                isIPv4Loopback(s.remote))
                return s;
        return std::nullopt;
    };

    // An accepted connection belongs to whoever holds its far end.
    std::optional<Socket> end = farEnd();
    if (end && end->inode != 0)
        return holdsSocket(pid, end->inode) ? Listener::process : Listener::another;
    if (!end)
        return Listener::nobody;
    // One still waiting to be accepted sits in the queue of a listener that has stood since it
    // connected: closing a listener drops its queue. Found waiting again after the listeners are
    // judged, it was in the queue of one of them.
    const Listener listeners = judgeListeners(portListeners(kernel, port), pid);
    end = farEnd();
    if (!end)
        return Listener::nobody;
    if (end->inode != 0)
        return holdsSocket(pid, end->inode) ? Listener::process : Listener::another;
    return listeners;
}

} // namespace SocketOwner
