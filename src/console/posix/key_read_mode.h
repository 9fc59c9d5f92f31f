// SPDX-License-Identifier: MIT
#pragma once

#include <termios.h>

namespace console {

// The terminal's mode for one key read: raw for its length, under the signal
// guard (signal_guard.h), so that no signal leaves the terminal raw.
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
    termios saved_;
    termios raw_;
    bool refused_ = false;
    bool restored_ = false;
};

}  // namespace console
