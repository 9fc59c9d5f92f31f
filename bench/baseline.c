/*
 * The least program that does ggtkgv's observable job, as the yardstick for
 * bench/run. Plain C over the system calls, nothing the real program could not
 * do as well:
 *   - the same bytes in the same write calls: title, separator and line end,
 *     then fifteen writes per calculation (texts, numbers, line ends), with the
 *     CR LF line ends written as they are instead of translated;
 *   - the two numbers of each calculation read from standard input in chunks
 *     of at most 4096 bytes (white space, an optional sign, digits);
 *   - ggT and the exact kgV computed, not printed from a table;
 *   - the answer key read from the controlling terminal with the terminal mode
 *     saved, switched and put back around each read, as the program must;
 *     every signal whose default action ends the process, SIGCONT and SIGTSTP
 *     caught from the start (those not ignored then), the handlers acting on
 *     the terminal only while it is raw, so that no signal can leave it raw;
 *   - standard input from that same terminal taking only its own lines of
 *     what a key read leaves there (asked with FIONREAD after each key read,
 *     then read a byte at a time), the rest left for the shell;
 *   - as a PID namespace's init, SIGTTIN and SIGTTOU caught and waited out
 *     until SIGCONT, as the program does (wait_for_the_terminal_as_init in
 *     src/console/posix/foreground.h says why); a line read from the terminal
 *     only after poll says it is there, as the key, so that the background
 *     check applies;
 *   - as a job-control program: the mode read and set only in the foreground,
 *     waiting for it as the GNU C Library's manual does (tcgetpgrp and getpgrp,
 *     the own group stopped with SIGTTIN), the key read failing where it cannot
 *     wait, and the key taken only after poll says it is there, so that the
 *     kernel's background check applies to the read; a handler puts the mode
 *     back only over its own raw mode, with SIGTTOU blocked, and ends the
 *     process as the program's does (src/console/posix/signal_guard.cpp);
 *   - SIGPIPE ignored, so that a reader of standard output that goes away
 *     cannot end the run;
 *   - at the end, pause run through the command interpreter as the job asks:
 *     COMSPEC when it is set, else CMD.EXE in the absolute PATH entries,
 *     started with posix_spawn (SIGPIPE back to its default in the child) and
 *     waited for; exit status 255 when none can be run.
 * Without a controlling terminal the key read fails at once and the run ends
 * after one calculation.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#define TEXT(s) s, sizeof s - 1

static char input[4096];
static ssize_t input_begin, input_end;

static void put(const char *bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(1, bytes, size);
        if (n < 0)
            return;
        bytes += n;
        size -= (size_t)n;
    }
}

static int tty_is_input;
static int left_by_key_read; /* bytes the terminal holds in one piece */

static int peek(void) {
    if (input_begin == input_end) {
        if (tty_is_input && left_by_key_read == 0) {
            /* poll first, so that the background check applies when the line is taken */
            struct pollfd ready = {0, POLLIN, 0};
            while (poll(&ready, 1, -1) < 0 && errno == EINTR)
                ;
        }
        input_end = read(0, input, left_by_key_read > 0 ? 1 : sizeof input);
        if (input_end > 0 && left_by_key_read > 0)
            left_by_key_read -= (int)input_end;
        input_begin = 0;
        if (input_end <= 0) {
            input_end = 0;
            return -1;
        }
    }
    return (unsigned char)input[input_begin];
}

static int32_t read_number(void) {
    int c;
    while ((c = peek()) == ' ' || (c >= '\t' && c <= '\r'))
        input_begin++;
    int negative = c == '-';
    if (c == '-' || c == '+')
        input_begin++;
    uint64_t value = 0;
    while ((c = peek()) >= '0' && c <= '9') {
        value = value * 10 + (uint64_t)(c - '0');
        if (value > 2147483648u)
            value = 2147483649u;
        input_begin++;
    }
    if (value > (negative ? 2147483648u : 2147483647u))
        return 0;
    return (int32_t)(negative ? 0u - (uint32_t)value : (uint32_t)value);
}

