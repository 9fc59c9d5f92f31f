"""Linux's own cases of a PID namespace: the program as its first process
(its init, which the system neither stops nor ends by a signal's default
action), ended at the question and waiting as a job in the background; and a
namespace's job stopped in the background. (The cases that run again in a
PID namespace, by their decorator, are beside their first run.)
"""

import os
import signal
import time

from harness.cases import expect, expect_equal
from harness.dialogue import GREETING, QUESTION, as_bytes
from harness.process import Program
from proc import child_of, processor_time_used
from registry import in_a_new_pid_namespace, linux_case
from run import n_ends_the_first_calculation, unless_emulated_as_init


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
        errors = run.expect_ended_at_the_question(128 + number, of=f" after {signal.Signals(number).name}")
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
        run.expect_ended_at_the_question(128 + signal.SIGTERM, of=", the shell's for the job")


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
