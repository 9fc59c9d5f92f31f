#include "dialogue.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "dialogue_template.h"
#include "fake_byte_source.h"

namespace {

// Standard input from a fixture, keys from a queue, the interpreter a stub;
// every event in one log so the order of writes, reads and calls shows.
class FakeIo final : public DialogueIo {
public:
    FakeIo(std::string input, std::deque<int> keys, int status = 0)
        : input_(std::move(input), 4096), keys_(std::move(keys)), status_(status) {}

    void write(const char* bytes, std::size_t size) override {
        writes.emplace_back(bytes, size);
        output.append(bytes, size);
    }
    long read(char* buffer, std::size_t capacity) override {
        events.push_back("read");
        return input_.read(buffer, capacity);
    }
    int read_key() override {
        events.push_back("key");
        if (keys_.empty()) {
            return -1;
        }
        const int key = keys_.front();
        keys_.pop_front();
        return key;
    }
    int run_command(const char* command) override {
        events.push_back(std::string("run ") + command + " after " + std::to_string(writes.size()) + " writes");
        return status_;
    }

    std::string output;
    std::vector<std::string> writes;
    std::vector<std::string> events;

private:
    FakeByteSource input_;
    std::deque<int> keys_;
    int status_;
};

const std::string greeting = dialogue_greeting;
constexpr int yes = dialogue_yes;  // the answer key (dialogue.txt), a lower-case letter
constexpr int yes_in_capitals = yes - 'a' + 'A';
// Its byte with the top bit set, as a key read gives it: negative.
constexpr int yes_above_0x7f = static_cast<signed char>(yes | 0x80);

std::string calculation(const std::string& divisor, const std::string& multiple) {
    std::string text = dialogue_calculation;
    text.replace(text.find("{ggT}"), 5, divisor);
    text.replace(text.find("{kgV}"), 5, multiple);
    return text;
}

TEST(Dialogue, WorkedExampleByteForByte) {
    FakeIo io("12\n18\n", {'n'}, 0);
    EXPECT_EQ(run_dialogue(io), 0);
    EXPECT_EQ(io.output, greeting + calculation("6", "36"));
    // One write per text, Number and line end: 3 for the greeting, 15 a calculation.
    EXPECT_EQ(io.writes.size(), 18u);
    EXPECT_EQ(io.events.back(), "run pause after 18 writes");
}

TEST(Dialogue, OnlyTheAnswerKeyInLowerCaseGoesOn) {
    // Each key ends the dialogue after one calculation, except the answer
    // key; -1 is a failed key read, as without a keyboard.
    const int enders[] = {yes_in_capitals, 'n', 13, ' ', 27, '1', 0, 3, -1, yes_above_0x7f, 0x100};
    for (const int key : enders) {
        FakeIo io("1 1\n", {key, yes});
        run_dialogue(io);
        EXPECT_EQ(io.output, greeting + calculation("1", "1")) << "key " << key;
    }
    // Only the low byte of the key counts.
    FakeIo io("1 1\n2 2\n", {0x100 + yes, 'n'});
    run_dialogue(io);
    EXPECT_EQ(io.output, greeting + calculation("1", "1") + calculation("2", "2"));
}

TEST(Dialogue, RepeatsWhileTheAnswerIsTheAnswerKey) {
    FakeIo io("12 18\n-4 6\n0 0\n", {yes, yes, 'x'}, 7);
    EXPECT_EQ(run_dialogue(io), 7);
    EXPECT_EQ(io.output, greeting + calculation("6", "36") + calculation("2", "-12") + calculation("0", "0"));
}

TEST(Dialogue, FailedReadsDoNotStopTheDialogue) {
    // Letters: the first read stores 0 and fails, the second fails at once and
    // keeps its value; later calculations read nothing more.
    FakeIo io("abc\n5 6\n", {yes, 'n'});
    run_dialogue(io);
    EXPECT_EQ(io.output, greeting + calculation("0", "0") + calculation("0", "0"));
    const std::vector<std::string> expected = {"read", "key", "key", "run pause after 33 writes"};
    EXPECT_EQ(io.events, expected);
}

TEST(Dialogue, EndOfInputKeepsTheLastNumbers) {
    FakeIo io("-2147483648 -1", {yes, 'n'}, -1);
    EXPECT_EQ(run_dialogue(io), -1);
    EXPECT_EQ(io.output, greeting + calculation("-1", "-2147483648") + calculation("-1", "-2147483648"));
}

TEST(Dialogue, ValuesBeyondThirtyTwoBitsAreWrittenInFull) {
    FakeIo io("2147483647 -2147483648\n", {'n'});
    run_dialogue(io);
    EXPECT_EQ(io.output, greeting + calculation("-1", "4611686016279904256"));
}

}  // namespace
