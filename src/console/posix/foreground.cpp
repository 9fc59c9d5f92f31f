// SPDX-License-Identifier: MIT
#include "console/posix/foreground.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace console {
namespace {

bool is_ignored(int signal) {
    struct sigaction current{};
    return ::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN;
}

// The wait stands on SIGTTIN's default action: ignored or blocked, the signal
// would stop nothing and the wait would never end.
bool may_stop_on_input() {
    sigset_t blocked;
    return !is_ignored(SIGTTIN) && ::sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 &&
           sigismember(&blocked, SIGTTIN) == 0;
}

// Stops this process's group with SIGTTIN, as the kernel stops a background
// job that reads its terminal, and returns true once it is continued. The
// kernel discards a stop sent to a process group that no shell watches over
// (an orphaned one), and then no SIGCONT comes: SIGCONT is kept blocked
// meanwhile, so that one left pending tells the two apart. (A stop signal
// drops any SIGCONT pending from before; a blocked SIGCONT still continues
// the process.)
bool stop_until_continued() {
    sigset_t continued;
    sigemptyset(&continued);
    sigaddset(&continued, SIGCONT);
    sigset_t previous;
    if (::sigprocmask(SIG_BLOCK, &continued, &previous) != 0) {
        return false;
    }
    ::kill(-::getpgrp(), SIGTTIN);  // a signal to itself: stopped before kill returns
    sigset_t pending;
    const bool was_continued = ::sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);  // and it goes: its default action only continues
    return was_continued;
}

// Where neither group can be told (both read 0), the system still knows: a
// read of no bytes takes nothing, yet it is checked as a read of the
// terminal, so a job in the background stops on SIGTTIN until its shell
// brings it to the foreground, as it would at the key's own read. The rules
// are those of the wait above: false where SIGTTIN is ignored or blocked, or
// the stop would be discarded (an orphaned process group); the system then
// refuses the read. (A change of the terminal, checked under SIGTTOU's rules,
// would go through from the background where a shell ignores SIGTTOU, as dash
// after `trap '' TTOU` does.) EAGAIN comes after the check: another read of
// the terminal is under way in the foreground.
bool wait_unseen(int terminal) {
    char nothing = 0;
    ssize_t result = 0;
    do {
        result = ::read(terminal, &nothing, 0);
    } while (result < 0 && errno == EINTR);
    return result == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
}

// The terminal the handler below asks, where it has one (an init).
volatile std::sig_atomic_t job_terminal = -1;

// SIGTTIN's or SIGTTOU's handler. Whether the job is still in the background,
// the system tells: with SIGTTIN blocked, as in this handler, a read of no
// bytes from the background fails with EIO instead of stopping. SIGCONT is
// blocked here too, so one that comes before the wait ends it. Only
// async-signal-safe calls: read, sigprocmask, sigsuspend.
void wait_until_in_the_foreground(int) {
    const int saved_errno = errno;
    sigset_t waiting;
    ::sigprocmask(SIG_BLOCK, nullptr, &waiting);
    sigdelset(&waiting, SIGCONT);
    char nothing = 0;
    while (::read(job_terminal, &nothing, 0) < 0 && errno == EIO) {
        ::sigsuspend(&waiting);  // until SIGCONT, or an ending signal's handler
    }
    errno = saved_errno;
}

}  // namespace

void wait_for_the_terminal_as_init(int terminal) {
    if (::getpid() != 1 || is_ignored(SIGTTIN) || is_ignored(SIGCONT)) {
        return;
    }
    job_terminal = terminal;
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGCONT);
    sigaddset(&action.sa_mask, SIGTTIN);  // for SIGTTOU's: the question above needs it
    action.sa_flags = SA_RESTART;  // in the foreground, the read or write goes on
    action.sa_handler = wait_until_in_the_foreground;
    ::sigaction(SIGTTIN, &action, nullptr);
    if (!is_ignored(SIGTTOU)) {
        ::sigaction(SIGTTOU, &action, nullptr);
    }
}

Foreground foreground_of(int terminal) {
    const pid_t foreground = ::tcgetpgrp(terminal);
    if (foreground == -1) {
        return Foreground::none;
    }
    if (foreground != ::getpgrp()) {
        return Foreground::another;
    }
    return foreground == 0 ? Foreground::unknown : Foreground::ours;
}

bool wait_for_foreground(int terminal) {
    for (;;) {
        switch (foreground_of(terminal)) {
        case Foreground::ours:
            return true;
        case Foreground::unknown:
            return wait_unseen(terminal);
        case Foreground::none:
            return false;
        case Foreground::another:
            if (!may_stop_on_input() || !stop_until_continued()) {
                return false;
            }
            break;
        }
    }
}

}  // namespace console
