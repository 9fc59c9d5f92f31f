#!/usr/bin/env python3
"""Random-session soak: many seeded random runs of the built program in a
pseudo-terminal.

Each session draws its standard input (lines of numbers, signs, letters,
blanks, CR and Ctrl+Z, from a file or a pipe; or typed at the terminal
itself), the keys typed at the question (the answer key, other letters,
Enter, Escape, arrow and function keys, Alt with a key, UTF-8, Ctrl+C) and
the interpreter's exit code. It checks that the run ends in time, that the exit
status is the interpreter's (or death by SIGINT exactly when Ctrl+C was typed
during a number read), that the interpreter got "/c pause", that nothing went
to standard error (no sanitizer report), that the terminal settings are as
before, and that standard output holds exactly the dialogue a model of it
writes for that input and those answers.

    soak.py PROGRAM [--sessions N] [--seed S] [--time-limit SECONDS]
"""

import argparse
import random
import sys
import time

import session
from harness.dialogue import YES  # tests/ is on the path once session is imported

# (what the terminal sends, the key value the dialogue gets)
ANSWER_YES = [(YES, YES[0]), (b"\x1b" + YES, YES[0])]  # Alt with the answer key gives its character too
OTHER_KEYS = [
    (b"n", ord("n")), (YES.upper(), YES.upper()[0]), (b"\r", 13), (b" ", 32), (b"7", 55),
    (b"\x03", 3),  # Ctrl+C at the question is a key
    (b"\x1a", 26), (b"\x1c", 28), (b"\x13", 19), (b"\x7f", 127),
    (b"\x1b[A", 0), (b"\x1bOP", 0), (b"\x1b[15~", 0), (b"\x1b[1;5C", 0), (b"\x1b[[A", 0),
    (b"\x1b", 27),  # Escape by itself
    ("ä".encode(), -61), ("€".encode(), -30), (b"\xff", -1),
]


def random_number(rng):
    choice = rng.random()
    if choice < 0.5:
        value = rng.randint(-1000, 1000)
    elif choice < 0.8:
        value = rng.randint(-2**31, 2**31 - 1)
    else:
        value = rng.choice([0, 1, -1, 2**31 - 1, -2**31, 2**31, -2**31 - 1, 46341, 65536, 10**12])
    text = str(abs(value))
    if rng.random() < 0.1:
        text = "0" * rng.randint(1, 15) + text
    sign = "-" if value < 0 else rng.choice(["", "", "", "+"])
    if sign and rng.random() < 0.1:
        sign += rng.choice([" ", "\t", "\n", "\r\n"])
    return (sign + text).encode()


def random_line(rng, file_input):
    tokens = []
    for _ in range(rng.choice([0, 1, 1, 2, 2, 3])):
        roll = rng.random()
        if roll < 0.75:
            tokens.append(random_number(rng))
        elif roll < 0.85:
            tokens.append(rng.choice([b"abc", b"x", b"0x1F", b"12.5", b"1,000", b"+-5", b"--5", b"-", b"+"]))
        elif roll < 0.95:
            tokens.append(rng.choice([b" ", b"\t", b"\v", b"\f", b"   "]))
        elif file_input:
            tokens.append(rng.choice([b"\r", b"\x1a"]))
        else:
            tokens.append(b"\x03")  # Ctrl+C during a number read
    line = rng.choice([b" ", b"  ", b"\t"]).join(tokens)
    return line + (rng.choice([b"\n", b"\n", b"\r\n"]) if file_input else b"\n")


def random_session(rng):
    plan = {}
    mode = rng.choice(["file", "pipe", "terminal"])
    lines = [random_line(rng, mode != "terminal") for _ in range(rng.randint(0, 8))]
    keys = [rng.choice(ANSWER_YES if rng.random() < 0.6 else OTHER_KEYS) for _ in range(rng.randint(1, 8))]
    code = rng.randint(0, 255)
    if rng.random() < 0.1:
        code = None  # no interpreter to be found
    if mode == "file":
        plan["stdin"] = b"".join(lines)
        lines = []
    elif mode == "pipe":
        plan["stdin"] = ("pipe", b"".join(lines))
        lines = []
    else:
        plan["stdin"] = "terminal"
    plan.update(lines=lines, keys=[k for k, _ in keys], interpreter=code)
    return mode, plan, keys, code


def check(outcome, mode, plan, keys, code):
    """What is wrong with the run, or None."""
    if outcome.timed_out:
        return "did not end in time"
    if outcome.stderr:
        return "wrote to standard error: " + outcome.stderr[:2000].decode(errors="replace")
    if not outcome.modes_equal:
        return "terminal settings changed"
    typed_lines = b"".join(plan["lines"][:outcome.lines_typed])
    if mode == "terminal" and b"\x03" in typed_lines:
        # Only a line up to the Ctrl+C was typed, and that ends the run.
        if not session.killed_by(outcome):
            return f"Ctrl+C in a number read: exit {outcome.returncode}, not SIGINT"
        if outcome.record is not None:
            return f"the interpreter ran after Ctrl+C in a number read: {outcome.record!r}"
        return None
    if code is None:
        if outcome.record is not None:
            return f"an interpreter ran with none to be found: {outcome.record!r}"
        if outcome.returncode != 255:
            return f"exit status {outcome.returncode}, want 255 (no interpreter)"
    else:
        if outcome.returncode != session.exit_status(code):
            return f"exit status {outcome.returncode}, want {code}"
        if outcome.record != ["/c", "pause"]:
            return f"interpreter got {outcome.record!r}"
    answers = [value for _, value in keys[:outcome.keys_read]]
    answers += [ord("n")] * (outcome.keys_read - len(answers))
    if mode == "terminal":
        # What was typed, up to the Ctrl+D that ended it when the lines ran out.
        text = typed_lines
    else:
        text = plan["stdin"] if mode == "file" else plan["stdin"][1]
    want = session.expected_output(text, answers)
    if outcome.stdout != want:
        return f"standard output differs:\n got {outcome.stdout!r}\nwant {want!r}"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--sessions", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--time-limit", type=float, default=20.0)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    started = time.monotonic()
    tally = {"key reads": 0, "lines typed": 0, "interrupted": 0, "no interpreter": 0}
    for number in range(args.sessions):
        mode, plan, keys, code = random_session(rng)
        outcome = session.run(args.program, time_limit=args.time_limit, **plan)
        problem = check(outcome, mode, plan, keys, code)
        tally["key reads"] += outcome.keys_read
        tally["lines typed"] += outcome.lines_typed
        tally["interrupted"] += session.killed_by(outcome)
        tally["no interpreter"] += code is None
        if problem:
            print(f"soak: session {number} (seed {args.seed}) failed: {problem}")
            print(f"  stdin ({mode}): {plan['stdin'] if mode != 'terminal' else plan['lines']!r}")
            print(f"  keys: {plan['keys']!r}, interpreter exit code {'none' if code is None else code}")
            return 1
    elapsed = time.monotonic() - started
    print(f"soak: {args.sessions} sessions passed (seed {args.seed}, {elapsed:.1f} s) with {args.program}")
    print("soak: " + ", ".join(f"{name} {count}" for name, count in tally.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
