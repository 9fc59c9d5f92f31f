#!/usr/bin/env python3
"""The built program run whole on Linux: a pseudo-terminal as its controlling
terminal (the keyboard), standard input from a file, a pipe or the terminal,
standard output to a file for exact bytes, and small shell scripts as the
command interpreter.

Runs the platform-neutral cases of tests/scenarios/dialogue.json, then the
cases only Linux has: keys typed in a burst, signals from outside, job
control, PID namespaces, non-blocking streams, a parent that ignores its
children, the broken-pipe action, Ctrl+C.

    end_to_end.py --program PATH [--emulator COMMAND] [--list] [NAME ...]

--emulator runs the program through that command (a user-mode emulator). A
case that checks something the emulator does in the program's place ends
there as skipped, with its reason, once everything else is checked: exit
status 77, CTest's skip, when every case asked for was skipped. CTest runs
each case as a test of its own (tests/CMakeLists.txt lists them with --list).
"""

import argparse
import fcntl
import functools
import os
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

from harness import deadlines
from harness.cases import Failure, Skipped, expect, expect_equal, run_cases
from harness.interpreter import fake_interpreter, read_record
from harness.dialogue import FIRST_PROMPT, GREETING, LINE_END, QUESTION, SECOND_PROMPT, as_bytes, dialogue, up_to_the_key
from harness.process import Program, start
from harness.scenarios import Places, scenarios
from harness.steps import walk
from harness.terminal import Terminal


def bit(number):
    return 1 << (number - 1)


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


# --- The table's cases --------------------------------------------------------

def run_scenario(run, scenario):
    closed = scenario.get("closed", [])
    stdin = scenario.get("stdin")
    if "stdin" in closed:
        stdin = "closed"
    elif stdin is None:
        stdin = "terminal"
    elif isinstance(stdin, dict):
        stdin = ("pipe", as_bytes(stdin["pipe"]))
    else:
        stdin = as_bytes(stdin)
    run.start(stdin, environment=run.environment(scenario.get("environment")),
              terminal=scenario.get("keyboard", True), closed=[1] if "stdout" in closed else [])
    walk(scenario["steps"], output=run.output, wait_until=run.wait_until,
                 type_keys=lambda typed, _how: run.terminal.type(typed),
                 key_read=run.terminal.is_raw if run.terminal is not None else None)
    status, output, errors = run.finish()
    want = b"" if "stdout" in closed else dialogue(*scenario["results"])
    expect_equal(output, want, "standard output")
    expect_equal(errors, b"", "standard error")
    interpreter = scenario.get("interpreter", "{interpreter}")
    want = None if interpreter is None else [run.expand(interpreter), "/c", "pause"]
    expect_equal(run.called(), want, "the interpreter's record")
    if run.terminal is not None:
        # The program's output goes to standard output only, never to the
        # keyboard's terminal, whatever standard stream is missing.
        run.terminal.close()
        expect(GREETING.splitlines()[0] not in run.terminal.screen(),
               f"the dialogue on the terminal: {run.terminal.screen()!r}")
    if "emulator_status" in scenario.get("skip", {}):
        unless_emulated(scenario["skip"]["emulator_status"])
    expect_equal(status, scenario.get("status", 0) & 0xFF, "exit status")


# --- Linux only ---------------------------------------------------------------

LINUX_CASES = {}


def linux_case():
    """A case only Linux has, named as its function."""
    def register(function):
        LINUX_CASES[function.__name__] = function
        return function
    return register


def in_a_new_pid_namespace(*options):
    """The command that starts a program in a PID namespace of its own, as the
    namespace's first process (its init), with `options` for unshare; the
    case is skipped where none can be made."""
    unshare = ["unshare", "--pid", "--fork"] if os.geteuid() == 0 else ["unshare", "-Urpf"]
    unshare += options
    if shutil.which("unshare") is None or subprocess.run(unshare + ["true"]).returncode != 0:
        raise Skipped(f"{' '.join(unshare)} cannot make a PID namespace here")
    return unshare