static void put_number(int64_t value) {
    char digits[24];
    char *first = digits + sizeof digits;
    uint64_t magnitude = value < 0 ? 0u - (uint64_t)value : (uint64_t)value;
    do {
        *--first = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--first = '-';
    put(first, (size_t)(digits + sizeof digits - first));
}

static int32_t ggT(int32_t a, int32_t b) {
    while (b != 0) {
        int32_t r = b == -1 ? 0 : a % b;
        a = b;
        b = r;
    }
    return a;
}

static int64_t kgV(int32_t a, int32_t b) {
    int32_t d = ggT(a, b);
    return d == 0 ? 0 : (int64_t)a * b / d;
}

static const int ending[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                             SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS, SIGSTKFLT, SIGIO, SIGPWR};
enum { ending_count = sizeof ending / sizeof ending[0] };
static volatile sig_atomic_t raw_tty = -1, input_tty = -1;
static struct termios saved, raw;

/* The saved mode back where the terminal still holds the raw one; from the
 * background too (the foreground group may read 0), never stopped there. */
static void put_back(void) {
    struct termios now;
    sigset_t output, previous;
    if (tcgetattr(raw_tty, &now) != 0 || now.c_iflag != raw.c_iflag || now.c_oflag != raw.c_oflag ||
        now.c_lflag != raw.c_lflag || memcmp(now.c_cc, raw.c_cc, sizeof raw.c_cc) != 0)
        return;
    sigemptyset(&output);
    sigaddset(&output, SIGTTOU);
    sigprocmask(SIG_BLOCK, &output, &previous);
    tcsetattr(raw_tty, TCSANOW, &saved);
    sigprocmask(SIG_SETMASK, &previous, NULL);
}

/* An ending signal puts the mode back, then ends the process as the
 * program's end_with_terminal_restored does. */
static void restore_and_end(int signal_number) {
    sigset_t this_signal;
    put_back();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    sigprocmask(SIG_UNBLOCK, &this_signal, NULL);
    _exit(128 + signal_number);
}

/* Continued after a stop in the foreground, the read takes the terminal again. */
static void raw_again(int signal_number) {
    sigset_t output, previous;
    pid_t group = getpgrp();
    (void)signal_number;
    if (group == 0 || tcgetpgrp(raw_tty) != group)
        return;
    sigemptyset(&output);
    sigaddset(&output, SIGTTOU);
    sigprocmask(SIG_BLOCK, &output, &previous);
    tcsetattr(raw_tty, TCSANOW, &raw);
    sigprocmask(SIG_SETMASK, &previous, NULL);
}

/* A stop puts the mode back, stops as it would have, and takes the terminal
 * again once continued. */
static void restore_and_stop(int signal_number) {
    struct sigaction default_action = {0}, this_handler;
    sigset_t stop, blocked;
    put_back();
    default_action.sa_handler = SIG_DFL;
    sigaction(signal_number, &default_action, &this_handler);
    raise(signal_number);
    sigemptyset(&stop);
    sigaddset(&stop, signal_number);
    sigprocmask(SIG_UNBLOCK, &stop, &blocked);
    sigprocmask(SIG_SETMASK, &blocked, NULL);
    sigaction(signal_number, &this_handler, NULL);
    raw_again(SIGCONT);
}

/* Waits until the own process group is the terminal's foreground (or both
 * read 0), stopping it with SIGTTIN meanwhile; 0 where it cannot: SIGTTIN
 * ignored or blocked, or the stop discarded (an orphaned group: no SIGCONT). */
static int wait_for_foreground(int tty) {
    pid_t foreground;
    while ((foreground = tcgetpgrp(tty)) != getpgrp()) {
        struct sigaction input;
        sigset_t continued, previous, pending;
        if (foreground == -1 || sigaction(SIGTTIN, NULL, &input) != 0 || input.sa_handler == SIG_IGN)
            return 0;
        sigemptyset(&continued);
        sigaddset(&continued, SIGCONT);
        sigprocmask(SIG_BLOCK, &continued, &previous);
        if (sigismember(&previous, SIGTTIN)) {
            sigprocmask(SIG_SETMASK, &previous, NULL);
            return 0;
        }
        kill(-getpgrp(), SIGTTIN);
        sigpending(&pending);
        sigprocmask(SIG_SETMASK, &previous, NULL);
        if (!sigismember(&pending, SIGCONT))
            return 0;
    }
    return 1;
}

/* As a PID namespace's init: waits until the job is in the foreground, as the
 * program's wait_until_in_the_foreground does. */
static void wait_in_background(int signal_number) {
    sigset_t waiting;
    char nothing;
    (void)signal_number;
    sigprocmask(SIG_BLOCK, NULL, &waiting);
    sigdelset(&waiting, SIGCONT);
    while (read(input_tty, &nothing, 0) < 0 && errno == EIO)
        sigsuspend(&waiting);
}

static void catch_unless_ignored(int signal_number, const struct sigaction *action) {
    struct sigaction current;
    if (sigaction(signal_number, NULL, &current) == 0 && current.sa_handler != SIG_IGN)
        sigaction(signal_number, action, NULL);
}

static void install_handlers(int tty) {
    struct sigaction action = {0};
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < ending_count; ++i)
        sigaddset(&action.sa_mask, ending[i]);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        sigaddset(&action.sa_mask, number);
    sigaddset(&action.sa_mask, SIGCONT);
    sigaddset(&action.sa_mask, SIGTSTP);
    action.sa_flags = SA_RESTART;
    action.sa_handler = restore_and_end;
    for (int i = 0; i < ending_count; ++i)
        catch_unless_ignored(ending[i], &action);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        catch_unless_ignored(number, &action);
    action.sa_handler = raw_again;
    catch_unless_ignored(SIGCONT, &action);
    action.sa_handler = restore_and_stop;
    catch_unless_ignored(SIGTSTP, &action);
    if (getpid() == 1) {
        input_tty = tty;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGCONT);
        sigaddset(&action.sa_mask, SIGTTIN);
        action.sa_handler = wait_in_background;
        catch_unless_ignored(SIGTTIN, &action);
        catch_unless_ignored(SIGTTOU, &action);
    }
}

