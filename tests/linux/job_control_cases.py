"""Linux's own cases of the key read under a job-control shell: stopped and
continued at the question, in the foreground and the background, started in
the background, an orphaned job; and the key read's wait, which costs no
processor time. (In a PID namespace too, where the decorator says so; the
namespace's first process: pid_namespace_cases.py.)
"""

import os
import signal
import subprocess
import sys
import termios
import time

from harness.cases import expect, expect_equal
from harness.dialogue import FIRST_PROMPT, QUESTION
from proc import processor_time_used
from registry import linux_case, linux_case_also_in_a_pid_namespace
from run import n_ends_the_first_calculation, unless_emulated_as_init


def continued_takes_one_key(run):
    """SIGCONT to a program stopped at the question: the terminal raw again
    without anyone typing, and one key answers."""
    run.program.signal_job(signal.SIGCONT)
    run.wait_for_key_read(1)
    n_ends_the_first_calculation(run)


def line_editor_mode(terminal):
    """The mode a shell's line editor keeps the terminal in while it reads a
    command: no line mode, no echo."""
    settings = list(terminal.initial)
    settings[3] &= ~(termios.ICANON | termios.ECHO)
    return settings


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
    run.expect_dialogue((6, 36))


# A background job stops (SIGTTIN) at the question, waiting for the
# foreground; its shell then ends it with SIGTERM and SIGCONT, as `kill %1`
# does, the terminal untouched.
@linux_case()
def ending_signal_to_a_stopped_background_job_ends_it(new_run):
    run = new_run().start(b"12\n18\n", background=True)
    run.wait_for_output(QUESTION)
    run.wait_until_stopped()
    run.program.end_as_kill_does()
    run.expect_ended_at_the_question(128 + signal.SIGTERM, of=", the shell's for the job")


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
    run.interpreter_runs(f"stty -g < /dev/tty > '{mode}'\n")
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
        run.expect_dialogue((6, 36), of=f", SIGTTIN {how}")  # also compares the terminal settings
        expect_equal(run.called(), [run.places["interpreter"], "/c", "pause"], "the interpreter's record")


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
    run.expect_dialogue((6, 36), of=", the session leader's")  # also compares the terminal settings
    expect_equal(run.called(), [run.places["interpreter"], "/c", "pause"], "the interpreter's record")


# The key read waits for its key in the system, not by asking the terminal
# again and again: waiting at the question costs no processor time.
@linux_case()
def key_read_waits_without_using_the_processor(new_run):
    run = new_run().start(b"12\n18\n")
    run.wait_for_key_read(1)
    used = processor_time_used(run.program.pid, 0.5)
    expect(used < 0.1, f"{used:.2f} s of processor time in 0.5 s at the question")
    n_ends_the_first_calculation(run)