def linux_case_also_in_a_pid_namespace(name_there):
    """A case only Linux has, named as its function, and again as `name_there`
    with the program of every run started in a PID namespace of its own but
    in the terminal's session (as `unshare --pid --fork` or a sandbox without a
    new session starts it): where the key read cannot tell whose the terminal
    is (src/console/posix/foreground.cpp says how it asks instead)."""
    def register(function):
        def started_by(prefix):
            def case(new_run):
                def prefixed_run(*arguments):
                    run = new_run(*arguments)
                    return run if prefix is None else run.as_the_first_of_a_pid_namespace(prefix())
                function(prefixed_run)
            return case
        LINUX_CASES[function.__name__] = started_by(None)
        LINUX_CASES[name_there] = started_by(in_a_new_pid_namespace)
        return function
    return register


# Standard input is the terminal: keys typed in one burst are taken in the
# order typed, one line a number read, and what follows the numbers still
# answers the next question. In a PID namespace too: standard input is still
# the keyboard's terminal there.
@linux_case_also_in_a_pid_namespace("keys_typed_in_a_burst_in_a_pid_namespace_are_taken_in_order")
def keys_typed_in_a_burst_are_taken_in_order(new_run):
    for at_prompt, at_question in [("12\r18\r", "{yes}5\r6\rn"), ("12\r18\r{yes}5\r6\rn", "")]:
        run = new_run().start("terminal")
        run.wait_for_output(FIRST_PROMPT)
        run.type(at_prompt)
        if at_question:
            run.answer(1, at_question)
        status, output, _ = run.finish()
        expect_equal(output, dialogue((6, 36), (1, 30)), f"output, typed {at_prompt!r} then {at_question!r}")
        expect_equal(status, 0, "exit status")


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


@linux_case()
def exit_status_survives_a_parent_that_ignores_children(new_run):
    run = new_run(interpreter_status=7).start(b"1 1\n", ignored_signals=(signal.SIGCHLD,))
    run.answer(1, "n")
    expect_equal(run.finish()[0], 7, "exit status")


@linux_case()
def interpreter_gets_the_default_broken_pipe_action(new_run):
    run = new_run()
    ignored = os.path.join(run.root, "ignored")
    fake_interpreter(run.places["interpreter"], 0, run.record,
                             f"grep SigIgn /proc/$$/status > '{ignored}'\n")
    run.start(b"1 1\n")
    run.answer(1, "n")
    expect_equal(run.finish()[0], 0, "exit status")
    with open(ignored) as f:
        line = f.read()
    expect(line.startswith("SigIgn:"), f"no SigIgn line: {line!r}")
    expect(not int(line.split()[1], 16) & bit(signal.SIGPIPE), "SIGPIPE ignored in the interpreter")


@linux_case()
def ctrl_c_while_reading_a_number_ends_at_once(new_run):
    run = new_run().start("terminal")
    run.wait_for_output(FIRST_PROMPT)
    run.terminal.type(b"1")
    run.terminal.type(b"\x03")
    status, output, _ = run.finish()
    expect_equal(status, -signal.SIGINT, "status")
    expect_equal(output, GREETING + LINE_END + FIRST_PROMPT, "standard output")
    expect_equal(run.called(), None, "the interpreter's record")


@linux_case()
def ctrl_c_during_the_pause_ends_the_program_too(new_run):
    run = new_run()
    waiting = os.path.join(run.root, "waiting")
    fake_interpreter(run.places["interpreter"], 0, run.record, f"touch '{waiting}'; sleep 20\n")
    run.start(b"1 1\n")
    run.answer(1, "n")
    run.wait_until(lambda: os.path.exists(waiting), "the interpreter's pause")
    run.terminal.type(b"\x03")
    expect_equal(run.finish()[0], -signal.SIGINT, "status")


@linux_case()
def non_blocking_input_pipe_waits_for_numbers_that_come_late(new_run):
    run = new_run().start("pipe", nonblocking_stdin=True)
    run.wait_for_output(FIRST_PROMPT)
    time.sleep(0.2)
    run.feed(b"12\n18\n")
    run.answer(1, "n")
    status, output, _ = run.finish()
    expect_equal(output, dialogue((6, 36)), "standard output")
    expect_equal(status, 0, "exit status")


@linux_case()
def non_blocking_terminal_as_input_still_lets_the_user_type(new_run):
    run = new_run().start("terminal", nonblocking_stdin=True)
    run.wait_for_output(FIRST_PROMPT)
    time.sleep(0.1)
    run.terminal.type(b"12\r")
    run.wait_for_output(SECOND_PROMPT)
    run.terminal.type(b"18\r")
    run.answer(1, "{yes}")
    run.wait_for_output(FIRST_PROMPT, 2)
    run.terminal.type(b"4\r6\r")
    run.answer(2, "n")
    status, output, _ = run.finish()
    expect_equal(output, dialogue((6, 36), (2, 12)), "standard output")
    expect_equal(status, 0, "exit status")


