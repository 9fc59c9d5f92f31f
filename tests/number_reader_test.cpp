#include "number_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "fake_byte_source.h"

namespace {

struct Read {
    Number value;  // the operand afterwards (it starts at 77 before each read)
    bool failed;
    bool at_end;
};

struct Case {
    const char* name;
    std::string input;
    std::vector<Read> reads;
    std::string left;  // what the next read would meet
};

constexpr Number untouched = 77;

const Case cases[] = {
    {"plain", "12\n", {{12, false, false}}, "\n"},
    {"two_lines", "12\n18\n", {{12, false, false}, {18, false, false}}, "\n"},
    {"two_on_a_line", "12 18 24\n", {{12, false, false}, {18, false, false}}, " 24\n"},
    {"blank_lines_skipped", "\n\n \t\v\f\n7\n", {{7, false, false}}, "\n"},
    {"crlf", "12\r\n18\r\n", {{12, false, false}, {18, false, false}}, "\n"},
    {"carriage_return_inside_digits", "1\r2\n", {{12, false, false}}, "\n"},
    {"largest", "2147483647\n", {{2147483647, false, false}}, "\n"},
    {"smallest", "-2147483648\n", {{-2147483647 - 1, false, false}}, "\n"},
    {"too_large", "2147483648\n", {{0, true, false}}, "\n"},
    {"too_small", "-2147483649\n", {{0, true, false}}, "\n"},
    {"huge", "99999999999999999999999\n", {{0, true, false}}, "\n"},
    // 2^64 + 1 and -(2^64 + 5): a value built without a bound wraps to 1 and -5.
    {"past_64_bits", "18446744073709551617\n", {{0, true, false}}, "\n"},
    {"past_64_bits_negative", "-18446744073709551621\n", {{0, true, false}}, "\n"},
    {"leading_zeros_do_not_count", "000000000002147483647x", {{2147483647, false, false}}, "x"},
    {"plus", "+7\n", {{7, false, false}}, "\n"},
    {"minus_zero", "-0\n", {{0, false, false}}, "\n"},
    {"space_after_sign", "- 12\n", {{-12, false, false}}, "\n"},
    {"line_after_sign", "-\n12\n", {{-12, false, false}}, "\n"},
    {"two_signs", "+-5\n", {{0, true, false}}, "-5\n"},
    {"hex_prefix", "0x1F\n", {{0, false, false}, {0, true, false}}, "x1F\n"},
    {"grouping", "1,000\n", {{1, false, false}}, ",000\n"},
    {"decimal_point", "12.5\n", {{12, false, false}}, ".5\n"},
    {"sign_ends_a_number", "12-5\n", {{12, false, false}, {-5, false, false}}, "\n"},
    {"plus_ends_a_number", "12+5\n", {{12, false, false}, {5, false, false}}, "\n"},
    {"letters_then_sticky", "12abc 5\n", {{12, false, false}, {0, true, false}, {0, true, false}}, "abc 5\n"},
    {"letters_first", "abc\n", {{0, true, false}, {0, true, false}}, "abc\n"},
    {"empty", "", {{untouched, true, true}}, ""},
    {"only_white_space", " \n\n ", {{untouched, true, true}}, ""},
    {"sign_then_end", "-", {{0, true, true}}, ""},
    {"last_number_without_line_feed", "5\n6", {{5, false, false}, {6, false, true}, {6, true, true}}, ""},
    {"ctrl_z_ends_input", "5 6\x1A 7\n", {{5, false, false}, {6, false, true}, {6, true, true}}, ""},
    {"ctrl_z_at_start", "\x1A" "5\n", {{untouched, true, true}}, ""},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class NumberReaderCases : public testing::TestWithParam<Case> {};

std::string what_is_left(const NumberReader& reader, const FakeByteSource& source) {
    return std::string(reader.pending(), reader.pending_size()) + source.unread();
}

void expect_reads(const Case& c, std::size_t chunk) {
    FakeByteSource source(c.input, chunk);
    NumberReader reader(source);
    Number operand = untouched;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
        const Read& want = c.reads[i];
        reader.read(operand);
        SCOPED_TRACE("read " + std::to_string(i) + ", chunk " + std::to_string(chunk));
        EXPECT_EQ(operand, want.value);
        EXPECT_EQ(reader.failed(), want.failed);
        EXPECT_EQ(reader.at_end(), want.at_end);
    }
    // With the end of the input already seen, nothing is left to meet.
    if (!reader.at_end()) {
        EXPECT_EQ(what_is_left(reader, source), c.left) << "chunk " << chunk;
    }
}

TEST_P(NumberReaderCases, ReadsLikeAFormattedExtraction) {
    // Whole input at once, and split at every byte so a boundary falls
    // between a sign, a carriage return or a digit and what follows.
    expect_reads(GetParam(), NumberReader::chunk_size);
    expect_reads(GetParam(), 1);
    expect_reads(GetParam(), 2);
}

INSTANTIATE_TEST_SUITE_P(Inputs, NumberReaderCases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(NumberReader, FailedReadLeavesOperandAlone) {
    FakeByteSource source("x 5\n", 64);
    NumberReader reader(source);
    Number first = 3;
    reader.read(first);
    EXPECT_EQ(first, 0);
    Number second = 9;
    reader.read(second);
    EXPECT_EQ(second, 9);  // failed at once: untouched
    EXPECT_TRUE(reader.failed());
}

TEST(NumberReader, TakesOneChunkPerNeedAndNoMore) {
    // Like a terminal: each read delivers one line. A number on its line must
    // not make the reader ask for the next line.
    FakeByteSource source({"12\n", "18\n", "j"});
    NumberReader reader(source);
    Number operand = 0;
    reader.read(operand);
    EXPECT_EQ(source.reads(), 1);
    reader.read(operand);
    EXPECT_EQ(operand, 18);
    EXPECT_EQ(source.reads(), 2);
}

TEST(NumberReader, EndOfInputIsNeverReadAgain) {
    FakeByteSource source({"5", "", "6\n"});
    NumberReader reader(source);
    Number operand = 0;
    reader.read(operand);
    EXPECT_EQ(operand, 5);
    reader.read(operand);
    EXPECT_EQ(operand, 5);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(source.reads(), 2);
}

TEST(NumberReader, ReadErrorEndsTheInput) {
    FakeByteSource source({"7 "}, /*then_fail=*/true);
    NumberReader reader(source);
    Number operand = 0;
    reader.read(operand);
    EXPECT_EQ(operand, 7);
    reader.read(operand);
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(reader.at_end());
    EXPECT_EQ(operand, 7);
}

TEST(NumberReader, LongRunsNeedNoMoreThanOneChunk) {
    // Ten million digits with leading zeros, then ten million blanks: bounded
    // memory, and the value still counts from the first non-zero digit.
    const std::string input = std::string(10000000, '0') + "42" + std::string(10000000, ' ') + "8\n";
    FakeByteSource source(input, NumberReader::chunk_size);
    NumberReader reader(source);
    Number operand = 0;
    reader.read(operand);
    EXPECT_EQ(operand, 42);
    reader.read(operand);
    EXPECT_EQ(operand, 8);
}

}  // namespace
