#pragma once

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <functional>

// Runs the program's benchmarks inside an application object of the given kind: QCoreApplication,
// or QApplication for those that draw widgets (on the offscreen platform). prepare, when given,
// runs once the application exists.
template <class Application>
int runBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {}) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    if (prepare)
        prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
