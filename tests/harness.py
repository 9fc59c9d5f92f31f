"""Starting the built program the way every test driver does, and what it is
expected to write.

One module for the end-to-end drivers (tests/end_to_end.py on Linux,
tests/windows/end_to_end.py under Wine, tests/web/linux_reference.py for the
page), the stress tests, the packaging check, scripts/maint/check-bare-machine
and the benchmark. Its parts, each usable alone:

The dialogue's bytes, read from tests/scenarios/dialogue.txt (this is its
one reader; the C++ unit tests get its parts from here, through CMake:
`harness.py --c++-literals`):
    GREETING, FIRST_PROMPT, SECOND_PROMPT, QUESTION, LINE_END
    calculation(ggT, kgV), dialogue(*results), up_to_the_key(*results)

The scenario table, tests/scenarios/dialogue.json, and the vocabulary every
driver runs a case in:
    scenarios() -> list of dicts (the fields are described in that file)
    WAIT_TEXTS: the texts a step waits for, by the names the table gives them
    Places(root, plant): the scratch directories of one run, laid out alike
    for every driver; .expand(text, forms) fills in the {names} a case uses

Signal actions a harness gives the program, whatever it was started with:
    default_signal_actions(ignored=())

Waits that fail loudly:
    wait_until(condition, what, seconds=PATIENCE) raises TimedOut

A pseudo-terminal, its output drained (and kept) by a thread:
    Terminal(): .type(bytes), .is_raw(), .settings(), .set_settings(),
    .screen(), .close_slave(), .close()

Starting the program, its standard streams described in one vocabulary
(bytes in a file, a pipe, the terminal, closed, a scratch file to read back,
/dev/full, a pipe without reader):
    start(argv, terminal=..., stdin=..., stdout=..., stderr=..., ...) -> Program
    Program: .pid (the program's own), .send(signal), .state(),
    .caught_signals(), .feed(data), .input_taken(), .output(), .errors(),
    .wait(seconds) -> status as subprocess gives it (negative: ended by that
    signal), .kill(); for a job under a stand-in shell, .shell("fg" | "take"
    | "read")

A fake command interpreter (POSIX) and its record:
    fake_interpreter(path, status, record, extra="") -> path
    read_record(record) -> the arguments it was called with, or None

What a process sleeps in, by /proc/PID/syscall, on every CPU the tests run on:
    waiting_in(pid) -> Waiting(call, file, forever) or None

A case's steps, walked one way for every driver:
    walk(steps, output=..., wait_until=..., type_keys=..., key_read=None)

How a case ends, the same for every driver: at its first problem.
    Failure, expect(condition, what), expect_equal(got, want, what),
    Skipped; run_cases({name: function}) -> the exit status
"""

import collections
import json
import os
import platform
import resource
import select
import signal
import subprocess
import sys
import tempfile
import traceback
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATE = os.path.join(HERE, "scenarios", "dialogue.txt")
TABLE = os.path.join(HERE, "scenarios", "dialogue.json")

PATIENCE = 20.0  # seconds any one wait may take before the run fails

# --- The dialogue's bytes -----------------------------------------------------

LINE_END = b"\r\n"  # every line end the program writes, files and pipes included


def _read_template(path=TEMPLATE):
    """{part name: [lines]}, each line with its "|" made the program's line end."""
    parts = {}
    lines = None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                lines = parts.setdefault(line[1:-1], [])
            elif line.endswith("|"):
                lines.append(line[:-1].encode("utf-8") + LINE_END)
            elif line:
                raise ValueError(f"{path}: a line without its closing bar: {line!r}")
    return parts


_PARTS = _read_template()
GREETING = b"".join(_PARTS["greeting"])
_CALCULATION = b"".join(_PARTS["calculation"])
FIRST_PROMPT = _PARTS["calculation"][1][:-len(LINE_END)]
SECOND_PROMPT = _PARTS["calculation"][2][:-len(LINE_END)]
QUESTION = _PARTS["calculation"][-1][:-len(LINE_END)]


def calculation(divisor, multiple):
    """One calculation's bytes, with these results (numbers or text)."""
    return (_CALCULATION.replace(b"{ggT}", str(divisor).encode())
            .replace(b"{kgV}", str(multiple).encode()))


