// SPDX-License-Identifier: MIT
#pragma once

#include <termios.h>

namespace console {

// The process-wide signal handlers that keep the terminal out of a key read's
// raw mode whatever ends or stops the process.

// Installs the handlers, once, when the console opens its terminal: for every
// signal whose default action ends the process (SIGKILL aside, which nothing
// can catch), for SIGCONT and for SIGTSTP. A signal ignored at that moment
// keeps being ignored, so nohup and background jobs keep their meaning.
// Outside a key read each handler does what the default action does, save
// where the system drops an ending signal (the first process of a PID
// namespace): the process ends all the same, with 128 plus its number.
//
// While a key read has the terminal raw (guard_raw_mode to
// unguard_raw_mode), an ending signal first puts the saved mode back and then
// ends the process as it does outside; SIGTSTP puts it back and then stops the
// process as it would have anyway (a shell such as dash leaves a stopped job's
// mode in place); and SIGCONT (after a stop, when a shell has put its own mode
// in place) makes the terminal raw again in the foreground.
// A handler puts the saved mode back only while the terminal holds the raw
// mode, and is never stopped for changing it from the background.
void install_signal_guard();

// One key read's part, in this order: guard_raw_mode before the terminal is
// made raw; raw_mode_again_asked while the key read waits; keep_mode_on_continue
// before the key read puts the saved mode back; unguard_raw_mode after.
void guard_raw_mode(int fd, const termios& saved, const termios& raw);
// True, once, when SIGCONT's handler could not tell whose the terminal is (its
// foreground group reads 0) and left the raw mode to the key read, which may
// wait for the foreground where a handler must not.
bool raw_mode_again_asked();
// SIGCONT leaves the terminal's mode alone from now on. An ending signal still
// puts the saved mode back while the raw mode is there, so there is no moment
// at which the process can end with the terminal raw.
void keep_mode_on_continue();
// The handlers leave the terminal alone again.
void unguard_raw_mode();

}  // namespace console
