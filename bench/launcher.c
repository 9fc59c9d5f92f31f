/*
 * Starts whole runs for bench/run and reports their wall time and peak
 * resident memory:
 *
 *   launcher RUNS INPUT PROGRAM...
 *
 * runs the programs in turn, RUNS rounds, each in a new session (no
 * controlling terminal) with standard input from INPUT, standard output to
 * /dev/null and this process's environment, and prints one line per run:
 * the program's index, the wall time in nanoseconds, the peak resident set in
 * KiB and the exit status. Last it prints its own peak resident set.
 *
 * Why a launcher of its own: the kernel counts the resident set of the process
 * that forks into the child's peak (ru_maxrss is the larger of the two), so a
 * run started from a Python or shell process reports that process's memory,
 * not the program's. This launcher is linked statically and stays far below
 * the programs it measures, and bench/run checks that it does.
 */
#define _GNU_SOURCE

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include "measure.h"

extern char **environ;

static int run_once(int index, char *program, const char *input) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attributes);
    /* The signal actions and mask an interactive shell gives a program, not
     * those this launcher was started with. */
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    char *arguments[] = {program, NULL};
    pid_t child;
    long long start = now_ns();
    int failed = posix_spawn(&child, program, &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) {
        fprintf(stderr, "launcher: cannot start %s\n", program);
        return -1;
    }
    int status;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child)
        return -1;
    long long elapsed = now_ns() - start;
    printf("%d %lld %ld %d\n", index, elapsed, usage.ru_maxrss,
           WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: launcher RUNS INPUT PROGRAM...\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    for (int round = 0; round < runs; ++round) {
        for (int index = 3; index < argc; ++index) {
            if (run_once(index - 3, argv[index], argv[2]) != 0)
                return 1;
        }
    }
    printf("launcher %ld\n", high_water_kib("/proc/self/status"));
    return 0;
}
