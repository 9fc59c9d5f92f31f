"""What /proc says of a process the cases started: its child, the processor
time it uses; and a signal's bit in /proc's masks.
"""

import os
import time

from harness import deadlines


def bit(number):
    return 1 << (number - 1)


def child_of(pid):
    """The pid of the one child process of `pid`, once it has one."""
    def parent(entry):
        try:
            with open(f"/proc/{entry}/stat") as f:
                return int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            return None
    children = []
    deadlines.wait_until(lambda: children.extend(int(entry) for entry in os.listdir("/proc")
                                                 if entry.isdigit() and parent(entry) == pid) or children,
                         f"a child process of {pid}")
    return children[0]


def processor_time_used(pid, seconds):
    """The processor time, in seconds, that process `pid` uses over the next
    `seconds`."""
    def ticks():
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # user and system time
    before = ticks()
    time.sleep(seconds)
    return (ticks() - before) / os.sysconf("SC_CLK_TCK")