@linux_case()
def non_blocking_output_pipe_read_late_loses_nothing(new_run):
    # 120 calculations: about 27 KB, several times the pipe's 4 KiB.
    numbers = range(1, 121)
    run = new_run().start(b"".join(b"%d %d\n" % (i, 2 * i) for i in numbers), output_pipe=4096)
    run.type("{yes}" * 119 + "n")  # every answer typed ahead: the output is not watched
    time.sleep(0.3)  # the reader starts late
    output = run.collect_output()
    status, _, _ = run.finish()
    expect_equal(output, dialogue(*[(i, 2 * i) for i in numbers]), "standard output")
    expect_equal(status, 0, "exit status")


def ending_signal_at_the_question(number):
    def case(new_run):
        run = new_run().start(b"12\n18\n")
        run.wait_for_key_read(1)
        run.program.send(number)
        status, output, errors = run.finish()  # also compares the terminal settings
        expect_equal(status, -number, "status")
        expect_equal(output, up_to_the_key((6, 36)), "standard output")
        expect_equal(run.called(), None, "the interpreter's record")
        if number in DUMPING_CORE:
            unless_emulated(f'it writes "uncaught target signal {number} ... - core dumped" to standard error')
        expect_equal(errors, b"", "standard error")
    return case


# Every signal whose default action ends the process puts the terminal back
# first (not SIGKILL, which nothing can catch, nor SIGPIPE, which the program
# ignores), those that end it with a core as much as the others.
ENDING_SIGNALS = [
    ("terminate", signal.SIGTERM), ("hang_up", signal.SIGHUP), ("interrupt", signal.SIGINT),
    ("quit", signal.SIGQUIT), ("user_1", signal.SIGUSR1), ("user_2", signal.SIGUSR2),
    ("alarm", signal.SIGALRM), ("virtual_alarm", signal.SIGVTALRM), ("profiling", signal.SIGPROF),
    ("processor_time", signal.SIGXCPU), ("file_size", signal.SIGXFSZ), ("input_ready", signal.SIGIO),
    ("power", signal.SIGPWR), ("bad_system_call", signal.SIGSYS), ("trap", signal.SIGTRAP),
    ("abort", signal.SIGABRT), ("segmentation_fault", signal.SIGSEGV), ("bus_error", signal.SIGBUS),
    ("arithmetic", signal.SIGFPE), ("illegal_instruction", signal.SIGILL),
    ("stack_fault", signal.SIGSTKFLT), ("real_time", signal.SIGRTMIN + 2), ("last_real_time", signal.SIGRTMAX),
]
DUMPING_CORE = {signal.SIGQUIT, signal.SIGILL, signal.SIGTRAP, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE,
                signal.SIGSEGV, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGSYS}

for _name, _number in ENDING_SIGNALS:
    LINUX_CASES["signal_at_the_question_" + _name] = ending_signal_at_the_question(_number)


# Keys typed ahead for the shell stay in the terminal: pasted at the first
# prompt, both calculations and a command after them; the dialogue takes its
# lines and keys, and the command is what the shell reads next.
@linux_case()
def keys_typed_ahead_for_the_shell_stay_in_the_terminal(new_run):
    for pasted in ["12\r18\r{yes}5\r6\rnecho AFTER\r", "12\r18\r\x1b{yes}5\r6\rnä echo ä\r"]:
        pasted = as_bytes(pasted)
        run = new_run().start("terminal")
        run.wait_for_output(FIRST_PROMPT)
        run.terminal.type(pasted)
        status, output, _ = run.finish()
        expect_equal(output, dialogue((6, 36), (1, 30)), f"standard output, pasted {pasted!r}")
        expect_equal(status, 0, "exit status")
        expect_equal(run.terminal.left_unread(), pasted.split(b"n", 1)[1].replace(b"\r", b"\n"),
                     f"what the shell reads next, pasted {pasted!r}")


def n_ends_the_first_calculation(run):
    """n, one key without Enter, answers the first question of a run of 12
    and 18: the dialogue of one calculation, then the interpreter's 0."""
    run.terminal.type(b"n")
    status, output, _ = run.finish()
    expect_equal(output, dialogue((6, 36)), "standard output")
    expect_equal(status, 0, "exit status")


