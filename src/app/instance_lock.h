#pragma once

#include <QString>

#include <functional>
#include <optional>

// Takes the single-instance lock: an exclusive, non-blocking flock on the lock file (default
// "instance.lock" in the state folder), tried `attempts` times `delaySeconds` apart on the calling
// thread. True when this process may run as the one instance, also when the file cannot be opened
// at all. The descriptor that holds the lock stays open until the process ends.
// answered, when given, is asked after each attempt that finds the lock held, before any wait:
// true (the copy that holds it has answered) ends the attempts at once and the lock is not ours.
bool acquireInstanceLock(std::optional<QString> lockFile, int attempts, double delaySeconds,
                         const std::function<bool()>& answered = {});

// The descriptor holding the lock, or -1 before it is taken.
int instanceLockDescriptor();
