#include <windows.h>

#include <cstring>
#include <initializer_list>

#include "console/interpreter.h"

namespace console {
namespace {

constexpr char interpreter_name[] = "CMD.EXE";

// Room for the longest environment value, path or command line Windows
// allows, with its terminating zero.
constexpr std::size_t longest = 32768;
using Text = char[longest];

// Puts `parts` one after the other into `text`; false when they do not fit.
bool join(Text& text, std::initializer_list<const char*> parts) {
    std::size_t used = 0;
    for (const char* part : parts) {
        const std::size_t size = std::strlen(part);
        if (size >= longest - used) {
            return false;
        }
        std::memcpy(text + used, part, size);
        used += size;
    }
    text[used] = '\0';
    return true;
}

bool is_file(const char* path) {
    const DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The variable's value; false when it is not set at all. A value too long to
// use reads as empty.
bool environment_value(const char* name, Text& value) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableA(name, value, longest);
    if (length == 0 || length >= longest) {
        value[0] = '\0';
        // Zero is both "not set" and "set but empty"; only the error tells.
        return length != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A drive and its root (C:\ or C:/) or a UNC path (\\server\share). Any
// other entry is taken relative to the current directory or drive: ".", "..",
// "bin", "C:bin" (the drive's current directory) and "\bin" (the current
// drive's root) alike.
bool is_absolute(const char* entry, const char* end) {
    const std::size_t length = static_cast<std::size_t>(end - entry);
    const bool drive_root = length >= 3 &&
                            ((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z')) &&
                            entry[1] == ':' && is_separator(entry[2]);
    const bool unc = length >= 3 && entry[0] == '\\' && entry[1] == '\\' && !is_separator(entry[2]);
    return drive_root || unc;
}

// CMD.EXE along PATH, in absolute entries only. The current directory is
// deliberately not searched (SearchPath would look there first), so an entry
// that would lead there or below it, an empty one included, is passed over:
// a file planted in whatever directory the program was started from must not
// run.
bool find_on_path(Text& path) {
    Text directories;
    if (!environment_value("PATH", directories)) {
        return false;
    }
    for (char* entry = directories; *entry != '\0';) {
        char* end = std::strchr(entry, ';');
        char* const next = end ? end + 1 : entry + std::strlen(entry);
        if (end == nullptr) {
            end = next;
        }
        if (end - entry >= 2 && entry[0] == '"' && end[-1] == '"') {
            ++entry;  // a quoted entry: "C:\Program Files\x"
            --end;
        }
        *end = '\0';
        const bool has_separator = end > entry && (end[-1] == '\\' || end[-1] == '/');
        if (is_absolute(entry, end) && join(path, {entry, has_separator ? "" : "\\", interpreter_name}) &&
            is_file(path)) {
            return true;
        }
        entry = next;
    }
    return false;
}

// COMSPEC as it stands; only when it is not set at all is PATH searched.
bool find_interpreter(Text& path) {
    if (environment_value("COMSPEC", path)) {
        return path[0] != '\0';
    }
    return find_on_path(path);
}

}  // namespace

int run_command_interpreter(const char* command) {
    Text path;
    Text command_line;
    // The path in double quotes: unquoted, a path with a space in it would be
    // split by the child's own parsing ("C:\Program Files\..." as C:\Program).
    if (!find_interpreter(path) || !join(command_line, {"\"", path, "\" /c ", command})) {
        return -1;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // The application name given explicitly, so the system does not go looking
    // for one; same console, environment, directory and standard handles.
    if (!::CreateProcessA(path, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &child)) {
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
