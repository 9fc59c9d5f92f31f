// SPDX-License-Identifier: MIT
#pragma once

namespace console {

// Whose the terminal is, as job control sees it: its foreground process group
// against this process's own.
enum class Foreground {
    ours,     // this process's group is the foreground: it may read and set the mode
    unknown,  // both groups read 0: in a PID namespace that shares the terminal's
              // session, neither group has a number there, foreground or not
    another,  // another group is the foreground: this one is a background job
    none,     // not this session's terminal any more (it hung up, or the session ended)
};

// tcgetpgrp and getpgrp only: safe in a signal handler.
Foreground foreground_of(int terminal);

// Returns once this process's group is the terminal's foreground group, after
// stopping the group with SIGTTIN, as the kernel stops a background job that
// reads, until its shell brings it to the foreground. Where the groups cannot
// be told (Foreground::unknown), the system's own check of a read of the
// terminal stops it (SIGTTIN). False where it cannot wait: SIGTTIN ignored or
// blocked, the stop discarded (a process group that no shell watches over, an
// orphaned one), or the terminal not this session's.
bool wait_for_foreground(int terminal);

}  // namespace console
