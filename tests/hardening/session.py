"""Runs the built program in a pseudo-terminal and plays the user's part.

The terminal is the program's controlling terminal, so the key read finds it
as /dev/tty. Standard input is a file, a pipe, the terminal itself or closed;
standard output a file, closed, a pipe without reader or /dev/full. The driver
watches what the program waits for (/proc/<pid>/syscall) and types a line
only while it waits in a number read on the terminal, a key only while it
waits in the key read with the terminal in raw mode, so every byte typed meets
the terminal mode it is meant for.

Also here: a model of the dialogue's output for given input text and answers,
to compare whole runs with.
"""

import os
import sys
import signal
import stat
import subprocess
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from signal_actions import default_signal_actions

TITLE = b"Programm zur Berechnung des ggT und kgV\r\n"
SEPARATOR = b"- - - - - - - - - - - - - - - - - - - -  "
FIRST_PROMPT = b"Bitte geben sie die erste Zahl ein:  "
SECOND_PROMPT = b"\r\nBitte geben sie die zweite Zahl ein: "
QUESTION = b"Noch eine Berechnung? (j = ja)"
CRLF = b"\r\n"

SYS_READ = 0


class Interpreters:
    """Fake command interpreters: one small sh script per exit code, each
    recording its arguments in the file that $GGTKGV_RECORD names."""

    def __init__(self, directory):
        self.directory = directory

    def exiting_with(self, code):
        path = os.path.join(self.directory, f"interpreter-{code}")
        if not os.path.exists(path):
            with open(path, "w") as script:
                script.write(f'#!/bin/sh\nprintf "%s|" "$@" >> "$GGTKGV_RECORD"\nexit {code}\n')
            os.chmod(path, stat.S_IRWXU)
        return path

    def writing_then_exiting(self, code):
        """Writes to standard output first: with a broken pipe there it dies of
        SIGPIPE, as a child whose SIGPIPE action is the default does."""
        path = os.path.join(self.directory, f"writing-interpreter-{code}")
        if not os.path.exists(path):
            with open(path, "w") as script:
                script.write(f'#!/bin/sh\nprintf "%s|" "$@" >> "$GGTKGV_RECORD"\n'
                             f'printf "pause\\n"\nexit {code}\n')
            os.chmod(path, stat.S_IRWXU)
        return path


class Outcome:
    def __init__(self, returncode, stdout, stderr, record, modes_equal, keys_read, lines_typed,
                 timed_out):
        self.returncode = returncode  # negative: the signal that ended it
        self.stdout = stdout
        self.stderr = stderr
        self.record = record  # what the interpreter recorded of its arguments
        self.modes_equal = modes_equal  # terminal settings as before the run
        self.keys_read = keys_read  # key reads the driver answered
        self.lines_typed = lines_typed  # lines typed for number reads (Ctrl+D not counted)
        self.timed_out = timed_out


