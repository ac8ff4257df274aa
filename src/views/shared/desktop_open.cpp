/*
 * Opening goes either through the opener set by setOpener(), which answers at once, or through
 * openOnDesktop(), whose result arrives in a callback. A failure becomes a line of text filled in
 * from the Target; a missing viewer or a missing file also gets a message panel. The line goes to
 * the log passed with the call, else to the shared one set by setActivityLog().
 */
#include "views/shared/desktop_open.h"

#include "platform/file_viewer.h"
#include "views/shared/tidy_panel_view.h"

namespace DesktopOpen {

namespace {
// Returns a reference, so the setter and the readers share one object. It is built on first use
// and does not depend on the order of static initialisation.
std::function<void(const QString&)>& activityLog() {
    static std::function<void(const QString&)> log;
    return log;
}
std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> open;
    return open;
}
} // namespace

Target howToGuide() {
    return {QStringLiteral("the How-To Guide"), QStringLiteral("PDF viewer")};
}

Target homeFolder() {
    return {QStringLiteral("the home folder"), QStringLiteral("file manager")};
}

void setActivityLog(std::function<void(const QString&)> log) {
    activityLog() = std::move(log);
}

void setOpener(std::function<bool(const QUrl&)> open) {
    opener() = std::move(open);
}

QString activityLine(const Target& target) {
    // The two-argument arg() fills both places in one pass, so a "%2" inside target.what would
    // stay as it is.
    return QStringLiteral("Could not open %1: no %2 answered").arg(target.what, target.opener);
}

namespace {
// The panel is only built here; tell() shows it and arranges its deletion. A caller of
// makeMessage() gets it unshown and has to do both.
KeyablePanel* messagePanel(const QString& title, const QString& text) {
    KeyablePanel* panel = TidyPanelView::makePanel(title, text, std::nullopt, QStringLiteral("OK"), {});
    panel->setObjectName(QStringLiteral("desktopOpenFailure"));
    panel->setWindowTitle(QStringLiteral("Glimmerfen"));
    return panel;
}
} // namespace

KeyablePanel* makeMessage(const Target& target) {
    return messagePanel(QStringLiteral("No ") + target.opener + QStringLiteral(" found"),
                        QStringLiteral("Glimmerfen could not open %1 because no %2 is set up on this computer. "
                                       "Install one, or choose a default %2 in your desktop\u2019s settings.")
                            .arg(target.what, target.opener));
}

QString missingLine(const Target& target, const QString& fileName) {
    return QStringLiteral("Could not open %1: %2 is missing from this installation").arg(target.what, fileName);
}

namespace {
// "Could not open the How-To Guide: the PDF viewer failed (exit status 4)", or "(ended by signal 11)"
QString failedLine(const Target& target, int status, bool bySignal) {
    // The status is a signal number or an exit code depending on bySignal; that phrase is finished
    // first and then fills %3.
    return QStringLiteral("Could not open %1: the %2 failed (%3)")
        .arg(target.what, target.opener,
             bySignal ? QStringLiteral("ended by signal %1").arg(status) : QStringLiteral("exit status %1").arg(status));
}

// The caller's log replaces the shared one, so a line is never written to both. With neither set
// it is dropped.
void writeLine(const QString& line, const std::function<void(const QString&)>& log) {
    if (log)
        log(line);
    else if (activityLog())
        activityLog()(line);
}

void tell(const QString& line, KeyablePanel* panel, const std::function<void(const QString&)>& log) {
    writeLine(line, log);
    // Connected before the panel is shown, so that closing it always leads to its deletion.
    QObject::connect(panel, &QDialog::finished, panel, &QObject::deleteLater);
    TidyPanelView::showCentred(panel);
}

void reportFailure(const Target& target, const std::function<void(const QString&)>& log) {
    tell(activityLine(target), makeMessage(target), log);
}
} // namespace

void reportMissing(const Target& target, const QString& title, const QString& fileName,
                   std::function<void(const QString&)> log) {
    tell(missingLine(target, fileName),
         messagePanel(title, QStringLiteral("Glimmerfen could not open %1 because its file, %2, is missing from this "
                                            "installation. Reinstalling Glimmerfen puts it back.")
                                 .arg(target.what, fileName)),
         log);
}

void open(const QUrl& url, const Target& target, std::function<void(const QString&)> log) {
    // This opener answers only yes or no, so a no is reported as a missing viewer. The return
    // keeps the desktop from being asked as well.
    if (opener()) {
        if (!opener()(url))
            reportFailure(target, log);
        return;
    }
    // Target and log are captured by value because the callback may run after open() has returned
    // and its references have ended.
    openOnDesktop(url, [target, log = std::move(log)](DesktopOpenResult result) {
        switch (result.outcome) {
        case DesktopOpenResult::Outcome::opened:
            return;
        case DesktopOpenResult::Outcome::noViewer:
            reportFailure(target, log);
            return;
        case DesktopOpenResult::Outcome::failed:
            // The viewer was there and ran (it may have shown the file before it failed): a line,
            // not a message about a missing viewer.
            writeLine(failedLine(target, result.status, result.bySignal), log);
            return;
        }
    });
}

} // namespace DesktopOpen
