/*
 * The least: bench/baseline.c built without the C library, over bare system
 * calls (x86-64 Linux only), to show how far the baseline and the program are
 * from what the job needs at the least. Not portable and not meant to be: it
 * only measures.
 *
 * What it saves against the baseline: the C library's start-up and the
 * wrappers' own work, and four system calls per key read: the C library's
 * tcsetattr makes three (TCGETS, TCSETS, TCGETS), here it is the one TCSETS.
 */
#define _GNU_SOURCE

#include <stddef.h>
#include <sys/types.h>
#include <termios.h>

enum { sys_read = 0, sys_write = 1, sys_open = 2, sys_ioctl = 16, sys_exit_group = 231 };
enum { kernel_tcgets = 0x5401, kernel_tcsets = 0x5402 };

/* On x86-64 the kernel's struct termios (flags, line discipline, 19 control
 * characters) is the start of the C library's, which only adds room for more
 * control characters and the speeds: the ioctls can take the latter as it is. */
_Static_assert(offsetof(struct termios, c_cc) == 17, "the kernel's termios layout");

int main(void);

static long system_call(long number, long a, long b, long c) {
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c)
                     : "rcx", "r11", "memory");
    return result;
}

static long failed_as_minus_one(long result) { return result < 0 ? -1 : result; }

ssize_t read(int fd, void *buffer, size_t size) {
    return failed_as_minus_one(system_call(sys_read, fd, (long)buffer, (long)size));
}

ssize_t write(int fd, const void *buffer, size_t size) {
    return failed_as_minus_one(system_call(sys_write, fd, (long)buffer, (long)size));
}

int open(const char *path, int flags, ...) {
    return (int)failed_as_minus_one(system_call(sys_open, (long)path, flags, 0));
}

int tcgetattr(int fd, struct termios *mode) {
    return system_call(sys_ioctl, fd, kernel_tcgets, (long)mode) < 0 ? -1 : 0;
}

int tcsetattr(int fd, int when, const struct termios *mode) {
    (void)when; /* TCSANOW, the only one the baseline uses */
    return system_call(sys_ioctl, fd, kernel_tcsets, (long)mode) < 0 ? -1 : 0;
}

/* The compiler may call these for structure copies. */
void *memcpy(void *to, const void *from, size_t size) {
    unsigned char *t = to;
    const unsigned char *f = from;
    while (size-- > 0)
        *t++ = *f++;
    return to;
}

void *memset(void *to, int byte, size_t size) {
    unsigned char *t = to;
    while (size-- > 0)
        *t++ = (unsigned char)byte;
    return to;
}

void start(void) { system_call(sys_exit_group, main(), 0, 0); }

/* The entry point: the stack aligned as a call expects it, then start(). */
__asm__(".globl _start\n"
        "_start:\n"
        "    xor %rbp, %rbp\n"
        "    and $-16, %rsp\n"
        "    call start\n");
