// SPDX-License-Identifier: MIT
#include "console/windows/key_read_mode.h"

namespace console {
namespace {

// What the control handler shares with the key read. The console calls the
// handler on a thread of its own and hands it only the event, so this is the
// program's one piece of file-scope state on Windows; it means something only
// while a KeyReadMode has the handler in place, and it is written before the
// handler is added. Every mode change of the key read and of the handler is
// made under `lock`, and the handler sets `ending` there, for good: the
// process is on its way to the default handler's exit, and mode 0 set after
// its restore would outlast the process. Constant-initialised: nothing runs at
// start-up for it.
struct HandlerState {
    SRWLOCK lock = SRWLOCK_INIT;
    HANDLE device = nullptr;
    DWORD saved = 0;
    bool ending = false;
};
HandlerState handler_state;

class Locked {
public:
    Locked() { ::AcquireSRWLockExclusive(&handler_state.lock); }
    ~Locked() { ::ReleaseSRWLockExclusive(&handler_state.lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Every control event there is (CTRL_C_EVENT, CTRL_BREAK_EVENT,
// CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT) ends the process by
// default; the mode goes back first. FALSE passes the event on to the default
// handler, so the process ends as it would have, with the same status.
BOOL WINAPI put_mode_back(DWORD) {
    Locked locked;
    handler_state.ending = true;
    ::SetConsoleMode(handler_state.device, handler_state.saved);
    return FALSE;
}

}  // namespace

KeyReadMode::KeyReadMode(HANDLE device, DWORD saved) : device_(device), saved_(saved) {
    {
        // Under the lock: the previous key read's handler may still be running
        // after its removal. `ending` is never cleared: once an event has been
        // passed on to the default handler, the process is ending, and no
        // later key read may set mode 0 before it has.
        Locked locked;
        handler_state.device = device;
        handler_state.saved = saved;
    }
    // Added before the mode changes, so there is no moment at which an event
    // can end the process with the mode at 0. Should adding it fail, the key
    // read goes on all the same, as it would without a handler.
    guarded_ = ::SetConsoleCtrlHandler(put_mode_back, TRUE) != FALSE;
    Locked locked;
    if (handler_state.ending) {
        return;  // the saved mode is back already, and the process is ending
    }
    // Mode 0 while waiting: no line input (a key counts without Enter), no
    // echo, and no processed input, so Ctrl+C arrives as the key 3 instead of
    // interrupting the program. Pending events are kept: keys typed ahead answer.
    refused_ = ::SetConsoleMode(device_, 0) == FALSE;
}

bool KeyReadMode::restore() {
    if (restored_) {
        return true;
    }
    restored_ = true;
    // An event from here on still finds the handler, which puts the same mode
    // back.
    bool restored = false;
    {
        Locked locked;
        restored = ::SetConsoleMode(device_, saved_) != FALSE;
    }
    // Removed after the restore and outside the lock: whether removing a
    // handler waits for one that is running is not documented, and if it did,
    // holding the lock here could wait for ever on a handler that waits for
    // the lock. A handler that still runs after this puts the same saved mode
    // back.
    if (guarded_) {
        ::SetConsoleCtrlHandler(put_mode_back, FALSE);
    }
    return restored;
}

}  // namespace console
