// The line discipline against Linux's own, on a pseudo-terminal in the same
// settings: the same keys, mode switches, reads and writes on both, and after
// each the same screen, the same readiness and the same bytes read. Linux only.
#include "console/line_discipline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "recording_sink.h"

namespace {

using console::LineDiscipline;
using Mode = LineDiscipline::Mode;

// A new pseudo-terminal after `stty sane`, and the key read's mode beside it.
termios line_settings(termios settings) {
    settings.c_iflag = ICRNL | IXON | BRKINT | IMAXBEL;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    const struct {
        int index;
        cc_t value;
    } keys[] = {{VINTR, 003}, {VQUIT, 034}, {VERASE, 0177}, {VKILL, 025}, {VEOF, 004}, {VEOL, 0},
                {VEOL2, 0},   {VSTART, 021}, {VSTOP, 023},  {VSUSP, 032}, {VREPRINT, 022},
                {VWERASE, 027}, {VLNEXT, 026}, {VDISCARD, 017}, {VMIN, 1}, {VTIME, 0}};
    for (const auto& key : keys) {
        settings.c_cc[key.index] = key.value;
    }
    return settings;
}

termios key_settings(termios settings) {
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

    void set_mode(Mode mode) {
        mode_ = mode;
        ::tcsetattr(slave_, TCSANOW, mode == Mode::key ? &key_ : &line_);
    }

    // poll() on the program's end waits for the keyboard's bytes to be dealt
    // with, but only when nothing is ready to read there: with a line ready it
    // answers at once. Then the byte is waited for by its echo instead, and
    // true returned: the caller waits for the rest of it (screen_at_least).
    bool type(unsigned char byte) {
        const bool waits_by_echo = mode_ == Mode::line && readable();
        if (mode_ == Mode::key) {
            // One byte is always ready in the key read; asking for 255 makes
            // poll() wait for the work queue again.
            termios waiting = key_;
            waiting.c_cc[VMIN] = 255;
            ::tcsetattr(slave_, TCSANOW, &waiting);
        }
        if (::write(master_, &byte, 1) != 1) {
            std::abort();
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
        return waits_by_echo;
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

    // False when the terminal takes nothing (output stopped).
    bool write(const std::string& bytes) {
        return ::write(slave_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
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
    int master_ = -1;
    int slave_ = -1;
    termios line_{};
    termios key_{};
    Mode mode_ = Mode::line;
    std::string shown_;
};

std::string printable(const std::string& bytes) {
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

// Both terminals driven alike; every step is checked and written down, so a
// difference names the steps that led to it.
class Both {
public:
    void type(unsigned char byte) {
        log_ += "type " + printable(std::string(1, static_cast<char>(byte))) + "; ";
        const bool by_echo = linux_.type(byte);
        discipline_.receive(byte);
        if (by_echo) {
            linux_.screen_at_least(screen_.bytes().size());
        }
        compare();
    }
    void set_mode(Mode mode) {
        log_ += mode == Mode::key ? "key mode; " : "line mode; ";
        linux_.set_mode(mode);
        discipline_.set_mode(mode);
        compare();
    }
    void read(std::size_t size) {
        log_ += "read " + std::to_string(size) + "; ";
        const std::string want = linux_.read(size);
        std::string got(size, '\0');
        got.resize(discipline_.read(got.data(), size));
        ASSERT_EQ(printable(got), printable(want)) << log_;
        compare();
    }
    void write(const std::string& bytes) {
        log_ += "write " + printable(bytes) + "; ";
        const bool want = linux_.write(bytes);
        ASSERT_EQ(discipline_.write(bytes.data(), bytes.size()), want) << "taken? " << log_;
        compare();
    }

    bool readable() { return linux_.readable(); }
    bool output_stopped() const { return discipline_.output_stopped(); }
    Mode mode() const { return discipline_.mode(); }
    bool failed() const { return ::testing::Test::HasFatalFailure(); }

private:
    void compare() {
        ASSERT_EQ(printable(screen_.bytes()), printable(linux_.screen())) << "screen after: " << log_;
        ASSERT_EQ(discipline_.readable(), linux_.readable()) << "readable after: " << log_;
    }

    LinuxTerminal linux_;
    RecordingSink screen_;
    LineDiscipline discipline_{screen_};
    std::string log_;
};

// Hand-picked sequences: the keys a person meets and the edges of modes.
struct Script {
    const char* name;
    std::vector<std::string> steps;  // "=key" / "=line" switch, "<N" reads N, ">text" writes, else typed
};

void run(Both& both, const Script& script) {
    for (const std::string& step : script.steps) {
        if (step == "=key") {
            both.set_mode(Mode::key);
        } else if (step == "=line") {
            both.set_mode(Mode::line);
        } else if (!step.empty() && step[0] == '<') {
            both.read(static_cast<std::size_t>(std::stoul(step.substr(1))));
        } else if (!step.empty() && step[0] == '>') {
            both.write(step.substr(1));
        } else {
            for (unsigned char byte : step) {
                both.type(byte);
                if (both.failed()) {
                    return;
                }
            }
        }
        if (both.failed()) {
            return;
        }
    }
}

const Script scripts[] = {
    {"a_line_echoed_and_read", {">ein:  ", "12\r", "<4096"}},
    {"erase_keys", {">x ", "12\x7f" "3 45\x17" "6\x15" "78\r", "<4096"}},
    {"control_keys_echo_as_carets_and_rub_out_twice", {"1\x01\x02\x7f\x7f\x7f" "2\r", "<4096"}},
    {"tabs_erased_back_to_where_they_began", {">Zahl: ", "1\t\x7f\t22\t\x7f\x7f\x7f\x7f\r", "<4096"}},
    {"literal_next", {"\x16\x03\x16\r\x16\x7f" "a\r", "<4096"}},
    {"reprint", {"12\x01\x12" "3\r", "<4096"}},
    {"end_of_file_alone_and_after_text", {"\x04", "<4096", "12\x04", "<4096", "\x04", "<4096"}},
    {"interrupt_drops_the_line_and_what_is_ready", {"12\r34", "\x03", "5\r", "<4096"}},
    {"quit_and_suspend", {"1\x1c" "2\x1a" "3\r", "<4096"}},
    {"output_stopped_and_started", {"\x13", ">held", "1", "\x11", ">shown", "2\r", "<4096"}},
    {"interrupt_restarts_output_and_drops_held_echo", {"\x13", "12", "\x03", ">after", "3\r", "<4096"}},
    {"a_line_begun_is_the_key_reads", {"12", "=key", "<1", "<1", "=line", "3\r", "<4096"}},
    {"keys_typed_in_the_key_read_become_one_piece", {"=key", "j5\r6\rn", "<1", "=line", "<4096", "<4096"}},
    {"enter_in_the_key_read_stays_cr", {"=key", "\r", "<1", "=line"}},
    {"typed_ahead_lines_and_a_key", {"12\r18\rj", "<4096", ">zweite: ", "<4096", ">Noch?", "=key", "<1", "=line"}},
    {"latin1_and_utf8_bytes", {"\xc3\xa4\xe9\x85\xff\x7f\x7f\x17\r", "<4096"}},
    {"word_erase_over_latin1_letters", {"ab \xe4\xf7\xc0 \x17\x17\r", "<4096"}},
    {"small_reads_take_a_line_in_parts", {"12345\r", "<2", "<2", "<2", "<9"}},
    {"nul_is_an_ordinary_key", {std::string("1\0" "2\r", 4), "<4096", "=key", std::string(1, '\0'), "=line", "<4096"}},
};

class LineDisciplineAgainstLinux : public ::testing::TestWithParam<Script> {};

TEST_P(LineDisciplineAgainstLinux, ShowsAndReadsTheSame) {
    Both both;
    run(both, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scripts, LineDisciplineAgainstLinux, ::testing::ValuesIn(scripts),
                         [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

// A line longer than the terminal keeps: each further key replaces the last.
TEST(LineDisciplineAgainstLinuxLong, ALineBeyondTheCapacity) {
    Both both;
    for (std::size_t i = 0; i < LineDiscipline::capacity + 10 && !both.failed(); ++i) {
        both.type(static_cast<unsigned char>('0' + i % 10));
    }
    both.type(0x7F);
    both.type('\r');
    both.read(LineDiscipline::capacity);
}

// Random sessions: any key in any state, except that while a line is ready in
// line mode only keys with an echo are typed (the echo is how the kernel's
// side is waited for then), and no more than the key mode's wait can see.
TEST(LineDisciplineAgainstLinuxRandom, RandomSessions) {
    const std::string keys = std::string("0123456789 -+ja\t\r\n\x7f\x15\x17\x16\x12\x04\x03\x1c\x1a\x13\x11\x01\x1b", 32) +
                             std::string("\0\xc3\xa4\xe9\x85\xff", 6);
    const std::string echoed = "0123456789 -+ja\r\x03\x1c\x1a";
    const char* writes[] = {"ein:  ", "\r\nzweite: ", "\t|", "x\r", "\n\nggT: 6\n"};
    std::mt19937 random(20261215);
    for (int session = 0; session < 200; ++session) {
        Both both;
        int typed_in_key_mode = 0;
        for (int step = 0; step < 80 && !both.failed(); ++step) {
            const unsigned choice = random() % 100;
            if (choice < 70) {
                const bool only_echoed = both.mode() == Mode::line && both.readable();
                const std::string& from = only_echoed ? echoed : keys;
                unsigned char byte = static_cast<unsigned char>(from[random() % from.size()]);
                if (only_echoed && both.output_stopped()) {
                    continue;
                }
                if (both.mode() == Mode::key && ++typed_in_key_mode > 200) {
                    continue;
                }
                both.type(byte);
            } else if (choice < 80) {
                typed_in_key_mode = 0;
                both.set_mode(both.mode() == Mode::key ? Mode::line : Mode::key);
            } else if (choice < 93) {
                if (both.readable()) {
                    const std::size_t sizes[] = {1, 2, 3, 7, 4096};
                    both.read(sizes[random() % 5]);
                }
            } else {
                both.write(writes[random() % 5]);
            }
        }
        if (both.failed()) {
            FAIL() << "session " << session;
        }
    }
}

}  // namespace
