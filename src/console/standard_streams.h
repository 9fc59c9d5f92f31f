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

}  // namespace console
