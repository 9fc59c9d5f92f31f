// SPDX-License-Identifier: MIT
#pragma once

namespace console {

// The console of Windows (console/console.h): its input HANDLE, kept as what
// a HANDLE is (a void*) so that <windows.h> stays out of every file that uses
// the console. The console itself keeps one queue of typed keys for standard
// input and the key read.
struct ConsoleState {
    void* console_input;
};

}  // namespace console
