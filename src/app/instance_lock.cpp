#include "app/instance_lock.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
int lockDescriptor = -1;

// What the lock file holds while the copy that holds its lock quits; empty otherwise.
constexpr char kQuittingMark[] = "quitting\n";
constexpr ssize_t kQuittingMarkSize = sizeof kQuittingMark - 1;

bool saysQuitting(int fd) {
    char text[kQuittingMarkSize] = {};
    return ::pread(fd, text, kQuittingMarkSize, 0) == kQuittingMarkSize &&
           std::memcmp(text, kQuittingMark, kQuittingMarkSize) == 0;
}

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
} // namespace

int instanceLockDescriptor() {
    return lockDescriptor;
}

bool acquireInstanceLock(std::optional<QString> lockFile, int attempts, double delaySeconds,
                         const std::function<bool()>& answered, double quitWaitSeconds) {
    const QString path = lockFile.value_or(Paths::defaultStateFolder() + QStringLiteral("/instance.lock"));
    QDir().mkpath(QFileInfo(path).absolutePath());

    // Close-on-exec: a child (the daemon) must not inherit the lock and keep it after we exit.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> quitEnd;
    int attempt = 1;
    for (;;) {
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            // The mark of a copy that was killed while it quit says nothing of anyone now.
            if (::ftruncate(fd, 0) != 0) {
                // A mark that stays makes a later copy wait a while, no more.
            }
            lockDescriptor = fd;
            return true;
        }
        if (saysQuitting(fd)) {
            // The copy that holds it is on its way out: the lock is ours once it has gone.
            const Clock::time_point now = Clock::now();
            if (!quitEnd)
                quitEnd = now + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(quitWaitSeconds));
            if (now < *quitEnd) {
                sleepFor(delaySeconds);
                continue;
            }
        } else if (answered && answered()) {
            // A copy that answers runs: waiting for its lock would only keep the user waiting.
            // One that began to quit as it was asked is waited for.
            if (!saysQuitting(fd))
                break;
            continue;
        }
        if (attempt++ >= attempts)
            break;
        sleepFor(delaySeconds);
    }
    ::close(fd);
    return false;
}

bool markInstanceQuitting(const QString& lockFile) {
    if (lockDescriptor < 0)
        return false;
    struct stat held {};
    struct stat named {};
    if (::fstat(lockDescriptor, &held) != 0 || ::stat(QFile::encodeName(lockFile).constData(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return false;
    return ::pwrite(lockDescriptor, kQuittingMark, kQuittingMarkSize, 0) == kQuittingMarkSize;
}
