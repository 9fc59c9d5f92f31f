"""Linux's own cases of signals from outside: every ending signal at the
question puts the terminal back and ends the program by that signal; an
ignored one stays ignored; outside the key read, the default actions.
"""

import signal
import time

from harness.cases import expect, expect_equal
from harness.dialogue import FIRST_PROMPT, GREETING, LINE_END
from proc import bit
from registry import LINUX_CASES, linux_case
from run import n_ends_the_first_calculation, unless_emulated


def ending_signal_at_the_question(number):
    def case(new_run):
        run = new_run().start(b"12\n18\n")
        run.wait_for_key_read(1)
        run.program.send(number)
        errors = run.expect_ended_at_the_question(-number)  # also compares the terminal settings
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
    run.expect_dialogue((6, 36), of=" after a stop while a number is read")