static int read_key(int tty) {
    struct pollfd ready = {tty, POLLIN, 0};
    unsigned char key;
    ssize_t got = -1;
    if (tty < 0 || !wait_for_foreground(tty) || tcgetattr(tty, &saved) != 0)
        return -1;
    raw = saved;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(tcflag_t)(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_tty = tty;
    if (tcsetattr(tty, TCSANOW, &raw) == 0)
        for (;;) {
            int waited = poll(&ready, 1, -1);
            if (waited < 0 && errno != EINTR)
                break;
            if (waited > 0 && ((got = read(tty, &key, 1)) >= 0 || (errno != EINTR && errno != EAGAIN)))
                break;
        }
    tcsetattr(tty, TCSANOW, &saved);
    raw_tty = -1;
    if (tty_is_input && ioctl(tty, FIONREAD, &left_by_key_read) != 0)
        left_by_key_read = 0;
    return got == 1 ? (signed char)key : -1;
}

extern char **environ;

/* COMSPEC as it stands, else CMD.EXE in an absolute PATH entry. */
static int find_interpreter(char *path) {
    const char *named = getenv("COMSPEC");
    if (named != NULL) {
        size_t length = strlen(named);
        if (length == 0 || length >= PATH_MAX)
            return 0;
        memcpy(path, named, length + 1);
        return access(path, F_OK) == 0;
    }
    const char *entry = getenv("PATH");
    while (entry != NULL) {
        const char *end = strchr(entry, ':');
        size_t length = end ? (size_t)(end - entry) : strlen(entry);
        if (length > 0 && entry[0] == '/' && length + sizeof "/CMD.EXE" <= PATH_MAX) {
            memcpy(path, entry, length);
            memcpy(path + length, "/CMD.EXE", sizeof "/CMD.EXE");
            if (access(path, X_OK) == 0)
                return 1;
        }
        entry = end ? end + 1 : NULL;
    }
    return 0;
}

static int run_pause(void) {
    char path[PATH_MAX], switch_c[] = "/c", pause[] = "pause";
    char *arguments[] = {path, switch_c, pause, NULL};
    posix_spawnattr_t attributes;
    sigset_t defaults;
    pid_t child;
    int status;
    if (!find_interpreter(path) || posix_spawnattr_init(&attributes) != 0)
        return 255;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    int spawned = posix_spawn(&child, path, NULL, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0 || waitpid(child, &status, 0) < 0)
        return 255;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

int main(void) {
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    int key = 'j';
    signal(SIGPIPE, SIG_IGN);
    if (tty >= 0) {
        pid_t group = tcgetpgrp(0);
        tty_is_input = group != -1 && group == tcgetpgrp(tty);
        install_handlers(tty);
    }
    put(TEXT("Programm zur Berechnung des ggT und kgV\r\n"));
    put(TEXT("- - - - - - - - - - - - - - - - - - - -  "));
    put(TEXT("\r\n"));
    while (key == 'j') {
        put(TEXT("\r\n"));
        put(TEXT("Bitte geben sie die erste Zahl ein:  "));
        int32_t a = read_number();
        put(TEXT("\r\nBitte geben sie die zweite Zahl ein: "));
        int32_t b = read_number();
        put(TEXT("\r\n"));
        put(TEXT("\r\n"));
        put(TEXT("ggT: "));
        put_number(ggT(a, b));
        put(TEXT("\r\n"));
        put(TEXT("kgV: "));
        put_number(kgV(a, b));
        put(TEXT("\r\n"));
        put(TEXT("\r\n"));
        put(TEXT("\r\n"));
        put(TEXT("Noch eine Berechnung? (j = ja)"));
        key = read_key(tty);
        put(TEXT("\r\n"));
    }
    return run_pause();
}
