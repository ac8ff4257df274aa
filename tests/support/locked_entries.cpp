/*
 * Sets and undoes the states that keep entries from being removed, through inode flags, mode bits
 * and the thread's capabilities. Both guard classes do their undoing in the destructor.
 */
#include "support/locked_entries.h"

#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

int setImmutable(const QString& path, bool on) {
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; O_NOFOLLOW makes a symbolic
    // link fail instead of changing its target.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    int flags = 0;
    int error = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    if (error == 0 && bool(flags & FS_IMMUTABLE_FL) != on) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            error = errno;
    }
    ::close(fd);
    return error;
}

namespace {

void release(const QString& path) {
    // Comes first, because an immutable folder refuses chmod.
    setImmutable(path, false);
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(name.constData(), (st.st_mode & 07777) | S_IRWXU);
}

} // namespace

ReleaseOnExit::~ReleaseOnExit() {
    for (const QString& folder : std::as_const(m_folders)) {
        // Released before the walk, which could not list a folder its owner may not read.
        release(folder);
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            release(it.next());
    }
}

PlainUserPermissions::PlainUserPermissions() {
    if (::syscall(SYS_capget, &m_header, m_saved) != 0)
        return;
    __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
    // Only the effective set loses the capability; the permitted set keeps it, which lets the
    // destructor raise it again on this same thread.
    lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    // The raw call changes this thread alone.
    m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
}

PlainUserPermissions::~PlainUserPermissions() {
    if (m_lowered)
        ::syscall(SYS_capset, &m_header, m_saved);
}
