// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console/key_decoder.h"
#include "console/posix/foreground.h"
#include "console/posix/key_read_mode.h"

namespace console {
namespace {

termios raw_mode(termios mode) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // each byte at once, no Enter needed
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // the answer is not shown
    mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);    // Ctrl+C, Ctrl+Z, Ctrl+\ are plain keys
    mode.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // Ctrl+V, Ctrl+O are plain keys
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);  // Enter stays 13
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON);    // Ctrl+S, Ctrl+Q are plain keys
    mode.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // keep the eighth bit
    mode.c_cc[VMIN] = 1;                             // one byte at a time
    mode.c_cc[VTIME] = 0;                            // and no time limit for it
    return mode;
}

// The terminal's bytes for the key decoder: first what is queued, then the
// terminal itself. A byte given back goes to the front of the queue.
class TerminalBytes final : public KeyBytes {
public:
    TerminalBytes(int fd, KeyReadMode& mode, char* queue, std::size_t& begin, std::size_t& end)
        : fd_(fd), mode_(mode), queue_(queue), begin_(begin), end_(end) {}

    int next(Wait wait) override {
        if (begin_ < end_) {
            return static_cast<unsigned char>(queue_[begin_++]);
        }
        for (;;) {
            if (!arrives(wait == Wait::briefly ? sequence_gap_ms : -1)) {
                return -1;
            }
            unsigned char byte = 0;
            const ssize_t got = ::read(fd_, &byte, 1);
            if (got == 1) {
                return byte;
            }
            // Interrupted, or the byte taken by another reader (the shell,
            // while this job was in the background): wait again.
            if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                return -1;
            }
        }
    }

    // Only ever the byte just taken, so there is room before the queue's
    // start, or the queue is empty.
    void put_back(int byte) override {
        if (begin_ == end_) {
            begin_ = end_ = 0;
            queue_[end_++] = static_cast<char>(byte);
        } else {
            queue_[--begin_] = static_cast<char>(byte);
        }
    }

private:
    // Waits until a byte is there (at most `timeout_ms`; -1 without a
    // limit); the read that follows never waits. The kernel checks the
    // reader's process group as a read begins, not while it waits, so a read
    // that waited in the terminal would take the next byte typed even after
    // its job had been stopped and continued into the background. Read after
    // the wait, a job in the background stops on SIGTTIN and leaves the byte
    // to the shell. A signal handler that ran (SIGCONT after a stop) ends the
    // wait early; it begins again whole.
    bool arrives(int timeout_ms) {
        pollfd ready{fd_, POLLIN, 0};
        int result = 0;
        do {
            mode_.set_raw_again_if_asked();
            result = ::poll(&ready, 1, timeout_ms);
        } while (result < 0 && errno == EINTR);
        return result > 0;
    }

    int fd_;
    KeyReadMode& mode_;
    char* queue_;
    std::size_t& begin_;
    std::size_t& end_;
};

// How many bytes a read of the terminal would find now.
std::size_t bytes_waiting(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace

int Console::read_key() {
    const int fd = state_.terminal;
    // The mode to save and put back is the one the terminal has for this job
    // in the foreground. Read from the background it would be the shell's
    // (its line editor's, without echo) and put back on the shell; and a
    // background job has no business changing its shell's terminal at all.
    termios saved{};
    if (fd < 0 || !wait_for_foreground(fd) || ::tcgetattr(fd, &saved) != 0) {
        return -1;
    }
    KeyReadMode mode(fd, saved, raw_mode(saved));
    if (mode.refused()) {
        return -1;
    }
    ConsoleState::TypedAhead& queue = state_.typed_ahead;
    TerminalBytes bytes(fd, mode, queue.bytes, queue.begin, queue.end);
    const int key = decode_key(bytes);
    if (!mode.restore()) {
        return -1;
    }
    // Back in line mode, the terminal hands what was typed meanwhile over in
    // one piece; standard input takes from it only its own lines.
    if (state_.shares_standard_input) {
        state_.left_in_one_piece = bytes_waiting(fd);
    }
    return key;
}

}  // namespace console
