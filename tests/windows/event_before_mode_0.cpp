// Linked into a test build of ggtkgv.exe (never into the program itself) with
//   -Wl,--wrap=__imp_SetConsoleCtrlHandler,--wrap=__imp_SetConsoleMode
// so that the program's own calls of both come here first. It places a console
// control event at the worst moment for the key read: its control handler is
// in place and the console's input mode not yet 0.
//
// When the key read adds its handler, this adds one of its own first (called
// after the key read's: handlers run newest first), delivers the event that
// GGTKGV_TEST_CONTROL_EVENT names (a number) and waits until the key read's
// handler has put its mode back. Only then does the key read go on. Its own
// handler holds the process's end back until the key read's next mode change
// is made, or for half a second: a key read that sets mode 0 after its
// handler's restore leaves the console at 0 every time, not only when it wins
// the race against the default handler's exit. Without the variable, nothing
// is placed and this is the program as it is.
#include <windows.h>

#include <cwchar>

#include "control_event.h"

using SetConsoleCtrlHandlerCall = BOOL(WINAPI*)(PHANDLER_ROUTINE, BOOL);
using SetConsoleModeCall = BOOL(WINAPI*)(HANDLE, DWORD);

// The import table's own entries, under the names --wrap gives them.
extern "C" SetConsoleCtrlHandlerCall __real___imp_SetConsoleCtrlHandler;
extern "C" SetConsoleModeCall __real___imp_SetConsoleMode;

namespace {

constexpr DWORD longest_wait_ms = 5000;
constexpr DWORD end_held_back_ms = 500;

struct Placement {
    DWORD main_thread = 0;
    bool delivered = false;
    HANDLE handler_restored = nullptr;   // the key read's handler set its mode
    HANDLE main_changed_mode = nullptr;  // the key read set a mode after that
};
Placement placement;

BOOL WINAPI hold_the_end_back(DWORD) {
    ::WaitForSingleObject(placement.main_changed_mode, end_held_back_ms);
    return FALSE;
}

// The event to deliver, or -1 for none.
long event_to_deliver() {
    wchar_t text[16];
    const DWORD length = ::GetEnvironmentVariableW(L"GGTKGV_TEST_CONTROL_EVENT", text, 16);
    return length > 0 && length < 16 ? std::wcstol(text, nullptr, 10) : -1;
}

BOOL WINAPI placed_set_console_ctrl_handler(PHANDLER_ROUTINE handler, BOOL add) {
    const long event = add && !placement.delivered ? event_to_deliver() : -1;
    if (event >= 0) {
        placement.main_thread = ::GetCurrentThreadId();
        placement.handler_restored = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        placement.main_changed_mode = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        __real___imp_SetConsoleCtrlHandler(hold_the_end_back, TRUE);
    }
    const BOOL added = __real___imp_SetConsoleCtrlHandler(handler, add);
    if (event >= 0) {
        // Marked before the event's thread starts, which may restore at once.
        placement.delivered = true;
        if (deliver_control_event(::GetCurrentProcess(), static_cast<DWORD>(event))) {
            ::WaitForSingleObject(placement.handler_restored, longest_wait_ms);
        }
    }
    return added;
}

BOOL WINAPI placed_set_console_mode(HANDLE device, DWORD mode) {
    const BOOL set = __real___imp_SetConsoleMode(device, mode);
    if (placement.delivered) {
        ::SetEvent(::GetCurrentThreadId() == placement.main_thread ? placement.main_changed_mode
                                                                   : placement.handler_restored);
    }
    return set;
}

}  // namespace

// What the program's calls now go through.
extern "C" {
SetConsoleCtrlHandlerCall __wrap___imp_SetConsoleCtrlHandler = placed_set_console_ctrl_handler;
SetConsoleModeCall __wrap___imp_SetConsoleMode = placed_set_console_mode;
}
