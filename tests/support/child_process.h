#pragma once

#include <QProcess>

// Ends a child the test started, by its process id: SIGTERM, then SIGKILL when it has not ended
// within the grace time.
void stopChild(QProcess& process, int graceMs = 5000);

// Whether a child that was started has ended, waiting up to ms for it. QProcess::waitForFinished
// is false at once for a child whose end an event loop (a QTRY, a qWait) has already taken in.
bool waitForExit(QProcess& process, int ms);
