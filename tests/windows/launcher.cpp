// Starts a program with an environment, directory and standard input of the
// test's choosing, which Wine otherwise sets from its registry, waits for it
// and ends with its exit code.
//
//   launcher.exe [--stdin FILE] [--cd DIR] [--status FILE] [--detached]
//                [--console-mode HEX] [--closed stdin|stdout]
//                [NAME=VALUE | -NAME]... -- PROGRAM
//
// NAME=VALUE sets a variable (an empty VALUE too), -NAME removes it. --stdin
// gives the program that file as standard input while the console stays its
// keyboard. --detached starts it without a console. --console-mode sets the
// console's input mode first, one that the program must leave as it is.
// --closed starts it without that standard stream.
// --status writes the program's 32-bit exit code, in decimal, to FILE.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HANDLE inheritable(HANDLE handle) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    return copy;
}

bool set_console_mode(const char* hex) {
    const HANDLE keyboard = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
    const bool set = keyboard != INVALID_HANDLE_VALUE &&
                     ::SetConsoleMode(keyboard, std::strtoul(hex, nullptr, 16));
    if (keyboard != INVALID_HANDLE_VALUE) {
        ::CloseHandle(keyboard);
    }
    return set;
}

HANDLE open_input(const char* path) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, &security, OPEN_EXISTING, 0, nullptr);
}

int usage() {
    std::fprintf(stderr, "launcher: [--stdin FILE] [--cd DIR] [--status FILE] [--detached] "
                         "[--console-mode HEX] [--closed stdin|stdout] [NAME=VALUE|-NAME]... -- PROGRAM\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* directory = nullptr;
    const char* status = nullptr;
    DWORD flags = 0;
    std::string closed;
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        const std::string argument = argv[at];
        if (argument == "--stdin" && at + 1 < argc) {
            input = argv[++at];
        } else if (argument == "--cd" && at + 1 < argc) {
            directory = argv[++at];
        } else if (argument == "--status" && at + 1 < argc) {
            status = argv[++at];
        } else if (argument == "--console-mode" && at + 1 < argc) {
            if (!set_console_mode(argv[++at])) {
                std::fprintf(stderr, "launcher: cannot set the console mode\n");
                return 2;
            }
        } else if (argument == "--closed" && at + 1 < argc) {
            closed = argv[++at];
        } else if (argument == "--detached") {
            flags = DETACHED_PROCESS;
        } else if (argument.size() > 1 && argument[0] == '-') {
            ::SetEnvironmentVariableA(argument.c_str() + 1, nullptr);
        } else if (const auto equals = argument.find('='); equals != std::string::npos && equals > 0) {
            ::SetEnvironmentVariableA(argument.substr(0, equals).c_str(), argument.c_str() + equals + 1);
        } else {
            return usage();
        }
    }
    if (at + 2 != argc) {
        return usage();
    }
    const char* program = argv[at + 1];

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input ? open_input(input) : inheritable(::GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = inheritable(::GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = inheritable(::GetStdHandle(STD_ERROR_HANDLE));
    if (closed == "stdin") {
        startup.hStdInput = nullptr;
    } else if (closed == "stdout") {
        startup.hStdOutput = nullptr;
    }
    if (startup.hStdInput == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "launcher: cannot open %s\n", input);
        return 2;
    }
    std::string command_line = std::string("\"") + program + "\"";
    PROCESS_INFORMATION child{};
    if (!::CreateProcessA(program, &command_line[0], nullptr, nullptr, TRUE, flags, nullptr, directory,
                          &startup, &child)) {
        std::fprintf(stderr, "launcher: cannot start %s (error %lu)\n", program, ::GetLastError());
        return 2;
    }
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(child.hProcess, &code);
    if (status) {
        if (std::FILE* file = std::fopen(status, "wb")) {
            std::fprintf(file, "%lu\n", code);
            std::fclose(file);
        }
    }
    ::ExitProcess(code);
}
