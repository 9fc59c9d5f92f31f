// Linked into a test build of ggtkgv.exe (never into the program itself) with
//   -Wl,--wrap=__imp_SetConsoleCtrlHandler,--wrap=__imp_SetConsoleMode
// so that the program's own calls of both come here first. It delivers the
// console control event that GGTKGV_TEST_CONTROL_EVENT names (a number) to the
// program itself at one of the two worst moments for its first key read, as
// GGTKGV_TEST_CONTROL_EVENT_AT says:
//
//   before_mode_0  the key read's handler is in place and the mode not yet 0:
//                  the key read goes on only once its handler has put the
//                  saved mode back;
//   setting_mode_0 the key read is about to set mode 0: the mode is set once
//                  its handler has put the saved mode back, or after a fifth
//                  of a second when that handler waits for the key read.
//
// Either way a handler of its own, added before the key read's (handlers run
// newest first), then holds the process's end back until the key read's next
// mode change is made, or for half a second: a key read that sets mode 0 after
// its handler's restore leaves the console at 0 every time, not only when it
// wins the race against the default handler's exit. Without the variables,
// nothing is placed and this is the program as it is.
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
constexpr DWORD handler_kept_waiting_ms = 200;
constexpr DWORD end_held_back_ms = 500;

enum class Moment { none, before_mode_0, setting_mode_0 };

struct Placement {
    Moment moment = Moment::none;
    DWORD event = 0;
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

bool environment_value(const wchar_t* name, wchar_t (&value)[32]) {
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32);
    return length > 0 && length < 32;
}

// Reads the variables once, at the first key read; false when nothing is to
// be placed.
bool arm() {
    wchar_t event[32];
    wchar_t at[32];
    if (placement.main_thread != 0 || !environment_value(L"GGTKGV_TEST_CONTROL_EVENT", event) ||
        !environment_value(L"GGTKGV_TEST_CONTROL_EVENT_AT", at)) {
        return false;
    }
    placement.moment = std::wcscmp(at, L"before_mode_0") == 0    ? Moment::before_mode_0
                       : std::wcscmp(at, L"setting_mode_0") == 0 ? Moment::setting_mode_0
                                                                 : Moment::none;
    placement.event = static_cast<DWORD>(std::wcstoul(event, nullptr, 10));
    placement.main_thread = ::GetCurrentThreadId();
    placement.handler_restored = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    placement.main_changed_mode = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    __real___imp_SetConsoleCtrlHandler(hold_the_end_back, TRUE);
    return placement.moment != Moment::none;
}

// Delivers the event and waits up to `wait_ms` for the key read's handler to
// put the mode back.
void deliver(DWORD wait_ms) {
    // Marked first: the event's thread may restore at once.
    placement.delivered = true;
    if (deliver_control_event(::GetCurrentProcess(), placement.event)) {
        ::WaitForSingleObject(placement.handler_restored, wait_ms);
    }
}

BOOL WINAPI placed_set_console_ctrl_handler(PHANDLER_ROUTINE handler, BOOL add) {
    const bool armed = add && arm();
    const BOOL added = __real___imp_SetConsoleCtrlHandler(handler, add);
    if (armed && placement.moment == Moment::before_mode_0) {
        deliver(longest_wait_ms);
    }
    return added;
}

BOOL WINAPI placed_set_console_mode(HANDLE device, DWORD mode) {
    const bool on_main_thread = ::GetCurrentThreadId() == placement.main_thread;
    if (placement.moment == Moment::setting_mode_0 && !placement.delivered && on_main_thread &&
        mode == 0) {
        deliver(handler_kept_waiting_ms);
    }
    const BOOL set = __real___imp_SetConsoleMode(device, mode);
    if (placement.delivered) {
        ::SetEvent(on_main_thread ? placement.main_changed_mode : placement.handler_restored);
    }
    return set;
}

}  // namespace

// What the program's calls now go through.
extern "C" {
SetConsoleCtrlHandlerCall __wrap___imp_SetConsoleCtrlHandler = placed_set_console_ctrl_handler;
SetConsoleModeCall __wrap___imp_SetConsoleMode = placed_set_console_mode;
}
