// A stand-in download daemon for the engine's tests: it notes on standard output (the engine's
// log) that it started, with its process id, and a line for every SIGTERM it is sent, and goes on
// running. SIGWINCH ends it with the line "end"; a SIGTERM sent before it is noted before that
// line, so the lines before "end" are every SIGTERM it was ever sent.
#include "stand_in_output.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

void onTerm(int) {
    say("term\n");
}

void onEnd(int) {
    say("end\n");
    ::_exit(0);
}

} // namespace

int main() {
    struct sigaction term {};
    term.sa_handler = onTerm;
    // Each SIGTERM runs the handler, also one that comes while it runs; "end" waits for them.
    term.sa_flags = SA_NODEFER | SA_RESTART;
    sigemptyset(&term.sa_mask);
    sigaddset(&term.sa_mask, SIGWINCH);
    ::sigaction(SIGTERM, &term, nullptr);
    struct sigaction end {};
    end.sa_handler = onEnd;
    sigemptyset(&end.sa_mask);
    ::sigaction(SIGWINCH, &end, nullptr);

    char line[64];
    std::snprintf(line, sizeof line, "started %ld\n", long(::getpid()));
    say(line);
    for (;;)
        ::pause();
}
