#!/usr/bin/env python3
"""The Linux side of the browser tests: the cases to run in the page, and the
Linux program's screen for each, for the page's screen to be compared with.

    linux_reference.py --program PATH

prints, as JSON, one entry a case:
  name, before_start (keys), steps ([wait text or null, keys, and how they
  arrive when not as keys pressed one by one: "paste" and the key that
  pastes, a phone keyboard's "insert", "key229", "compose" or "dictate",
  "copy", "resize" and the width: page_steps.py]), each key a list of byte
  values, a word of dialogue.txt in a step's text ({yes}, the answer key)
  made its bytes; waits, the name of each step's wait (first_prompt,
  second_prompt, question) or null; output, the bytes the program must write
  (base64); status, the exit status the page must report; page: what the
  case asks of the page beyond the dialogue (screen, checks); linux: the
  Linux program's screen (the pseudo-terminal's bytes, base64) and exit
  status.

The cases: those of tests/scenarios/dialogue.json whose keys come from the
terminal (a page has no standard input of its own and no stream to close:
the rest are named on standard error), and tests/web/cases.json. A case with
a field or a step this driver does not know fails: its entry carries the
problem instead of a screen.

A page hands the program one key press at a time, and the program has dealt
with it before the next arrives (it runs between the browser's events). So
the Linux program gets the same keys one at a time too, each once it waits
for the terminal again, and both screens come from the same order of events.
Text that arrives at once (a paste, a phone keyboard's word or dictation)
is one write on Linux; a paste as the page's terminal sends it, each line
end (CR LF, CR, LF) one CR. What sends no key (a copy, a change of the
page's width) does nothing here: the kernel's line discipline counts
columns of its own and never wraps, so the width only matters where the
screen is drawn (browser_test.mjs draws Linux's bytes at the page's
widths). The pseudo-terminal starts as a new one after
`stty sane -ixon lnext undef`, as the page's does.
"""
import argparse
import base64
import json
import os
import select
import subprocess
import sys
import tempfile
import termios
import time
import traceback

from page_steps import HOWS, keys_of, linux_keys, page_keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.cases import Failure, expect  # noqa: E402
from harness.deadlines import PATIENCE, TimedOut, wait_until  # noqa: E402
from harness.dialogue import as_bytes, dialogue  # noqa: E402
from harness.process import start  # noqa: E402
from harness.scenarios import scenarios  # noqa: E402
from harness.steps import WAIT_TEXTS, check_steps, walk  # noqa: E402
from harness.terminal import Terminal  # noqa: E402
from harness.waiting import waiting_in  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OWN_CASES = os.path.join(HERE, "cases.json")

# Fields of a table row this driver runs. Without an interpreter in a page,
# the status is always 255, and what only concerns the interpreter (its
# environment, status and record) does not apply.
KNOWN_FIELDS = {"name", "steps", "results", "skip", "status", "interpreter_status", "interpreter",
                "environment", "before_start", "ends_after", "page", "large_paste"}
NO_INTERPRETER = 255


# A large paste's first line: a number longer than a line the terminal takes
# (4095 bytes and the line end), so that Linux's cut shows: only zeros are
# left of it. The numbers after it fill their lines with leading zeros, so
# that a megabyte is a few hundred calculations (each line the screen
# scrolls costs a terminal emulator far more than a byte).
CUT_LINE = "0" * 5000 + "7"
DIGITS = 2000


def large_paste(case):
    """A case with "large_paste": {"bytes": N}: one paste at the first
    prompt of about N bytes, pasted with Ctrl+V, and what it computes. The
    first calculation's first line is cut (CUT_LINE: 0 and 14); then the
    calculations i and 2i (DIGITS digits each), each after a blank line, each
    answered with the answer key, the last n."""
    size = case["large_paste"]["bytes"]
    pieces, results, total = [CUT_LINE + "\r14\r"], [[14, 0]], len(CUT_LINE) + 4
    number = 1
    while True:
        piece = f"{{yes}}\r\r{number:0{DIGITS}}\r{2 * number:0{DIGITS}}\r"
        if total + len(piece) + 1 > size:
            break
        pieces.append(piece)
        results.append([number, 2 * number])
        total += len(piece)
        number += 1
    pieces.append("n")
    steps = [["first_prompt", "".join(pieces), "paste", "ctrl+v"]]
    return dict(case, steps=steps, results=results)


def cases():
    """The cases to run, and the names of the table's rows that are not for a
    page. A case with a field this driver does not know carries the problem."""
    selected, not_for_a_page = [], []
    for case in scenarios():
        if "stdin" in case or "closed" in case:
            not_for_a_page.append(case["name"])
            continue
        if "web" in case.get("skip", {}):
            print(f"linux_reference.py: {case['name']} passed over: {case['skip']['web']}", file=sys.stderr)
            continue
        unknown = set(case) - KNOWN_FIELDS
        if unknown:
            case = dict(case, problem=f"{sorted(unknown)} mean nothing to the browser tests")
        selected.append(dict(case, status=NO_INTERPRETER))
    with open(OWN_CASES, encoding="utf-8") as f:
        selected += [large_paste(case) if "large_paste" in case else case for case in json.load(f)["cases"]]
    return selected, not_for_a_page


def expected_output(case):
    output = dialogue(*case["results"])
    if "ends_after" in case:
        text = WAIT_TEXTS[case["ends_after"]]
        output = output[:output.index(text) + len(text)]
    return output


