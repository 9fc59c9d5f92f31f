// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace console {

// Readies standard input and output for the dialogue's own text handling:
// raw bytes in both directions (the dialogue does its own line-end
// translation), and a vanished reader of standard output must not end the
// process.
void prepare_standard_streams();

// Writes all the bytes to standard output before returning, completing partial
// writes. A failure (closed stream, full device, broken pipe) is ignored.
void write_standard_output(const char* bytes, std::size_t size);

// One read of standard input: the bytes it has ready, up to `capacity`.
// 0 at the end of input, negative when reading fails.
long read_standard_input(char* buffer, std::size_t capacity);

class Keyboard;

// The dialogue's read of standard input: as the one above, but in the order
// the keys were typed. When standard input is the keyboard's own terminal
// (POSIX), keys typed ahead form one queue shared with the key read: a read
// takes at most one typed line from it, so an answer typed after a number
// stays for the key read. Defined beside the keyboard, which holds that queue
// (keyboard_*.cpp).
long read_standard_input(Keyboard& keyboard, char* buffer, std::size_t capacity);

}  // namespace console
