// SPDX-License-Identifier: MIT
#include "console/posix/key_read_mode.h"

#include "console/posix/foreground.h"
#include "console/posix/signal_guard.h"

namespace console {

KeyReadMode::KeyReadMode(int fd, const termios& saved, const termios& raw)
    : fd_(fd), saved_(saved), raw_(raw) {
    guard_raw_mode(fd_, saved_, raw_);
    // TCSANOW rather than TCSAFLUSH: keys typed ahead must stay to answer.
    refused_ = ::tcsetattr(fd_, TCSANOW, &raw_) != 0;
}

// Waited for first: from the background the change itself would stop only on
// SIGTTOU, which a shell may ignore and pass on to its jobs (dash after
// `trap '' TTOU`), and then go through under the shell's prompt.
void KeyReadMode::set_raw_again_if_asked() {
    if (raw_mode_again_asked()) {
        if (wait_for_foreground(fd_)) {
            ::tcsetattr(fd_, TCSANOW, &raw_);
        }
    }
}

bool KeyReadMode::restore() {
    if (restored_) {
        return true;
    }
    restored_ = true;
    keep_mode_on_continue();
    // An ending signal from here on still finds its handler, which puts the
    // same saved mode back where the raw mode is still there.
    const bool restored = ::tcsetattr(fd_, TCSANOW, &saved_) == 0;
    unguard_raw_mode();
    return restored;
}

}  // namespace console