def fresh_sane(terminal):
    """The pseudo-terminal's settings as a new one has them, then
    `stty sane -ixon lnext undef`: the page's terminal has no output stop and
    no literal-next."""
    master, slave = os.openpty()
    defaults = termios.tcgetattr(slave)
    os.close(master)
    os.close(slave)
    termios.tcsetattr(terminal.slave, termios.TCSANOW, defaults)
    subprocess.run(["stty", "sane", "-ixon", "lnext", "undef"], stdin=terminal.slave, check=True)


def ready(fd, event=select.POLLIN):
    """Whether fd is ready for `event`. On a terminal, poll() that finds no
    input first waits for the bytes on their way to it to be dealt with."""
    poller = select.poll()
    poller.register(fd, event)
    return bool(poller.poll(0))


def waiting_on(program, terminal):
    """"read", "write" or "poll" while the program waits in that system call
    for the terminal (a write waits only for room), else None (running, or
    waiting for something else, such as a library file while it starts, or
    for a time)."""
    waiting = waiting_in(program.pid)
    if waiting is None:
        return None
    if waiting.call == "poll":
        # The key read's only poll without a time limit is on the terminal.
        return "poll" if waiting.forever else None
    return waiting.call if waiting.file in (terminal.name, "/dev/tty") else None


def settle(program, terminal):
    """Waits until the program waits for the terminal again, with every key
    typed dealt with and everything it wrote read from the terminal (a key
    that drops the terminal's output, Ctrl+C, must find none left), or has
    ended. It waits to read when it has no line (or, in the key read, for a
    byte)."""
    deadline = time.monotonic() + PATIENCE
    while program.poll() is None:
        line_ready = ready(terminal.slave)
        call = waiting_on(program, terminal)
        waits = call in ("read", "poll") and not line_ready
        if waits and not ready(terminal.master):
            return
        if time.monotonic() > deadline:
            raise TimedOut(f"the program does not wait for the terminal (last seen in {call})")
        time.sleep(0.001)


def type_before_start(terminal, keys):
    """Keys typed before the program starts, each waited for by its echo."""
    for key in keys:
        shown = len(terminal.screen())
        terminal.type(key)
        echo = 2 if key == b"\r" else len(key)
        wait_until(lambda: len(terminal.screen()) >= shown + echo, f"the echo of {key!r}")


def run_linux(program_path, case):
    terminal = Terminal()
    try:
        fresh_sane(terminal)
        type_before_start(terminal, keys_of(as_bytes(case.get("before_start", ""))))
        with tempfile.TemporaryDirectory(prefix="ggtkgv-web-reference-") as work:
            # No COMSPEC and no PATH: no interpreter, as in a page.
            program = start([program_path], terminal=terminal, stdin="terminal", stdout=terminal.slave,
                            stderr=terminal.slave, env={}, cwd=work)

            def type_keys(typed, how):
                for key in linux_keys(typed, how):
                    terminal.type(key)
                    settle(program, terminal)

            try:
                settle(program, terminal)
                # The screen is what this driver sees: the terminal's reader
                # thread may still be adding the last bytes it took when the
                # program waits again.
                walk(case["steps"], output=terminal.screen, type_keys=type_keys, hows=HOWS,
                     wait_until=lambda condition, what: wait_until(
                         condition, f"{case['name']}: {what}",
                         detail=lambda: f"screen: {terminal.screen()[-200:]!r}"))
                status = program.wait()
            finally:
                program.kill()
        status = 128 - status if status < 0 else status  # as a shell reports a signal
        terminal.close_slave()
        terminal.close()
        return terminal.screen(), status
    finally:
        terminal.close()


def entry(program, case):
    """The case's entry for the browser driver: its keys as byte values, what
    the program must write and its status, and the Linux program's screen;
    for a case that cannot run, its problem."""
    try:
        if "problem" in case:
            raise Failure(case["problem"])
        check_steps(case["steps"], HOWS)
        for wait, *_ in case["steps"]:
            expect(wait is None or wait in WAIT_TEXTS,
                   f"the page's driver waits only for the dialogue's texts, not {wait!r}")
        screen, status = run_linux(program, case)
    except Exception as problem:  # noqa: BLE001 (a fault of this driver fails the case too)
        # A fault of this driver itself says where it is.
        said = str(problem) if isinstance(problem, AssertionError) else traceback.format_exc().rstrip()
        return {"name": case["name"], "problem": f"the Linux program's screen: {said}"}
    return {
        "name": case["name"],
        "before_start": [list(key) for key in keys_of(as_bytes(case.get("before_start", "")))],
        "steps": [[None if wait is None else list(WAIT_TEXTS[wait]),
                   page_keys(as_bytes(text), how[0] if how else None), *how]
                  for wait, text, *how in case["steps"]],
        "waits": [wait for wait, *_ in case["steps"]],
        "page": case.get("page", {}),
        "output": base64.b64encode(expected_output(case)).decode(),
        "status": case.get("status", NO_INTERPRETER),
        # A large paste's screen depends on when Linux's terminal takes each
        # piece of it (in line mode, echoed, or in the key read's, not): only
        # what the program writes is compared.
        "linux": {"screen": None if "large_paste" in case else base64.b64encode(screen).decode(), "status": status},
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the Linux program (a Release build)")
    args = parser.parse_args()
    program = os.path.realpath(args.program)
    selected, not_for_a_page = cases()
    print(f"linux_reference.py: {len(not_for_a_page)} rows of the table are not for a page (standard input "
          f"from a file or a pipe, or a closed stream): {' '.join(not_for_a_page)}", file=sys.stderr)
    json.dump([entry(program, case) for case in selected], sys.stdout)


if __name__ == "__main__":
    main()
