"""What a process sleeps in, by /proc/PID/syscall, on every CPU the tests run
on: waiting_in(pid) -> Waiting(call, fd, file, forever) or None
"""

import collections
import os
import platform

# The system calls a driver watches for, by number on each CPU the tests run
# on. A program under qemu-user shows the emulator's calls, which are the
# machine's own, so these are the machine's numbers, whatever the program's
# CPU. (On arm64 there is no poll: the C library's poll is ppoll.)
_WAITING_CALLS = {
    "x86_64": {0: "read", 1: "write", 7: "poll", 271: "ppoll"},
    "aarch64": {63: "read", 64: "write", 73: "ppoll"},
    "s390x": {3: "read", 4: "write", 168: "poll", 302: "ppoll"},
}


# What a process sleeps in: call, "read", "write" or "poll" (ppoll too);
# for a read or a write, fd, its descriptor, and file, what that names (a
# path, "pipe:[...]"; None once it has gone); for a poll, forever, whether it
# waits without a time limit.
Waiting = collections.namedtuple("Waiting", "call fd file forever", defaults=(None, None, False))


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command's name, which may hold
    blanks and parentheses: [0] the state letter, [1] the parent, [2] the
    process group, [3] the session, [11] and [12] user and system time."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def waiting_in(pid):
    """A Waiting while `pid` sleeps in a read, a write or a poll; None while
    it runs, stops, sleeps in another call or has gone."""
    calls = _WAITING_CALLS.get(platform.machine())
    if calls is None:
        raise RuntimeError(f"no system call numbers for {platform.machine()} in harness/waiting.py (_WAITING_CALLS)")
    try:
        if stat_fields(pid)[0] != "S":
            return None
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except PermissionError as error:
        raise RuntimeError(f"a driver needs /proc/<pid>/syscall of its child: {error}") from error
    except (OSError, IndexError):
        return None
    if not fields or not fields[0].isdigit() or int(fields[0]) not in calls:
        return None
    call = calls[int(fields[0])]
    first, limit = int(fields[1], 16), int(fields[3], 16)
    if call == "poll":  # the time limit in milliseconds, -1 for none
        return Waiting("poll", forever=limit & 0xFFFFFFFF == 0xFFFFFFFF)
    if call == "ppoll":  # a pointer to the time limit, null for none
        return Waiting("poll", forever=limit == 0)
    try:
        return Waiting(call, first, os.readlink(f"/proc/{pid}/fd/{first}"))
    except OSError:
        return Waiting(call, first)
