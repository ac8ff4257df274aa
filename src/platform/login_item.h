#pragma once

#include <QString>

// "Open at login": an XDG autostart entry, $XDG_CONFIG_HOME/autostart/glimmerfen.desktop.
namespace LoginItem {
// Where the entry lives.
QString entryPath();
// On when the entry exists and does not say Hidden=true.
bool isEnabled();
// On writes the entry atomically, starting `executable` (the running program when empty); off
// removes it. False when the file could not be written or removed.
bool setEnabled(bool enable, const QString& executable = {});

// One argument of an Exec line: in double quotes, with the quoting rule's escapes (" ` $ \)
// and then the string escapes of a desktop-entry value, and % doubled.
QString quoteExecArgument(const QString& argument);
// The whole entry for this executable.
QByteArray desktopEntry(const QString& executable);
} // namespace LoginItem
