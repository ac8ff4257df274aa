// The check that lets a request to the download engine go over a connection: whose socket is
// at the far end of it, and, while the engine has not accepted it yet, whose are the listeners
// of the engine's port. Measured on a machine whose TCP tables list 10,000 more sockets (5,000
// loopback connections this program opens), with the engine played by a child process that
// holds the listener.
//
//   rpc_connection_check [--benchmark_...]
//
// BM_ConnectionCheck is the check each request now makes, on a connection the engine has
// accepted (a kept-alive one) and on one still waiting to be; BM_ProcTablesCheck is the one every
// request made before, reading /proc/net/tcp and tcp6 in full, for comparison in the same run.
// Counter "sockets_listed": the lines of those two tables while the benchmark ran.

#include "platform/socket_owner.h"
#include "support/bench_main.h"

#include <QCoreApplication>
#include <QFile>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int connectionsListed = 5000; // each is two sockets in the tables

// A stand-in engine and our connection to it.
struct Engine {
    pid_t pid = -1;
    quint16 port = 0;
    int connection = -1;
    quint16 localPort = 0;
};

struct Rig {
    Engine accepting;
    Engine waiting; // never accepts
    std::vector<int> filler;
    QString error;
};

Rig rig;

int loopbackListener() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0)
        return -1;
    return fd;
}

quint16 portOf(int fd, bool local = true) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (local)
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    else
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A child that holds the engine's listener and nothing else; when accepting, it marks each
// connection it takes with a byte.
Engine startEngine(bool accepting) {
    Engine engine;
    const int listener = loopbackListener();
    engine.port = portOf(listener);
    engine.pid = ::fork();
    if (engine.pid == 0) {
        ::close_range(0, unsigned(listener) - 1, 0);
        ::close_range(unsigned(listener) + 1, ~0U, 0);
        for (;;) {
            const int connection = accepting ? ::accept(listener, nullptr, nullptr) : -1;
            if (connection >= 0)
                ::send(connection, "!", 1, 0);
            else if (!accepting)
                ::pause();
        }
    }
    ::close(listener);
    return engine;
}

bool connect(Engine& engine, bool accepted) {
    engine.connection = connectTo(engine.port);
    char mark = 0;
    if (engine.connection < 0 || (accepted && ::recv(engine.connection, &mark, 1, 0) != 1))
        return false;
    engine.localPort = portOf(engine.connection);
    return true;
}

void stop(Engine& engine) {
    if (engine.connection >= 0)
        ::close(engine.connection);
    if (engine.pid > 0) {
        ::kill(engine.pid, SIGKILL);
        ::waitpid(engine.pid, nullptr, 0);
    }
}

void prepare() {
    rig.accepting = startEngine(true);
    rig.waiting = startEngine(false);

    // The rest of the machine: 10,000 sockets listed.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < rlim_t(2 * connectionsListed + 64)) {
        rig.error = QStringLiteral("the open-file limit is below 10,064");
        return;
    }
    const int filler = loopbackListener();
    const quint16 fillerPort = portOf(filler);
    for (int i = 0; i < connectionsListed; ++i) {
        const int out = connectTo(fillerPort);
        const int in = ::accept4(filler, nullptr, nullptr, SOCK_CLOEXEC);
        if (out < 0 || in < 0) {
            rig.error = QStringLiteral("could not open the sockets");
            return;
        }
        rig.filler.push_back(out);
        rig.filler.push_back(in);
    }
    ::close(filler);

    if (!connect(rig.accepting, true) || !connect(rig.waiting, false))
        rig.error = QStringLiteral("could not connect to the engine");
}

void finish() {
    for (const int fd : rig.filler)
        ::close(fd);
    stop(rig.accepting);
    stop(rig.waiting);
}

double socketsListed() {
    qsizetype lines = 0;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile table(QString::fromLatin1(path));
        if (table.open(QIODevice::ReadOnly))
            lines += table.readAll().count('\n') - 1;
    }
    return double(lines);
}

void BM_ConnectionCheck(benchmark::State& state) {
    if (!rig.error.isEmpty()) {
        state.SkipWithError(qPrintable(rig.error));
        return;
    }
    const Engine& engine = state.range(0) ? rig.accepting : rig.waiting;
    state.SetLabel(state.range(0) ? "accepted" : "waiting to be accepted");
    for (auto _ : state) {
        if (SocketOwner::connectionPeer(engine.localPort, engine.port, engine.pid) != SocketOwner::Listener::process) {
            state.SkipWithError("the engine's own connection was not recognised");
            break;
        }
    }
    state.counters["sockets_listed"] = socketsListed();
}
BENCHMARK(BM_ConnectionCheck)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ProcTablesCheck(benchmark::State& state) {
    if (!rig.error.isEmpty()) {
        state.SkipWithError(qPrintable(rig.error));
        return;
    }
    for (auto _ : state) {
        const auto found = SocketOwner::loopbackListener(rig.accepting.port, rig.accepting.pid,
                                                         SocketOwner::Reading::procTables);
        if (found != SocketOwner::Listener::process) {
            state.SkipWithError("the engine's listener was not recognised");
            break;
        }
    }
    state.counters["sockets_listed"] = socketsListed();
}
BENCHMARK(BM_ProcTablesCheck)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const int result = runBenchmarks<QCoreApplication>(argc, argv, &prepare);
    finish();
    return result;
}
