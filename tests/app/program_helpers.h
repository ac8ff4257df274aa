#pragma once

#include "support/network_namespace.h"
#include "support/skip_rules.h"
#include "support/test_folders.h"

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// Processes of the real program, read from /proc.
namespace ProgramProcesses {
// Every child process of a process, from the kernel's list per thread.
QList<qint64> childrenOf(qint64 pid);
// Running (a zombie has ended; only its parent's wait is missing).
bool isAlive(qint64 pid);
// The download daemon among the children of a process; 0 when there is none.
qint64 daemonChild(qint64 pid);
// Download daemons anywhere on the machine whose command line names the folder.
QList<qint64> daemonsUsing(const QString& configFolder);
// Whether a TCP socket listens on the port in the network namespace of the process.
bool listensOn(qint64 pid, quint16 port);
// Whether a TCP connection to the port, other than a listening socket, is there: the program
// has spoken to its daemon.
bool connectedTo(qint64 pid, quint16 port);
void killIfAlive(qint64 pid);
} // namespace ProgramProcesses

// The real program as a user starts it, on temporary home and XDG folders, in a network namespace
// of its own with only loopback (its daemon takes the default ports), offscreen and without a
// session bus unless the test sets them. The destructor kills what is still running of it, by
// process id.
class RealProgram {
public:
    RealProgram();
    ~RealProgram();

    // Empty when the program can run here; else why not. Only a missing program or privilege
    // (missing()) skips a test; anything else fails it.
    QString unavailable();
    bool missing() const { return m_namespace.missing(); }
    QProcessEnvironment& environment() { return m_env; }
    TestFolders& folders() { return m_folders; }
    QString stateFolder() const;
    QString daemonConfigFolder() const;
    // The default root folder under the temporary home.
    QString rootFolder() const;
    QString runtimeFolder() const;

    // Its standard error goes to the test's unless the test reads it itself.
    bool start(QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel);
    QProcess& process() { return m_process; }
    qint64 pid() const { return m_pid; }
    // Whether the program, once started, has ended, waiting up to ms; also when an event loop
    // has already seen it end.
    bool waitForExit(int ms);
    NetworkNamespace& networkNamespace() { return m_namespace; }
    // Waits for the daemon child to listen on its RPC port; its process id, or 0.
    qint64 waitForDaemon(int ms = 60000);
    // Whether the show-window socket is there: start-up has passed the instance lock.
    bool isListeningForShowRequests() const;

private:
    NetworkNamespace m_namespace;
    TestFolders m_folders;
    QProcessEnvironment m_env;
    QProcess m_process;
    qint64 m_pid = 0;
    qint64 m_daemon = 0;
};
