#include "console/terminal_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Case {
    const char* name;
    std::string bytes;  // what one read of the terminal returned
    std::string line;   // what the dialogue's read gets
};

const Case cases[] = {
    {"nothing", "", ""},
    {"one_line", "12\n", "12\n"},
    {"no_line_end_yet", "12", "12"},
    {"enter_typed_while_raw", "12\r", "12\n"},
    {"run_of_lines", "12\n18\nj", "12\n"},
    {"run_of_raw_lines", "5\r6\rn", "5\n"},
    {"empty_line_first", "\n12\n", "\n"},
    {"carriage_return_first", "\r12\r", "\n"},
    {"crlf_ends_at_the_cr", "7\r\n8\n", "7\n"},
    {"other_controls_stay", "1\t\x1A\x03\n2\n", "1\t\x1A\x03\n"},
    {"bytes_above_0x7f_stay", "\xC3\xA4\r", "\xC3\xA4\n"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TerminalLineCases : public testing::TestWithParam<Case> {};

// The first line is cut off, ended in LF, and the bytes after it are left
// exactly as they came, for the next read or the key read.
TEST_P(TerminalLineCases, ReadGetsTheFirstLineEndedInLineFeed) {
    const Case& c = GetParam();
    std::string bytes = c.bytes;
    const std::size_t length = console::first_line(bytes.data(), bytes.size());
    EXPECT_EQ(bytes.substr(0, length), c.line);
    EXPECT_EQ(bytes.substr(length), c.bytes.substr(length));
}

INSTANTIATE_TEST_SUITE_P(Reads, TerminalLineCases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
