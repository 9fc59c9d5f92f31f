#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "console/raw_terminal_posix.h"
#include "console/standard_streams.h"

namespace console {
namespace {

// How long the rest of an escape or UTF-8 sequence may take to arrive after its
// first byte; a terminal sends a whole sequence at once, a person typing ESC
// and then another key takes much longer.
constexpr int sequence_gap_ms = 100;

int open_terminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    // With a standard stream closed the terminal would take its number, and
    // output or number reads would silently go to the keyboard instead.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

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
    TerminalBytes(int fd, char* queue, std::size_t& begin, std::size_t& end)
        : fd_(fd), queue_(queue), begin_(begin), end_(end) {}

    int next(Wait wait) override {
        if (begin_ < end_) {
            return static_cast<unsigned char>(queue_[begin_++]);
        }
        if (wait == Wait::briefly && !arrives_soon()) {
            return -1;
        }
        unsigned char byte = 0;
        ssize_t got = 0;
        do {
            got = ::read(fd_, &byte, 1);
        } while (got < 0 && errno == EINTR);
        return got == 1 ? byte : -1;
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
    bool arrives_soon() const {
        pollfd ready{fd_, POLLIN, 0};
        int result = 0;
        do {
            result = ::poll(&ready, 1, sequence_gap_ms);
        } while (result < 0 && errno == EINTR);
        return result > 0;
    }

    int fd_;
    char* queue_;
    std::size_t& begin_;
    std::size_t& end_;
};

// Standard input is the keyboard's terminal when it is this session's
// controlling terminal, which /dev/tty always names. (The two descriptors'
// device numbers differ: /dev/tty is a node of its own.)
bool same_terminal(int keyboard, int input) {
    return keyboard >= 0 && ::tcgetsid(input) == ::getsid(0);
}

}  // namespace

Keyboard::Keyboard()
    : device_(open_terminal()),
      shares_standard_input_(same_terminal(static_cast<int>(device_), STDIN_FILENO)),
      guarded_signals_(device_ >= 0 ? guarded_signals() : 0) {}

Keyboard::~Keyboard() {
    if (device_ >= 0) {
        ::close(static_cast<int>(device_));
    }
}

int Keyboard::read_key() {
    const int fd = static_cast<int>(device_);
    termios saved{};
    if (fd < 0 || ::tcgetattr(fd, &saved) != 0) {
        return -1;
    }
    RawTerminal terminal(fd, saved, raw_mode(saved), guarded_signals_);
    if (!terminal.is_raw()) {
        return -1;
    }
    TerminalBytes bytes(fd, typed_ahead_.bytes, typed_ahead_.begin, typed_ahead_.end);
    const int key = decode_key(bytes);
    return terminal.restore() ? key : -1;
}

long Keyboard::read_standard_input(char* buffer, std::size_t capacity) {
    if (!shares_standard_input_) {
        return console::read_standard_input(buffer, capacity);
    }
    TypedAhead& queue = typed_ahead_;
    if (queue.begin == queue.end) {
        // In line mode the terminal hands over one line a read. But keys typed
        // while a key was awaited come back, after the switch back to line
        // mode, as one run of several lines; the queue splits them again.
        const long got = console::read_standard_input(queue.bytes, sizeof queue.bytes);
        if (got <= 0) {
            return got;
        }
        queue.begin = 0;
        queue.end = static_cast<std::size_t>(got);
    }
    std::size_t size = 0;
    while (queue.begin < queue.end && size < capacity) {
        char c = queue.bytes[queue.begin++];
        // Enter typed while the terminal was raw arrives untranslated, as CR;
        // it ends a line all the same.
        if (c == '\r') {
            c = '\n';
        }
        buffer[size++] = c;
        if (c == '\n') {
            break;
        }
    }
    return static_cast<long>(size);
}

}  // namespace console
