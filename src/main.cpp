#include "app/app_delegate.h"
#include "app/termination_signals.h"
#include "views/shared/palette_colors.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QUrl>

int main(int argc, char* argv[]) {
    // Wayland clients cannot place their windows; the window hangs under the tray item only
    // through XWayland. A platform the user chose stays.
    const bool waylandSession = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                                qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    if (waylandSession && !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimmerfen"));
    QApplication::setOrganizationDomain(QStringLiteral("velmorra.com"));
    Palette::applyTheme(Palette::currentTheme());

    // "glimmerfen:" links the desktop hands over when it starts us for one.
    QList<QUrl> urls;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).startsWith(QLatin1String("glimmerfen:"), Qt::CaseInsensitive))
            urls.append(QUrl(arguments.at(i)));
    }

    // Caught before start-up, which starts the daemon: a SIGTERM that arrives while the window is
    // still being built must still end the daemon. Until the application's own loop runs, a quit
    // would be dropped (a start-up alert runs a loop of its own): the alert is closed instead, and
    // the request is acted on as soon as that loop runs.
    TerminationSignals terminationSignals;
    bool loopRunning = false;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &app, [&loopRunning] {
        if (loopRunning) {
            QCoreApplication::quit();
            return;
        }
        for (int i = 0; i < 8; ++i) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                break;
            if (!modal->close()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
            }
        }
    });

    AppDelegate delegate;
    if (!delegate.didFinishLaunching())
        return 0;

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::willTerminate);
    if (!urls.isEmpty())
        QTimer::singleShot(0, &delegate, [&delegate, urls] { delegate.handleOpenURLs(urls); });
    QTimer::singleShot(0, &app, [&loopRunning, &terminationSignals] {
        loopRunning = true;
        if (terminationSignals.isRequested())
            QCoreApplication::quit();
    });

    return app.exec();
}
