// The line discipline's own contract: what a key does to the program, what a
// read returns, what is shown. (line_discipline_pty_test.cpp holds it against
// Linux's, byte for byte, on Linux.)
#include "console/browser/line_discipline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "recording_sink.h"

namespace {

using console::LineDiscipline;
using Mode = LineDiscipline::Mode;
using Received = LineDiscipline::Received;

class Terminal {
public:
    Received type(const std::string& keys) {
        Received last = Received::taken;
        for (unsigned char key : keys) {
            last = discipline.receive(key);
        }
        return last;
    }
    std::string read(std::size_t size = LineDiscipline::capacity) {
        std::string bytes(size, '\0');
        bytes.resize(discipline.read(bytes.data(), size));
        return bytes;
    }
    std::string shown() const { return screen.bytes(); }

    RecordingSink screen;
    LineDiscipline discipline{screen};
};

TEST(LineDiscipline, ALineIsEchoedAndReadWhole) {
    Terminal terminal;
    terminal.discipline.write("ein:  ", 6);
    terminal.type("12");
    EXPECT_FALSE(terminal.discipline.readable());
    terminal.type("\r");
    ASSERT_TRUE(terminal.discipline.readable());
    EXPECT_EQ(terminal.read(), "12\n");
    EXPECT_FALSE(terminal.discipline.readable());
    EXPECT_EQ(terminal.shown(), "ein:  12\r\n");
}

TEST(LineDiscipline, OutputLineFeedsAreShownAsCrLf) {
    Terminal terminal;
    terminal.discipline.write("a\r\nb\n", 5);
    EXPECT_EQ(terminal.shown(), "a\r\r\nb\r\n");
}

TEST(LineDiscipline, BackspaceAndKillEditTheLine) {
    Terminal terminal;
    terminal.type("13\x7f" "2 9\x15" "18\r");
    EXPECT_EQ(terminal.read(), "18\n");
    EXPECT_EQ(terminal.shown(), "13\b \b2 9\b \b\b \b\b \b\b \b18\r\n");
}

TEST(LineDiscipline, ControlKeysEchoAsCaretAndLetter) {
    Terminal terminal;
    terminal.type("\x01" "1\r");
    EXPECT_EQ(terminal.shown(), "^A1\r\n");
    EXPECT_EQ(terminal.read(), "\x01" "1\n");
}

struct SignalCase {
    const char* name;
    unsigned char key;
    Received received;
    const char* shown;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class LineDisciplineSignals : public ::testing::TestWithParam<SignalCase> {};

// The signal keys drop what was typed, the line begun and the lines ready.
TEST_P(LineDisciplineSignals, DropTheInputAndShowTheKey) {
    Terminal terminal;
    terminal.type("12\r34");
    EXPECT_EQ(terminal.discipline.receive(GetParam().key), GetParam().received);
    EXPECT_FALSE(terminal.discipline.readable());
    EXPECT_EQ(terminal.shown(), std::string("12\r\n34") + GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Keys, LineDisciplineSignals,
                         ::testing::Values(SignalCase{"ctrl_c", 0x03, Received::interrupt, "^C"},
                                           SignalCase{"ctrl_backslash", 0x1C, Received::quit, "^\\"},
                                           SignalCase{"ctrl_z", 0x1A, Received::taken, "^Z"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

TEST(LineDiscipline, SignalKeysArePlainBytesInTheKeyRead) {
    Terminal terminal;
    terminal.discipline.set_mode(Mode::key);
    EXPECT_EQ(terminal.type("\x03\x1c\x13"), Received::taken);
    EXPECT_EQ(terminal.read(), "\x03\x1c\x13");
    EXPECT_EQ(terminal.shown(), "");
}

TEST(LineDiscipline, CtrlDOnAnEmptyLineIsTheEndOfInput) {
    Terminal terminal;
    terminal.type("7\x04");
    EXPECT_EQ(terminal.read(), "7");
    terminal.type("\x04");
    ASSERT_TRUE(terminal.discipline.readable());
    EXPECT_EQ(terminal.read(), "");
    EXPECT_EQ(terminal.shown(), "7");
}

TEST(LineDiscipline, TheKeyReadTakesBytesAsTheyCome) {
    Terminal terminal;
    terminal.discipline.set_mode(Mode::key);
    EXPECT_FALSE(terminal.discipline.readable());
    terminal.type("j\r");
    EXPECT_EQ(terminal.read(1), "j");
    EXPECT_EQ(terminal.read(1), "\r");
    EXPECT_EQ(terminal.shown(), "");
}

// Keys typed ahead stay where they were typed: a line begun in line mode is
// the key read's, and what the key read leaves is one piece in line mode.
TEST(LineDiscipline, SwitchingKeepsWhatWasTyped) {
    Terminal terminal;
    terminal.type("j");
    terminal.discipline.set_mode(Mode::key);
    EXPECT_EQ(terminal.read(1), "j");
    terminal.type("5\r6\rn");
    terminal.discipline.set_mode(Mode::line);
    ASSERT_TRUE(terminal.discipline.readable());
    EXPECT_EQ(terminal.read(), "5\r6\rn");
    EXPECT_EQ(terminal.shown(), "j");
}

TEST(LineDiscipline, UnreadBytesComeFirst) {
    Terminal terminal;
    terminal.type("12\r");
    const std::string line = terminal.read();
    terminal.discipline.unread(line.data() + 1, 2);
    terminal.type("3\r");
    EXPECT_EQ(terminal.read(), "2\n3\n");
}

// No output stop and no literal-next: Ctrl+S, Ctrl+Q and Ctrl+V are keys of
// the line like any control key, and the output goes on.
TEST(LineDiscipline, CtrlSCtrlQAndCtrlVAreOrdinaryKeys) {
    Terminal terminal;
    terminal.type("\x13" "1");
    terminal.discipline.write("x", 1);
    terminal.type("\x11\x16\x7f\r");
    EXPECT_EQ(terminal.read(), "\x13" "1\x11\n");
    EXPECT_EQ(terminal.shown(), "^S1x^Q^V\b \b\b \b\r\n");
}

TEST(LineDiscipline, AFullKeyReadTakesNoMore) {
    Terminal terminal;
    terminal.discipline.set_mode(Mode::key);
    for (std::size_t i = 0; i + 1 < LineDiscipline::capacity; ++i) {
        ASSERT_EQ(terminal.discipline.receive('x'), Received::taken);
    }
    EXPECT_EQ(terminal.discipline.receive('y'), Received::no_room);
    terminal.read(1);
    EXPECT_EQ(terminal.discipline.receive('y'), Received::taken);
}

}  // namespace
