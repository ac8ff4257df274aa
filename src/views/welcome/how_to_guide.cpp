/*
 * Looks for the how-to document in the resource folder and hands it to the desktop, or reports it
 * missing when the lookup returns an empty path.
 */
#include "views/welcome/how_to_guide.h"

#include "engine/transmission_engine.h"
#include "views/shared/desktop_open.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString howToGuidePath(const QString& resourceFolder) {
    const QString folder = resourceFolder.isEmpty() ? TransmissionEngine::defaultResourceFolder() : resourceFolder;
    const QFileInfo file(QDir(folder).filePath(QString::fromLatin1(kHowToGuideFile)));
    // A folder of that name does not count. The path is made absolute so that the file URL built
    // from it is complete.
    return file.isFile() ? file.absoluteFilePath() : QString();
}

void openHowToGuide(const QString& resourceFolder) {
    const QString path = howToGuidePath(resourceFolder);
    if (path.isEmpty()) {
        DesktopOpen::reportMissing(DesktopOpen::howToGuide(), QStringLiteral("How-To Guide not found"),
                                   QString::fromLatin1(kHowToGuideFile));
        return;
    }
    // A file URL handed to the desktop, never a shell command line.
    DesktopOpen::open(QUrl::fromLocalFile(path), DesktopOpen::howToGuide());
}
