// Stands in for the command interpreter: appends its command line, its
// current directory and the console's input mode as it finds it ("none"
// without a console), one per line, to the file that GGTKGV_FAKE_RECORD names
// and exits with the code in GGTKGV_FAKE_EXIT (0 when unset). It writes
// nothing to standard output and reads nothing. The command line and the
// directory are taken in UTF-16 and recorded in UTF-8, exactly as given.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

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

std::string utf8(const wchar_t* text) {
    std::string bytes(4 * std::wcslen(text) + 1, '\0');
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &bytes[0], static_cast<int>(bytes.size()),
                                           nullptr, nullptr);
    bytes.resize(size > 0 ? static_cast<std::size_t>(size - 1) : 0);
    return bytes;
}

}  // namespace

int main() {
    wchar_t directory[32768] = L"";
    ::GetCurrentDirectoryW(32768, directory);
    char mode[16];
    describe_console_mode(mode);
    if (const char* record = std::getenv("GGTKGV_FAKE_RECORD")) {
        if (std::FILE* file = std::fopen(record, "ab")) {
            std::fprintf(file, "%s\n%s\n%s\n", utf8(::GetCommandLineW()).c_str(), utf8(directory).c_str(), mode);
            std::fclose(file);
        }
    }
    const char* code = std::getenv("GGTKGV_FAKE_EXIT");
    ::ExitProcess(code ? static_cast<UINT>(std::strtoul(code, nullptr, 10)) : 0);
}
