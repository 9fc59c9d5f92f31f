// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "console/posix/foreground.h"
#include "console/posix/signal_guard.h"

namespace console {
namespace {

// Non-blocking, so that a read never waits in the terminal: it waits in poll
// (TerminalBytes, keyboard.cpp). The file description is this process's own,
// opened here.
int open_terminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    // With a standard stream closed the terminal would take its number, and
    // output or number reads would silently go to the keyboard instead.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

// Standard input is the keyboard's terminal when it is this session's
// controlling terminal, which /dev/tty always names. (The two descriptors'
// device numbers differ: /dev/tty is a node of its own.) tcgetpgrp answers
// only for the caller's controlling terminal and fails for any other; the one
// exception, Linux's master side of a pseudo-terminal, answers for the other
// side, which is another session's terminal with another foreground group (a
// process group lives in one session). Job control stands on this call, so it
// works wherever the terminal does: tcgetsid, as sound in principle, returns an
// uninitialised value under qemu-user, whose TIOCGSID never writes the id back.
// Only -1 is a failure: in a PID namespace that cannot see the foreground
// group (unshare --pid without a new session), the group reads as 0.
bool same_terminal(int keyboard, int input) {
    if (keyboard < 0) {
        return false;
    }
    const pid_t group = ::tcgetpgrp(input);
    return group != -1 && group == ::tcgetpgrp(keyboard);
}

ConsoleState open_console() {
    // A reader of standard output that has gone away must not end the
    // dialogue: the write fails with EPIPE and is ignored like any other.
    // The interpreter child gets the default action back when it is started.
    // Ignored before the signal guard is installed, it stays ignored.
    std::signal(SIGPIPE, SIG_IGN);
    const int terminal = open_terminal();
    return {terminal, same_terminal(terminal, STDIN_FILENO), {}, 0};
}

}  // namespace

Console::Console() : state_(open_console()) {
    // Where there is a terminal a key read can make raw, no signal may leave
    // it so.
    if (state_.terminal >= 0) {
        install_signal_guard();
        wait_for_the_terminal_as_init(state_.terminal);
    }
}

Console::~Console() {
    if (state_.terminal >= 0) {
        ::close(state_.terminal);
    }
}

}  // namespace console
