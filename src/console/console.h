// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// What the console holds on this platform: the keyboard's own device, and
// where standard input can be the same terminal, the keys typed ahead on it.
// Each platform's folder has its own (found through that folder's include
// directory), so this interface names no platform.
#include "console_state.h"

namespace console {

// The console the dialogue runs in: standard input and output, and the
// console's own keyboard, independent of standard input. One object owns them
// all, since standard input and the keyboard may be the same terminal and
// then share the keys typed ahead. Made once at start-up, which writes
// nothing and leaves the console's mode as it is; the keyboard is closed when
// the object goes.
class Console {
public:
    // Readies standard input and output for the dialogue, which writes its own
    // line ends (CR LF) and drops carriage returns itself: afterwards, a write
    // to a standard output whose reader has gone fails quietly instead of
    // ending the process. Bytes pass as the platform's device gives and takes
    // them. Then opens the keyboard.
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Writes all the bytes to standard output before returning, completing
    // partial writes. A failure (closed stream, full device, broken pipe) is
    // ignored.
    void write_standard_output(const char* bytes, std::size_t size);

    // The dialogue's read of standard input: the bytes it has ready, up to
    // `capacity`; 0 at the end of input, negative when reading fails. Where
    // standard input is the keyboard's own terminal, a read takes at most one
    // typed line (terminal_line.h) and the keys typed ahead are taken in the
    // order typed, shared with the key read: an answer typed after a number
    // stays for the key read.
    long read_standard_input(char* buffer, std::size_t capacity);

    // Waits for one key press, without echo and without Enter, and returns its
    // character (a byte above 0x7F sign-extended), 0 for a key that has no
    // character but an extended code (arrows, function keys, ...), or -1 when
    // there is no keyboard or reading it fails. The console's input mode is
    // switched only for the wait and put back on every path.
    int read_key();

private:
    ConsoleState state_;
};

}  // namespace console
