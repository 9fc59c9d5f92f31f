// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

namespace console {

// The console's input mode at 0 for the length of one key read. While it is
// 0, a console control event (Ctrl+Break, the window closing, the user logging
// off, the system shutting down, a Ctrl+C sent by another process) first puts
// the saved mode back and then gets the default action, which ends the process
// as it would have anyway: the default handler exits before any restore of the
// program's own could run, and the console's next program (the cmd.exe that
// started this one) would read its keys with no echo and no line editing. The
// handler exists only while the mode is 0: outside the key read there is none.
//
// The handler runs on a thread of its own, and the process goes on until the
// default handler ends it. An event that comes as the key read starts has its
// handler put the saved mode back before the key read has set 0; the key read
// then leaves the mode as it found it, so that it cannot set 0 after that
// restore and before the end.
class KeyReadMode {
public:
    KeyReadMode(HANDLE device, DWORD saved);
    ~KeyReadMode() { restore(); }
    KeyReadMode(const KeyReadMode&) = delete;
    KeyReadMode& operator=(const KeyReadMode&) = delete;

    // True when the console refused mode 0: the key read fails. False also
    // when an event that is ending the process kept the mode as found; the key
    // read then waits as it would have, and the process ends during the wait.
    bool refused() const { return refused_; }
    // Puts the saved mode back and removes the handler, once; false when the
    // console refused the mode.
    bool restore();

private:
    HANDLE device_;
    DWORD saved_;
    bool guarded_ = false;
    bool refused_ = false;
    bool restored_ = false;
};

}  // namespace console
