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

// How the desktop's opener ended.
struct DesktopOpenResult {
    enum class Outcome {
        opened,
        // No opener on the search path, or it found nothing to open this kind of file with (3).
        noViewer,
        // It found a program, and that program (or the opener itself) failed.
        failed,
    };
    Outcome outcome = Outcome::opened;
    // The exit status, or the signal that ended the opener when bySignal.
    int status = 0;
    bool bySignal = false;
};

// Hands a file, folder or link to the desktop's opener (xdg-open from the search path; the path
// is one argument, no shell is involved) and judges by how it ends, without waiting for it: `done`
// runs once, later, however long the opener takes. It runs some viewers in the foreground: then
// `done` runs when the viewer is closed.
void openOnDesktop(const QUrl& url, std::function<void(DesktopOpenResult result)> done);

namespace FileViewer {
inline constexpr char kService[] = "org.freedesktop.FileManager1";
inline constexpr char kPath[] = "/org/freedesktop/FileManager1";
inline constexpr char kInterface[] = "org.freedesktop.FileManager1";
// The folder the fallback opens for this absolute path.
QString folderToOpen(const QString& path);
} // namespace FileViewer
