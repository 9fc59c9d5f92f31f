#!/usr/bin/env python3
"""Broken standard output: a pipe whose reader has gone, and /dev/full. (A
closed standard stream is a case of the scenario table, which both
end-to-end drivers run.)

Numbers are typed at the terminal (standard input is the terminal) one line
at a time, only when the program waits in a number read, so the count of
lines typed shows the reads took place even where no output can be seen. In
every case the dialogue must go on: read its numbers and its keys (the answer key, then n),
run the interpreter with "/c pause", exit with the interpreter's status, keep
the terminal settings and write nothing to standard error.

    broken_streams.py PROGRAM
"""

import sys

import session
from harness.dialogue import YES  # tests/ is on the path once session is imported

NUMBERS = [b"12\n", b"18\n", b"-4\n", b"6\n"]
KEYS = [YES, b"n"]

# name, standard output, interpreter writes, expected status
CASES = [
    ("standard output a pipe without reader", "broken-pipe", False, 43),
    # The interpreter gets the default SIGPIPE action back: its own write
    # to the broken pipe ends it, and the program reports 128 + SIGPIPE.
    ("interpreter writing to a pipe without reader", "broken-pipe", True, 128 + 13),
    ("standard output /dev/full", "full", False, 44),
]


def main():
    program = sys.argv[1]
    failures = 0
    for name, stdout, writes, status in CASES:
        outcome = session.run(program, stdin="terminal", stdout=stdout, lines=NUMBERS, keys=KEYS,
                              interpreter=status if not writes else 0, interpreter_writes=writes,
                              time_limit=20.0)
        problems = []
        if outcome.timed_out:
            problems.append("did not end in time")
        if outcome.returncode != status:
            problems.append(f"exit status {outcome.returncode}, want {status}")
        if outcome.stderr:
            problems.append("standard error: " + outcome.stderr[:2000].decode(errors="replace"))
        if outcome.record != ["/c", "pause"]:
            problems.append(f"interpreter got {outcome.record!r}")
        if outcome.keys_read != 2:
            problems.append(f"{outcome.keys_read} key reads, want 2")
        if not outcome.modes_equal:
            problems.append("terminal settings changed")
        if outcome.lines_typed != 4:
            problems.append(f"{outcome.lines_typed} number reads waited, want 4")
        print(f"broken streams: {name}: " + ("ok" if not problems else "FAILED: " + "; ".join(problems)))
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
