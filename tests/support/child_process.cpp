/*
 * Signals a test's child process to end and bounds each wait for it in milliseconds.
 */
#include "support/child_process.h"

#include <csignal>
#include <sys/types.h>

void stopChild(QProcess& process, int graceMs) {
    if (process.state() == QProcess::NotRunning)
        return;
    // Kept above 0 for kill(), since pid 0 would signal the test's own process group.
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    if (!process.waitForFinished(graceMs) && pid > 0) {
        ::kill(pid_t(pid), SIGKILL);
        process.waitForFinished(5000);
    }
}

bool waitForExit(QProcess& process, int ms) {
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(ms);
    return process.state() == QProcess::NotRunning;
}
