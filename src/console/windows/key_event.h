// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

namespace console {

// One record from a Windows console's input queue, reduced to what the key
// read looks at. Kept free of <windows.h> so that the mapping below can be
// tested anywhere.
struct ConsoleInputEvent {
    bool is_key = false;       // false for mouse, window-size, focus and menu events
    bool key_down = false;     // false for a key release
    unsigned virtual_key = 0;  // the Windows virtual-key code
    char character = '\0';     // in the console's input code page; '\0' for none
};

// Virtual-key codes that the key read meets, with the values of <windows.h>
// (the Windows build checks them against it).
namespace virtual_key {
constexpr unsigned backspace = 0x08;
constexpr unsigned tab = 0x09;
constexpr unsigned clear = 0x0C;  // keypad 5 with Num Lock off
constexpr unsigned enter = 0x0D;
constexpr unsigned shift = 0x10;
constexpr unsigned control = 0x11;
constexpr unsigned alt = 0x12;
constexpr unsigned pause = 0x13;
constexpr unsigned caps_lock = 0x14;
constexpr unsigned escape = 0x1B;
constexpr unsigned page_up = 0x21;
constexpr unsigned page_down = 0x22;
constexpr unsigned end = 0x23;
constexpr unsigned home = 0x24;
constexpr unsigned left = 0x25;
constexpr unsigned up = 0x26;
constexpr unsigned right = 0x27;
constexpr unsigned down = 0x28;
constexpr unsigned insert = 0x2D;
constexpr unsigned del = 0x2E;
constexpr unsigned two = 0x32;  // the digit key 2
constexpr unsigned left_windows = 0x5B;
constexpr unsigned f1 = 0x70;
constexpr unsigned f12 = 0x7B;
constexpr unsigned f24 = 0x87;
constexpr unsigned num_lock = 0x90;
constexpr unsigned scroll_lock = 0x91;
constexpr unsigned left_shift = 0xA0;
}  // namespace virtual_key

// What one console input event means to the key read: the key's result, or
// nothing when the event is passed over and the read goes on waiting.
// - A key press with a character gives that character, whatever modifiers are
//   held; a byte above 0x7F comes back sign-extended, as a char widens.
// - A key press without a character gives 0 when the key has an extended code
//   on the PC keyboard (function, arrow, editing and page keys, and the keys
//   that have one only with Alt or Ctrl held: Escape, Backspace, Tab, Enter,
//   and 2, whose Ctrl+2 is the PC keyboard's NUL key).
// - Releases, non-key events and every other key without a character
//   (Shift, Ctrl, Alt, the lock keys, Pause, the Windows keys, dead keys)
//   are passed over.
std::optional<int> key_result(const ConsoleInputEvent& event);

}  // namespace console
