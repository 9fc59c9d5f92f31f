// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "console/terminal_line.h"

namespace console {
namespace {

// A standard stream may come with O_NONBLOCK set on its file description (by
// the other end of a pipe, or by a program that left the terminal so). Then
// EAGAIN only means "not yet": wait until the stream is ready. The flag itself
// stays as it is, since the description is shared with other processes.
// Kept out of line (cold): inlined, its pollfd on the stack cost every write
// a stack guard and three more saved registers, about a fifth of a
// calculation's instructions (bench/run).
[[gnu::cold]] bool wait_until_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    int result = 0;
    do {
        result = ::poll(&ready, 1, -1);
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

bool is_not_yet(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// One read of standard input: the bytes it has ready, up to `capacity`.
long read_input(char* buffer, std::size_t capacity) {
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

// Reads standard input a byte at a time until a line ends, at most
// `capacity` bytes: what follows stays where it is. A person types a few
// bytes a second; this is for what a terminal hands over in one piece.
long read_line_bytewise(char* buffer, std::size_t capacity) {
    std::size_t size = 0;
    while (size < capacity) {
        const long got = read_input(buffer + size, 1);
        if (got <= 0) {
            return size > 0 ? static_cast<long>(size) : got;
        }
        const char byte = buffer[size++];
        if (byte == '\n' || byte == '\r') {
            break;
        }
    }
    return static_cast<long>(size);
}

}  // namespace

void Console::write_standard_output(const char* bytes, std::size_t size) {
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

long Console::read_standard_input(char* buffer, std::size_t capacity) {
    if (!state_.shares_standard_input) {
        return read_input(buffer, capacity);
    }
    ConsoleState::TypedAhead& queue = state_.typed_ahead;
    if (queue.begin < queue.end) {
        const std::size_t copied = std::min(queue.end - queue.begin, capacity);
        std::memcpy(buffer, queue.bytes + queue.begin, copied);
        const std::size_t size = first_line(buffer, copied);
        queue.begin += size;
        return static_cast<long>(size);
    }
    if (state_.left_in_one_piece > 0) {
        const long got = read_line_bytewise(buffer, std::min(capacity, state_.left_in_one_piece));
        if (got <= 0) {
            return got;
        }
        state_.left_in_one_piece -= static_cast<std::size_t>(got);
        return static_cast<long>(first_line(buffer, static_cast<std::size_t>(got)));
    }
    // Waited for first, as the key read waits: the system checks whether the
    // job is in the background when a read begins, not while it waits, so a
    // read that waited in the terminal while its job was stopped and the
    // shell took the terminal back would take the shell's next line (a
    // namespace's init, which no stop holds, continues its read at once).
    if (!wait_until_ready(STDIN_FILENO, POLLIN)) {
        return -1;
    }
    // In line mode the terminal hands over one line a read, and it goes
    // straight to the caller; should a read bring more, the rest waits in the
    // queue, which has room for a whole read.
    const long got = read_input(buffer, std::min(capacity, sizeof queue.bytes));
    if (got <= 0) {
        return got;
    }
    const std::size_t size = first_line(buffer, static_cast<std::size_t>(got));
    queue.begin = 0;
    queue.end = static_cast<std::size_t>(got) - size;
    if (queue.end > 0) {
        std::memcpy(queue.bytes, buffer + size, queue.end);
    }
    return static_cast<long>(size);
}

}  // namespace console