def _waiting_in(pid):
    """(system call, first argument) the process sleeps in, or None while it
    runs or is merely preempted inside a call that will not block."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] != "S":
                return None
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except PermissionError as error:
        raise RuntimeError(f"the driver needs /proc/<pid>/syscall of its child: {error}") from error
    except OSError:
        return None
    if not fields or not fields[0].isdigit():
        return None
    return int(fields[0]), int(fields[1], 16)


def _reads_done(pid):
    try:
        with open(f"/proc/{pid}/io") as f:
            for line in f:
                if line.startswith("syscr:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def _drain(master):
    try:
        while True:
            os.read(master, 65536)
    except (BlockingIOError, OSError):
        pass


def run(program, *, stdin, keys, lines=(), stdout="file", env=None, time_limit=20.0):
    """Runs `program` once.

    stdin: bytes (a file holding them), ("pipe", bytes), "terminal" or "closed".
    keys: byte strings, one per key press, typed one at a time when the key
      read waits; when they run out, "n".
    lines: with stdin "terminal", byte strings typed one at a time when a
      number read waits; when they run out, Ctrl+D (the end of input).
    stdout: "file", "closed", "broken-pipe" or "full".
    """
    master, slave = os.openpty()
    os.set_blocking(master, False)
    slave_name = os.ttyname(slave)
    modes_before = termios.tcgetattr(slave)
    work = tempfile.TemporaryDirectory(prefix="ggtkgv-session-")
    record_path = os.path.join(work.name, "record")
    out_path = os.path.join(work.name, "stdout")
    err_path = os.path.join(work.name, "stderr")
    environment = dict(env or os.environ)
    environment["GGTKGV_RECORD"] = record_path

    close_in = stdin == "closed"
    close_out = stdout == "closed"
    feeder = None
    if stdin == "terminal":
        in_arg = slave
    elif close_in:
        in_arg = subprocess.DEVNULL
    elif isinstance(stdin, tuple):
        in_arg = subprocess.PIPE
        feeder = stdin[1]
    else:
        in_path = os.path.join(work.name, "stdin")
        with open(in_path, "wb") as f:
            f.write(stdin)
        in_arg = open(in_path, "rb")

    broken_reader = None
    if stdout == "file" or close_out:
        out_arg = open(out_path, "wb")
    elif stdout == "full":
        out_arg = open("/dev/full", "wb")
    elif stdout == "broken-pipe":
        broken_reader, out_arg = os.pipe()
        os.close(broken_reader)
    else:
        raise ValueError(stdout)
    err_arg = open(err_path, "wb")

    def in_child():
        default_signal_actions()
        # A new session (start_new_session) takes the first terminal it
        # opens as its controlling terminal.
        os.close(os.open(slave_name, os.O_RDWR))
        if close_in:
            os.close(0)
        if close_out:
            os.close(1)

    process = subprocess.Popen([program], stdin=in_arg, stdout=out_arg, stderr=err_arg,
                               env=environment, start_new_session=True, preexec_fn=in_child)
    for handle in (in_arg, out_arg, err_arg):
        if hasattr(handle, "close"):
            handle.close()
    if broken_reader is not None:
        os.close(out_arg)
    if feeder is not None:
        try:
            process.stdin.write(feeder)
        except BrokenPipeError:
            pass
        process.stdin.close()

    keys = list(keys)
    lines = list(lines)
    keys_read = 0
    lines_typed = 0
    timed_out = False
    deadline = time.monotonic() + time_limit
    while process.poll() is None:
        _drain(master)
        if time.monotonic() > deadline:
            timed_out = True
            process.kill()
            process.wait()
            break
        waiting = _waiting_in(process.pid)
        if waiting is None or waiting[0] != SYS_READ:
            time.sleep(0.001)
            continue
        raw = not termios.tcgetattr(slave)[3] & termios.ICANON
        if waiting[1] == 0 and stdin == "terminal" and not raw:
            typed = lines.pop(0) if lines else b"\x04"
            lines_typed += 1 if typed != b"\x04" else 0
        elif waiting[1] > 2 and raw:
            typed = keys.pop(0) if keys else b"n"
            keys_read += 1
        else:
            time.sleep(0.001)
            continue
        # Type, then wait until that read has returned, so that the same
        # wait is never answered twice.
        reads = _reads_done(process.pid)
        os.write(master, typed)
        while process.poll() is None and _reads_done(process.pid) == reads:
            if time.monotonic() > deadline:
                break
            _drain(master)
            time.sleep(0.0005)

    _drain(master)
    modes_equal = termios.tcgetattr(slave) == modes_before
    os.close(master)
    os.close(slave)
    out = b""
    if os.path.exists(out_path):
        with open(out_path, "rb") as f:
            out = f.read()
    with open(err_path, "rb") as f:
        err = f.read()
    record = open(record_path, "rb").read() if os.path.exists(record_path) else None
    work.cleanup()
    return Outcome(process.returncode, out, err, record, modes_equal, keys_read, lines_typed,
                   timed_out)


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
    out = [TITLE, SEPARATOR, CRLF]
    first = second = 0
    answers = list(answers)
    answer = ord("j")
    while answer == ord("j"):
        out += [CRLF, FIRST_PROMPT]
        first = reader.read(first)
        out.append(SECOND_PROMPT)
        second = reader.read(second)
        out += [CRLF, CRLF]
        out += [b"ggT: ", str(ggT(first, second)).encode(), CRLF]
        out += [b"kgV: ", str(kgV(first, second)).encode(), CRLF]
        out += [CRLF, CRLF, QUESTION]
        answer = answers.pop(0) if answers else -1
        out.append(CRLF)
    return b"".join(out)


def exit_status(code):
    """The status a shell reports for the interpreter's exit code."""
    return code & 0xFF


def killed_by(outcome, signal_number=signal.SIGINT):
    return outcome.returncode == -signal_number