def continued_takes_one_key(run):
    """SIGCONT to a program stopped at the question: the terminal raw again
    without anyone typing, and one key answers."""
    run.program.signal_job(signal.SIGCONT)
    run.wait_for_key_read(1)
    n_ends_the_first_calculation(run)


@linux_case()
def ignored_hang_up_stays_ignored_at_the_question(new_run):
    run = new_run().start(b"12\n18\n", ignored_signals=(signal.SIGHUP,))
    run.wait_for_key_read(1)
    caught = run.program.caught_signals()
    run.program.send(signal.SIGHUP)
    time.sleep(0.1)
    n_ends_the_first_calculation(run)
    unless_emulated("its own signal handlers are what /proc/PID/status shows")
    expect(not caught & bit(signal.SIGHUP), "SIGHUP caught")


# Outside the key read the handlers do what the default actions do: a signal
# while a number is read ends the program by that signal, with nothing more
# written and the terminal as it was; SIGTSTP stops it until SIGCONT.
@linux_case()
def signals_outside_the_key_read_act_as_by_default(new_run):
    for number in (signal.SIGUSR1, signal.SIGTERM, signal.SIGSEGV):
        run = new_run().start("terminal")
        run.wait_for_output(FIRST_PROMPT)
        run.program.send(number)
        status, output, _ = run.finish()  # also compares the terminal settings
        expect_equal(status, -number, f"status after {signal.Signals(number).name}")
        expect_equal(output, GREETING + LINE_END + FIRST_PROMPT, "standard output")
    run = new_run().start("terminal", foreground_job=True)
    run.wait_for_output(FIRST_PROMPT)
    run.program.send(signal.SIGTSTP)
    run.wait_until_stopped()
    run.program.send(signal.SIGCONT)
    run.wait_until(lambda: run.program.state() not in ("T", None), "the program continued")
    run.terminal.type(b"12\r18\r")
    run.answer(1, "n")
    status, output, _ = run.finish()
    expect_equal(output, dialogue((6, 36)), "standard output after a stop while a number is read")
    expect_equal(status, 0, "exit status")


# Stopped at the question (SIGSTOP, which no handler sees) and continued, one
# key still answers; in a PID namespace (the decorator) too.
@linux_case_also_in_a_pid_namespace("stopped_and_continued_in_a_pid_namespace_still_takes_one_key")
def stopped_and_continued_at_the_question_still_takes_one_key(new_run):
    run = new_run().start(b"12\n18\n")
    run.wait_for_key_read(1)
    run.program.signal_job(signal.SIGSTOP)
    run.wait_until_stopped()
    run.terminal.set_settings(run.terminal.initial)  # as the shell does while the job is stopped
    continued_takes_one_key(run)


# A background job stops (SIGTTIN) at the question, waiting for the
# foreground; its shell then ends it with SIGTERM and SIGCONT, as `kill %1`
# does, the terminal untouched.
@linux_case()
def ending_signal_to_a_stopped_background_job_ends_it(new_run):
    run = new_run().start(b"12\n18\n", background=True)
    run.wait_for_output(QUESTION)
    run.wait_until_stopped()
    run.program.end_as_kill_does()
    status, output, _ = run.finish()
    expect_equal(status, 128 + signal.SIGTERM, "the shell's status for the job")
    expect_equal(output, up_to_the_key((6, 36)), "standard output")


def line_editor_mode(terminal):
    """The mode a shell's line editor keeps the terminal in while it reads a
    command: no line mode, no echo."""
    settings = list(terminal.initial)
    settings[3] &= ~(termios.ICANON | termios.ECHO)
    return settings


# Stopped at the question (SIGSTOP, which no handler sees) and continued in the
# background (bg) once its shell has taken the terminal back, the key read
# leaves the terminal to the shell, even with SIGTTOU ignored, which would let
# it change the mode. Ended then (SIGTERM), it puts the saved mode back only
# over its own raw mode, which a shell such as dash leaves in place, never over
# the shell's own; in a PID namespace (the decorator) too.
@linux_case_also_in_a_pid_namespace(
    "continued_in_the_background_in_a_pid_namespace_leaves_the_shells_terminal_alone")
