// Stands in for the command interpreter: appends its command line, its
// current directory and the console's input mode as it finds it ("none"
// without a console), one per line, to the file that GGTKGV_FAKE_RECORD names
// and exits with the code in GGTKGV_FAKE_EXIT (0 when unset). It writes
// nothing to standard output and reads nothing.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

void describe_console_mode(char (&text)[16]) {
    const HANDLE keyboard = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (keyboard != INVALID_HANDLE_VALUE && ::GetConsoleMode(keyboard, &mode)) {
        std::snprintf(text, sizeof text, "0x%lx", mode);
    } else {
        std::snprintf(text, sizeof text, "none");
    }
    if (keyboard != INVALID_HANDLE_VALUE) {
        ::CloseHandle(keyboard);
    }
}

}  // namespace

int main() {
    char directory[MAX_PATH + 1] = "";
    ::GetCurrentDirectoryA(sizeof directory, directory);
    char mode[16];
    describe_console_mode(mode);
    if (const char* record = std::getenv("GGTKGV_FAKE_RECORD")) {
        if (std::FILE* file = std::fopen(record, "ab")) {
            std::fprintf(file, "%s\n%s\n%s\n", ::GetCommandLineA(), directory, mode);
            std::fclose(file);
        }
    }
    const char* code = std::getenv("GGTKGV_FAKE_EXIT");
    ::ExitProcess(code ? static_cast<UINT>(std::strtoul(code, nullptr, 10)) : 0);
}
