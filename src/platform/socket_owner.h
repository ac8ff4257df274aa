#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

// Who holds the TCP socket that a connection to 127.0.0.1:<port> reaches. Asked of the kernel's
// socket diagnostics (netlink), which answer for one port in microseconds whatever the number of
// sockets; read from /proc/net/tcp and tcp6 where those are not to be had.
namespace SocketOwner {

enum class Listener {
    nobody,  // no socket listens there (for a connection: its far end is gone)
    process, // every socket listening there is one of the process's open descriptors
    another, // at least one is not
};

// Where the sockets are read from.
enum class Reading {
    kernel,    // socket diagnostics, or the /proc tables when the kernel refuses them
    procTables // the /proc tables in full, line by line
};

// The inodes of the listening sockets in one of /proc/net/tcp or /proc/net/tcp6 that a
// connection to 127.0.0.1:<port> can reach: bound to 127.0.0.1 or to every address, over
// IPv4 or IPv6 (a dual-stack "::" takes IPv4 connections too; these tables cannot tell a
// v6-only one from it).
QList<quint64> loopbackListeners(const QByteArray& table, quint16 port);

// The inodes of the sockets in the kernel's reply to the socket-diagnostics dump numbered
// `sequence`, given as the datagrams received; none unless the reply is whole and sound.
std::optional<QList<quint64>> dumpedInodes(const QList<QByteArray>& datagrams, quint32 sequence);

// Whether the process has the socket with this inode among its open descriptors; false when
// its descriptors cannot be read (it ended, or belongs to another user).
bool holdsSocket(qint64 pid, quint64 inode);

// The listeners for 127.0.0.1:<port> on this machine, judged against the process; `another`
// for a process id of 0 or less when something listens.
Listener loopbackListener(quint16 port, qint64 pid, Reading reading = Reading::kernel);

// Who holds the far end of the open connection from 127.0.0.1:<localPort> to 127.0.0.1:<port>:
// `process` when the process holds the socket that accepted it or, while it still waits to be
// accepted, every listener it can have reached; `nobody` when that far end is gone.
Listener connectionPeer(quint16 localPort, quint16 port, qint64 pid, Reading reading = Reading::kernel);

} // namespace SocketOwner
