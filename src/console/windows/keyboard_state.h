// SPDX-License-Identifier: MIT
#pragma once

namespace console {

// The keyboard of a Windows console (console/keyboard.h): the console input
// HANDLE, kept as what a HANDLE is (a void*) so that <windows.h> stays out of
// every file that uses the keyboard. The console itself keeps one queue of
// typed keys for standard input and the key read.
struct KeyboardState {
    void* console_input;
};

}  // namespace console
