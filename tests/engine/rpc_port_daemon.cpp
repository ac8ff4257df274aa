// A stand-in download daemon for the engine's tests that takes its RPC port as the real one does:
// it binds 127.0.0.1:<--port> and listens there, and when another program holds the port it
// writes the line the real daemon writes once its tries are spent ("... giving up") and runs on
// without RPC. It notes its start ("started <pid>") and, when it has the port, "listening"; a
// SIGTERM ends it, noted as "term".
#include "stand_in_output.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void onTerm(int) {
    say("term\n");
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        say("transmission-daemon 3.00 (bb6b5a062e)\n");
        return 0;
    }
    struct sigaction term {};
    term.sa_handler = onTerm;
    sigemptyset(&term.sa_mask);
    ::sigaction(SIGTERM, &term, nullptr);

    int port = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);

    char line[160];
    std::snprintf(line, sizeof line, "started %ld\n", long(::getpid()));
    say(line);

    // As the daemon's HTTP server does: the address may be reused, a listener's may not.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port > 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 16) == 0) {
        say("listening\n");
    } else {
        ::close(fd);
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
        std::snprintf(line, sizeof line,
                      "[%s.000] RPC Server Unable to bind to 127.0.0.1:%d after 10 attempts, giving up "
                      "(rpc-server.c:830)\n",
                      stamp, port);
        say(line);
    }
    for (;;)
        ::pause();
}
