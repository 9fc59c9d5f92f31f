"""One run of the program on Linux, as the end-to-end cases start and check
it: Run, and the emulator's skips (unless_emulated).
"""

import fcntl
import os
import select
import termios

from harness import deadlines
from harness.cases import Failure, Skipped, expect, expect_equal
from harness.dialogue import QUESTION, as_bytes, dialogue, up_to_the_key
from harness.interpreter import fake_interpreter, read_record
from harness.process import start
from harness.scenarios import Places
from harness.terminal import Terminal

EMULATOR = []  # the command the program runs under, when it does (--emulator)


def unless_emulated(reason):
    """Under a user-mode emulator, ends the case here as skipped, for `reason`:
    what follows would check the emulator's doing, not the program's."""
    if EMULATOR:
        raise Skipped(f"under {os.path.basename(EMULATOR[-1] if len(EMULATOR) < 2 else EMULATOR[1])}: {reason}")


def unless_emulated_as_init(run):
    """unless_emulated, where the program is a PID namespace's first process
    and is about to be ended by a signal."""
    if run.in_pid_namespace:
        unless_emulated("it ends a guest by raising the host signal again and waiting for it, which the "
                        "system drops for a namespace's init: the program's own end never runs")


class Run:
    """One run of the program in a scratch directory, its places laid out
    (Places: {work}, the working directory with a CMD.EXE and a
    bin/CMD.EXE planted in it, {path}, {empty}, the fake {interpreter}, ...);
    every fake exits with `interpreter_status` and records its call in one
    file."""

    def __init__(self, root, argv, interpreter_status=0):
        self.root = root
        self.argv = argv
        self.record = os.path.join(root, "called")
        self.places = Places(
            root, lambda fake: fake_interpreter(fake, interpreter_status, self.record))
        self.work = self.places["work"]
        self.terminal = None
        self.program = None
        self.pipe = None
        self.in_pid_namespace = False  # started as a PID namespace's first process

    def as_the_first_of_a_pid_namespace(self, unshare):
        """The program started by `unshare` (in_a_new_pid_namespace), as the
        first process of a PID namespace of its own."""
        self.argv = unshare + self.argv
        self.in_pid_namespace = True
        return self

    def expand(self, text):
        return self.places.expand(text)

    def environment(self, changes=None):
        environment = {"PATH": "/usr/bin:/bin", "COMSPEC": self.places["interpreter"]}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                environment[name] = os.environ[name]
        for name, value in (changes or {}).items():
            if value is None:
                environment.pop(name, None)
            elif isinstance(value, list):
                environment[name] = ":".join(self.expand(entry) for entry in value)
            else:
                environment[name] = self.expand(value)
        return environment

    def start(self, stdin=b"", *, environment=None, terminal=True, output_pipe=0, output_to_terminal=False,
              **options):
        """stdin as start() takes it ("pipe": fed later, by feed());
        standard output a file, or with `output_pipe` a non-blocking pipe of
        that size, read with collect_output(), or with `output_to_terminal`
        the terminal, set to stop a background job's output (`stty tostop`)."""
        self.terminal = Terminal() if terminal else None
        stdout = "file"
        if output_to_terminal:
            settings = self.terminal.settings()
            settings[3] |= termios.TOSTOP
            self.terminal.set_settings(settings)
            self.terminal.initial = self.terminal.settings()
            stdout = self.terminal.slave
        if output_pipe:
            self.pipe, stdout = os.pipe()
            fcntl.fcntl(stdout, fcntl.F_SETPIPE_SZ, output_pipe)
            os.set_blocking(stdout, False)
        self.program = start(self.argv, terminal=self.terminal, stdin=stdin, stdout=stdout,
                                     stderr="file", cwd=self.work,
                                     env=self.environment() if environment is None else environment,
                                     **options)
        if output_pipe:
            os.close(stdout)
        return self

    def feed(self, data):
        """Writes `data` into the standard-input pipe and closes it."""
        self.program.feed(data)

    def output(self):
        return self.program.output()

    def wait_until(self, condition, what):
        deadlines.wait_until(condition, what, detail=lambda: f"output so far: {self._output_so_far()!r}")

    def _output_so_far(self):
        return b"(a pipe)" if self.pipe is not None else self.output()

    def wait_for_output(self, text, times=1):
        self.wait_until(lambda: self.output().count(text) >= times, f"{text!r} {times} time(s)")

    def wait_for_key_read(self, question_number):
        """The question is out and the terminal out of line mode."""
        self.wait_for_output(QUESTION, question_number)
        self.wait_until(self.terminal.is_raw, "the key read (the terminal raw)")

    def type(self, text):
        """Types `text`, written as the table writes it ({yes}: the answer key)."""
        self.terminal.type(as_bytes(text))

    def answer(self, question_number, text):
        self.wait_for_key_read(question_number)
        self.type(text)

    def wait_until_stopped(self):
        self.wait_until(lambda: self.program.state() == "T", "the program stopped")

    def collect_output(self):
        """Reads the standard-output pipe until every writer has closed it."""
        collected = b""
        while True:
            self.wait_until(lambda: _readable(self.pipe), f"standard output after {len(collected)} bytes")
            data = os.read(self.pipe, 4096)
            if not data:
                return collected
            collected += data

    def finish(self):
        """(status, output, errors) once the program has ended (status negative
        for the signal that ended it); the terminal must be as before."""
        try:
            status = self.program.wait()
        except deadlines.TimedOut as problem:
            raise Failure(f"{problem}; output so far: {self._output_so_far()!r}") from None
        if self.terminal is not None:
            expect(self.terminal.settings() == self.terminal.initial, "terminal settings changed")
        output = b"" if self.pipe is not None else self.output()
        return status, output, self.program.errors()

    def expect_dialogue(self, *results, status=0, of=""):
        """Once the program has ended (finish), expects the dialogue of these
        results and `status`; `of` says which of a case's runs it is."""
        got, output, _ = self.finish()
        expect_equal(output, dialogue(*results), f"standard output{of}")
        expect_equal(got, status, f"exit status{of}")

    def expect_ended_at_the_question(self, status, of=""):
        """Once the program has ended (finish), expects `status` and the
        output of 12 and 18 up to the question's key; returns standard error."""
        got, output, errors = self.finish()
        expect_equal(got, status, f"status{of}")
        expect_equal(output, up_to_the_key((6, 36)), "standard output")
        return errors

    def interpreter_runs(self, script):
        """Has the fake {interpreter} run `script` (shell) too, once it has
        recorded its call, and exit with 0."""
        fake_interpreter(self.places["interpreter"], 0, self.record, script)

    def called(self):
        return read_record(self.record)

    def close(self):
        if self.program is not None:
            self.program.kill()
        if self.terminal is not None:
            self.terminal.close()
        if self.pipe is not None:
            os.close(self.pipe)


def _readable(fd):
    return bool(select.select([fd], [], [], 0)[0])


def n_ends_the_first_calculation(run):
    """n, one key without Enter, answers the first question of a run of 12
    and 18: the dialogue of one calculation, then the interpreter's 0."""
    run.type("n")
    run.expect_dialogue((6, 36))
