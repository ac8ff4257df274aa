#pragma once

// Output of the engine's stand-in daemons: a line to standard output (the engine's log), written
// with write(2) alone, since they also write from signal handlers.
#include <cstring>
#include <unistd.h>

inline void say(const char* text) {
    const size_t length = std::strlen(text);
    ssize_t written = 0;
    while (written < ssize_t(length)) {
        const ssize_t n = ::write(STDOUT_FILENO, text + written, length - size_t(written));
        if (n <= 0)
            return;
        written += n;
    }
}
