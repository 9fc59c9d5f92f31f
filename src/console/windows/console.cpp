// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <windows.h>

#include <type_traits>

namespace console {
namespace {

// The console's state keeps the handle as what a HANDLE is, without
// <windows.h>.
static_assert(std::is_same_v<HANDLE, void*>);

// The console's own keyboard, whatever standard input is. Not inheritable:
// the interpreter child has the console anyway.
HANDLE open_console_input() {
    return ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// The standard streams need nothing: they are used through their handles
// with ReadFile and WriteFile, never through the C runtime, so its text mode
// cannot translate line ends or Ctrl+Z a second time, and it holds no buffer
// of its own. A broken pipe is a failed write, not a signal.
Console::Console() : state_{open_console_input()} {}

Console::~Console() {
    if (state_.console_input != INVALID_HANDLE_VALUE) {
        ::CloseHandle(state_.console_input);
    }
}

}  // namespace console
