#include "platform/socket_owner.h"

#include <QFile>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace SocketOwner {

namespace {

const QByteArray kListenState = QByteArrayLiteral("0A");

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

bool reachesIPv4Loopback(const QByteArray& address) {
    static const QByteArray loopback("\x7f\x00\x00\x01", 4);
    static const QByteArray any(4, '\0');
    static const QByteArray anyV6(16, '\0');
    static const QByteArray mappedLoopback = QByteArray(10, '\0') + QByteArray("\xff\xff", 2) + loopback;
    return address == loopback || address == any || address == anyV6 || address == mappedLoopback;
}

QByteArray readProcFile(const QString& path) {
    QFile file(path);
    // A proc file has no size: read to the end.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

QList<quint64> loopbackListeners(const QByteArray& table, quint16 port) {
    QList<quint64> inodes;
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> columns = lines[i].simplified().split(' ');
        // sl, local address, remote address, state, queues, timer, retransmits, uid, timeout, inode
        if (columns.size() < 10 || columns[3] != kListenState)
            continue;
        const QByteArray& local = columns[1];
        const qsizetype colon = local.indexOf(':');
        if (colon < 0)
            continue;
        bool ok = false;
        const uint localPort = local.mid(colon + 1).toUInt(&ok, 16);
        if (!ok || localPort != port || !reachesIPv4Loopback(addressBytes(local.left(colon))))
            continue;
        const quint64 inode = columns[9].toULongLong(&ok);
        if (ok && inode != 0)
            inodes.append(inode);
    }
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

Listener loopbackListener(quint16 port, qint64 pid) {
    const QList<quint64> inodes = loopbackListeners(readProcFile(QStringLiteral("/proc/net/tcp")), port) +
                                  loopbackListeners(readProcFile(QStringLiteral("/proc/net/tcp6")), port);
    if (inodes.isEmpty())
        return Listener::nobody;
    for (const quint64 inode : inodes)
        if (!holdsSocket(pid, inode))
            return Listener::another;
    return Listener::process;
}

} // namespace SocketOwner
