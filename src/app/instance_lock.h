#pragma once

#include <QString>

#include <optional>

// Takes the single-instance lock: an exclusive, non-blocking flock on the lock file (default
// "instance.lock" in the state folder), tried `attempts` times `delaySeconds` apart on the calling
// thread. True when this process may run as the one instance, also when the file cannot be opened
// at all. The descriptor that holds the lock stays open until the process ends.
bool acquireInstanceLock(std::optional<QString> lockFile, int attempts, double delaySeconds);

// The descriptor holding the lock, or -1 before it is taken.
int instanceLockDescriptor();
