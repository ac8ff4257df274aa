#pragma once

#include <QString>
#include <QStringList>

#include <linux/capability.h>

// Entries of a folder that cannot be removed, as a download may hold them: an immutable file or
// folder, or a folder without write permission.

// Sets or clears an item's immutable flag; 0 or the errno (EPERM without root, ENOTTY or
// EOPNOTSUPP where the file system has no such flag).
int setImmutable(const QString& path, bool on);

// Clears every immutable flag under each folder and gives every folder back its owner's write
// permission, so that the folders can be removed. Runs as the object goes.
class ReleaseOnExit {
public:
    explicit ReleaseOnExit(QStringList folders) : m_folders(std::move(folders)) {}
    ~ReleaseOnExit();
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

private:
    QStringList m_folders;
};

// While it lives, the calling thread meets a folder's permission bits as a plain user does: the
// capability by which root passes over them is put aside (a plain user has none to put aside).
class PlainUserPermissions {
public:
    PlainUserPermissions();
    ~PlainUserPermissions();
    PlainUserPermissions(const PlainUserPermissions&) = delete;
    PlainUserPermissions& operator=(const PlainUserPermissions&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};
