#pragma once

#include "model/app_settings.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class PosterLoader;
class QImage;
class QWidget;
class TransmissionEngine;
class WatchlistStore;

// What a screenshot state may use: the theme it is drawn in, a fixed "now", and a store built
// from fixture files in a temporary folder with its timers and start-up tasks off and no network.
class ScreenshotContext {
public:
    explicit ScreenshotContext(AppTheme theme);
    ~ScreenshotContext();

    AppTheme theme() const { return m_theme; }
    static QDateTime fixedNow();
    // Built on first use; a state fills it with its own records.
    WatchlistStore& store();
    QString stateFolder() const;

private:
    AppTheme m_theme;
    QTemporaryDir m_dir;
    std::unique_ptr<TransmissionEngine> m_engine;
    std::unique_ptr<WatchlistStore> m_store;
};

// The named states of the screenshot program. Each area registers its own states in a file of
// its own ("<area>_screenshots.cpp"), linked into the program only.
namespace Screenshots {
// Builds the widget to draw, in the current theme; the program owns and deletes it.
using Factory = std::function<QWidget*(ScreenshotContext& context)>;
struct State {
    QString name;
    Factory factory;
};
int add(const QString& name, Factory factory);
// Every state, sorted by name.
std::vector<State> all();

// A plain backdrop in the theme's paper colour with room around its content, for controls that
// are drawn on their own.
QWidget* stage(QWidget* content, int width = 320);

// A poster loader that reaches nothing and knows one drawn poster by its path; it lives as long as
// the program.
PosterLoader* drawnPosters(const QString& path, const QImage& image);

// Draws a popup in place on the stage, hanging centred below its anchor and kept 4 from the
// stage's sides (popups are windows of their own and would not be in the picture).
void pinBelow(QWidget* stage, QWidget* popup, QWidget* anchor);

// A backdrop of the width and height given, holding one row at the top (10 in from the edges) and,
// below it, a popup of that row drawn in place.
QWidget* rowWithPopup(QWidget* row, QWidget* popup, QWidget* anchor, int width, int height);
} // namespace Screenshots
