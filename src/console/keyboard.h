// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace console {

class LineDiscipline;

// The console's own keyboard, independent of standard input: opened once at
// start-up, closed when the object goes. Where standard input can be the same
// terminal (POSIX), the keyboard also owns the keys typed ahead on it, and
// standard input is read through it so that both take them in the order typed.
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
    // Standard input shares this keyboard's keys typed ahead
    // (standard_streams.h).
    friend long read_standard_input(Keyboard& keyboard, char* buffer, std::size_t capacity);

#ifdef _WIN32
    // The console input HANDLE (a HANDLE is a void*; <windows.h> stays out of
    // the header). The console itself keeps one queue of typed keys.
    void* console_input_;
#elif defined(__EMSCRIPTEN__)
    // The page's terminal (terminal_browser.h), which standard input and
    // output share: the keys typed ahead are its one queue.
    LineDiscipline& terminal_;
#else
    // Bytes that came from the terminal but belong to no read yet: the rest
    // of a burst typed while a key was awaited, or a byte read past a key.
    struct TypedAhead {
        char bytes[4096];
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    int terminal_;  // the controlling terminal, /dev/tty; -1 without one
    bool shares_standard_input_ = false;
    // The signals that get a handler while a key read has the terminal raw,
    // so that none can leave it raw.
    unsigned guarded_signals_ = 0;
    TypedAhead typed_ahead_;
#endif
};

}  // namespace console
