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

// The first process of a PID namespace, its init, is never stopped by a
// signal at its default action: the system drops it. A read of the terminal
// (`terminal`, /dev/tty, or standard input on it) from the background would
// have its SIGTTIN dropped and be started again at once, again and again,
// using the processor until the job came to the foreground; so would a write
// with `stty tostop` (SIGTTOU). Where this process is such a first process,
// both signals get a handler that waits instead, as the stop would, until
// SIGCONT brings the job to the foreground (the read or write then goes on)
// or an ending signal ends the process. Elsewhere, or with SIGTTIN or SIGCONT
// ignored, nothing changes (SIGTTOU ignored stays ignored).
void wait_for_the_terminal_as_init(int terminal);

}  // namespace console
