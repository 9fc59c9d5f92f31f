// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <windows.h>

#include <algorithm>

namespace console {
namespace {

// The most one call hands over or asks for; a read's count must fit a long.
constexpr std::size_t largest_transfer = 1u << 30;

// How long an interrupted console read waits for the interrupt to end the
// process before the dialogue goes on as after a failed read.
constexpr DWORD interrupt_grace_ms = 250;

DWORD transfer_size(std::size_t size) {
    return static_cast<DWORD>(std::min(size, largest_transfer));
}

// Ctrl+C or Ctrl+Break at a console read ends the read at once with nothing
// read, while the system runs the default interrupt action (ending the
// process) on a thread of its own. Waiting a moment here keeps the dialogue
// from running on past the interrupt. The only other empty console read is a
// line that starts with Ctrl+Z, the end of input, which then comes a quarter
// of a second later: once in a run at most.
void wait_for_a_pending_interrupt(HANDLE input) {
    DWORD mode = 0;
    if (::GetConsoleMode(input, &mode)) {
        ::Sleep(interrupt_grace_ms);
    }
}

}  // namespace

void Console::write_standard_output(const char* bytes, std::size_t size) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    while (size > 0) {
        const DWORD chunk = transfer_size(size);
        DWORD written = 0;
        if (!::WriteFile(output, bytes, chunk, &written, nullptr) || written == 0) {
            return;  // closed, full or broken: the dialogue goes on regardless
        }
        bytes += written;
        size -= written;
    }
}

// The console itself keeps the keys typed ahead in one queue for standard
// input and the key read, so standard input is read as it is.
long Console::read_standard_input(char* buffer, std::size_t capacity) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD got = 0;
    const bool read = ::ReadFile(input, buffer, transfer_size(capacity), &got, nullptr);
    if (read && got > 0) {
        return static_cast<long>(got);
    }
    // A pipe whose writer has closed is at its end, not broken.
    const long result = (read || ::GetLastError() == ERROR_BROKEN_PIPE) ? 0 : -1;
    wait_for_a_pending_interrupt(input);
    return result;
}

}  // namespace console
