// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>
#include <cstddef>
#include <termios.h>

namespace console {

// The signals that get a handler while a key read has the terminal raw: those
// that end the process (SIGTERM, SIGHUP, SIGINT, SIGQUIT), SIGCONT, which
// follows a stop, and SIGTSTP, a stop asked for from outside. One bit each; a
// signal this process ignores has none, so nohup and background jobs keep
// their meaning. Asked once, when the keyboard opens: the program itself never
// changes these actions.
unsigned guarded_signals();

// The terminal's mode for one key read: raw for its length. While it is raw, an
// ending signal first puts the saved mode back and then ends the process as it
// would have anyway (or, where the system drops that signal, with the status a
// shell shows for it); SIGTSTP puts it back and then stops the process as it
// would have anyway (a shell such as dash leaves a stopped job's mode in
// place); and SIGCONT (after a stop, when a shell has put its own mode in
// place) makes the terminal raw again in the foreground. A handler puts the
// saved mode back only while the terminal holds this raw mode, and is never
// stopped for changing it from the background. The previous signal actions
// come back with the saved mode: outside the key read there is no handler at
// all.
class KeyReadMode {
public:
    KeyReadMode(int fd, const termios& saved, const termios& raw, unsigned signals);
    ~KeyReadMode() { restore(); }
    KeyReadMode(const KeyReadMode&) = delete;
    KeyReadMode& operator=(const KeyReadMode&) = delete;

    // SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGCONT and SIGTSTP.
    static constexpr std::size_t signal_count = 6;

    // True when the terminal refused the raw mode: the key read fails.
    bool refused() const { return refused_; }
    // Continued where SIGCONT's handler could not tell whose the terminal is
    // (its foreground group reads 0): the raw mode again, before the key read
    // waits for its next byte, once the job is in the foreground. From the
    // background this stops on SIGTTIN until then.
    void set_raw_again_if_asked();
    // Puts the saved mode and the previous signal actions back, once; false
    // when the terminal refused the mode.
    bool restore();

private:
    int fd_;
    unsigned signals_;
    struct sigaction previous_[signal_count];
    bool refused_ = false;
    bool restored_ = false;
};

}  // namespace console
