#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>

// Opens a folder without the file manager's help; the views pass QDesktopServices::openUrl (the
// core has no GUI library).
using FolderOpener = std::function<bool(const QUrl& folder)>;

// Shows the item selected in the user's file manager: org.freedesktop.FileManager1 ShowItems on
// the bus. When no file manager answers there, `openFolder` gets the item itself when it is a
// folder, else the folder that holds it. Returns at once; the fallback may run later. A path that
// is not absolute does nothing. No program is started here and no shell is involved.
void revealInFileViewer(const QString& path, FolderOpener openFolder,
                        QDBusConnection bus = QDBusConnection::sessionBus());

namespace FileViewer {
inline constexpr char kService[] = "org.freedesktop.FileManager1";
inline constexpr char kPath[] = "/org/freedesktop/FileManager1";
inline constexpr char kInterface[] = "org.freedesktop.FileManager1";
// The folder the fallback opens for this absolute path.
QString folderToOpen(const QString& path);
} // namespace FileViewer
