// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// What the keyboard holds on this platform: its own device, and where
// standard input can be the same terminal, the keys typed ahead on it. Each
// platform's folder has its own (found through that folder's include
// directory), so this interface names no platform.
#include "keyboard_state.h"

namespace console {

// The console's own keyboard, independent of standard input: opened once at
// start-up, closed when the object goes.
class Keyboard {
public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Waits for one key press, without echo and without Enter, and returns its
    // character (a byte above 0x7F sign-extended), 0 for a key that has no
    // character but an extended code (arrows, function keys, ...), or -1 when
    // there is no keyboard or reading it fails. The console's input mode is
    // switched only for the wait and put back on every path.
    int read_key();

private:
    // Standard input may share this keyboard's keys typed ahead
    // (standard_streams.h).
    friend long read_standard_input(Keyboard& keyboard, char* buffer, std::size_t capacity);

    KeyboardState state_;
};

}  // namespace console
