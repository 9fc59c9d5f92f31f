"""The stand-in job-control shell that start(background=..., foreground_job=...)
puts between the harness and the program: it leads the session, holds the
terminal as a shell does, and does what Program.shell asks of it.
"""

import os
import select
import signal

from .deadlines import PATIENCE


def become_job(read_end, write_end, terminal, shell=(), terminal_name=None):
    """In the child: fork; the child goes on to the exec in a process group of
    its own (given the foreground of `terminal`, when named), the parent
    stays as the session's shell, does what it is told on `shell` (commands
    in, answers out; Program.shell), and exits as a shell reports the job's
    end (128 + signal)."""
    os.close(read_end)
    program = os.fork()
    if program == 0:
        os.setpgid(0, 0)
        if terminal is not None:
            # Not yet in the foreground, it may take it only with SIGTTOU
            # blocked; the caller unblocks it again.
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTTOU})
            fd = os.open(terminal, os.O_RDWR)
            os.tcsetpgrp(fd, os.getpgrp())
            os.close(fd)
        os.close(write_end)
        for fd in shell:
            os.close(fd)
        return
    try:
        os.setpgid(program, program)
    except PermissionError:
        pass  # the job has set its group itself and gone on to its exec, as a shell's jobs may
    os.write(write_end, str(program).encode())
    # The parent waits for the exec, not for this shell.
    first = 3
    for fd in sorted(shell):
        os.closerange(first, fd)
        first = fd + 1
    os.closerange(first, 65536)
    # As a job-control shell, it takes the terminal back from the background.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    commands, answers = shell or (None, None)
    while True:
        ended, status = os.waitpid(program, os.WNOHANG if commands is not None else 0)
        if ended:
            break
        if select.select([commands], [], [], 0.01)[0]:
            command = os.read(commands, 64).decode().strip()
            if not command:
                commands = None  # the harness has gone: only the wait is left
                continue
            os.write(answers, _as_a_shell(command, program, terminal_name).encode())
    os._exit(128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status))


def _as_a_shell(command, job, terminal_name):
    """The stand-in shell's side of Program.shell."""
    terminal = os.open(terminal_name, os.O_RDWR)
    try:
        if command == "fg":
            os.tcsetpgrp(terminal, job)
            os.killpg(job, signal.SIGCONT)
            return "ok"
        if command == "take":
            os.tcsetpgrp(terminal, os.getpgrp())
            return "ok"
        if command == "read":
            if not select.select([terminal], [], [], PATIENCE)[0]:
                return "nothing"
            return os.read(terminal, 1).hex()
        return f"unknown command {command!r}"
    except OSError as problem:
        return f"{command}: {problem}"
    finally:
        os.close(terminal)
