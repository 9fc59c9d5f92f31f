// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <windows.h>

#include "console/windows/key_event.h"
#include "console/windows/key_read_mode.h"

namespace console {
namespace {

namespace vk = virtual_key;
static_assert(vk::backspace == VK_BACK && vk::tab == VK_TAB && vk::clear == VK_CLEAR &&
              vk::enter == VK_RETURN && vk::escape == VK_ESCAPE);
static_assert(vk::shift == VK_SHIFT && vk::control == VK_CONTROL && vk::alt == VK_MENU &&
              vk::pause == VK_PAUSE && vk::caps_lock == VK_CAPITAL);
static_assert(vk::page_up == VK_PRIOR && vk::page_down == VK_NEXT && vk::end == VK_END &&
              vk::home == VK_HOME && vk::left == VK_LEFT && vk::up == VK_UP &&
              vk::right == VK_RIGHT && vk::down == VK_DOWN);
static_assert(vk::insert == VK_INSERT && vk::del == VK_DELETE && vk::left_windows == VK_LWIN);
static_assert(vk::f1 == VK_F1 && vk::f12 == VK_F12 && vk::f24 == VK_F24);
static_assert(vk::num_lock == VK_NUMLOCK && vk::scroll_lock == VK_SCROLL &&
              vk::left_shift == VK_LSHIFT);

ConsoleInputEvent event_of(const INPUT_RECORD& record) {
    ConsoleInputEvent event;
    event.is_key = record.EventType == KEY_EVENT;
    if (event.is_key) {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        event.key_down = key.bKeyDown != FALSE;
        event.virtual_key = key.wVirtualKeyCode;
        event.character = key.uChar.AsciiChar;
    }
    return event;
}

// Takes events, oldest first, until one is a key press that counts; -1 when
// reading fails.
int next_key(HANDLE device) {
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (!::ReadConsoleInputA(device, &record, 1, &count) || count != 1) {
            return -1;
        }
        if (const auto key = key_result(event_of(record))) {
            return *key;
        }
    }
}

}  // namespace

int Console::read_key() {
    const HANDLE device = state_.console_input;
    DWORD saved = 0;
    if (device == INVALID_HANDLE_VALUE || !::GetConsoleMode(device, &saved)) {
        return -1;
    }
    KeyReadMode mode(device, saved);
    if (mode.refused()) {
        return -1;
    }
    const int key = next_key(device);
    return mode.restore() ? key : -1;
}

}  // namespace console
