#!/usr/bin/env python3
"""Huge input: 100 MB of digits, of white space and of mixed lines on standard
input (a pipe), read by the program with memory that does not grow with the
input and in time linear in it.

The program runs without a controlling terminal, so its key read fails at
once and the dialogue ends after one calculation. Its interpreter is a script
that waits until the program's peak resident memory (VmHWM, which counts from
the program's start) has been read. Each input is built so that the two number
reads of that calculation must read all of it, and the result lines show that
they read it right.

    huge_input.py PROGRAM [--megabytes N]

Checks: the whole input was taken, the result lines, exit status 7, nothing
on standard error, peak resident memory at most 1 MiB above that of a run on
a few bytes, and the time for N MB at most 40 times that for N/10 MB (10
when linear; generous so that a busy machine does not fail it).
"""

import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness.dialogue import dialogue  # noqa: E402
from harness.process import start  # noqa: E402

MB = 1 << 20


def repeated(pattern, size):
    """`size` bytes of `pattern` over and over, in blocks of 1 MB."""
    block = (pattern * (MB // len(pattern) + 1))[:MB]
    for _ in range(size // MB):
        yield block
    yield block[:size % MB]


def digits(size):
    yield from repeated(b"1234567890", size)  # far out of range: the read fails


def white_space(size):
    yield from repeated(b" \t\r\n\v\f  \r\n\n", size)
    yield b"12 18\n"


def mixed_lines(size):
    # A sign, blank lines in every form, then leading zeros across many
    # chunks; then a second number of the same kind.
    yield b"+"
    yield from repeated(b"\r\n \t\n\v\f\r\r\n", size // 4)
    yield from repeated(b"0", size // 4)
    yield b"12\r\n-"
    yield from repeated(b"\t \r\n", size // 4)
    yield from repeated(b"0", size // 4)
    yield b"18\r\n"


# Each input: its bytes, and the results they must give.
INPUTS = {
    "digits": (digits, (0, 0)),
    "white space": (white_space, (6, 36)),
    "mixed lines": (mixed_lines, (-6, 36)),
}


INTERPRETER = """#!/bin/sh
: > "$GGTKGV_STARTED"
while [ ! -e "$GGTKGV_MEASURED" ]; do sleep 0.01; done
exit 7
"""


def peak_rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def run(program, blocks):
    """(exit status, standard output, standard error, peak RSS in KiB,
    seconds, whether all input was taken); peak RSS and seconds are None when
    the program ended before its interpreter started."""
    with tempfile.TemporaryDirectory(prefix="ggtkgv-huge-") as work:
        interpreter = os.path.join(work, "interpreter")
        with open(interpreter, "w") as f:
            f.write(INTERPRETER)
        os.chmod(interpreter, 0o700)
        started_flag = os.path.join(work, "started")
        measured_flag = os.path.join(work, "measured")
        env = dict(os.environ, COMSPEC=interpreter, GGTKGV_STARTED=started_flag,
                   GGTKGV_MEASURED=measured_flag)
        started = time.monotonic()
        program = start([program], stdin="pipe", stdout="file", stderr="file", env=env)
        program.feed(blocks)
        rss = seconds = None
        while program.poll() is None:
            if os.path.exists(started_flag):
                seconds = time.monotonic() - started
                rss = peak_rss(program.pid)
                open(measured_flag, "w").close()
                break
            time.sleep(0.002)
        status = program.wait(60)
        return status, program.output(), program.errors(), rss, seconds, program.input_taken()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--megabytes", type=int, default=100)
    args = parser.parse_args()
    size = args.megabytes * MB

    _, _, _, base_rss, _, _ = run(args.program, [b"12\n18\n"])
    if base_rss is None:
        print("huge input: FAILED: the program ended before its interpreter started, on a few bytes")
        return 1
    print(f"huge input: peak RSS on a few bytes {base_rss} KiB")
    failures = 0
    for name, (make, results) in INPUTS.items():
        status, out, err, rss, seconds, taken = run(args.program, make(size))
        _, _, _, _, tenth_seconds, _ = run(args.program, make(size // 10))
        problems = []
        if not taken:
            problems.append("input not read to its end")
        if status != 7:
            problems.append(f"exit status {status}, want 7")
        if err:
            problems.append("standard error: " + err[:2000].decode(errors="replace"))
        if out != dialogue(results):
            problems.append(f"output {out[-200:]!r} (its end), want the results {results}")
        if seconds is None or tenth_seconds is None:
            problems.append("the program ended before its interpreter started")
        else:
            if rss > base_rss + 1024:
                problems.append(f"peak RSS grew with the input: {rss} KiB")
            if seconds > 40 * tenth_seconds + 1.0:
                problems.append(f"time not linear: {seconds:.2f} s, {tenth_seconds:.2f} s for a tenth")
        timing = ("" if seconds is None or tenth_seconds is None else
                  f": {seconds:.2f} s ({tenth_seconds:.2f} s for a tenth), peak RSS {rss} KiB")
        print(f"huge input: {args.megabytes} MB of {name}{timing}"
              + ("" if not problems else " - FAILED: " + "; ".join(problems)))
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
