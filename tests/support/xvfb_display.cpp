/*
 * Runs Xvfb as a child process and learns its display number by reading the child's standard
 * output until a full line has come. The process pointer carries the state: it is set while a
 * child is held and null otherwise, which lets stop() serve the caller, a failed start and the
 * destructor alike.
 */
#include "support/xvfb_display.h"

#include "support/child_process.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

XvfbDisplay::~XvfbDisplay() {
    stop();
}

bool XvfbDisplay::start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed");
        // Set on this path alone, so a caller can skip the test for an absent program and still
        // fail it for a broken start.
        m_missing = true;
        return false;
    }
    m_process = std::make_unique<QProcess>();
    // Runs in the child between fork and exec, so it must be set before start() and may use only
    // calls that are allowed there. The kernel ties the signal to the thread that started the
    // child, so that thread has to outlive the display.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The display number it chose comes on standard output.
    m_process->start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1600x1000x24")});
    if (!m_process->waitForStarted(30000)) {
        m_error = QStringLiteral("cannot start Xvfb: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    QByteArray printed;
    QDeadlineTimer deadline(30000);
    // The number may arrive in pieces, and only the newline shows that it is complete: "1"
    // followed by "2\n" is display 12, stored as ":12". The short waits let the loop notice an
    // exited child before the 30 seconds are up.
    while (!printed.contains('\n') && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(100);
        printed += m_process->readAllStandardOutput();
    }
    const QString number = QString::fromUtf8(printed.left(printed.indexOf('\n'))).trimmed();
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb named no display: ") + QString::fromLocal8Bit(m_process->readAllStandardError());
        // The error output is read before stop(), which destroys the process object. The message
        // itself survives stop().
        stop();
        return false;
    }
    m_display = u':' + number;
    return true;
}

void XvfbDisplay::stop() {
    if (!m_process)
        return;
    stopChild(*m_process);
    m_process.reset();
    m_display.clear();
}
