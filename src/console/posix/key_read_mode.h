// SPDX-License-Identifier: MIT
#pragma once

#include <termios.h>

namespace console {

// Installs the program's signal handlers, once, when the keyboard opens: for
// every signal whose default action ends the process (SIGKILL aside, which
// nothing can catch), for SIGCONT and for SIGTSTP. A signal ignored at that
// moment keeps being ignored, so nohup and background jobs keep their
// meaning. Outside a key read each handler does what the default action does,
// save where the system drops an ending signal (the first process of a PID
// namespace): the process ends all the same, with 128 plus its number. While a
// KeyReadMode has the terminal raw, they guard it (below).
void install_signal_handlers();

// The terminal's mode for one key read: raw for its length. While it is raw, an
// ending signal first puts the saved mode back and then ends the process as it
// would have anyway (or, where the system drops that signal, with the status a
// shell shows for it); SIGTSTP puts it back and then stops the process as it
// would have anyway (a shell such as dash leaves a stopped job's mode in
// place); and SIGCONT (after a stop, when a shell has put its own mode in
// place) makes the terminal raw again in the foreground. A handler puts the
// saved mode back only while the terminal holds this raw mode, and is never
// stopped for changing it from the background.
class KeyReadMode {
public:
    KeyReadMode(int fd, const termios& saved, const termios& raw);
    ~KeyReadMode() { restore(); }
    KeyReadMode(const KeyReadMode&) = delete;
    KeyReadMode& operator=(const KeyReadMode&) = delete;

    // True when the terminal refused the raw mode: the key read fails.
    bool refused() const { return refused_; }
    // Continued where SIGCONT's handler could not tell whose the terminal is
    // (its foreground group reads 0): the raw mode again, before the key read
    // waits for its next byte, once the job is in the foreground. From the
    // background this stops on SIGTTIN until then.
    void set_raw_again_if_asked();
    // Puts the saved mode back, once; false when the terminal refused it.
    bool restore();

private:
    int fd_;
    bool refused_ = false;
    bool restored_ = false;
};

}  // namespace console
