// One frame of the first-run guide's scene at 720 x 470 and device pixel ratio 2, drawn into an
// image as the panel draws it, at three moments: the popped-up icon over the zoomed desktop (0),
// the miniature window with its drawer open and a pin pulsing (15.7), and the final frame (21.35).
// The first frame makes the cached glows, shadows and symbols and is not timed. Target: under
// 8 ms a frame.
//
// BM_WelcomeShown: the guide's view shown (offscreen) for a few seconds of the real clock, the
// process's CPU over that time as cpu_percent of one core: playing its opening (case 0), waiting
// on its first step with Next and the first pin pulsing (case 1), and finished, where nothing
// moves (case 2, for reference); case 3 waits on the first step as a user sees it, in its clear
// panel with the card's shadow beneath. Target: the guide waiting on a step at most 1 %.
//
//   welcome_frame [--benchmark_...]
//   GF_WELCOME_SAMPLE_S   seconds of each sample (5)

#include "views/shared/tidy_panel_view.h"
#include "views/welcome/welcome_presenter.h"
#include "views/welcome/welcome_stage.h"
#include "views/welcome/welcome_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>

#include <time.h>

namespace {

void drawFrame(QImage& image, double t, double live) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    WelcomeStage(t, live).paint(painter);
}

void BM_WelcomeFrame(benchmark::State& state) {
    const double t = double(state.range(0)) / 100.0;
    QImage image(QSize(1440, 940), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    drawFrame(image, t, t); // caches
    double live = t;
    for (auto _ : state) {
        live += 1.0 / 60;
        drawFrame(image, t, live);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("t = " + std::to_string(t).substr(0, 5));
}

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop, sleeping while it has nothing to do.
void turnEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_WelcomeShown(benchmark::State& state) {
    const int moment = int(state.range(0));
    bool ok = false;
    const int sampleSeconds = qEnvironmentVariableIntValue("GF_WELCOME_SAMPLE_S", &ok);
    const int seconds = ok && sampleSeconds > 0 ? sampleSeconds : 5;
    for (auto _ : state) {
        std::unique_ptr<QWidget> top(moment == 3 ? static_cast<QWidget*>(WelcomePresenter::makePanel({}, {}, {}))
                                                 : new WelcomeView({}, {}));
        auto* shown = qobject_cast<WelcomeView*>(top.get());
        WelcomeView& view = shown ? *shown : *top->findChild<WelcomeView*>();
        top->show();
        // On the first step, held: 14.9 on its clock, 14.9 s after its start; or finished.
        if (moment == 1 || moment == 3)
            view.setMoment(14.9, 14.9);
        else if (moment == 2)
            view.setMoment(Welcome::kFinalFrame, 30, true);
        // The first frames make the caches; they are not counted.
        turnEventLoop(500);
        const double cpuBefore = processSeconds();
        QElapsedTimer wall;
        wall.start();
        turnEventLoop(seconds * 1000);
        const double cpu = processSeconds() - cpuBefore;
        state.SetIterationTime(double(wall.elapsed()) / 1000);
        state.counters["cpu_percent"] = 100.0 * cpu / (double(wall.elapsed()) / 1000);
        state.counters["frame_timer"] = view.frameTimerActive() ? 1 : 0;
    }
    static const char* const labels[] = {"playing the opening", "waiting on the first step", "finished",
                                         "waiting on the first step, in its panel"};
    state.SetLabel(labels[moment]);
}

} // namespace

BENCHMARK(BM_WelcomeFrame)->Arg(0)->Arg(1570)->Arg(2135)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WelcomeShown)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    // Fonts need a GUI application; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