def dialogue(*results):
    """The whole output for these (ggT, kgV) results, each but the last
    answered with j."""
    return GREETING + b"".join(calculation(*result) for result in results)


def up_to_the_key(*results):
    """The output while the last calculation's question awaits its key."""
    return dialogue(*results)[:-len(LINE_END)]


def _cxx_literal(data):
    """`data` as a C++ string literal: printable ASCII as it is, the rest escaped."""
    text = ""
    for byte in data:
        if byte in b'"\\':
            text += "\\" + chr(byte)
        elif 0x20 <= byte < 0x7F:
            text += chr(byte)
        else:
            text += {0x0A: "\\n", 0x0D: "\\r"}.get(byte, f"\\{byte:03o}")
    return f'"{text}"'


def cxx_literals():
    """{part name: the part's bytes as a C++ string literal}, for the unit tests."""
    return {name: _cxx_literal(b"".join(lines)) for name, lines in _PARTS.items()}


# --- The scenario table -------------------------------------------------------

def scenarios(path=TABLE):
    """The platform-neutral end-to-end cases, in the table's order, a named
    standard input given as its text."""
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    names = [case["name"] for case in table["scenarios"]]
    duplicates = {name for name in names if names.count(name) > 1}
    if duplicates:
        raise ValueError(f"{path}: names used twice: {sorted(duplicates)}")
    for case in table["scenarios"]:
        if isinstance(case.get("stdin"), dict) and "named" in case["stdin"]:
            case["stdin"] = table["inputs"][case["stdin"]["named"]]
    return table["scenarios"]


# What a step waits for before it types: new output that ends with that text.
WAIT_TEXTS = {"first_prompt": FIRST_PROMPT, "second_prompt": SECOND_PROMPT, "question": QUESTION}


# The scratch directories of one run, by the names the cases give them in
# braces: name -> (directory under the run's root, the fake interpreters in it).
PLACES = {
    "work": ("current", ("CMD.EXE", "bin/CMD.EXE")),  # the program's working directory
    "empty": ("empty", ()),
    "path": ("path", ("CMD.EXE",)),
    "later": ("later", ("CMD.EXE",)),
    "spaced": ("with a space", ("fake interpreter.exe",)),
    "semicolon": ("with;semicolon", ("CMD.EXE",)),
    # Letters of several scripts, for the wide calls on Windows.
    "in_plain_ascii": ("Omega Pruef Kanji", ("CMD.EXE",)),
    "in_greek": ("Ωμέγα", ("CMD.EXE",)),
    "in_cyrillic": ("Проверка", ("CMD.EXE",)),
    "in_cjk": ("漢字", ("CMD.EXE",)),
    "in_greek_cyrillic_and_cjk": ("Ωμέγα Прüф 漢字", ("CMD.EXE",)),
}


class _Place:
    """A place's path as format() fills it in: {name} in the platform's plain
    form, {name:form} in another form the driver knows."""

    def __init__(self, path, forms):
        self.path = path
        self.forms = forms

    def __format__(self, form):
        return self.forms[form](self.path)


class Places:
    """The places of one run, laid out under `root`: the directories of
    PLACES, each fake interpreter in them put there by plant(path); the
    interpreter COMSPEC names by default, outside them ({interpreter}); a path
    to nothing ({missing}); and the working directory's own name
    ({work_name}). `own`: places a driver lays out itself ({name: path}),
    for what only it can put there."""

    def __init__(self, root, plant, own=None):
        self.paths = {name: os.path.join(root, directory) for name, (directory, _) in PLACES.items()}
        self.paths.update(own or {})
        self.paths["interpreter"] = os.path.join(root, "interpreter", "CMD.EXE")
        self.paths["missing"] = os.path.join(root, "missing")
        fakes = [self.paths["interpreter"]]
        for name, (_, names) in PLACES.items():
            os.makedirs(self.paths[name])
            fakes += [os.path.join(self.paths[name], fake) for fake in names]
        for fake in fakes:
            os.makedirs(os.path.dirname(fake), exist_ok=True)
            plant(fake)

    def __getitem__(self, name):
        return self.paths[name]

    def expand(self, text, forms=None):
        """`text` with every {name} the path of that place, written by
        forms[""] (the platform's way; by default as it is), and {name:form}
        by forms[form]."""
        forms = {"": lambda path: path, **(forms or {})}
        return text.format(work_name=os.path.basename(self.paths["work"]),
                           **{name: _Place(path, forms) for name, path in self.paths.items()})


