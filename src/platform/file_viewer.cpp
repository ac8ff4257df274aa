#include "platform/file_viewer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <utility>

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

void openOnDesktop(const QUrl& url, std::function<void(DesktopOpenResult)> done) {
    auto answer = std::make_shared<std::function<void(DesktopOpenResult)>>(std::move(done));
    auto answerOnce = [answer](DesktopOpenResult result) {
        if (const auto call = std::exchange(*answer, nullptr))
            call(result);
    };
    const DesktopOpenResult noViewer{DesktopOpenResult::Outcome::noViewer};
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        QTimer::singleShot(0, [answerOnce, noViewer] { answerOnce(noViewer); });
        return;
    }
    // No parent: a viewer the opener runs in the foreground is not ended when the program quits.
    auto* opener = new QProcess;
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, answerOnce](int code, QProcess::ExitStatus status) {
                         // xdg-open: 3 means it found nothing to open the file with; any other
                         // failure (4: what it started failed) means a viewer was there.
                         DesktopOpenResult result;
                         result.status = code;
                         result.bySignal = status != QProcess::NormalExit;
                         if (result.bySignal)
                             result.outcome = DesktopOpenResult::Outcome::failed;
                         else if (code == 3)
                             result.outcome = DesktopOpenResult::Outcome::noViewer;
                         else if (code != 0)
                             result.outcome = DesktopOpenResult::Outcome::failed;
                         answerOnce(result);
                         opener->deleteLater();
                     });
    QObject::connect(opener, &QProcess::errorOccurred, opener,
                     [opener, answerOnce, noViewer](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         answerOnce(noViewer);
                         opener->deleteLater();
                     });
    // No deadline: on a loaded machine the opener may take many seconds to find that nothing
    // opens the file, and that is still told.
    opener->start(program, {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
}
