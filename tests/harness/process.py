"""Starting the program, its standard streams described in one vocabulary
(bytes in a file, a pipe, the terminal, closed, a scratch file to read back,
/dev/full, a pipe without reader), with the signal actions a harness gives
it whatever it was started with itself:

    start(argv, terminal=..., stdin=..., stdout=..., stderr=..., ...) -> Program
    Program: .pid (the program's own), .send(signal), .state(),
    .caught_signals(), .feed(data), .input_taken(), .output(), .errors(),
    .wait(seconds) -> status as subprocess gives it (negative: ended by that
    signal), .kill(); for a job under a stand-in shell (job_shell.py),
    .shell("fg" | "take" | "read"), .signal_job(signal), .end_as_kill_does()
    default_signal_actions(ignored=())
"""

import os
import resource
import select
import signal
import subprocess
import tempfile
import threading

from .deadlines import PATIENCE, TimedOut
from .job_shell import become_job
from .waiting import stat_fields


def default_signal_actions(ignored=()):
    """Run in the child before the exec: every signal at its default action and
    none blocked, as an interactive shell starts a program, whatever the harness
    itself was started with (a SIGINT ignored by the caller would survive the
    exec); then the signals in `ignored` ignored, as from a parent that set
    them so."""
    for number in signal.valid_signals():
        try:
            signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)
        except OSError:
            pass  # SIGKILL and SIGSTOP keep theirs (anything else fails loudly)
    signal.pthread_sigmask(signal.SIG_SETMASK, ())


class Program:
    """A started program: the subprocess.Popen of what was started (for a
    background job, its stand-in shell) and the program's own pid."""

    def __init__(self, process, pid, files=None, shell=None):
        self.process = process
        self.pid = pid
        self._files = files or {}  # {"stdout"/"stderr": the scratch file the program writes}
        self._shell = shell  # a stand-in shell's commands and answers: (write end, read end)
        self._feeder = None
        self._taken = True

    def feed(self, data):
        """Writes `data` (bytes, or an iterable of bytes) into the standard-input
        pipe and closes it, from a thread of its own, so that neither a
        program that stops reading nor one that reads slowly holds the caller."""
        def write():
            try:
                for block in [data] if isinstance(data, bytes) else data:
                    self.process.stdin.write(block)
                self.process.stdin.close()
            except BrokenPipeError:
                self._taken = False  # the program ended, or closed its input, before the end
        self._feeder = threading.Thread(target=write, daemon=True)
        self._feeder.start()

    def input_taken(self):
        """Once the program has ended: whether everything fed reached the pipe."""
        if self._feeder is not None:
            self._feeder.join()
        return self._taken

    def output(self):
        """What the program has written so far to standard output given as "file"."""
        return _written(self._files["stdout"])

    def errors(self):
        """What the program has written so far to standard error given as "file"."""
        return _written(self._files["stderr"])

    def shell(self, command):
        """Has the stand-in shell of a job (start's background or
        foreground_job) do what a job-control shell does, and returns its
        answer:
          "fg"   gives the terminal's foreground to the job's process group and
                 continues it ("ok");
          "take" takes the foreground back, as a shell does when its job stops
                 ("ok"), and leaves the terminal's mode as it is, as dash does;
          "read" reads one byte from the terminal, as the shell reading its
                 next command: the byte in hex, "" at the end, or "nothing"
                 when none comes within PATIENCE."""
        os.write(self._shell[0], command.encode() + b"\n")
        if not select.select([self._shell[1]], [], [], PATIENCE + 5)[0]:
            raise TimedOut(f"the stand-in shell did not answer {command!r}")
        return os.read(self._shell[1], 4096).decode()

    def send(self, number):
        os.kill(self.pid, number)

    def end_as_kill_does(self, number=signal.SIGTERM):
        """What a job-control shell does on `kill %1`: the signal to the job's
        process group, then SIGCONT, so that a stopped job takes it too. The
        signal alone may end the job before the SIGCONT: its group already
        gone is that end, not an error."""
        self.signal_job(number)
        try:
            self.signal_job(signal.SIGCONT)
        except ProcessLookupError:
            pass

    def signal_job(self, number):
        """Signals its whole process group, as a shell signals a job (kill %1,
        fg, bg): with the program started by another (unshare, say), both.
        The program, or what started it, leads that group."""
        os.killpg(self.pid, number)

    def _proc(self, name):
        with open(f"/proc/{self.pid}/{name}") as f:
            return f.read()

    def state(self):
        """Its state letter in /proc (S sleeping, T stopped, ...), or None."""
        try:
            return stat_fields(self.pid)[0]
        except (OSError, IndexError):
            return None

    def caught_signals(self):
        """The signals it has a handler for, as a bit mask (bit n-1 for n)."""
        for line in self._proc("status").splitlines():
            if line.startswith("SigCgt:"):
                return int(line.split()[1], 16)
        raise AssertionError("no SigCgt line")

    def poll(self):
        return self.process.poll()

    def _job_group_still_here(self):
        """Whether a process of the job's group is still in the session this
        run started: once the job has ended and been reaped, its number may
        be another's, and only this run's own group may be signalled."""
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                group, session = stat_fields(entry)[2:4]
            except (OSError, ValueError):
                continue
            if int(group) == self.pid and int(session) == self.process.pid:
                return True
        return False

    def wait(self, seconds=PATIENCE):
        """Its status as subprocess reports it (negative: the signal that ended
        it); after `seconds` it is killed and TimedOut raised."""
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.kill()
            raise TimedOut(f"timed out after {seconds:g} s waiting for the program to end") from None

    def kill(self):
        if self.pid != self.process.pid and self._job_group_still_here():
            # A job leads a process group of its own, which may outlive its
            # stand-in shell (a PID namespace's processes, say).
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except OSError:
                pass
        if self._shell is not None:
            for fd in self._shell:
                os.close(fd)
            self._shell = None
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except OSError:
                self.process.kill()
            self.process.wait()


