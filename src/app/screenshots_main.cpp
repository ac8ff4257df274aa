// Draws every registered screenshot state offscreen, light and dark, into
// <output folder>/<state>-<theme>.png (default: "screenshots" beside the program's folder), or
// only the states named after the folder.
#include "views/shared/palette_colors.h"
#include "views/shared/screenshot_registry.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QBasicTimer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

// Qt's animations move an hour per frame: a moving part is drawn where it comes to rest, and a
// looping one (a pulse) at the same phase in every run.
class SteppedAnimations : public QAnimationDriver {
public:
    using QAnimationDriver::QAnimationDriver;
    qint64 elapsed() const override { return m_time; }

protected:
    void start() override {
        QAnimationDriver::start();
        m_timer.start(0, this);
    }
    void stop() override {
        m_timer.stop();
        QAnimationDriver::stop();
    }
    void timerEvent(QTimerEvent*) override {
        m_time += 3'600'000;
        advance();
    }

private:
    QBasicTimer m_timer;
    qint64 m_time = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    // No options: one that looks like a folder ("--help") must not become one.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: %s [output folder [state...]]\n", argv[0]);
            return 2;
        }
    }
    // Pictures must not depend on the machine: no display, a fixed zone and locale, crisp pixels.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    qputenv("TZ", "UTC");
    tzset();
    // A home of its own: paths shown under "~" read the same on every run, and nothing is written
    // into the user's folders.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary home folder\n");
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimmerfen"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* animations = new SteppedAnimations(&app);
    animations->install();

    const QStringList arguments = QCoreApplication::arguments();
    QString output = arguments.size() > 1 ? arguments.at(1)
                                          : QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    output = QDir::cleanPath(QDir(output).absolutePath());
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(output));
        return 1;
    }
    // Only these states when named after the folder.
    const QStringList only = arguments.mid(2);

    int failures = 0;
    int written = 0;
    for (AppTheme theme : {AppTheme::light, AppTheme::dark}) {
        Palette::applyTheme(theme);
        ScreenshotContext context(theme);
        for (const Screenshots::State& state : Screenshots::all()) {
            if (!only.isEmpty() && !only.contains(state.name))
                continue;
            QWidget* widget = state.factory(context);
            if (!widget) {
                std::fprintf(stderr, "%s: no widget\n", qPrintable(state.name));
                ++failures;
                continue;
            }
            widget->setAttribute(Qt::WA_DontShowOnScreen);
            widget->show();
            widget->adjustSize();
            // Layout and polish only: a timer firing here (a spinner's turn) would depend on how
            // fast the machine drew the state.
            QCoreApplication::sendPostedEvents();
            const QString file = QStringLiteral("%1/%2-%3.png").arg(output, state.name, toString(theme));
            if (widget->grab().save(file)) {
                ++written;
            } else {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failures;
            }
            widget->hide();
            delete widget;
        }
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(output));
    return failures == 0 ? 0 : 1;
}
