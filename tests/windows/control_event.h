// Delivering a console control event to a process the way the console itself
// does: a new thread in that process at CtrlRoutine, which calls the process's
// control handlers, newest first, and, when none takes the event, the default
// one. (Wine's console passes Ctrl+Break typed at the terminal on as an
// ordinary key, and its GenerateConsoleCtrlEvent does not deliver
// CTRL_BREAK_EVENT.) System DLLs lie at the same address in every process, so
// the caller's own kernelbase.dll tells where CtrlRoutine is in the other.
#pragma once

#include <windows.h>

#include <cstdio>

inline bool deliver_control_event(HANDLE process, DWORD event) {
    const HMODULE kernelbase = ::GetModuleHandleW(L"kernelbase.dll");
    const FARPROC routine = kernelbase ? ::GetProcAddress(kernelbase, "CtrlRoutine") : nullptr;
    if (routine == nullptr) {
        std::fprintf(stderr, "no CtrlRoutine in kernelbase.dll\n");
        return false;
    }
    const HANDLE thread = ::CreateRemoteThread(
        process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine)),
        reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
    if (thread == nullptr) {
        std::fprintf(stderr, "cannot start a thread at CtrlRoutine (error %lu)\n", ::GetLastError());
        return false;
    }
    ::CloseHandle(thread);
    return true;
}
