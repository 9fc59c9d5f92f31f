#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "console/key_decoder.h"
#include "console/keyboard.h"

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

class TerminalBytes final : public KeyBytes {
public:
    TerminalBytes(int fd, int held_byte) : fd_(fd), held_byte_(held_byte) {}

    int next(Wait wait) override {
        if (held_byte_ >= 0) {
            const int byte = held_byte_;
            held_byte_ = -1;
            return byte;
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

    void put_back(int byte) override { held_byte_ = byte; }

    int held_byte() const { return held_byte_; }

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
    int held_byte_;
};

}  // namespace

Keyboard::Keyboard() : device_(open_terminal()) {}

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
    const termios raw = raw_mode(saved);
    // TCSANOW rather than TCSAFLUSH: keys typed ahead must stay to answer.
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        return -1;
    }
    TerminalBytes bytes(fd, held_byte_);
    const int key = decode_key(bytes);
    held_byte_ = bytes.held_byte();
    // Nothing between the switch and here can leave early: the mode always
    // goes back.
    if (::tcsetattr(fd, TCSANOW, &saved) != 0) {
        return -1;
    }
    return key;
}

}  // namespace console
