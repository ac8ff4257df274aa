#include "app/instance_lock.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {
int lockDescriptor = -1;
}

int instanceLockDescriptor() {
    return lockDescriptor;
}

bool acquireInstanceLock(std::optional<QString> lockFile, int attempts, double delaySeconds,
                         const std::function<bool()>& answered) {
    const QString path = lockFile.value_or(Paths::defaultStateFolder() + QStringLiteral("/instance.lock"));
    QDir().mkpath(QFileInfo(path).absolutePath());

    // Close-on-exec: a child (the daemon) must not inherit the lock and keep it after we exit.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            lockDescriptor = fd;
            return true;
        }
        // A copy that answers runs: waiting for its lock would only keep the user waiting.
        if (answered && answered())
            break;
        if (attempt < attempts)
            std::this_thread::sleep_for(std::chrono::duration<double>(delaySeconds));
    }
    ::close(fd);
    return false;
}
