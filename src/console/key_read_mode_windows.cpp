// SPDX-License-Identifier: MIT
#include "console/key_read_mode_windows.h"

namespace console {
namespace {

// What the control handler needs. The console calls the handler on a thread
// of its own and hands it only the event, so this is the program's one piece
// of file-scope state on Windows; it means something only while a KeyReadMode
// has the handler in place, and it is written before the handler is added.
struct HandlerState {
    HANDLE device = INVALID_HANDLE_VALUE;
    DWORD saved = 0;
};
HandlerState handler_state;

// Every control event there is (CTRL_C_EVENT, CTRL_BREAK_EVENT,
// CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT) ends the process by
// default; the mode goes back first. FALSE passes the event on to the default
// handler, so the process ends as it would have, with the same status.
BOOL WINAPI put_mode_back(DWORD) {
    ::SetConsoleMode(handler_state.device, handler_state.saved);
    return FALSE;
}

}  // namespace

KeyReadMode::KeyReadMode(HANDLE device, DWORD saved) : device_(device), saved_(saved) {
    handler_state.device = device;
    handler_state.saved = saved;
    // Added before the mode changes, so there is no moment at which an event
    // can end the process with the mode at 0. Should adding it fail, the key
    // read goes on all the same, as it would without a handler.
    guarded_ = ::SetConsoleCtrlHandler(put_mode_back, TRUE) != FALSE;
    // Mode 0 while waiting: no line input (a key counts without Enter), no
    // echo, and no processed input, so Ctrl+C arrives as the key 3 instead of
    // interrupting the program. Pending events are kept: keys typed ahead answer.
    set_ = ::SetConsoleMode(device_, 0) != FALSE;
}

bool KeyReadMode::restore() {
    if (restored_) {
        return true;
    }
    restored_ = true;
    // An event from here on still finds the handler, which puts the same mode
    // back; removing the handler waits for one that is running.
    const bool restored = ::SetConsoleMode(device_, saved_) != FALSE;
    if (guarded_) {
        ::SetConsoleCtrlHandler(put_mode_back, FALSE);
    }
    return restored;
}

}  // namespace console
