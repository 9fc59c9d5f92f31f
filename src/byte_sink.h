// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Where the dialogue's output goes: standard output in the program, a
// recording in the tests.
class ByteSink {
public:
    // Hands all the bytes to the output device before it returns, as one
    // write where the device allows; a failure is not reported.
    virtual void write(const char* bytes, std::size_t size) = 0;

protected:
    ~ByteSink() = default;
};
