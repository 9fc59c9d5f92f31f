#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Bytes that have arrived; Wait::briefly finds nothing once they are used up,
// as when the terminal has sent nothing more.
class ArrivedBytes final : public console::KeyBytes {
public:
    explicit ArrivedBytes(std::string bytes) : bytes_(std::move(bytes)) {}

    int next(Wait) override {
        if (held_ >= 0) {
            const int byte = held_;
            held_ = -1;
            return byte;
        }
        if (at_ == bytes_.size()) {
            return -1;
        }
        return static_cast<unsigned char>(bytes_[at_++]);
    }
    void put_back(int byte) override { held_ = byte; }

    // What the next key press would start with.
    std::string rest() const {
        return (held_ >= 0 ? std::string(1, static_cast<char>(held_)) : std::string()) + bytes_.substr(at_);
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
    int held_ = -1;
};

struct Case {
    const char* name;
    std::string bytes;
    int key;
    std::string rest;
};

const Case cases[] = {
    {"no_byte_is_a_failure", "", -1, ""},
    {"j", "j", 'j', ""},
    {"upper_j", "J", 'J', ""},
    {"typed_ahead", "jn", 'j', "n"},
    {"enter", "\r", 13, ""},
    {"ctrl_c", "\x03", 3, ""},
    {"ctrl_z", "\x1A", 26, ""},
    {"nul", std::string(1, '\0'), 0, ""},
    {"lone_escape", "\x1B", 27, ""},
    {"escape_twice", "\x1B\x1B", 27, "\x1B"},
    {"alt_j", "\x1Bj", 'j', ""},
    {"alt_bracket", "\x1B[", '[', ""},
    {"alt_o", "\x1BO", 'O', ""},
    {"up", "\x1B[Aj", 0, "j"},
    {"f1", "\x1BOPj", 0, "j"},
    {"f5", "\x1B[15~j", 0, "j"},
    {"ctrl_up", "\x1B[1;5Aj", 0, "j"},
    {"linux_console_f1", "\x1B[[Aj", 0, "j"},
    {"sequence_cut_short", "\x1B[1;", 0, ""},
    {"sequence_broken_by_control", "\x1B[1\x03", 0, "\x03"},
    {"umlaut_utf8", "\xC3\xA4j", -61, "j"},
    {"euro_utf8", "\xE2\x82\xACj", -30, "j"},
    {"emoji_utf8", "\xF0\x9F\x98\x80j", -16, "j"},
    {"latin1_byte", "\xE4j", -28, "j"},
    {"stray_continuation", "\xA4j", -92, "j"},
    {"byte_ff", "\xFF", -1, ""},
    {"alt_umlaut", "\x1B\xC3\xA4j", -61, "j"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class KeyDecoderCases : public testing::TestWithParam<Case> {};

TEST_P(KeyDecoderCases, TakesExactlyOneKeyPress) {
    const Case& c = GetParam();
    ArrivedBytes bytes(c.bytes);
    EXPECT_EQ(console::decode_key(bytes), c.key);
    EXPECT_EQ(bytes.rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoderCases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
