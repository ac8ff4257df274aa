// One frame of the first-run guide's scene at 720 x 470 and device pixel ratio 2, drawn into an
// image as the panel draws it, at three moments: the popped-up icon over the zoomed desktop (0),
// the miniature window with its drawer open and a pin pulsing (15.7), and the final frame (21.35).
// The first frame makes the cached glows, shadows and symbols and is not timed. Target: under
// 8 ms a frame.
//
//   welcome_frame [--benchmark_...]

#include "views/welcome/welcome_stage.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK(BM_WelcomeFrame)->Arg(0)->Arg(1570)->Arg(2135)->Unit(benchmark::kMillisecond);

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
