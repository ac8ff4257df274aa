#pragma once

#include <QProcess>

// Ends a child the test started, by its process id: SIGTERM, then SIGKILL when it has not ended
// within the grace time.
void stopChild(QProcess& process, int graceMs = 5000);
