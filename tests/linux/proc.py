"""What /proc says of a process the cases started: its child, the processor
time it uses; and a signal's bit in /proc's masks.
"""

import os
import time

from harness import deadlines
from harness.waiting import stat_fields


def bit(number):
    return 1 << (number - 1)


def child_of(pid):
    """The pid of the one child process of `pid`, once it has one."""
    def parent(entry):
        try:
            return int(stat_fields(entry)[1])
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
        fields = stat_fields(pid)
        return int(fields[11]) + int(fields[12])  # user and system time
    before = ticks()
    time.sleep(seconds)
    return (ticks() - before) / os.sysconf("SC_CLK_TCK")
