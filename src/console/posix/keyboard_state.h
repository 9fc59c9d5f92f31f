// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace console {

// The keyboard of a POSIX terminal (console/keyboard.h).
struct KeyboardState {
    // Bytes that came from the terminal but belong to no read yet: the rest
    // of a burst typed while a key was awaited, or a byte read past a key.
    struct TypedAhead {
        char bytes[4096];
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    int terminal;  // the controlling terminal, /dev/tty; -1 without one
    // Standard input is that same terminal: it takes the keys typed ahead
    // through the keyboard, so that both take them in the order typed.
    bool shares_standard_input;
    // The signals that get a handler while a key read has the terminal raw,
    // so that none can leave it raw.
    unsigned guarded_signals;
    TypedAhead typed_ahead;
};

}  // namespace console
