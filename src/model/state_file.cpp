#include "model/state_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace StateFile {

ReadResult read(const QString& path) {
    ReadResult result;
    // Opened before anything else is asked: a look at the name while a save renames the new file
    // over it can find no file at all. Only an open that finds no file means missing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            result.status = Status::unreadable;
            result.error = qt_error_string(errno);
        }
        return result;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        result.status = Status::unreadable;
        result.error = file.errorString();
        return result;
    }
    QJsonParseError parseError;
    result.document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.status = Status::unreadable;
        result.error = parseError.errorString();
        return result;
    }
    result.status = Status::ok;
    return result;
}

bool write(const QString& path, const QJsonDocument& document, QString* error) {
    return write(path, document.toJson(QJsonDocument::Compact), error);
}

namespace {

bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

// Makes the rename itself survive a power cut. The new content is in place by then, so a folder
// that cannot be synced does not make the write a failure.
void syncFolder(const QString& path) {
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool write(const QString& path, const QByteArray& json, QString* error) {
    // Unbuffered: a buffered save file flushes inside commit(), and a failure there (a full disk)
    // still renames the short temporary file over the old one and reports success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(error, file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const qint64 written = file.write(json);
    if (written != json.size()) {
        // A write cut short by a full disk is no error of its own: the file then says nothing.
        const QString why =
            written >= 0 ? QStringLiteral("the disk took only part of the file") : file.errorString();
        file.cancelWriting();
        return fail(error, why);
    }
    // commit() syncs too but ignores the outcome; an error the disk reports only now must keep
    // the old file as well.
    if (::fsync(file.handle()) != 0) {
        const QString why = qt_error_string(errno);
        file.cancelWriting();
        return fail(error, why);
    }
    if (!file.commit())
        return fail(error, file.errorString());
    syncFolder(path);
    return true;
}

std::optional<QString> setAside(const QString& path, const QDateTime& now) {
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    if (!QFile::rename(path, target))
        return std::nullopt;
    return target;
}

bool ensurePrivateFolder(const QString& path) {
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace StateFile
