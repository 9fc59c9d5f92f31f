#pragma once
// Linux's own line discipline on a pseudo-terminal, and the program's line
// discipline beside it, driven alike: for line_discipline_pty_test.cpp and
// fuzz/line_discipline_fuzz.cpp. Linux only.

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "console/browser/line_discipline.h"

namespace linux_terminal {

using console::LineDiscipline;
using Mode = LineDiscipline::Mode;

// A new pseudo-terminal after `stty sane -ixon lnext undef`, and the key
// read's mode beside it.
inline termios line_settings(termios settings) {
    settings.c_iflag = ICRNL | BRKINT | IMAXBEL;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    const struct {
        int index;
        cc_t value;
    } keys[] = {{VINTR, 003},   {VQUIT, 034},     {VERASE, 0177}, {VKILL, 025},    {VEOF, 004},
                {VEOL, 0},      {VEOL2, 0},       {VSTART, 021},  {VSTOP, 023},    {VSUSP, 032},
                {VREPRINT, 022}, {VWERASE, 027},  {VLNEXT, _POSIX_VDISABLE},  {VDISCARD, 017}, {VMIN, 1},
                {VTIME, 0}};
    for (const auto& key : keys) {
        settings.c_cc[key.index] = key.value;
    }
    return settings;
}

inline termios key_settings(termios settings) {
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

// The kernel's terminal, both ends non-blocking. The keyboard's bytes reach
// its line discipline through a work queue; each typed byte is waited for.
class LinuxTerminal {
public:
    LinuxTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            std::abort();
        }
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        termios settings{};
        if (slave_ < 0 || ::tcgetattr(slave_, &settings) != 0) {
            std::abort();
        }
        line_ = line_settings(settings);
        key_ = key_settings(line_);
        ::tcsetattr(slave_, TCSANOW, &line_);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        ::fcntl(slave_, F_SETFL, O_NONBLOCK);
    }
    ~LinuxTerminal() {
        ::close(slave_);
        ::close(master_);
    }
    LinuxTerminal(const LinuxTerminal&) = delete;
    LinuxTerminal& operator=(const LinuxTerminal&) = delete;

    void set_mode(Mode mode) {
        mode_ = mode;
        ::tcsetattr(slave_, TCSANOW, mode == Mode::key ? &key_ : &line_);
    }

    // poll() on the program's end waits for the keyboard's bytes to be dealt
    // with, but only when nothing is ready to read there: with a line ready it
    // answers at once. Then the byte is waited for by its echo instead; the
    // caller waits for the rest of it (screen_at_least).
    void type(unsigned char byte) {
        const bool waits_by_echo = mode_ == Mode::line && readable();
        if (mode_ == Mode::key) {
            // One byte is always ready in the key read; asking for 255 makes
            // poll() wait for the work queue again.
            termios waiting = key_;
            waiting.c_cc[VMIN] = 255;
            ::tcsetattr(slave_, TCSANOW, &waiting);
        }
        while (::write(master_, &byte, 1) != 1) {
            wait_for(master_, POLLOUT);  // no room for a moment
        }
        if (waits_by_echo) {
            pollfd echo{master_, POLLIN, 0};
            ::poll(&echo, 1, 10000);
        } else {
            readable();
        }
        if (mode_ == Mode::key) {
            ::tcsetattr(slave_, TCSANOW, &key_);
        }
    }

    // Waits, for a while, until the screen has `size` bytes: an echo of
    // several bytes arrives in several writes.
    void screen_at_least(std::size_t size) {
        for (int wait = 0; wait < 5000 && screen().size() < size; ++wait) {
            pollfd more{master_, POLLIN, 0};
            ::poll(&more, 1, 1);
        }
    }

    bool readable() {
        pollfd ready{slave_, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
    }

    std::string read(std::size_t size) {
        std::string bytes(size, '\0');
        const ssize_t got = ::read(slave_, bytes.data(), size);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }

    // The terminal may have no room for a moment on a busy machine: the
    // write waits for room (and gives up, false, only after a long while).
    bool write(const std::string& bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t got = ::write(slave_, bytes.data() + written, bytes.size() - written);
            if (got > 0) {
                written += static_cast<std::size_t>(got);
            } else if (!wait_for(slave_, POLLOUT)) {
                return false;
            }
        }
        return true;
    }

    // Everything shown so far. A read of the screen's end that finds nothing
    // has waited for what is on its way.
    std::string screen() {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(master_, chunk, sizeof chunk);
            if (got <= 0) {
                return shown_;
            }
            shown_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    static bool wait_for(int fd, short event) {
        pollfd ready{fd, event, 0};
        return ::poll(&ready, 1, 10000) == 1;
    }

    int master_ = -1;
    int slave_ = -1;
    termios line_{};
    termios key_{};
    Mode mode_ = Mode::line;
    std::string shown_;
};

inline std::string printable(const std::string& bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            static const char digits[] = "0123456789abcdef";
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
    }
    return text;
}

// Both terminals driven alike. Each step returns what differs afterwards
// (nothing when all is the same) and is written down, so that a difference
// names the steps that led to it.
class SideBySide {
public:
    std::string type(unsigned char byte) {
        log_ += "type " + printable(std::string(1, static_cast<char>(byte))) + "; ";
        linux_.type(byte);
        discipline_.receive(byte);
        // The kernel's echo may come later than the byte was dealt with: in
        // several writes, or when the screen's end had no room for a moment
        // on a busy machine. Waited for, for a while, as far as the line
        // discipline's screen goes; what differs then still differs.
        linux_.screen_at_least(screen_.shown.size());
        return difference();
    }

    std::string set_mode(Mode mode) {
        log_ += mode == Mode::key ? "key mode; " : "line mode; ";
        linux_.set_mode(mode);
        discipline_.set_mode(mode);
        return difference();
    }

    std::string read(std::size_t size) {
        log_ += "read " + std::to_string(size) + "; ";
        const std::string want = linux_.read(size);
        std::string got(size, '\0');
        got.resize(discipline_.read(got.data(), size));
        if (got != want) {
            return "read " + printable(got) + ", Linux " + printable(want) + " after: " + log_;
        }
        return difference();
    }

    std::string write(const std::string& bytes) {
        log_ += "write " + printable(bytes) + "; ";
        if (!linux_.write(bytes)) {
            return "Linux took nothing after: " + log_;
        }
        discipline_.write(bytes.data(), bytes.size());
        return difference();
    }

    bool readable() { return linux_.readable(); }
    Mode mode() const { return discipline_.mode(); }

private:
    class Screen final : public ByteSink {
    public:
        void write(const char* bytes, std::size_t size) override { shown.append(bytes, size); }
        std::string shown;
    };

    std::string difference() {
        const std::string linux_screen = linux_.screen();
        if (screen_.shown != linux_screen) {
            return "screen " + printable(screen_.shown) + "\n Linux " + printable(linux_screen) + "\n after: " + log_;
        }
        if (discipline_.readable() != linux_.readable()) {
            return std::string(linux_.readable() ? "not readable" : "readable") + " after: " + log_;
        }
        return {};
    }

    LinuxTerminal linux_;
    Screen screen_;
    LineDiscipline discipline_{screen_};
    std::string log_;
};

}  // namespace linux_terminal
