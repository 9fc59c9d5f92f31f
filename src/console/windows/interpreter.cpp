// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cwchar>
#include <initializer_list>

#include "console/interpreter.h"

namespace console {
namespace {

// Everything that names a file or the process goes through the wide (UTF-16)
// calls. The ANSI ones convert to the ANSI code page with "best fit": a letter
// the code page lacks becomes ? or a look-alike ASCII letter, so a path would
// be passed over, or silently turned into another file's path (the fullwidth
// letters of "bin" into bin) and another program run.
constexpr wchar_t interpreter_name[] = L"CMD.EXE";

// Room for the longest environment value, path or command line Windows
// allows, in UTF-16 code units, with its terminating zero.
constexpr std::size_t longest = 32768;
using Text = wchar_t[longest];

// Puts `parts` one after the other into `text`; false when they do not fit.
bool join(Text& text, std::initializer_list<const wchar_t*> parts) {
    std::size_t used = 0;
    for (const wchar_t* part : parts) {
        const std::size_t size = std::wcslen(part);
        if (size >= longest - used) {
            return false;
        }
        std::wmemcpy(text + used, part, size);
        used += size;
    }
    text[used] = L'\0';
    return true;
}

// Adds the command to the end of `text`; false when it does not fit. The
// command is one of the program's own texts, plain ASCII, and each of its
// bytes is its own UTF-16 code unit: it widens exactly, with no code page.
bool append_command(Text& text, const char* command) {
    std::size_t used = std::wcslen(text);
    for (; *command != '\0'; ++command) {
        if (used + 1 >= longest) {
            return false;
        }
        text[used++] = static_cast<wchar_t>(static_cast<unsigned char>(*command));
    }
    text[used] = L'\0';
    return true;
}

bool is_file(const wchar_t* path) {
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The variable's value; false when it is not set at all. A value too long to
// use reads as empty.
bool environment_value(const wchar_t* name, Text& value) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(name, value, longest);
    if (length == 0 || length >= longest) {
        value[0] = L'\0';
        // Zero is both "not set" and "set but empty"; only the error tells.
        return length != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    return true;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive and its root (C:\ or C:/) or a UNC path (\\server\share). Any
// other entry is taken relative to the current directory or drive: ".", "..",
// "bin", "C:bin" (the drive's current directory) and "\bin" (the current
// drive's root) alike.
bool is_absolute(const wchar_t* entry, const wchar_t* end) {
    const std::size_t length = static_cast<std::size_t>(end - entry);
    const bool drive_root = length >= 3 &&
                            ((entry[0] >= L'A' && entry[0] <= L'Z') || (entry[0] >= L'a' && entry[0] <= L'z')) &&
                            entry[1] == L':' && is_separator(entry[2]);
    const bool unc = length >= 3 && entry[0] == L'\\' && entry[1] == L'\\' && !is_separator(entry[2]);
    return drive_root || unc;
}

// The end of the PATH entry that begins at `entry`: the first ';' outside
// double quotes, or the end of the text. A quoted entry is one entry, ';'
// and all, as cmd.exe takes it: "C:\a;b";C:\c names C:\a;b and C:\c.
wchar_t* entry_end(wchar_t* entry) {
    bool quoted = false;
    for (; *entry != L'\0' && (quoted || *entry != L';'); ++entry) {
        if (*entry == L'"') {
            quoted = !quoted;
        }
    }
    return entry;
}

// CMD.EXE along PATH, in absolute entries only. The current directory is
// deliberately not searched (SearchPath would look there first), so an entry
// that would lead there or below it, an empty one included, is passed over:
// a file planted in whatever directory the program was started from must not
// run.
bool find_on_path(Text& path) {
    Text directories;
    if (!environment_value(L"PATH", directories)) {
        return false;
    }
    for (wchar_t* entry = directories; *entry != L'\0';) {
        wchar_t* end = entry_end(entry);
        wchar_t* const next = *end == L'\0' ? end : end + 1;
        if (end - entry >= 2 && entry[0] == L'"' && end[-1] == L'"') {
            ++entry;  // a quoted entry: "C:\Program Files\x"
            --end;
        }
        *end = L'\0';
        const bool has_separator = end > entry && is_separator(end[-1]);
        if (is_absolute(entry, end) && join(path, {entry, has_separator ? L"" : L"\\", interpreter_name}) &&
            is_file(path)) {
            return true;
        }
        entry = next;
    }
    return false;
}

// COMSPEC as it stands; only when it is not set at all is PATH searched.
bool find_interpreter(Text& path) {
    if (environment_value(L"COMSPEC", path)) {
        return path[0] != L'\0';
    }
    return find_on_path(path);
}

// Windows takes '/' for '\' in a path, but cmd.exe does not in its own
// command line: it reads switches inside the quoted program name, so that
// "C:/kits/cmd.exe" /c pause gives it /k (a prompt instead of the pause) and
// "C:/w/k echo X x/cmd.exe" /c pause runs echo. Every '/' is written as '\',
// which names the same file on a drive or a UNC share. (A \\?\ path takes '/'
// as no separator, and no file name may hold one: such a path named nothing.)
void use_backslashes(Text& path) {
    for (wchar_t* c = path; *c != L'\0'; ++c) {
        if (*c == L'/') {
            *c = L'\\';
        }
    }
}

}  // namespace

int run_command_interpreter(const char* command) {
    Text path;
    Text command_line;
    if (!find_interpreter(path)) {
        return -1;
    }
    use_backslashes(path);
    // The path in double quotes: unquoted, a path with a space in it would be
    // split by the child's own parsing ("C:\Program Files\..." as C:\Program).
    if (!join(command_line, {L"\"", path, L"\" /c "}) || !append_command(command_line, command)) {
        return -1;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // The application name given explicitly, so the system does not go looking
    // for one; same console, environment, directory and standard handles.
    if (!::CreateProcessW(path, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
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
