// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Where the number reader gets its bytes: standard input in the program, a
// fixture in the tests.
class ByteSource {
public:
    // Fills up to `capacity` bytes and returns how many; 0 at the end of the
    // input, a negative value when reading failed.
    virtual long read(char* buffer, std::size_t capacity) = 0;

protected:
    ~ByteSource() = default;
};
