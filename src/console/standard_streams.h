// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace console {

class Keyboard;

// Readies standard input and output for the dialogue, which writes its own
// line ends (CR LF) and drops carriage returns itself: afterwards, a write to
// a standard output whose reader has gone fails quietly instead of ending the
// process. Bytes pass as the platform's device gives and takes them.
void prepare_standard_streams();

// Writes all the bytes to standard output before returning, completing partial
// writes. A failure (closed stream, full device, broken pipe) is ignored.
void write_standard_output(const char* bytes, std::size_t size);

// The dialogue's read of standard input: the bytes it has ready, up to
// `capacity`; 0 at the end of input, negative when reading fails. Where
// standard input is the keyboard's own terminal, a read takes at most one
// typed line (terminal_line.h) and the keys typed ahead are taken in the order
// typed, shared with the key read: an answer typed after a number stays for
// the key read.
long read_standard_input(Keyboard& keyboard, char* buffer, std::size_t capacity);

}  // namespace console
