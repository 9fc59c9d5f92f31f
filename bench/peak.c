/*
 * Measures the true peak resident memory of whole runs for bench/run:
 *
 *   peak [-f] RUNS INPUT PROGRAM...
 *
 * runs the programs in turn, RUNS rounds, each in a new session (no
 * controlling terminal) with standard input from INPUT, standard output to
 * /dev/null, this process's environment and every signal at its default
 * action and unblocked, and prints one line per run: the program's index, the
 * wall time in nanoseconds, the peak resident set in KiB as the kernel keeps it
 * (VmHWM), the same as wait4 reports it (ru_maxrss), and the exit status.
 *
 * Why VmHWM, read when the program exits: the process is traced and stopped
 * at its exit (PTRACE_O_TRACEEXIT), when all its memory is still mapped, and
 * /proc/PID/status then gives the high-water mark of exactly the program's own
 * address space, summed exactly. ru_maxrss is no substitute: the kernel fills
 * it in at exit from its fast per-CPU counters, read without summing them
 * exactly, so it reads low by an amount that differs from run to run and from
 * program to program (90 to 170 KiB on a 2-core machine); and it also takes
 * in the resident set the child had before its exec, when it was a copy of
 * the process that forked it.
 *
 * -f fixes the address layout (no randomisation). Which pages of the C
 * library and the program a run has resident depends on where they are
 * mapped: the kernel maps the pages around each page fault in aligned
 * windows, so with a random layout the peak varies by some 200 KiB from run
 * to run. With the layout fixed every run gives the same figure, to the page.
 */
#define _GNU_SOURCE

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "measure.h"

extern char **environ;

static long process_high_water_kib(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    return high_water_kib(path);
}

/* The child: what a program started from a shell gets, and then traced. */
static void start_child(char *program, const char *input, int fixed_layout) {
    struct sigaction default_action;
    memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        sigaction(signal_number, &default_action, NULL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
    setsid();
    if (fixed_layout && personality(ADDR_NO_RANDOMIZE) < 0)
        _exit(126);
    int in = open(input, O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0)
        _exit(126);
    close(in);
    close(out);
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0)
        _exit(126);
    char *arguments[] = {program, NULL};
    execve(program, arguments, environ);
    _exit(127);
}

static int run_once(int index, char *program, const char *input, int fixed_layout) {
    long long start = now_ns();
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
        start_child(program, input, fixed_layout);

    long peak = -1;
    int status;
    struct rusage usage;
    /* The first stop is the exec; from then on the exit is reported too. */
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        fprintf(stderr, "peak: %s did not start\n", program);
        return -1;
    }
    ptrace(PTRACE_SETOPTIONS, child, NULL, (void *)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ptrace(PTRACE_CONT, child, NULL, NULL);
    for (;;) {
        if (wait4(child, &status, 0, &usage) != child)
            return -1;
        if (!WIFSTOPPED(status))
            break;
        int deliver = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
            peak = process_high_water_kib(child);
        else if (WSTOPSIG(status) != SIGTRAP)
            deliver = WSTOPSIG(status); /* a signal for the program: pass it on */
        ptrace(PTRACE_CONT, child, NULL, (void *)(long)deliver);
    }
    long long elapsed = now_ns() - start;
    printf("%d %lld %ld %ld %d\n", index, elapsed, peak, usage.ru_maxrss,
           WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
    return 0;
}

int main(int argc, char **argv) {
    int fixed_layout = argc > 1 && strcmp(argv[1], "-f") == 0;
    argv += fixed_layout;
    argc -= fixed_layout;
    if (argc < 4) {
        fprintf(stderr, "usage: peak [-f] RUNS INPUT PROGRAM...\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    for (int round = 0; round < runs; ++round) {
        for (int index = 3; index < argc; ++index) {
            if (run_once(index - 3, argv[index], argv[2], fixed_layout) != 0)
                return 1;
        }
    }
    return 0;
}