def _written(file):
    """Everything in a scratch file so far, read without moving the offset
    that the program writes at (it shares the file description)."""
    return os.pread(file.fileno(), os.fstat(file.fileno()).st_size, 0)


def _scratch_file(data=b""):
    """An unnamed file holding `data`, read from its start."""
    file = tempfile.TemporaryFile()
    file.write(data)
    file.flush()
    file.seek(0)
    return file


class _Streams:
    """The three standard streams as start() describes them, made into what
    subprocess takes: `made` is what was opened here for the child alone, to
    be closed once it has its copies; `files` the scratch files kept to be
    read back; `closed` the numbers to close in the child; `feed` the bytes for
    a pipe."""

    def __init__(self, stdin, stdout, stderr, terminal):
        self.made = []
        self.files = {}
        self.closed = []
        self.feed = None
        self.stdin = self._input(stdin, terminal)
        self.stdout = self._output(stdout, 1, "stdout")
        self.stderr = self._output(stderr, 2, "stderr")

    def _input(self, stdin, terminal):
        if isinstance(stdin, bytes):
            self.made.append(_scratch_file(stdin))
            return self.made[-1]
        if isinstance(stdin, tuple) and stdin[0] == "pipe":
            self.feed = stdin[1]
            return subprocess.PIPE
        if stdin == "pipe":
            return subprocess.PIPE
        if stdin == "terminal":
            return terminal.slave
        if stdin == "closed":
            self.closed.append(0)
            return subprocess.DEVNULL
        return stdin

    def _output(self, stream, number, name):
        if stream == "file":
            self.files[name] = _scratch_file()
            return self.files[name]
        if stream == "closed":
            self.closed.append(number)
            return subprocess.DEVNULL
        if stream == "full":
            self.made.append(open("/dev/full", "wb"))
            return self.made[-1]
        if stream == "broken-pipe":
            reader, writer = os.pipe()
            os.close(reader)
            self.made.append(os.fdopen(writer, "wb"))
            return self.made[-1]
        return stream

    def close_made(self):
        for stream in self.made:
            stream.close()


def start(argv, *, terminal=None, controlling_terminal=True, stdin=None, stdout=None,
          stderr=None, env=None, cwd=None, ignored_signals=(), nonblocking_stdin=False,
          background=False, foreground_job=False, closed=(), blocked_signals=()):
    """Starts `argv` in a session of its own, with the signal actions
    default_signal_actions gives it and no core file.

    terminal: a Terminal, made the controlling terminal (with
      controlling_terminal, the default), so that /dev/tty is it; None for a
      session without one.
    stdin: bytes (a file holding them), ("pipe", bytes) (a pipe, fed them and
      closed), "pipe" (fed later with Program.feed), "terminal" (the terminal
      itself), "closed", or anything subprocess takes.
    stdout, stderr: "file" (a scratch file, read back with Program.output()
      and .errors()), "closed", "full" (/dev/full), "broken-pipe" (a pipe
      whose reader has gone), or anything subprocess takes.
    nonblocking_stdin: standard input's file description made non-blocking, as
      a pipeline's other end or a crashed program may leave it.
    background: a stand-in shell leads the session and holds the terminal's
      foreground; the program runs in a process group of its own, as after
      `program &`. Program.pid is then the program's, not the shell's.
    foreground_job: the same stand-in shell, with the program's process group
      holding the terminal's foreground, as after `program`. Like dash, the
      shell leaves the terminal's mode as it is when the job stops.
      Program.shell has a job's stand-in shell do what a shell does (fg, ...).
    closed: standard stream numbers closed before the exec ("closed" above
      adds its own).
    blocked_signals: blocked in the program, as from a parent that left them
      so (the rest are not).
    """
    streams = _Streams(stdin, stdout, stderr, terminal)
    closed = tuple(closed) + tuple(streams.closed)
    job = background or foreground_job
    pid_pipe = os.pipe() if job else None
    commands = os.pipe() if job else None
    answers = os.pipe() if job else None
    shell_side = (commands[0], answers[1]) if job else ()

    def in_child():
        default_signal_actions(ignored_signals)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT leaves no core file
        if terminal is not None and controlling_terminal:
            # A new session takes the first terminal it opens as its own.
            os.close(os.open(terminal.name, os.O_RDWR))
        if job:
            become_job(*pid_pipe, terminal=terminal.name if foreground_job else None,
                       shell=shell_side, terminal_name=terminal.name if terminal else None)
            default_signal_actions(ignored_signals)  # and nothing blocked
        if blocked_signals:
            signal.pthread_sigmask(signal.SIG_BLOCK, blocked_signals)
        if nonblocking_stdin:
            os.set_blocking(0, False)
        for fd in closed:
            os.close(fd)

    try:
        process = subprocess.Popen(argv, stdin=streams.stdin, stdout=streams.stdout,
                                   stderr=streams.stderr, env=env, cwd=cwd, start_new_session=True,
                                   preexec_fn=in_child, pass_fds=(pid_pipe[1], *shell_side) if job else ())
    finally:
        streams.close_made()  # the child has its own copies
    pid = process.pid
    if job:
        for fd in (pid_pipe[1], *shell_side):
            os.close(fd)
        with os.fdopen(pid_pipe[0], "rb") as f:
            pid = int(f.read() or process.pid)
    program = Program(process, pid, streams.files, shell=(commands[1], answers[0]) if job else None)
    if streams.feed is not None:
        program.feed(streams.feed)
    return program
