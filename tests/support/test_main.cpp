#include "engine/transmission_engine.h"
#include "support/test_registry.h"

#ifdef GF_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    TestApplication app(argc, argv);
    // Not beside this executable: the engines' stop watcher is the one the build made.
    TransmissionEngine::setStopWatcherProgram(QStringLiteral(GF_STOP_WATCHER));
    return TestRegistry::run(argc, argv);
}
