"""Runs the built program in a pseudo-terminal and plays the user's part.

The terminal is the program's controlling terminal, so the key read finds it
as /dev/tty. Standard input is a file, a pipe, the terminal itself or closed;
standard output a file, closed, a pipe without reader or /dev/full. The driver
watches what the program waits for (/proc/<pid>/syscall) and types a line
only while it waits in a number read on the terminal with the terminal in
line mode, a key only while it waits in the key read with the terminal in raw
mode. Both wait in poll without a time limit (they read only once poll says
the line or the byte is there; the key read waits with a limit only for the
rest of a key's sequence), and the terminal's mode tells them apart, so every
byte typed meets the terminal mode it is meant for.

Also here: a model of the dialogue's output for given input text and answers,
to compare whole runs with.
"""

import os
import sys
import signal
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness.dialogue import YES, dialogue  # noqa: E402
from harness.interpreter import fake_interpreter, read_record  # noqa: E402
from harness.process import start  # noqa: E402
from harness.terminal import Terminal  # noqa: E402
from harness.waiting import waiting_in  # noqa: E402


class Outcome:
    def __init__(self, returncode, stdout, stderr, record, modes_equal, keys_read, lines_typed,
                 timed_out):
        self.returncode = returncode  # negative: the signal that ended it
        self.stdout = stdout
        self.stderr = stderr
        self.record = record  # the interpreter's arguments, None when none ran
        self.modes_equal = modes_equal  # terminal settings as before the run
        self.keys_read = keys_read  # key reads the driver answered
        self.lines_typed = lines_typed  # lines typed for number reads (Ctrl+D not counted)
        self.timed_out = timed_out


def _waiting_for_the_terminal(waiting):
    """A number read's or the key read's wait: a poll without a time limit
    (their reads of the terminal never wait), or a read of standard input."""
    return (waiting.call == "poll" and waiting.forever) or (waiting.call == "read" and waiting.fd == 0)


def _reads_done(pid):
    try:
        with open(f"/proc/{pid}/io") as f:
            for line in f:
                if line.startswith("syscr:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def run(program, *, stdin, keys, lines=(), stdout="file", env=None, interpreter=0,
        interpreter_writes=False, time_limit=20.0):
    """Runs `program` once.

    stdin: bytes (a file holding them), ("pipe", bytes), "terminal" or "closed",
      as start() takes them.
    keys: byte strings, one per key press, typed one at a time when the key
      read waits; when they run out, "n" (not the answer key).
    lines: with stdin "terminal", byte strings typed one at a time when a
      number read waits; when they run out, Ctrl+D (the end of input).
    stdout: "file", "closed", "broken-pipe" or "full", as start() takes them.
    interpreter: the fake interpreter's exit code (COMSPEC names it), or
      None for none to be found; interpreter_writes: it writes a line to
      standard output first (with a broken pipe there it dies of SIGPIPE, as
      a child whose SIGPIPE action is the default does).
    """
    terminal = Terminal()
    modes_before = terminal.settings()
    work = tempfile.TemporaryDirectory(prefix="ggtkgv-session-")
    record_path = os.path.join(work.name, "record")
    environment = dict(env or os.environ)
    if interpreter is None:
        environment["COMSPEC"] = os.path.join(work.name, "nothing", "CMD.EXE")
    else:
        environment["COMSPEC"] = fake_interpreter(
            os.path.join(work.name, "interpreter"), interpreter, record_path,
            "printf 'pause\\n'\n" if interpreter_writes else "")
    program = start([program], terminal=terminal, stdin=stdin, stdout=stdout, stderr="file", env=environment)
    process = program.process

    keys = list(keys)
    lines = list(lines)
    keys_read = 0
    lines_typed = 0
    timed_out = False
    deadline = time.monotonic() + time_limit
    while process.poll() is None:
        if time.monotonic() > deadline:
            timed_out = True
            program.kill()
            break
        waiting = waiting_in(process.pid)
        if waiting is None:
            time.sleep(0.001)
            continue
        raw = terminal.is_raw()
        if not _waiting_for_the_terminal(waiting):
            time.sleep(0.001)
            continue
        if stdin == "terminal" and not raw:
            typed = lines.pop(0) if lines else b"\x04"
            lines_typed += 1 if typed != b"\x04" else 0
        elif raw:
            typed = keys.pop(0) if keys else b"n"
            keys_read += 1
        else:
            time.sleep(0.001)
            continue
        # Type, then wait until that read has returned, so that the same
        # wait is never answered twice.
        reads = _reads_done(process.pid)
        terminal.type(typed)
        while process.poll() is None and _reads_done(process.pid) == reads:
            if time.monotonic() > deadline:
                break
            time.sleep(0.0005)

    modes_equal = terminal.settings() == modes_before
    terminal.close()
    out = program.output() if stdout == "file" else b""
    err = program.errors()
    record = read_record(record_path)
    work.cleanup()
    return Outcome(process.returncode, out, err, None if record is None else record[1:], modes_equal,
                   keys_read, lines_typed, timed_out)


# The dialogue's arithmetic and number reads, written out plainly.

def ggT(a, b):
    while b != 0:
        remainder = abs(a) % abs(b)
        a, b = b, -remainder if a < 0 else remainder
    return a


def kgV(a, b):
    divisor = ggT(a, b)
    return 0 if divisor == 0 else a * b // divisor


class TextReader:
    """Formatted number reads over the whole input text (CR removed, cut at
    the first Ctrl+Z)."""

    def __init__(self, data):
        self.text = data.split(b"\x1a")[0].replace(b"\r", b"")
        self.at = 0
        self.over = False

    def _skip(self):
        while self.at < len(self.text) and self.text[self.at] in b" \t\n\v\f\r":
            self.at += 1

    def read(self, operand):
        if self.over:
            return operand
        self._skip()
        if self.at == len(self.text):
            self.over = True
            return operand
        sign = 1
        if self.text[self.at] in b"+-":
            sign = -1 if self.text[self.at] == ord("-") else 1
            self.at += 1
            self._skip()
        start = self.at
        while self.at < len(self.text) and self.text[self.at] in b"0123456789":
            self.at += 1
        if self.at == len(self.text):
            self.over = True
        if start == self.at:
            self.over = True
            return 0
        value = sign * int(self.text[start:self.at])
        if not -2**31 <= value < 2**31:
            self.over = True
            return 0
        return value


def expected_output(input_text, answers):
    """The bytes the dialogue writes for this input and these key values."""
    reader = TextReader(input_text)
    first = second = 0
    results = []
    answers = list(answers)
    answer = YES[0]
    while answer == YES[0]:
        first = reader.read(first)
        second = reader.read(second)
        results.append((ggT(first, second), kgV(first, second)))
        answer = answers.pop(0) if answers else -1
    return dialogue(*results)


def exit_status(code):
    """The status a shell reports for the interpreter's exit code."""
    return code & 0xFF


def killed_by(outcome, signal_number=signal.SIGINT):
    return outcome.returncode == -signal_number
