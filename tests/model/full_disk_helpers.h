#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

// A folder whose disk can be filled up and freed again. The test mounts a small tmpfs there; where
// it may not mount one, a file-size limit on this process stands in (SIGXFSZ ignored, so a write
// past the limit fails with EFBIG instead of ending the process), and every write of more than a
// few bytes fails while "full". The limit and the signal handler are restored by free(), and the
// tmpfs is unmounted by its path when the object goes.
class FullDisk {
public:
    explicit FullDisk(const QString& folder) : m_folder(folder) {
        QDir().mkpath(folder);
        const QByteArray path = QFile::encodeName(folder);
        m_mounted = ::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") == 0;
    }
    ~FullDisk() {
        free();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    QString folder() const { return m_folder; }
    bool isMounted() const { return m_mounted; }
    const char* how() const { return m_mounted ? "tmpfs" : "file-size limit"; }

    // True when the disk is full now, but for about `leaveFree` bytes (on the tmpfs only).
    bool fill(qint64 leaveFree = 0) {
        if (m_full)
            return true;
        if (m_mounted) {
            QFile filler(fillerPath());
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return false;
            const QByteArray chunk(4096, 'f');
            while (filler.write(chunk) == chunk.size()) {
            }
            // The last page may be partly used: fill it byte by byte.
            while (filler.write("f", 1) == 1) {
            }
            if (leaveFree > 0 && !filler.resize(qMax<qint64>(0, filler.size() - leaveFree)))
                return false;
        } else {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            if (::sigaction(SIGXFSZ, &ignore, &m_oldAction) != 0 || ::getrlimit(RLIMIT_FSIZE, &m_oldLimit) != 0)
                return false;
            rlimit tight = m_oldLimit;
            tight.rlim_cur = 16;
            if (::setrlimit(RLIMIT_FSIZE, &tight) != 0)
                return false;
        }
        m_full = true;
        return true;
    }

    void free() {
        if (!m_full)
            return;
        m_full = false;
        if (m_mounted) {
            QFile::remove(fillerPath());
        } else {
            ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
            ::sigaction(SIGXFSZ, &m_oldAction, nullptr);
        }
    }

    // The folder's entries besides the filler.
    QStringList entries() const {
        QStringList names = QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        names.removeAll(QStringLiteral("filler"));
        return names;
    }

private:
    QString fillerPath() const { return m_folder + QStringLiteral("/filler"); }

    QString m_folder;
    bool m_mounted = false;
    bool m_full = false;
    rlimit m_oldLimit = {};
    struct sigaction m_oldAction = {};
};
