#include "console/windows/key_event.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

namespace vk = console::virtual_key;

constexpr std::optional<int> passed_over = std::nullopt;

struct Case {
    const char* name;
    console::ConsoleInputEvent event;
    std::optional<int> result;
};

console::ConsoleInputEvent press(unsigned key, char character = '\0') {
    return {true, true, key, character};
}

const Case cases[] = {
    {"j", press('J', 'j'), 'j'},
    {"shift_j", press('J', 'J'), 'J'},
    {"ctrl_j", press('J', '\x0A'), 10},
    {"enter", press(vk::enter, '\r'), 13},
    {"escape", press(vk::escape, '\x1B'), 27},
    {"ctrl_c", press('C', '\x03'), 3},
    {"space", press(' ', ' '), ' '},
    {"umlaut_a_cp850", press(0xDE, '\x84'), -124},
    {"byte_ff", press(0xDE, '\xFF'), -1},
    {"byte_ea_never_j", press(0xDE, '\xEA'), -22},
    {"up", press(vk::up), 0},
    {"down", press(vk::down), 0},
    {"left", press(vk::left), 0},
    {"right", press(vk::right), 0},
    {"home", press(vk::home), 0},
    {"end", press(vk::end), 0},
    {"page_up", press(vk::page_up), 0},
    {"page_down", press(vk::page_down), 0},
    {"insert", press(vk::insert), 0},
    {"delete", press(vk::del), 0},
    {"keypad_5", press(vk::clear), 0},
    {"f1", press(vk::f1), 0},
    {"f12", press(vk::f12), 0},
    {"f24", press(vk::f24), 0},
    {"escape_without_character", press(vk::escape), 0},
    {"ctrl_tab", press(vk::tab), 0},
    {"alt_backspace", press(vk::backspace), 0},
    {"alt_enter", press(vk::enter), 0},
    {"ctrl_2_nul_key", press(vk::two), 0},
    {"ctrl_1_no_code", press('1'), passed_over},
    {"shift", press(vk::shift), passed_over},
    {"left_shift", press(vk::left_shift), passed_over},
    {"control", press(vk::control), passed_over},
    {"alt", press(vk::alt), passed_over},
    {"caps_lock", press(vk::caps_lock), passed_over},
    {"num_lock", press(vk::num_lock), passed_over},
    {"scroll_lock", press(vk::scroll_lock), passed_over},
    {"pause", press(vk::pause), passed_over},
    {"windows_key", press(vk::left_windows), passed_over},
    {"dead_key", press(0xDC), passed_over},
    {"f24_plus_one", press(vk::f24 + 1), passed_over},
    {"release_of_j", {true, false, 'J', 'j'}, passed_over},
    {"release_of_up", {true, false, vk::up, '\0'}, passed_over},
    {"mouse_or_window_event", {false, false, 0, '\0'}, passed_over},
    {"non_key_event_with_stale_fields", {false, true, 'J', 'j'}, passed_over},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class KeyEventCases : public testing::TestWithParam<Case> {};

TEST_P(KeyEventCases, MapsToTheKeyReadsResult) {
    const Case& c = GetParam();
    EXPECT_EQ(console::key_result(c.event), c.result);
}

INSTANTIATE_TEST_SUITE_P(Events, KeyEventCases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(KeyEvent, OnlyTheCharacterJGivesLowByte6A) {
    for (int byte = 0; byte < 256; ++byte) {
        const auto result = console::key_result(press(0x41, static_cast<char>(byte)));
        if (byte == 0) {
            EXPECT_EQ(result, passed_over);
            continue;
        }
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ((*result & 0xFF) == 0x6A, byte == 'j') << byte;
        EXPECT_EQ(*result < 0, byte > 0x7F) << byte;
    }
}

}  // namespace
