// SPDX-License-Identifier: MIT
#include "console/raw_terminal_posix.h"

#include <atomic>
#include <cerrno>
#include <iterator>
#include <unistd.h>

namespace console {
namespace {

// The ending signals, then SIGCONT and SIGTSTP; bit i of a guarded set stands
// for all_signals[i].
constexpr int all_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGCONT, SIGTSTP};
static_assert(std::size(all_signals) == RawTerminal::signal_count);

// What a handler needs while the terminal is raw. A signal handler can be
// handed nothing, so this is the program's one piece of file-scope state; it
// means something only while a RawTerminal has its handlers in place.
struct HandlerState {
    volatile std::sig_atomic_t fd = -1;      // the terminal; -1 outside a key read
    volatile std::sig_atomic_t reapply = 0;  // SIGCONT makes it raw again
    termios saved{};
    termios raw{};
};
HandlerState handler_state;

bool is_guarded(unsigned signals, std::size_t index) { return (signals >> index) & 1u; }

bool is_foreground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

// Whether tcsetattr can change the terminal without stopping the process.
// From a background job it raises SIGTTOU, unless that is ignored or blocked,
// and a handler on its way to ending the process must not be stopped; nor does
// a background job own the mode: its shell put its own back at the stop.
bool may_set_terminal(int fd) {
    if (is_foreground(fd)) {
        return true;
    }
    struct sigaction stop_on_output{};
    sigset_t blocked;
    return ::sigaction(SIGTTOU, nullptr, &stop_on_output) == 0 &&
           ::sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 &&
           (stop_on_output.sa_handler == SIG_IGN || sigismember(&blocked, SIGTTOU) == 1);
}

// Only async-signal-safe calls: tcgetpgrp, getpgrp, sigprocmask, tcsetattr,
// sigaction, raise.
void end_with_terminal_restored(int signal) {
    handler_state.reapply = 0;
    const int fd = handler_state.fd;
    // A job in the background may still have made the terminal raw if it was
    // allowed to: then it puts the mode back all the same.
    if (fd >= 0 && may_set_terminal(fd)) {
        ::tcsetattr(fd, TCSANOW, &handler_state.saved);
    }
    // The default action, raised again: the process ends by this very signal,
    // as it would have without the handler, once the handler returns and the
    // signal is no longer blocked.
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal, &default_action, nullptr);
    ::raise(signal);
}

// Continued in the foreground (fg), the key read takes the terminal again;
// continued in the background (bg), the terminal is the shell's and stays so.
void make_raw_again(int) {
    if (handler_state.reapply) {
        const int saved_errno = errno;  // the interrupted read looks at errno
        const int fd = handler_state.fd;
        if (is_foreground(fd)) {
            ::tcsetattr(fd, TCSANOW, &handler_state.raw);
        }
        errno = saved_errno;
    }
}

// SIGTSTP from outside (ISIG is off, so not Ctrl+Z): the saved mode back,
// then the stop by the default action, as GNU readline does, so that the
// shell's prompt has its echo even when the shell does not put its own mode
// back at a stop. Only async-signal-safe calls: tcgetpgrp, getpgrp,
// sigprocmask, tcsetattr, sigaction, raise.
void stop_with_terminal_restored(int signal) {
    const int saved_errno = errno;  // the interrupted read looks at errno
    const int fd = handler_state.fd;
    if (fd >= 0 && may_set_terminal(fd)) {
        ::tcsetattr(fd, TCSANOW, &handler_state.saved);
    }
    // The default action, raised again: it is blocked in this handler, so it
    // stops the process only when unblocked, and the process goes on from
    // there once continued. Then this handler is put back for the next stop.
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    struct sigaction this_handler{};
    ::sigaction(signal, &default_action, &this_handler);
    ::raise(signal);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal);
    sigset_t blocked;
    ::sigprocmask(SIG_UNBLOCK, &stop, &blocked);  // stopped here until SIGCONT
    ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
    ::sigaction(signal, &this_handler, nullptr);
    errno = saved_errno;
    // Continued: SIGCONT's own handler runs next and makes the terminal raw
    // again. It runs here too, for the stop that never came: the system
    // discards a stop signal to a process group that no shell watches over
    // (an orphaned one), and no SIGCONT follows.
    make_raw_again(SIGCONT);
}

// The handlers' actions, made for each key read. While one handler runs
// the others wait: SIGCONT must not make the terminal raw again while an
// ending signal or a stop puts it back.
struct HandlerActions {
    struct sigaction ending;
    struct sigaction continued;
    struct sigaction stopped;
};

HandlerActions make_handler_actions() {
    HandlerActions actions{};
    sigemptyset(&actions.ending.sa_mask);
    for (const int signal : all_signals) {
        sigaddset(&actions.ending.sa_mask, signal);
    }
    actions.ending.sa_flags = SA_RESTART;
    actions.continued = actions.ending;
    actions.stopped = actions.ending;
    actions.ending.sa_handler = end_with_terminal_restored;
    actions.continued.sa_handler = make_raw_again;
    actions.stopped.sa_handler = stop_with_terminal_restored;
    return actions;
}

const struct sigaction& action_for(const HandlerActions& actions, int signal) {
    switch (signal) {
    case SIGCONT:
        return actions.continued;
    case SIGTSTP:
        return actions.stopped;
    default:
        return actions.ending;
    }
}

}  // namespace

unsigned guarded_signals() {
    unsigned signals = 0;
    for (std::size_t i = 0; i < std::size(all_signals); ++i) {
        struct sigaction current{};
        if (::sigaction(all_signals[i], nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            signals |= 1u << i;
        }
    }
    return signals;
}

// previous_ is filled by sigaction for exactly the guarded signals, the only
// ones read back.
RawTerminal::RawTerminal(int fd, const termios& saved, const termios& raw, unsigned signals)
    : fd_(fd), signals_(signals) {
    handler_state.saved = saved;
    handler_state.raw = raw;
    handler_state.fd = fd;
    handler_state.reapply = 1;
    // The handlers must not see the state half written.
    std::atomic_signal_fence(std::memory_order_seq_cst);

    const HandlerActions actions = make_handler_actions();
    for (std::size_t i = 0; i < std::size(all_signals); ++i) {
        if (is_guarded(signals_, i)) {
            ::sigaction(all_signals[i], &action_for(actions, all_signals[i]), &previous_[i]);
        }
    }
    // TCSANOW rather than TCSAFLUSH: keys typed ahead must stay to answer.
    raw_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
}

bool RawTerminal::restore() {
    if (restored_) {
        return true;
    }
    restored_ = true;
    handler_state.reapply = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // An ending signal from here on still finds the handler, which puts the
    // same saved mode back: there is no moment at which the process can end
    // with the terminal raw.
    const bool restored = ::tcsetattr(fd_, TCSANOW, &handler_state.saved) == 0;
    for (std::size_t i = 0; i < std::size(all_signals); ++i) {
        if (is_guarded(signals_, i)) {
            ::sigaction(all_signals[i], &previous_[i], nullptr);
        }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    handler_state.fd = -1;
    return restored;
}

}  // namespace console
