// glimmerfen-stop-watcher: runs beside each download daemon, as its child, and sends the daemon
// one SIGTERM when the program asks for it over the line on descriptor 3 or ends (the line then
// closes), however it ends. It ends with the daemon.
//
// Started by the daemon's process just before that becomes the daemon (see startStopWatcher in
// src/engine/transmission_engine.cpp), with the daemon's process id as its one argument, the
// line on descriptor 3 and /dev/null on 0, 1 and 2. A program of its own, with nothing of the
// program's memory: it lives as long as the daemon. No Qt, no allocation.
#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kLine = 3;

long parsePid(const char* text) {
    long value = 0;
    if (!text || !*text)
        return -1;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9' || value > 4194304)
            return -1;
        value = value * 10 + (*text - '0');
    }
    return value;
}

} // namespace

int main(int argc, char** argv) {
    // Set before exec too; again here in case exec cleared it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const long daemon = argc == 2 ? parsePid(argv[1]) : -1;
    // Not beside the daemon it names (or that daemon has ended already): nothing to watch.
    if (daemon <= 1 || ::getppid() != pid_t(daemon))
        return 0;
    ::prctl(PR_SET_NAME, "glimmerfen-stop", 0, 0, 0);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    const int defaults[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE};
    for (const int signal : defaults)
        ::sigaction(signal, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // A process file descriptor names this daemon even once its pid is reused.
    const long pidfd = ::syscall(SYS_pidfd_open, pid_t(daemon), 0);
    char byte;
    ssize_t got;
    do
        got = ::read(kLine, &byte, 1);
    while (got < 0 && errno == EINTR);
    // A line that cannot be read watches nothing: the program then signals the daemon itself.
    if (got < 0)
        return 1;
    if (pidfd < 0 || ::syscall(SYS_pidfd_send_signal, int(pidfd), SIGTERM, nullptr, 0) != 0) {
        if (::getppid() == pid_t(daemon))
            ::kill(pid_t(daemon), SIGTERM);
    }
    for (;;)
        ::pause();
}
