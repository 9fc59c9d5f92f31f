// SPDX-License-Identifier: MIT
#include "console/standard_streams.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace console {
namespace {

// A standard stream may come with O_NONBLOCK set on its file description (by
// the other end of a pipe, or by a program that left the terminal so). Then
// EAGAIN only means "not yet": wait until the stream is ready. The flag itself
// stays as it is, since the description is shared with other processes.
bool wait_until_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    int result = 0;
    do {
        result = ::poll(&ready, 1, -1);
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

bool is_not_yet(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

void prepare_standard_streams() {
    // A reader of standard output that has gone away must not end the
    // dialogue: the write fails with EPIPE and is ignored like any other.
    // The interpreter child gets the default action back when it is started.
    std::signal(SIGPIPE, SIG_IGN);
}

void write_standard_output(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written >= 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
        } else if (errno != EINTR && !(is_not_yet(errno) && wait_until_ready(STDOUT_FILENO, POLLOUT))) {
            return;  // closed, full or broken: the dialogue goes on regardless
        }
    }
}

long read_standard_input(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno != EINTR && !(is_not_yet(errno) && wait_until_ready(STDIN_FILENO, POLLIN))) {
            return -1;
        }
    }
}

}  // namespace console
