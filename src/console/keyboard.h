#pragma once

#include <cstdint>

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
    std::intptr_t device_;
    int held_byte_ = -1;  // a byte read past the end of a key, for the next key
};

}  // namespace console
