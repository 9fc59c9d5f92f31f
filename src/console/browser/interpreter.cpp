// SPDX-License-Identifier: MIT
#include "console/interpreter.h"

namespace console {

// A page has no command interpreter: nothing can be run. The program's status
// is then -1, which the page shows as 255, as a POSIX shell shows a status.
int run_command_interpreter(const char*) { return -1; }

}  // namespace console
