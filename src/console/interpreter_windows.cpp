#include <windows.h>

#include <string>

#include "console/interpreter.h"

namespace console {
namespace {

constexpr char interpreter_name[] = "CMD.EXE";

bool is_file(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The variable's value; false when it is not set at all.
bool environment_value(const char* name, std::string& value) {
    value.clear();
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD needed = ::GetEnvironmentVariableA(name, &value[0], static_cast<DWORD>(value.size() + 1));
        if (needed == 0) {
            // Zero is both "not set" and "set but empty"; only the error tells.
            value.clear();
            return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        }
        if (needed <= value.size()) {
            value.resize(needed);
            return true;
        }
        value.resize(needed);  // too small: `needed` counts the terminating zero
    }
}

// CMD.EXE along PATH. The current directory is deliberately not searched
// (SearchPath would look there first), and an empty PATH entry is passed
// over: a file planted in whatever directory the program was started from
// must not run.
bool find_on_path(std::string& path) {
    std::string directories;
    if (!environment_value("PATH", directories)) {
        return false;
    }
    std::size_t begin = 0;
    while (begin <= directories.size()) {
        std::size_t end = directories.find(';', begin);
        if (end == std::string::npos) {
            end = directories.size();
        }
        std::string directory = directories.substr(begin, end - begin);
        if (directory.size() >= 2 && directory.front() == '"' && directory.back() == '"') {
            directory = directory.substr(1, directory.size() - 2);  // "C:\Program Files\x"
        }
        if (!directory.empty()) {
            const char last = directory.back();
            path = directory + (last == '\\' || last == '/' ? "" : "\\") + interpreter_name;
            if (is_file(path)) {
                return true;
            }
        }
        begin = end + 1;
    }
    return false;
}

// COMSPEC as it stands; only when it is not set at all is PATH searched.
bool find_interpreter(std::string& path) {
    if (environment_value("COMSPEC", path)) {
        return !path.empty();
    }
    return find_on_path(path);
}

}  // namespace

int run_command_interpreter(const char* command) {
    std::string path;
    if (!find_interpreter(path)) {
        return -1;
    }
    // The path in double quotes: unquoted, a path with a space in it would be
    // split by the child's own parsing ("C:\Program Files\..." as C:\Program).
    std::string command_line = "\"" + path + "\" /c " + command;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // The application name given explicitly, so the system does not go looking
    // for one; same console, environment, directory and standard handles.
    if (!::CreateProcessA(path.c_str(), &command_line[0], nullptr, nullptr, TRUE, 0, nullptr,
                          nullptr, &startup, &child)) {
        return -1;
    }
    ::CloseHandle(child.hThread);
    DWORD code = 0;
    const bool finished = ::WaitForSingleObject(child.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                          ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hProcess);
    // An exit code is 32 bits; -1 and 0xFFFFFFFF are the same status.
    return finished ? static_cast<int>(code) : -1;
}

}  // namespace console
