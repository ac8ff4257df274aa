#pragma once

#include <QDateTime>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <optional>

// Reading and writing the JSON state files. Writes are atomic (a temporary file, flushed and
// renamed over the old one), so a crash or a full disk never leaves a torn file; the files and
// their folder are private to the user, since "settings.json" holds the TMDB key.
namespace StateFile {

enum class Status { missing, ok, unreadable };

struct ReadResult {
    Status status = Status::missing;
    QJsonDocument document;
    QString error;
};

ReadResult read(const QString& path);
// Replaces the whole file; false when encoding or writing failed (the old content is kept), with
// the reason in `error` when one is given. The new content is on the disk, not only in the page
// cache, when it returns true.
bool write(const QString& path, const QJsonDocument& document, QString* error = nullptr);
// The same for JSON text already encoded.
bool write(const QString& path, const QByteArray& json, QString* error = nullptr);
// Moves an unreadable file out of the way ("<name>.unreadable-<UTC time>") so nothing overwrites
// it; gives the new path.
std::optional<QString> setAside(const QString& path, const QDateTime& now);
// Creates the folder with any missing parents and makes it private (0700).
bool ensurePrivateFolder(const QString& path);

} // namespace StateFile
