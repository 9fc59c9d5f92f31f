// SPDX-License-Identifier: MIT
#include "console/posix/signal_guard.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <unistd.h>

#include "console/posix/foreground.h"

namespace console {
namespace {

// Every signal whose default action ends the process, with a core or
// without, that this system has; the real-time signals come on top
// (SIGRTMIN to SIGRTMAX, known only at run time). SIGKILL is left out, as
// nothing can catch it; SIGPIPE is ignored by the program itself before the
// handlers are installed, and so stays ignored.
constexpr int ending_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#if defined(SIGPWR) && SIGPWR != SIGIO
    SIGPWR,
#endif
};

// What a handler needs while the terminal is raw. A signal handler can be
// handed nothing, so this lives at file scope; it means something only while
// a key read has the terminal raw (guard_raw_mode to unguard_raw_mode).
struct HandlerState {
    volatile std::sig_atomic_t fd = -1;  // the terminal; -1 outside a key read
    volatile std::sig_atomic_t raw_on_continue = 0;  // SIGCONT makes it raw again
    // ... but where the foreground cannot be told, the key read does so
    // itself (KeyReadMode::set_raw_again_if_asked)
    volatile std::sig_atomic_t raw_again_by_key_read = 0;
    termios saved{};
    termios raw{};
};
HandlerState handler_state;

// The flags and the control characters; not c_cflag, the hardware flags,
// which a terminal's driver may change from what it was given.
bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// Whether the terminal still has this key read's raw mode. A shell that took
// the terminal back from its stopped job has put its own mode there (bash,
// zsh), or left the job's (dash).
bool holds_raw_mode(int fd) {
    termios now{};
    return ::tcgetattr(fd, &now) == 0 && same_mode(now, handler_state.raw);
}

// tcsetattr from a background job raises SIGTTOU, and a stop inside a
// handler, with the handled signals blocked, would hold the process until its
// shell brought it back: nothing else could end it. With SIGTTOU blocked the
// call goes through at once.
void set_mode_unstopped(int fd, const termios& mode) {
    sigset_t output;
    sigemptyset(&output);
    sigaddset(&output, SIGTTOU);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &output, &previous);
    ::tcsetattr(fd, TCSANOW, &mode);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// The saved mode back where the terminal still holds the raw mode this key
// read set, whoever has the foreground (the foreground group may read as 0,
// and a handler cannot wait for it); where it holds another mode, that stays.
void put_saved_mode_back(int fd) {
    if (fd >= 0 && holds_raw_mode(fd)) {
        set_mode_unstopped(fd, handler_state.saved);
    }
}

// Only async-signal-safe calls: tcgetattr, sigprocmask, tcsetattr,
// sigaction, raise, _exit.
void end_with_terminal_restored(int signal) {
    handler_state.raw_on_continue = 0;
    put_saved_mode_back(handler_state.fd);
    // The default action, raised again and let through: the process ends by
    // this very signal, as it would have without the handler.
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal, &default_action, nullptr);
    ::raise(signal);
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal);
    ::sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
    // Still here: the system dropped it, as it drops every signal at its
    // default action to the first process of a PID namespace, its init
    // (`unshare --pid --fork`, a container). The process ends all the same,
    // with the status a shell shows for that signal.
    ::_exit(128 + signal);
}

// Continued in the foreground (fg), the key read takes the terminal again;
// continued in the background (bg), the terminal is the shell's and stays so.
// Where the foreground group cannot be told (it reads 0), the key read itself
// makes the terminal raw again before it waits for the next byte, once it is
// in the foreground: a job in the background stops there (SIGTTIN), where a
// handler must not.
void make_raw_again(int) {
    if (handler_state.raw_on_continue) {
        const int saved_errno = errno;  // the interrupted call looks at errno
        const int fd = handler_state.fd;
        switch (foreground_of(fd)) {
        case Foreground::ours:
            // Should the shell take the terminal just now, the handler must
            // still not stop: blocked, SIGTTOU lets the change through.
            set_mode_unstopped(fd, handler_state.raw);
            break;
        case Foreground::unknown:
            handler_state.raw_again_by_key_read = 1;
            break;
        case Foreground::another:
        case Foreground::none:
            break;
        }
        errno = saved_errno;
    }
}

// SIGTSTP from outside (ISIG is off, so not Ctrl+Z): the saved mode back,
// then the stop by the default action, as GNU readline does, so that the
// shell's prompt has its echo even when the shell does not put its own mode
// back at a stop. Only async-signal-safe calls: tcgetattr, tcgetpgrp,
// getpgrp, sigprocmask, tcsetattr, sigaction, raise.
void stop_with_terminal_restored(int signal) {
    const int saved_errno = errno;  // the interrupted call looks at errno
    put_saved_mode_back(handler_state.fd);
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

// `signal` gets `action`, unless it is ignored.
void handle(int signal, const struct sigaction& action) {
    struct sigaction current{};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

void install_signal_guard() {
    // While one handler runs the others wait: SIGCONT must not make the
    // terminal raw again while an ending signal or a stop puts it back.
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    for (const int signal : ending_signals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&action.sa_mask, signal);
    }
    sigaddset(&action.sa_mask, SIGCONT);
    sigaddset(&action.sa_mask, SIGTSTP);
    action.sa_flags = SA_RESTART;

    action.sa_handler = end_with_terminal_restored;
    for (const int signal : ending_signals) {
        handle(signal, action);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        handle(signal, action);
    }
    action.sa_handler = make_raw_again;
    handle(SIGCONT, action);
    action.sa_handler = stop_with_terminal_restored;
    handle(SIGTSTP, action);
}

void guard_raw_mode(int fd, const termios& saved, const termios& raw) {
    handler_state.saved = saved;
    handler_state.raw = raw;
    // The handlers must not see the state half written: both modes are in
    // place before the flags that let a handler use them. (Volatile keeps the
    // flags in order among themselves, not the plain copies above them.)
    std::atomic_signal_fence(std::memory_order_seq_cst);
    handler_state.fd = fd;
    handler_state.raw_on_continue = 1;
    handler_state.raw_again_by_key_read = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool raw_mode_again_asked() {
    if (handler_state.raw_again_by_key_read) {
        handler_state.raw_again_by_key_read = 0;
        return true;
    }
    return false;
}

void keep_mode_on_continue() {
    handler_state.raw_on_continue = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void unguard_raw_mode() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    handler_state.fd = -1;
}

}  // namespace console
