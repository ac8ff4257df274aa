// A program that runs an engine as the real one does: the daemon launched from the main thread,
// beside other threads that live as long as the program (a window's, a writer's, a pool's).
// Arguments: the resource folder, the root folder, the state folder.
#include "engine/transmission_engine.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TransmissionEngine::setStopWatcherProgram(QStringLiteral(GF_STOP_WATCHER));
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 6; ++i) {
        threads.push_back(std::make_unique<QThread>());
        threads.back()->start();
    }
    TransmissionEngine engine(args.at(1), args.at(2), args.at(3));
    engine.start();
    const int code = app.exec();
    for (auto& thread : threads) {
        thread->quit();
        thread->wait();
    }
    return code;
}