def as_bytes(text):
    """A table's text as the bytes typed or read: UTF-8, escapes as JSON has them."""
    return text.encode("utf-8")


# --- Signal actions -----------------------------------------------------------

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


# --- Waits --------------------------------------------------------------------

class TimedOut(AssertionError):
    """A wait ran past its deadline: the run has failed."""


def wait_until(condition, what, seconds=PATIENCE, detail=None):
    """Polls `condition` until it holds; after `seconds` raises TimedOut
    naming `what` and, when given, what detail() returns (say, the output so
    far)."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            message = f"timed out after {seconds:g} s waiting for {what}"
            if detail is not None:
                message += f"; {detail()}"
            raise TimedOut(message)
        time.sleep(0.002)


# --- How a case ends ----------------------------------------------------------
# Every driver ends a case at its first problem: what a case checks later
# mostly builds on what it checked before (a wait that timed out leaves
# nothing to compare), so the first problem is the one to read.

class Failure(AssertionError):
    """A check of a case failed: the case ends here."""


class Skipped(Exception):
    """Ends a case as skipped, with the reason: what is left to check cannot be
    checked here (under a user-mode emulator it is the emulator's doing)."""


def expect(condition, what):
    if not condition:
        raise Failure(what)


def expect_equal(got, want, what):
    if got != want:
        raise Failure(f"{what}: got {got!r}, want {want!r}")


def run_cases(cases):
    """Runs each case, {name: function of no arguments}, in order, and prints
    "ok", "FAIL" with its problem, or "skipped: REASON" (scripts/lib/build.sh
    lists these from CTest's record) for each. A function ends its case by
    returning, by Failure or any other exception (a fault of the driver is
    just as much a failure) or by Skipped. Returns the exit status: 1 when a
    case failed, 77 (CTest's skip) when every case was skipped, else 0."""
    failed = []
    skipped = 0
    for name, function in cases.items():
        started = time.monotonic()
        try:
            function()
            problem = None
        except Skipped as reason:
            print(f"skipped: {reason}", flush=True)
            skipped += 1
            continue
        except AssertionError as failure:
            problem = str(failure)
        except Exception:  # noqa: BLE001 (the driver's own fault fails the case too)
            # Where the driver itself went wrong, its traceback says where.
            problem = traceback.format_exc().rstrip().replace("\n", "\n     ")
        print(f"{'ok  ' if problem is None else 'FAIL'} {name} ({time.monotonic() - started:.1f} s)", flush=True)
        if problem is not None:
            print("     " + problem, flush=True)
            failed.append(name)
    if failed:
        print(f"\n{len(failed)} case(s) failed: {' '.join(failed)}")
        return 1
    return 77 if cases and skipped == len(cases) else 0


# --- A case's steps -----------------------------------------------------------
# A step is [wait, text] or [wait, text, how] (or [wait, text, how, detail]):
# wait as `wait` says, then type `text`. The waits (the table's "steps" field):
#   first_prompt, second_prompt, question: new output, since the text of the
#     step before was typed, that ends with that text of the dialogue; a
#     driver that can see the key read (key_read given) also waits for it
#     after the question;
#   key_read: the key read waits, where no output can show it (a driver that
#     cannot see it types at once: Windows' console keeps the key);
#   more_output: any new output (Wine's cmd.exe prompting after the dialogue);
#   null: none, the text follows the step before at once (the page's cases).
# How the text arrives, when not as keys pressed one by one:
#   "paste": at once, as one write (the page's cases name after it the keys
#     that paste); a driver that types every text as one write does nothing
#     more for it;
#   the page's own (tests/web/cases.json): "insert", "key229", "compose",
#     "dictate", a phone keyboard's text without key presses; "copy", the text
#     selected and copied, nothing typed; "resize", the window's width changed
#     to the detail's CSS pixels, nothing typed.

STEP_WAITS = (*WAIT_TEXTS, "key_read", "more_output", None)
STEP_HOWS = ("paste", "insert", "key229", "compose", "dictate", "copy", "resize")


def check_steps(steps):
    """Raises Failure naming the first step outside the vocabulary above."""
    for step in steps:
        known = isinstance(step, list) and 2 <= len(step) <= 4 and step[0] in STEP_WAITS and \
            isinstance(step[1], str) and (len(step) == 2 or step[2] in STEP_HOWS)
        if not known:
            raise Failure(f"unknown step {step!r}: a step is [wait, text] or [wait, text, how], wait one of "
                          f"{', '.join(map(str, STEP_WAITS))}, how one of {', '.join(STEP_HOWS)}")


def walk(steps, *, output, wait_until, type_keys, key_read=None):
    """Walks a case's steps, after checking them all (check_steps), so that
    an unknown step fails its case before anything is typed.
    output(): the bytes the driver sees so far (the program's output, or the
      terminal's screen); wait_until(condition, what): the driver's wait,
      which fails the case when it times out; type_keys(data, how): types
      the bytes, `how` the step's how or None; key_read(): whether the key
      read waits, when the driver can tell."""
    check_steps(steps)
    seen = 0
    for wait, text, *how in steps:
        typed = as_bytes(text)
        before = f"before typing {typed!r}"
        if wait in WAIT_TEXTS:
            wanted = WAIT_TEXTS[wait]
            wait_until(lambda: len(output()) > seen and output().endswith(wanted), f"{wanted!r} {before}")
        elif wait == "more_output":
            wait_until(lambda: len(output()) > seen, f"more output {before}")
        if key_read is not None and wait in ("question", "key_read"):
            wait_until(key_read, f"the key read (the terminal raw) {before}")
        seen = len(output())
        type_keys(typed, how[0] if how else None)


# --- The pseudo-terminal ------------------------------------------------------

def _line_mode_settings(fd):
    """A terminal in the line mode a shell leaves it in for a program: line
    editing, echo, the interrupt keys, CR read as LF and LF written as CR LF."""
    settings = termios.tcgetattr(fd)
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = settings
    iflag = termios.ICRNL | termios.IXON | termios.BRKINT | getattr(termios, "IUTF8", 0)
    oflag = termios.OPOST | termios.ONLCR
    cflag = (cflag & ~termios.CSIZE) | termios.CS8 | termios.CREAD
    lflag = (termios.ICANON | termios.ECHO | termios.ECHOE | termios.ECHOK | termios.ISIG
             | termios.IEXTEN)
    cc = list(cc)
    cc[termios.VINTR] = b"\x03"
    cc[termios.VEOF] = b"\x04"
    cc[termios.VMIN] = 1
    return [iflag, oflag, cflag, lflag, ispeed, ospeed, cc]


class Terminal:
    """A pseudo-terminal in line mode. A thread keeps its screen side drained,
    so that echo never blocks the program, and keeps what it read."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.name = os.ttyname(self.slave)
        termios.tcsetattr(self.slave, termios.TCSANOW, _line_mode_settings(self.slave))
        self.initial = termios.tcgetattr(self.slave)
        self._screen = bytearray()
        self._lock = threading.Lock()
        self._closing = threading.Event()
        self._reader = threading.Thread(target=self._drain, daemon=True)
        self._reader.start()

    def _drain(self):
        # It waits in select with a short time-out rather than in read, so that
        # close() can stop it before the descriptor goes: a read after that
        # could take the output of the next terminal, which may get the same
        # number.
        try:
            while not self._closing.is_set():
                if not select.select([self.master], [], [], 0.05)[0]:
                    continue
                data = os.read(self.master, 65536)
                if not data:
                    break
                with self._lock:
                    self._screen += data
        except OSError:
            pass  # every slave end gone

    def screen(self):
        """All the terminal has shown so far."""
        with self._lock:
            return bytes(self._screen)

    def type(self, data):
        os.write(self.master, data)

    def settings(self):
        return termios.tcgetattr(self.master)

    def set_settings(self, settings):
        termios.tcsetattr(self.master, termios.TCSANOW, settings)

    def is_raw(self):
        return not self.settings()[3] & termios.ICANON

    def left_unread(self):
        """What was typed and no reader took, read from the program's side
        (once the program has gone, as the shell reads its next command):
        each line as the terminal hands it over, all of them."""
        left = b""
        os.set_blocking(self.slave, False)
        try:
            while True:
                left += os.read(self.slave, 4096)
        except BlockingIOError:
            return left
        finally:
            os.set_blocking(self.slave, True)

    def close_slave(self):
        """Closes this side's copy of the program's end, once the program has its own."""
        if self.slave >= 0:
            os.close(self.slave)
            self.slave = -1

    def close(self):
        self.close_slave()
        # Once the program has gone too, the reader takes what is left and
        # ends by itself; one that still has a slave end to wait on is stopped.
        self._reader.join(0.2)
        self._closing.set()
        self._reader.join()
        if self.master >= 0:
            os.close(self.master)
            self.master = -1


# --- Starting the program -----------------------------------------------------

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
            return self._proc("stat").rsplit(")", 1)[1].split()[0]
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

    def wait(self, seconds=PATIENCE):
        """Its status as subprocess reports it (negative: the signal that ended
        it); after `seconds` it is killed and TimedOut raised."""
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.kill()
            raise TimedOut(f"timed out after {seconds:g} s waiting for the program to end") from None

    def kill(self):
        if self.pid != self.process.pid:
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
            _become_job(*pid_pipe, terminal=terminal.name if foreground_job else None,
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


def _become_job(read_end, write_end, terminal, shell=(), terminal_name=None):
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


# --- The fake command interpreter (POSIX) -------------------------------------

def fake_interpreter(path, status, record, extra=""):
    """Writes a shell script at `path` that records how it was called (its own
    path, then each argument, one a line) in `record`, runs `extra` and exits
    with `status`."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as script:
        script.write("#!/bin/sh\n"
                     f"for argument in \"$0\" \"$@\"; do printf '%s\\n' \"$argument\"; done > '{record}'\n"
                     f"{extra}exit {status}\n")
    os.chmod(path, 0o755)
    return path


def read_record(record):
    """The interpreter's path and arguments as it recorded them, or None when
    no interpreter ran."""
    try:
        with open(record) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return None


# --- What a process sleeps in -------------------------------------------------
# The system calls a driver watches for, by number on each CPU the tests run
# on. A program under qemu-user shows the emulator's calls, which are the
# machine's own, so these are the machine's numbers, whatever the program's
# CPU. (On arm64 there is no poll: the C library's poll is ppoll.)
_WAITING_CALLS = {
    "x86_64": {0: "read", 1: "write", 7: "poll", 271: "ppoll"},
    "aarch64": {63: "read", 64: "write", 73: "ppoll"},
    "s390x": {3: "read", 4: "write", 168: "poll", 302: "ppoll"},
}


# What a process sleeps in: call, "read", "write" or "poll" (ppoll too);
# for a read or a write, fd, its descriptor, and file, what that names (a
# path, "pipe:[...]"; None once it has gone); for a poll, forever, whether it
# waits without a time limit.
Waiting = collections.namedtuple("Waiting", "call fd file forever", defaults=(None, None, False))


def waiting_in(pid):
    """A Waiting while `pid` sleeps in a read, a write or a poll; None while
    it runs, stops, sleeps in another call or has gone."""
    calls = _WAITING_CALLS.get(platform.machine())
    if calls is None:
        raise RuntimeError(f"no system call numbers for {platform.machine()} in harness.py (_WAITING_CALLS)")
    try:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] != "S":
                return None
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except PermissionError as error:
        raise RuntimeError(f"a driver needs /proc/<pid>/syscall of its child: {error}") from error
    except (OSError, IndexError):
        return None
    if not fields or not fields[0].isdigit() or int(fields[0]) not in calls:
        return None
    call = calls[int(fields[0])]
    first, limit = int(fields[1], 16), int(fields[3], 16)
    if call == "poll":  # the time limit in milliseconds, -1 for none
        return Waiting("poll", forever=limit & 0xFFFFFFFF == 0xFFFFFFFF)
    if call == "ppoll":  # a pointer to the time limit, null for none
        return Waiting("poll", forever=limit == 0)
    try:
        return Waiting(call, first, os.readlink(f"/proc/{pid}/fd/{first}"))
    except OSError:
        return Waiting(call, first)


if __name__ == "__main__":
    if sys.argv[1:] != ["--c++-literals"]:
        sys.exit("usage: harness.py --c++-literals  (the dialogue's parts as JSON, for CMake)")
    print(json.dumps(cxx_literals()))
