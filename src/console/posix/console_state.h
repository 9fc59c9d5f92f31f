// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace console {

// The console of a POSIX terminal (console/console.h).
struct ConsoleState {
    // Bytes that came from the terminal but belong to no read yet: a byte
    // the key read took past its key (to tell where a sequence ends), or
    // the rest of a read of standard input that brought more than one line
    // (a terminal not in line mode). Keys typed while a key was awaited stay
    // in the terminal (left_in_one_piece).
    struct TypedAhead {
        char bytes[4096];
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    int terminal;  // the controlling terminal, /dev/tty; -1 without one
    // Standard input is that same terminal: it takes the keys typed ahead
    // through the keyboard, so that both take them in the order typed.
    bool shares_standard_input;
    TypedAhead typed_ahead;
    // What a key read left in the terminal when it handed it back to line
    // mode, which makes all of it readable in one piece: standard input takes
    // it a byte at a time, so that no byte past the dialogue's own line is
    // taken from whoever reads the terminal next (the shell).
    std::size_t left_in_one_piece;
};

}  // namespace console
