#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class KeyablePanel;

// Hands files and folders to the desktop. When nothing answers (no PDF viewer, no file manager),
// the user is told instead of nothing happening.
namespace DesktopOpen {

// What a failed opening was for: its words in the activity line and the message.
struct Target {
    QString what;   // "the How-To Guide"
    QString opener; // "PDF viewer"
};
Target howToGuide();
Target homeFolder();

// Where the activity line goes; the shell sets it to its store's log once the store exists and
// clears it before the store goes. Empty: no line.
void setActivityLog(std::function<void(const QString& line)> log);
// How a URL is handed over; empty: QDesktopServices::openUrl. For tests.
void setOpener(std::function<bool(const QUrl& url)> opener);

// "Could not open the How-To Guide: no PDF viewer answered"
QString activityLine(const Target& target);
// The short message in the program's own panel, not shown.
KeyablePanel* makeMessage(const Target& target);

// Opens url; when nothing answers, writes the activity line (to `log`, else to the shell's), shows
// the message (without waiting for it) and returns false.
bool open(const QUrl& url, const Target& target, const std::function<void(const QString& line)>& log = {});

} // namespace DesktopOpen
