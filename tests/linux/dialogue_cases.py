"""Linux's own cases of the dialogue and its streams: keys typed in a burst
or ahead for the shell, Ctrl+C, non-blocking streams, a parent that ignores
its children, the interpreter's broken-pipe action.
"""

import os
import signal
import time

from harness.cases import expect, expect_equal
from harness.dialogue import FIRST_PROMPT, GREETING, LINE_END, SECOND_PROMPT, as_bytes, dialogue
from proc import bit
from registry import linux_case, linux_case_also_in_a_pid_namespace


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
        run.expect_dialogue((6, 36), (1, 30), of=f", typed {at_prompt!r} then {at_question!r}")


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
        run.expect_dialogue((6, 36), (1, 30), of=f", pasted {pasted!r}")
        expect_equal(run.terminal.left_unread(), pasted.split(b"n", 1)[1].replace(b"\r", b"\n"),
                     f"what the shell reads next, pasted {pasted!r}")


@linux_case()
def exit_status_survives_a_parent_that_ignores_children(new_run):
    run = new_run(interpreter_status=7).start(b"1 1\n", ignored_signals=(signal.SIGCHLD,))
    run.answer(1, "n")
    expect_equal(run.finish()[0], 7, "exit status")


@linux_case()
def interpreter_gets_the_default_broken_pipe_action(new_run):
    run = new_run()
    ignored = os.path.join(run.root, "ignored")
    run.interpreter_runs(f"grep SigIgn /proc/$$/status > '{ignored}'\n")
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
    run.interpreter_runs(f"touch '{waiting}'; sleep 20\n")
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
    run.expect_dialogue((6, 36))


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
    run.expect_dialogue((6, 36), (2, 12))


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
