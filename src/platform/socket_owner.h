#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Who holds the TCP socket that a connection to 127.0.0.1:<port> reaches, read from /proc.
namespace SocketOwner {

enum class Listener {
    nobody,  // no socket listens there
    process, // every socket listening there is one of the process's open descriptors
    another, // at least one is not
};

// The inodes of the listening sockets in one of /proc/net/tcp or /proc/net/tcp6 that a
// connection to 127.0.0.1:<port> can reach: bound to 127.0.0.1 or to every address, over
// IPv4 or IPv6 (a dual-stack "::" takes IPv4 connections too).
QList<quint64> loopbackListeners(const QByteArray& table, quint16 port);

// Whether the process has the socket with this inode among its open descriptors; false when
// its descriptors cannot be read (it ended, or belongs to another user).
bool holdsSocket(qint64 pid, quint64 inode);

// The listeners for 127.0.0.1:<port> on this machine, judged against the process; `another`
// for a process id of 0 or less when something listens.
Listener loopbackListener(quint16 port, qint64 pid);

} // namespace SocketOwner
