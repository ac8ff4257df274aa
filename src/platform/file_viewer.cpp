#include "platform/file_viewer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <chrono>

namespace {
// A file manager that takes longer than this is treated as absent.
constexpr std::chrono::milliseconds kShowItemsTimeout{5000};
} // namespace

namespace FileViewer {

QString folderToOpen(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    // A link is opened where it lies, not where it points.
    if (info.isDir() && !info.isSymLink())
        return clean;
    return info.absolutePath();
}

} // namespace FileViewer

void revealInFileViewer(const QString& path, FolderOpener openFolder, QDBusConnection bus) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return;
    const QString clean = QDir::cleanPath(path);
    auto fallBack = [clean, openFolder = std::move(openFolder)] {
        if (openFolder)
            openFolder(QUrl::fromLocalFile(FileViewer::folderToOpen(clean)));
    };
    if (!bus.isConnected()) {
        fallBack();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(FileViewer::kService),
                                                       QString::fromLatin1(FileViewer::kPath),
                                                       QString::fromLatin1(FileViewer::kInterface),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(clean).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(kShowItemsTimeout.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallBack = std::move(fallBack)](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             fallBack();
                         finished->deleteLater();
                     });
}