def continued_in_the_background_leaves_the_shells_terminal_alone(new_run):
    for ignored in [(), (signal.SIGTTOU,)]:
        for shell_puts_its_own in [True, False]:
            case = f"SIGTTOU {'ignored' if ignored else 'at its default'}, " + \
                f"{'the shell' if shell_puts_its_own else 'the key read'}'s mode on the terminal"
            run = new_run().start(b"12\n18\n", foreground_job=True, ignored_signals=ignored)
            run.wait_for_key_read(1)
            run.program.signal_job(signal.SIGSTOP)
            run.wait_until_stopped()
            expect_equal(run.program.shell("take"), "ok", "the shell taking the terminal back")
            if shell_puts_its_own:
                run.terminal.set_settings(line_editor_mode(run.terminal))
            left = run.terminal.settings()
            run.program.signal_job(signal.SIGCONT)
            time.sleep(0.2)
            expect_equal(run.terminal.settings(), left, f"{case}: the terminal continued in the background")
            unless_emulated_as_init(run)
            run.program.end_as_kill_does()  # for a job that stopped again
            expect_equal(run.program.wait(), 128 + signal.SIGTERM, f"{case}: the shell's status for the job")
            expect_equal(run.terminal.settings(), left if shell_puts_its_own else run.terminal.initial,
                         f"{case}: the terminal after the job ended")


# A stop asked for from outside at the question (SIGTSTP; Ctrl+Z is a key
# there), under a shell that, like dash, leaves the terminal's mode as it is
# when its job stops: stopped, the terminal has the mode the program found, so
# the shell's prompt has its echo; continued, one key without Enter answers.
@linux_case()
def stop_asked_for_at_the_question_puts_the_mode_back_until_continued(new_run):
    run = new_run().start(b"12\n18\n", foreground_job=True)
    run.wait_for_key_read(1)
    run.program.send(signal.SIGTSTP)
    run.wait_until_stopped()
    expect(run.terminal.settings() == run.terminal.initial, "terminal raw while stopped")
    continued_takes_one_key(run)


# With no shell to stop for (the program leads its own session here, its
# process group orphaned), the system discards the stop: the key read goes on
# raw, and one key still answers.
@linux_case()
def stop_that_never_comes_leaves_the_key_read_raw(new_run):
    run = new_run().start(b"12\n18\n")
    run.wait_for_key_read(1)
    run.program.send(signal.SIGTSTP)
    time.sleep(0.2)
    expect(run.terminal.is_raw(), "the key read no longer raw")
    n_ends_the_first_calculation(run)


# Started in the background (`(sleep 1; printf '12\n18\n') | ggtkgv &`), it
# comes to the key read while the shell reads its next command in its line
# editor's mode, then `fg` brings it to the foreground. The key read waits for
# that (stopped by SIGTTIN), so the mode it saves, and the interpreter gets, is
# the one the terminal has for the job in the foreground; in a PID namespace
# (the decorator) too.
@linux_case_also_in_a_pid_namespace(
    "started_in_the_background_in_a_pid_namespace_saves_the_mode_it_has_in_the_foreground")
def started_in_the_background_saves_the_mode_it_has_in_the_foreground(new_run):
    run = new_run()
    mode = os.path.join(run.root, "mode")
    fake_interpreter(run.places["interpreter"], 0, run.record, f"stty -g < /dev/tty > '{mode}'\n")
    run.start("pipe", background=True)
    before = subprocess.run(["stty", "-g"], stdin=run.terminal.slave, capture_output=True, check=True).stdout
    run.terminal.set_settings(line_editor_mode(run.terminal))  # the shell at its prompt
    run.feed(b"12\n18\n")
    run.wait_for_output(QUESTION)
    run.wait_until_stopped()
    run.terminal.set_settings(run.terminal.initial)  # the line `fg` read, the shell runs it
    expect_equal(run.program.shell("fg"), "ok", "fg")
    run.wait_for_key_read(1)
    n_ends_the_first_calculation(run)  # and the terminal as before
    with open(mode, "rb") as f:
        expect_equal(f.read(), before, "the terminal's mode for the interpreter")


# A shell that ignores SIGTTOU (dash after `trap '' TTOU`) passes that on to
# its jobs, and the system would let one in the background change the
# terminal's mode under the shell's prompt. The key read waits (SIGTTIN) until
# the job is in the foreground; in a PID namespace (the decorator) too.
@linux_case_also_in_a_pid_namespace(
    "background_job_in_a_pid_namespace_that_ignores_sigttou_leaves_the_terminal_alone")
