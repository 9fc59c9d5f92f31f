// SPDX-License-Identifier: MIT
#include "console/windows/key_event.h"

namespace console {
namespace {

bool has_extended_code(unsigned key) {
    namespace vk = virtual_key;
    switch (key) {
    case vk::page_up:
    case vk::page_down:
    case vk::end:
    case vk::home:
    case vk::left:
    case vk::up:
    case vk::right:
    case vk::down:
    case vk::insert:
    case vk::del:
    case vk::clear:
    // These carry a character by themselves; one arrives without it only
    // with Alt or Ctrl held, a combination the PC keyboard gives a code.
    case vk::escape:
    case vk::backspace:
    case vk::tab:
    case vk::enter:
    // Ctrl+2 (Ctrl+@) carries no character on the console, yet the PC
    // keyboard gives it a code: 0, then 3.
    case vk::two:
        return true;
    default:
        return key >= vk::f1 && key <= vk::f24;
    }
}

}  // namespace

std::optional<int> key_result(const ConsoleInputEvent& event) {
    if (!event.is_key || !event.key_down) {
        return std::nullopt;
    }
    if (event.character != '\0') {
        // Sign-extended on purpose: the caller keeps the low byte, and a byte
        // above 0x7F must never widen to a value that could pass for j.
        return static_cast<int>(static_cast<signed char>(event.character));
    }
    if (has_extended_code(event.virtual_key)) {
        return 0;
    }
    return std::nullopt;
}

}  // namespace console
