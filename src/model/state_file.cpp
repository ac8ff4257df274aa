#include "model/state_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace StateFile {

ReadResult read(const QString& path) {
    ReadResult result;
    QFile file(path);
    if (!file.exists())
        return result;
    if (!file.open(QIODevice::ReadOnly)) {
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
    if (file.write(json) != json.size()) {
        const QString why = file.errorString();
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

QStringList removeLeftovers(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    static const QRegularExpression suffix(QStringLiteral("\\A\\.[A-Za-z0-9]{6}\\z"));
    QStringList removed;
    QDir folder = info.absoluteDir();
    const QStringList candidates = folder.entryList({name + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& candidate : candidates) {
        if (!suffix.match(QStringView(candidate).mid(name.size())).hasMatch())
            continue;
        if (folder.remove(candidate))
            removed.append(candidate);
    }
    return removed;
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
