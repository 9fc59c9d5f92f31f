// Starts a program with an environment, directory and standard input of the
// test's choosing, which Wine otherwise sets from its registry, waits for it
// and ends with its exit code.
//
//   launcher.exe [--stdin FILE] [--cd DIR] [--status FILE] [--detached]
//                [--console-mode HEX] [--closed stdin|stdout]...
//                [--control-event N] [--console-mode-after FILE]
//                [NAME=VALUE | -NAME]... -- PROGRAM
//
// NAME=VALUE sets a variable (an empty VALUE too), -NAME removes it. --stdin
// gives the program that file as standard input while the console stays its
// keyboard. --detached starts it without a console. --console-mode sets the
// console's input mode first, one that the program must leave as it is.
// --closed starts it without that standard stream (given twice, without both).
// --status writes the program's 32-bit exit code, in decimal, to FILE.
// --control-event waits until the program has switched the console's input
// mode to 0 (its key read) and then delivers console control event N to it.
// --console-mode-after writes the console's input mode, as 0x..., to FILE
// once the program has ended.
//
// Every argument is taken in UTF-16, as Windows hands it over, and everything
// that names a file, a variable or a process goes through the wide calls, so a
// value with letters outside the ANSI code page reaches the program exactly.
// (Wine makes the UTF-16 arguments from the Unix ones in the locale's
// character set, which must therefore be UTF-8.)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "control_event.h"

namespace {

HANDLE inheritable(HANDLE handle) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    return copy;
}

HANDLE open_console_input() {
    return ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
}

bool set_console_mode(const wchar_t* hex) {
    const HANDLE keyboard = open_console_input();
    const bool set = keyboard != INVALID_HANDLE_VALUE &&
                     ::SetConsoleMode(keyboard, std::wcstoul(hex, nullptr, 16));
    if (keyboard != INVALID_HANDLE_VALUE) {
        ::CloseHandle(keyboard);
    }
    return set;
}

HANDLE open_input(const wchar_t* path) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, &security, OPEN_EXISTING, 0, nullptr);
}

// The console input mode, or -1 when it cannot be read.
long console_mode(HANDLE keyboard) {
    DWORD mode = 0;
    return ::GetConsoleMode(keyboard, &mode) ? static_cast<long>(mode) : -1;
}

// Waits until the program's key read has set the input mode to 0, then
// delivers the event; false when the program ends first or no mode 0 comes.
bool deliver_at_key_read(HANDLE process, DWORD event) {
    const HANDLE keyboard = open_console_input();
    bool delivered = false;
    for (int waited_ms = 0; waited_ms < 60000; waited_ms += 5) {
        if (console_mode(keyboard) == 0) {
            delivered = deliver_control_event(process, event);
            break;
        }
        if (::WaitForSingleObject(process, 5) == WAIT_OBJECT_0) {
            std::fprintf(stderr, "launcher: the program ended before its key read\n");
            break;
        }
    }
    ::CloseHandle(keyboard);
    return delivered;
}

void write_console_mode(const wchar_t* path) {
    const HANDLE keyboard = open_console_input();
    const long mode = console_mode(keyboard);
    ::CloseHandle(keyboard);
    if (std::FILE* file = ::_wfopen(path, L"wb")) {
        if (mode < 0) {
            std::fprintf(file, "none\n");
        } else {
            std::fprintf(file, "0x%lx\n", static_cast<unsigned long>(mode));
        }
        std::fclose(file);
    }
}

int usage() {
    std::fprintf(stderr, "launcher: [--stdin FILE] [--cd DIR] [--status FILE] [--detached] "
                         "[--console-mode HEX] [--closed stdin|stdout]... [--control-event N] "
                         "[--console-mode-after FILE] [NAME=VALUE|-NAME]... -- PROGRAM\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const wchar_t* input = nullptr;
    const wchar_t* directory = nullptr;
    const wchar_t* status = nullptr;
    const wchar_t* mode_after = nullptr;
    DWORD flags = 0;
    long control_event = -1;
    bool input_closed = false;
    bool output_closed = false;
    int at = 1;
    for (; at < argc && std::wstring(argv[at]) != L"--"; ++at) {
        const std::wstring argument = argv[at];
        if (argument == L"--stdin" && at + 1 < argc) {
            input = argv[++at];
        } else if (argument == L"--cd" && at + 1 < argc) {
            directory = argv[++at];
        } else if (argument == L"--status" && at + 1 < argc) {
            status = argv[++at];
        } else if (argument == L"--console-mode" && at + 1 < argc) {
            if (!set_console_mode(argv[++at])) {
                std::fprintf(stderr, "launcher: cannot set the console mode\n");
                return 2;
            }
        } else if (argument == L"--closed" && at + 1 < argc && std::wstring(argv[at + 1]) == L"stdin") {
            input_closed = true;
            ++at;
        } else if (argument == L"--closed" && at + 1 < argc && std::wstring(argv[at + 1]) == L"stdout") {
            output_closed = true;
            ++at;
        } else if (argument == L"--control-event" && at + 1 < argc) {
            control_event = std::wcstol(argv[++at], nullptr, 10);
        } else if (argument == L"--console-mode-after" && at + 1 < argc) {
            mode_after = argv[++at];
        } else if (argument == L"--detached") {
            flags = DETACHED_PROCESS;
        } else if (argument.size() > 1 && argument[0] == L'-') {
            ::SetEnvironmentVariableW(argument.c_str() + 1, nullptr);
        } else if (const auto equals = argument.find(L'='); equals != std::wstring::npos && equals > 0) {
            ::SetEnvironmentVariableW(argument.substr(0, equals).c_str(), argument.c_str() + equals + 1);
        } else {
            return usage();
        }
    }
    if (at + 2 != argc) {
        return usage();
    }
    const wchar_t* program = argv[at + 1];

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input ? open_input(input) : inheritable(::GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = inheritable(::GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = inheritable(::GetStdHandle(STD_ERROR_HANDLE));
    if (input_closed) {
        startup.hStdInput = nullptr;
    }
    if (output_closed) {
        startup.hStdOutput = nullptr;
    }
    if (startup.hStdInput == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "launcher: cannot open the standard input file\n");
        return 2;
    }
    std::wstring command_line = std::wstring(L"\"") + program + L"\"";
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(program, &command_line[0], nullptr, nullptr, TRUE, flags, nullptr, directory,
                          &startup, &child)) {
        std::fprintf(stderr, "launcher: cannot start the program (error %lu)\n", ::GetLastError());
        return 2;
    }
    if (control_event >= 0 && !deliver_at_key_read(child.hProcess, static_cast<DWORD>(control_event))) {
        ::TerminateProcess(child.hProcess, 2);
    }
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(child.hProcess, &code);
    if (mode_after) {
        write_console_mode(mode_after);
    }
    if (status) {
        if (std::FILE* file = ::_wfopen(status, L"wb")) {
            std::fprintf(file, "%lu\n", code);
            std::fclose(file);
        }
    }
    ::ExitProcess(code);
}
