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
// While the copy that holds it says it is quitting (markInstanceQuitting), it is not asked and
// the attempts do not run out: the lock is tried on, `delaySeconds` apart, for up to
// `quitWaitSeconds` from the first attempt that found the mark. Taking the lock clears a mark
// that a copy left when it ended.
bool acquireInstanceLock(std::optional<QString> lockFile, int attempts, double delaySeconds,
                         const std::function<bool()>& answered = {}, double quitWaitSeconds = 0);

// Says in the lock file, whose lock this process holds, that this copy is quitting, so that a
// copy started before it has ended waits for the lock instead of giving up. False when this
// process does not hold the lock on that file or the file cannot be written.
bool markInstanceQuitting(const QString& lockFile);

// The descriptor holding the lock, or -1 before it is taken.
int instanceLockDescriptor();
