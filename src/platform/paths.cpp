/*
 * Builds default folder paths from the platform's standard locations, falling back to a path under
 * the home folder when Qt reports none; the folders themselves are not created here.
 */
#include "platform/paths.h"

#include <QDir>
#include <QStandardPaths>

namespace Paths {

QString defaultStateFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return (data.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : data) + QStringLiteral("/Glimmerfen");
}

QString defaultRootFolder() {
    // A Downloads location changed after the first call goes unnoticed until restart.
    static const QString root = [] {
        QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (downloads.isEmpty())
            downloads = QDir::homePath() + QStringLiteral("/Downloads");
        return downloads + QStringLiteral("/Glimmerfen");
    }();
    return root;
}

} // namespace Paths