def background_job_that_ignores_sigttou_leaves_the_terminal_alone(new_run):
    run = new_run().start(b"12\n18\n", background=True, ignored_signals=(signal.SIGTTOU,))
    run.wait_for_output(QUESTION)
    run.wait_until_stopped()
    expect_equal(run.terminal.settings(), run.terminal.initial, "the shell's terminal")
    expect_equal(run.program.shell("fg"), "ok", "fg")
    run.wait_for_key_read(1)
    n_ends_the_first_calculation(run)


# Where the key read cannot wait for the foreground (SIGTTIN ignored or
# blocked, as a parent may leave it), it fails at once rather than touch the
# shell's terminal: the dialogue goes on to its ending, the pause.
@linux_case()
def key_read_in_the_background_fails_where_it_cannot_wait(new_run):
    for how, options in [("ignored", {"ignored_signals": (signal.SIGTTIN,)}),
                         ("blocked", {"blocked_signals": (signal.SIGTTIN,)})]:
        run = new_run().start(b"12\n18\n", background=True, **options)
        status, output, _ = run.finish()  # also compares the terminal settings
        expect_equal(output, dialogue((6, 36)), f"standard output, SIGTTIN {how}")
        expect_equal(status, 0, f"exit status, SIGTTIN {how}")
        expect_equal(run.called(), [run.places["interpreter"], "/c", "pause"], "the interpreter's record")


# SIGTSTP, then SIGCONT from outside before the shell has taken the terminal
# back (`kill -TSTP`, `kill -CONT` from a script): still in the foreground, the
# key read makes the terminal raw again; then the shell takes the terminal. A
# byte typed at the shell's prompt is the shell's: the key read, now in the
# background, stops on SIGTTIN rather than take it, and answers once `fg`
# brings it back. Twice: the second time the key read is continued in the
# middle of the read that the first time stopped.
@linux_case()
def continued_before_its_shell_takes_the_terminal_back_leaves_the_shell_its_keys(new_run):
    run = new_run().start(b"12\n18\n", foreground_job=True)
    run.wait_for_key_read(1)
    for typed in [b"x", b"y"]:
        run.program.send(signal.SIGTSTP)
        run.wait_until_stopped()
        run.program.send(signal.SIGCONT)
        run.wait_until(run.terminal.is_raw, "the key read raw again")
        expect_equal(run.program.shell("take"), "ok", "the shell taking the terminal back")
        run.terminal.type(typed)
        run.wait_until_stopped()
        expect_equal(run.program.shell("read"), typed.hex(), "the byte the shell read")
        expect_equal(run.program.shell("fg"), "ok", "fg")
        run.wait_until(lambda: run.program.state() not in ("T", None), "the key read continued")
    n_ends_the_first_calculation(run)


# The key read waits for its key in the system, not by asking the terminal
# again and again: waiting at the question costs no processor time.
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


@linux_case()
def key_read_waits_without_using_the_processor(new_run):
    run = new_run().start(b"12\n18\n")
    run.wait_for_key_read(1)
    used = processor_time_used(run.program.pid, 0.5)
    expect(used < 0.1, f"{used:.2f} s of processor time in 0.5 s at the question")
    n_ends_the_first_calculation(run)


# The first process of a PID namespace (`unshare --pid --fork --mount-proc
# ggtkgv`; `docker run -it` likewise) is the namespace's init, and the system
# drops a signal at its default action sent to it, the one its handler raises
# again too. It ends all the same, the terminal as it was, with the status a
# shell shows for that signal (unshare passes it on).
@linux_case()
def ending_signal_at_the_question_ends_the_init_of_a_pid_namespace(new_run):
    unshare = in_a_new_pid_namespace("--mount-proc")
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
        run = new_run().as_the_first_of_a_pid_namespace(unshare)
        run.start(b"12\n18\n")
        run.wait_for_key_read(1)
        os.kill(child_of(run.program.pid), number)
        run.wait_until(lambda: run.terminal.settings() == run.terminal.initial, "the terminal's mode put back")
        unless_emulated_as_init(run)
        status, output, errors = run.finish()  # also compares the terminal settings
        expect_equal(status, 128 + number, f"status after {signal.Signals(number).name}")
        expect_equal(output, up_to_the_key((6, 36)), "standard output")
        expect_equal(errors, b"", "standard error")


