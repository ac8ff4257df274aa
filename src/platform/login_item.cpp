/*
 * Turns starting at login on and off by writing or removing one desktop entry, and reads that same
 * file back to tell the state. Nothing is cached, so a query also sees edits made by other
 * programs. Enabling sends the program's absolute path through desktopEntry, where
 * quoteExecArgument escapes it, before the text is saved.
 */
#include "platform/login_item.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace LoginItem {

QString entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/glimmerfen.desktop");
}

bool isEnabled() {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the main group counts; a later group may carry keys of its own.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        // Spaces around the equals sign are dropped, so "Hidden = true" also reads as off. The
        // first match decides: a later Hidden=false does not undo it.
        if (line.left(equals).trimmed() == "Hidden" && line.mid(equals + 1).trimmed() == "true")
            return false;
    }
    return true;
}

QString quoteExecArgument(const QString& argument) {
    // First the quoting rule of the Exec key, then the escapes of any string value, under which
    // a backslash is itself written doubled.
    QString quoted;
    // The order matters: a $ becomes \$ here and \\$ after the second loop, while a single
    // backslash becomes two, then four.
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    QString value;
    for (const QChar c : std::as_const(quoted)) {
        switch (c.unicode()) {
        case u'\\': value += QStringLiteral("\\\\"); break;
        case u'\n': value += QStringLiteral("\\n"); break;
        case u'\t': value += QStringLiteral("\\t"); break;
        case u'\r': value += QStringLiteral("\\r"); break;
        case u'%': value += QStringLiteral("%%"); break;
        default: value += c;
        }
    }
    return u'"' + value + u'"';
}

QByteArray desktopEntry(const QString& executable) {
    QByteArray text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Glimmerfen\n";
    text += "Exec=" + quoteExecArgument(executable).toUtf8() + '\n';
    text += "Icon=glimmerfen\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

bool setEnabled(bool enable, const QString& executable) {
    const QString path = entryPath();
    if (!enable) {
        QFile file(path);
        // exists() follows links, so a dangling symlink looks absent; the second test lets it be
        // removed too. With nothing there, switching off succeeds.
        if (!file.exists() && !QFileInfo(path).isSymLink())
            return true;
        return file.remove();
    }
    const QString program = executable.isEmpty() ? QCoreApplication::applicationFilePath() : executable;
    if (program.isEmpty() || !QFileInfo(program).isAbsolute())
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(desktopEntry(QFileInfo(program).absoluteFilePath()));
    // An earlier write error also makes commit() return false, and the previous entry then stays
    // as it was.
    return file.commit();
}

} // namespace LoginItem
