// Screenshot states of the first-run guide, each drawn directly at one moment of its clock. The
// guide is always light, so both themes look alike.
#include "views/shared/screenshot_registry.h"
#include "views/shared/tidy_panel_view.h"
#include "views/welcome/welcome_presenter.h"
#include "views/welcome/welcome_view.h"

namespace {

QWidget* guideAt(double t, double live, bool finished = false) {
    KeyablePanel* panel = WelcomePresenter::makePanel({}, {}, [] { return 100.0; });
    if (auto* view = panel->findChild<WelcomeView*>())
        view->setMoment(t, live, finished);
    return panel;
}

struct Moment {
    const char* name;
    double t;
    double live;
};

// Live times are chosen so that the pulses are caught part-way.
constexpr Moment kMoments[] = {
    {"guide-t0", 0, 0},           {"guide-t0.7", 0.7, 0.7},       {"guide-t3", 3, 3},
    {"guide-t6.2", 6.2, 6.35},    {"guide-t10.8", 10.8, 10.8},    {"guide-t12.5", 12.5, 12.5},
    {"guide-t14.9", 14.9, 15.99}, {"guide-t15.4", 15.4, 15.4},    {"guide-t16.25", 16.25, 16.6},
    {"guide-t18.4", 18.4, 18.4}, {"guide-t20", 20, 20.1},
};

const int welcomeRegistered = [] {
    for (const Moment& m : kMoments) {
        const double t = m.t;
        const double live = m.live;
        Screenshots::add(QString::fromLatin1(m.name), [t, live](ScreenshotContext&) { return guideAt(t, live); });
    }
    Screenshots::add(QStringLiteral("guide-finished"),
                     [](ScreenshotContext&) { return guideAt(21.35, 24.0, true); });
    return 0;
}();

} // namespace
