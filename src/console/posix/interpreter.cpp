// SPDX-License-Identifier: MIT
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/interpreter.h"

extern char** environ;

namespace console {
namespace {

constexpr char interpreter_name[] = "CMD.EXE";

bool copy_path(char (&path)[PATH_MAX], const char* text, std::size_t size) {
    if (size >= PATH_MAX) {
        return false;
    }
    std::memcpy(path, text, size);
    path[size] = '\0';
    return true;
}

bool is_runnable_file(const char* path) {
    struct stat status{};
    return ::stat(path, &status) == 0 && S_ISREG(status.st_mode) && ::access(path, X_OK) == 0;
}

// CMD.EXE along PATH, in absolute entries only. The current directory is
// deliberately not searched, so an entry that would lead there or below it (an
// empty one, ".", "..", "bin", "./x") is passed over: a file planted in
// whatever directory the program was started from must not run.
bool find_on_path(char (&path)[PATH_MAX]) {
    const char* directories = std::getenv("PATH");
    if (directories == nullptr) {
        return false;
    }
    for (const char* entry = directories;; ++entry) {
        const char* end = std::strchr(entry, ':');
        const std::size_t length = end ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        const std::size_t total = length + 1 + sizeof interpreter_name - 1;
        if (length > 0 && entry[0] == '/' && total < PATH_MAX) {
            std::memcpy(path, entry, length);
            path[length] = '/';
            std::memcpy(path + length + 1, interpreter_name, sizeof interpreter_name);
            if (is_runnable_file(path)) {
                return true;
            }
        }
        if (end == nullptr) {
            return false;
        }
        entry = end;
    }
}

// COMSPEC as it stands; only when it is not set at all is PATH searched.
bool find_interpreter(char (&path)[PATH_MAX]) {
    if (const char* named = std::getenv("COMSPEC")) {
        // A path that leads nowhere cannot be started: no child is created
        // only to fail at exec.
        return named[0] != '\0' && copy_path(path, named, std::strlen(named)) &&
               ::access(path, F_OK) == 0;
    }
    return find_on_path(path);
}

int wait_for(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);  // the shell's convention
    }
    return -1;
}

}  // namespace

int run_command_interpreter(const char* command) {
    char path[PATH_MAX];
    if (!find_interpreter(path)) {
        return -1;
    }
    // Started with SIGCHLD ignored, the system would reap the child by itself
    // and its exit code would be lost to the wait.
    std::signal(SIGCHLD, SIG_DFL);

    // Not system(): it ignores SIGINT in the caller while the child runs, and
    // Ctrl+C during the pause must end this program too. The child gets the
    // default SIGPIPE action back, which this program ignores for itself.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        return -1;
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char switch_c[] = "/c";
    char* arguments[] = {path, switch_c, const_cast<char*>(command), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, path, nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? wait_for(child) : -1;
}

}  // namespace console