# As the first process of a PID namespace (`unshare --pid --fork ggtkgv <
# numbers &`) the program is the namespace's init, which the system never
# stops. Started in the background, its job stops at the question ("Stopped
# (tty input)": unshare) while the program waits there without using the
# processor; `kill %1` (SIGTERM and SIGCONT to the job) ends it, `fg` lets one
# key answer, and the terminal is the shell's meanwhile.
@linux_case()
def init_of_a_pid_namespace_in_the_background_waits_as_a_job(new_run):
    unshare = in_a_new_pid_namespace()
    for how in ("fg", "kill %1"):
        run = new_run().as_the_first_of_a_pid_namespace(unshare)
        run.start(b"12\n18\n", background=True)
        run.wait_for_output(QUESTION)
        run.wait_until_stopped()
        used = processor_time_used(child_of(run.program.pid), 1)
        expect(used < 0.1, f"{how}: {used:.2f} s of processor time in 1 s, waiting in the background")
        expect_equal(run.terminal.settings(), run.terminal.initial, f"{how}: the shell's terminal")
        if how == "fg":
            expect_equal(run.program.shell("fg"), "ok", "fg")
            run.wait_for_key_read(1)
            n_ends_the_first_calculation(run)
            continue
        unless_emulated_as_init(run)
        run.program.end_as_kill_does()
        status, output, _ = run.finish()  # also compares the terminal settings
        expect_equal(status, 128 + signal.SIGTERM, "the shell's status for the job")
        expect_equal(output, up_to_the_key((6, 36)), "standard output")


# Ctrl+Z while a number is read, and the shell reads the next line typed: the
# program takes none of it, and after `fg` the dialogue goes on; in a PID
# namespace (the decorator) too, where the program, the namespace's first
# process, is never stopped and waits in the background instead.
@linux_case_also_in_a_pid_namespace("stopped_at_a_number_in_a_pid_namespace_leaves_the_shell_its_line")
def stopped_at_a_number_leaves_the_shell_its_line(new_run):
    run = new_run().start("terminal", foreground_job=True)
    run.wait_for_output(FIRST_PROMPT)
    run.terminal.type(b"\x1a")  # Ctrl+Z
    run.wait_until_stopped()
    expect_equal(run.program.shell("take"), "ok", "the shell taking the terminal back")
    run.terminal.type(b"x\r")
    expect_equal(run.program.shell("read"), b"x".hex(), "the byte the shell read")
    expect_equal(run.program.shell("fg"), "ok", "fg")
    run.terminal.type(b"12\r18\r")
    run.answer(1, "n")
    status, output, _ = run.finish()
    expect_equal(output, dialogue((6, 36)), "standard output")
    expect_equal(status, 0, "exit status")


# With `stty tostop` a job in the background stops at its first write to the
# terminal (SIGTTOU). As a PID namespace's first process the program waits
# there without using the processor, and `fg` lets it go on.
@linux_case()
def init_of_a_pid_namespace_writing_in_the_background_waits_as_a_job(new_run):
    run = new_run().as_the_first_of_a_pid_namespace(in_a_new_pid_namespace())
    run.start(b"12\n18\n", background=True, output_to_terminal=True)
    run.wait_until_stopped()
    used = processor_time_used(child_of(run.program.pid), 1)
    expect(used < 0.1, f"{used:.2f} s of processor time in 1 s, waiting to write in the background")
    expect(GREETING.splitlines()[0] not in run.terminal.screen(), "the title written from the background")
    expect_equal(run.program.shell("fg"), "ok", "fg")
    run.wait_until(lambda: run.terminal.screen().count(QUESTION) == 1 and run.terminal.is_raw(),
                   "the question on the terminal, and the key read")
    run.terminal.type(b"n")
    expect_equal(run.program.wait(), 0, "exit status")
    expect_equal(run.terminal.settings(), run.terminal.initial, "the terminal's settings")
    expect(as_bytes("{multiple:36}") in run.terminal.screen(), "the dialogue on the terminal after fg")


