// SPDX-License-Identifier: MIT
#pragma once

namespace console {

// Runs `command` through the system's command interpreter (COMSPEC, or
// CMD.EXE along PATH when COMSPEC is not set) as a child in the same console,
// waits for it and returns its exit code; -1 when nothing can be run. Writes
// nothing itself. `command` is plain ASCII: the program's own text.
int run_command_interpreter(const char* command);

}  // namespace console
