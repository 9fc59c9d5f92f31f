#include "console/standard_streams.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace console {

void prepare_standard_streams() {
    // A reader of standard output that has gone away must not end the
    // dialogue: the write fails with EPIPE and is ignored like any other.
    // The interpreter child gets the default action back when it is started.
    std::signal(SIGPIPE, SIG_IGN);
}

void write_standard_output(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // closed, full or broken: the dialogue goes on regardless
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

long read_standard_input(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
        if (got >= 0 || errno != EINTR) {
            return static_cast<long>(got);
        }
    }
}

}  // namespace console