# In a PID namespace that shares the shell's session, not as its first
# process, started in the background (`printf '12\n18\n' | unshare --pid
# --fork sh -c 'ggtkgv; :' &`), it stops (SIGTTIN) before it reads the mode;
# continued there (bg), it leaves the terminal alone and stops again; `kill %1`
# (SIGTERM and SIGCONT to the job) ends it, the terminal untouched.
@linux_case()
def pid_namespace_job_stopped_in_the_background_ends_on_kill(new_run):
    run = new_run()
    status = os.path.join(run.root, "program_status")
    run.argv = in_a_new_pid_namespace() + ["sh", "-c", f'"$@"; echo $? > "{status}"', "sh"] + run.argv
    run.start(b"12\n18\n", background=True)
    run.wait_for_output(QUESTION)
    program = Program(None, child_of(child_of(run.program.pid)))
    run.wait_until(lambda: program.state() == "T", "the program stopped")
    run.program.signal_job(signal.SIGCONT)
    time.sleep(0.2)
    expect_equal(run.terminal.settings(), run.terminal.initial, "the shell's terminal after bg")
    run.wait_until(lambda: program.state() == "T", "the program stopped again")
    run.program.end_as_kill_does()

    def program_status():
        try:
            with open(status) as f:
                return f.read()
        except FileNotFoundError:
            return ""
    run.wait_until(lambda: program_status().endswith("\n"), "the program's status")
    expect_equal(program_status(), f"{128 + signal.SIGTERM}\n", "the program's status")
    run.finish()  # compares the terminal settings


# A job in the background whose process group no shell watches over (an
# orphaned one: `(ggtkgv &)` in an interactive shell, once its subshell has
# gone) cannot be stopped: the system discards the stop. Its key read fails at
# once rather than wait for a foreground that never comes. The session's
# leader here starts it so and stays until it has ended.
ORPHANED_JOB = """if True:
    import os, sys, time
    told, tell = os.pipe()
    if os.fork() == 0:
        os.setpgid(0, 0)  # a process group of its own, in the background
        parent = os.getpid()
        program = os.fork()
        if program == 0:
            while os.getppid() == parent:  # its parent gone, the group is orphaned
                time.sleep(0.001)
            os.execv(sys.argv[1], sys.argv[1:])
        os.write(tell, str(program).encode())
        os._exit(0)
    os.close(tell)
    stat = "/proc/%s/stat" % os.read(told, 32).decode()
    while os.path.exists(stat) and open(stat).read().rsplit(")", 1)[1].split()[0] != "Z":
        time.sleep(0.01)
"""


@linux_case()
def key_read_of_an_orphaned_background_job_fails_at_once(new_run):
    run = new_run()
    run.argv = [sys.executable, "-S", "-c", ORPHANED_JOB] + run.argv
    run.start(b"12\n18\n")
    status, output, _ = run.finish()  # also compares the terminal settings
    expect_equal(output, dialogue((6, 36)), "standard output")
    expect_equal(status, 0, "the session leader's status")
    expect_equal(run.called(), [run.places["interpreter"], "/c", "pause"], "the interpreter's record")


# --- Running them -------------------------------------------------------------

def all_cases():
    """{name: function of new_run}."""
    cases = {}
    for scenario in scenarios():
        cases[scenario["name"]] = (lambda s: lambda new_run: run_scenario(new_run(s.get(
            "interpreter_status", 0)), s))(scenario)
    for name in LINUX_CASES:
        if name in cases:
            raise ValueError(f"{name} is both in the table and only on Linux")
    cases.update(LINUX_CASES)
    return cases


def run_case(function, argv):
    """Runs one case, each of its runs in a scratch directory of its own,
    and clears them all away."""
    runs = []
    root = tempfile.mkdtemp(prefix="ggtkgv-e2e-")

    def new_run(interpreter_status=0):
        run = Run(os.path.join(root, str(len(runs))), argv, interpreter_status)
        runs.append(run)
        return run

    try:
        function(new_run)
    finally:
        for run in runs:
            run.close()
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program")
    parser.add_argument("--emulator", default="", help="a command the program runs under")
    parser.add_argument("--list", action="store_true", help="print the cases' names")
    parser.add_argument("names", nargs="*", help="only these cases")
    args = parser.parse_args()
    cases = all_cases()
    if args.list:
        print("\n".join(cases))
        return 0
    unknown = [name for name in args.names if name not in cases]
    if unknown or not args.program:
        parser.error(f"unknown cases {unknown}" if unknown else "--program is needed")
    EMULATOR.extend(shlex.split(args.emulator))
    argv = EMULATOR + [os.path.abspath(args.program)]
    return run_cases({name: functools.partial(run_case, cases[name], argv) for name in args.names or cases})


if __name__ == "__main__":
    sys.exit(main())
