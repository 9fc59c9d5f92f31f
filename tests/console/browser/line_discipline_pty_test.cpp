// The line discipline against Linux's own, on a pseudo-terminal in the same
// settings: the same keys, mode switches, reads and writes on both, and after
// each the same screen, the same readiness and the same bytes read. Linux only.
#include "console/browser/line_discipline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/browser/linux_terminal.h"

namespace {

using console::LineDiscipline;
using linux_terminal::Mode;

// The two terminals side by side, a difference a test failure.
class Both {
public:
    void type(unsigned char byte) { ASSERT_EQ(both_.type(byte), ""); }
    void set_mode(Mode mode) { ASSERT_EQ(both_.set_mode(mode), ""); }
    void read(std::size_t size) { ASSERT_EQ(both_.read(size), ""); }
    void write(const std::string& bytes) { ASSERT_EQ(both_.write(bytes), ""); }

    bool readable() { return both_.readable(); }
    Mode mode() const { return both_.mode(); }
    bool failed() const { return ::testing::Test::HasFatalFailure(); }

private:
    linux_terminal::SideBySide both_;
};

// Hand-picked sequences: the keys a person meets and the edges of modes.
struct Script {
    const char* name;
    std::vector<std::string> steps;  // "=key" / "=line" switch, "<N" reads N, ">text" writes, else typed
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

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
    {"ctrl_s_q_v_are_ordinary_keys", {">Zahl: ", "1\x13\x11\x16" "2\x7f\x7f\x17" "\x16\r", "<4096"}},
    {"reprint", {"12\x01\x12" "3\r", "<4096"}},
    {"end_of_file_alone_and_after_text", {"\x04", "<4096", "12\x04", "<4096", "\x04", "<4096"}},
    {"interrupt_drops_the_line_and_what_is_ready", {"12\r34", "\x03", "5\r", "<4096"}},
    {"quit_and_suspend", {"1\x1c" "2\x1a" "3\r", "<4096"}},
    {"output_goes_on_after_ctrl_s", {"\x13", ">shown", "1\x11\r", "<4096"}},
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
