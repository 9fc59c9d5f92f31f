#!/usr/bin/env python3
"""Runs ggtkgv.exe whole under Wine, one scenario a run, and checks the exact
bytes of its standard output, its exit status and what its command
interpreter was given. The scenarios are the platform-neutral cases of
tests/scenarios/dialogue.json (those not marked to skip Windows), then
Windows' own below: Wine's cmd.exe, no console, a closed stream, Windows'
forms of a path.

Wine gets a pseudo-terminal as its standard input, which becomes the
program's console (keyboard and, unless a file is given, standard input);
standard output goes to a file for exact bytes. Keys are typed only once Wine
has put the terminal into raw mode, and each typed line waits until the
program has written the prompt it answers.

Most scenarios start the program through launcher.exe, which sets COMSPEC,
PATH and the rest as the scenario says (Wine sets them from its registry
otherwise) and can give it a file as standard input; the interpreter is then
fake_interpreter.exe, which records its command line and directory and exits
with a chosen code. One worked example runs with Wine's own cmd.exe.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
from harness import FIRST_PROMPT, SECOND_PROMPT, QUESTION, dialogue  # noqa: E402

# What Wine's own cmd.exe writes for "pause", with no line end; it then waits
# for a key.
WINE_PAUSE_PROMPT = b"Press any key to continue... "

# Wine's usual console input mode (0x1F7) without mouse input: the key read
# must put back whatever mode it found, not a default.
CONSOLE_MODE = "0x1e7"

RUN_TIMEOUT = 60  # seconds for one whole run; a run normally takes about one
START_TIMEOUT = 20  # seconds for Wine to give the program its console (1-3 s cold)
START_TRIES = 3  # Wine now and then never starts a program at all, under load

WAIT_TEXTS = {"first_prompt": FIRST_PROMPT, "second_prompt": SECOND_PROMPT, "question": QUESTION}

# Wine turns Unix file names and command-line arguments into UTF-16 by the
# locale's character set: in UTF-8, whatever locale the tests were started in,
# so that folders named in any script can be given and found.
WINE_ENVIRONMENT = {**os.environ, "LC_ALL": "C.UTF-8"}


def answers(first, second, key):
    """Typing one calculation's numbers and its answer key, each when asked."""
    return [(FIRST_PROMPT, first + b"\r"), (SECOND_PROMPT, second + b"\r"), (QUESTION, key)]


def keys(*pressed):
    """Answering the question once per key, numbers coming from standard input."""
    return [(QUESTION, key) for key in pressed]


@dataclass
class Scenario:
    name: str
    typing: list  # (wait for new output ending with this, then type that);
                  # b"" waits for any new output, None for nothing
    stdout: bytes                     # exactly, before WINE_PAUSE_PROMPT when `interpreter_writes`
    status: int = 0                   # the program's 32-bit exit code
    stdin: bytes = None               # a file as standard input instead of the console
    environment: dict = field(default_factory=dict)  # None as a value removes the variable
    comspec: str = "fake"             # "fake", "cmd" (Wine's own), or None for the environment's
    fake_exit: int = 0
    interpreter: str = "fake"         # whose command line the record must show, None for none;
                                      # a name below or a path with {names} as the table has them
    interpreter_writes: bool = False  # Wine's cmd.exe writes its pause prompt after ours
    detached: bool = False            # started without a console
    closed: str = None                # "stdin" or "stdout": started without that stream
    control_event: int = None         # delivered during the key read; the input mode is
                                      # then checked to be the one the program found
    event_placed_at: str = None       # "before_mode_0" or "setting_mode_0": the event
                                      # delivered by the test build itself at that moment
                                      # of its key read (placed_control_event.cpp)


def from_table(case):
    """A case of tests/scenarios/dialogue.json as this driver runs it: a pipe
    becomes a file (the launcher gives files only), PATH's entries are joined
    with ";"."""
    stdin = case.get("stdin")
    if isinstance(stdin, dict):
        stdin = stdin["pipe"]
    environment = {}
    for name, value in case.get("environment", {}).items():
        environment[name] = ";".join(value) if isinstance(value, list) else value
    return Scenario(case["name"],
                    [(WAIT_TEXTS[wait] if wait else wait, harness.as_bytes(typed))
                     for wait, typed in case["steps"]],
                    dialogue(*case["results"]), status=case.get("status", 0) & 0xFFFFFFFF,
                    stdin=None if stdin is None else harness.as_bytes(stdin),
                    environment=environment, fake_exit=case.get("interpreter_status", 0),
                    interpreter=case.get("interpreter", "fake"))


# Windows' own cases; the platform-neutral ones come from the table.
WINDOWS_SCENARIOS = [
    # The worked example, with Wine's own interpreter: it writes its pause
    # prompt after the program's 219 bytes and waits for a key of its own.
    Scenario("worked_example_with_wine_cmd", answers(b"12", b"18", b"n") + [(b"", b"x")],
             dialogue((6, 36)), comspec="cmd", interpreter=None, interpreter_writes=True),
    # No console at all: the key read fails at once and the pause still runs.
    Scenario("no_console", [], dialogue((6, 36)), stdin=b"12\n18\n", status=4, fake_exit=4,
             detached=True),

    # Without standard input every number read fails at once; without standard
    # output every write fails. Either way the dialogue goes on to the pause.
    Scenario("standard_input_closed", keys(b"j", b"n"), dialogue((0, 0), (0, 0)), status=8,
             fake_exit=8, closed="stdin"),
    Scenario("standard_output_closed", [(None, b"n")], b"", stdin=b"12\n18\n", status=9,
             fake_exit=9, closed="stdout"),

    # Finding the interpreter, in Windows' own forms of a path.
    Scenario("comspec_with_a_space", keys(b"n"), dialogue((6, 36)), stdin=b"12\n18\n",
             status=3, fake_exit=3, comspec="spaced", interpreter="spaced"),
    Scenario("cmd_along_a_quoted_path_entry", keys(b"n"), dialogue((6, 36)), stdin=b"12\n18\n",
             status=6, fake_exit=6, comspec=None, interpreter="path",
             environment={"COMSPEC": None, "PATH": '"{path}\\"'}),
    # Never through a PATH entry relative to the current drive, which leads to
    # the CMD.EXE planted in the current directory or below it.
    *[Scenario("relative_path_entry_" + name, keys(b"n"), dialogue((6, 36)),
               stdin=b"12\n18\n", status=0xFFFFFFFF, comspec=None, interpreter=None,
               environment={"COMSPEC": None, "PATH": "{empty};" + entry})
      for name, entry in [("drive_relative", "Z:bin"),
                          ("current_drive_root", "{planted_without_drive}")]],
    # Absolute entries are searched, with either separator; the command line
    # names the interpreter with "\\" only (below, Wine's cmd.exe with "/").
    Scenario("cmd_along_a_forward_slash_entry", keys(b"n"), dialogue((6, 36)),
             stdin=b"12\n18\n", status=4, fake_exit=4, comspec=None, interpreter="path",
             environment={"COMSPEC": None, "PATH": "bin;{path_forward}"}),
    # A quoted entry is one entry, ";" and all, as cmd.exe takes it.
    Scenario("cmd_along_a_quoted_path_entry_with_a_semicolon", keys(b"n"), dialogue((6, 36)),
             stdin=b"12\n18\n", status=5, fake_exit=5, comspec=None, interpreter="semicolon",
             environment={"COMSPEC": None, "PATH": '{empty};"{semicolon}";{later}'}),
    # A \\?\ entry begins with two backslashes as a UNC path does (Wine has no
    # network shares to name).
    Scenario("cmd_along_a_long_path_entry", keys(b"n"), dialogue((6, 36)),
             stdin=b"12\n18\n", status=2, fake_exit=2, comspec=None, interpreter="path_long",
             environment={"COMSPEC": None, "PATH": "\\\\?\\{path}"}),

    # Paths with letters outside the ANSI code page (1252 under Wine) reach the
    # interpreter exactly: an ANSI call would make each such letter a ? or a
    # look-alike ASCII letter. The same case in plain ASCII is the control.
    *[Scenario("comspec_in_a_folder_named_" + name, keys(b"n"), dialogue((6, 36)),
               stdin=b"12\n18\n", status=3, fake_exit=3, comspec=None, interpreter=name,
               environment={"COMSPEC": "{%s}\\CMD.EXE" % name})
      for name in ["in_plain_ascii", "in_greek_cyrillic_and_cjk"]],
    # The first CMD.EXE along PATH, not a later one.
    *[Scenario("cmd_along_path_in_a_folder_named_" + name, keys(b"n"), dialogue((6, 36)),
               stdin=b"12\n18\n", status=4, fake_exit=4, comspec=None, interpreter=name,
               environment={"COMSPEC": None, "PATH": "{%s};{path}" % name})
      for name in ["in_plain_ascii", "in_greek", "in_cyrillic", "in_cjk"]],
    # Fullwidth letters look like ASCII ones, and the ANSI code page's best fit
    # turns them into those: ｂｉｎ into bin. The folder ｂｉｎ does not exist,
    # but bin does, with a CMD.EXE in it, which must not run.
    Scenario("comspec_in_a_fullwidth_look_alike_folder", keys(b"n"), dialogue((6, 36)),
             stdin=b"12\n18\n", status=0xFFFFFFFF, comspec=None, interpreter=None,
             environment={"COMSPEC": "{fullwidth_bin}\\CMD.EXE"}),
    Scenario("path_entry_a_fullwidth_look_alike_folder", keys(b"n"), dialogue((6, 36)),
             stdin=b"12\n18\n", status=0xFFFFFFFF, comspec=None, interpreter=None,
             environment={"COMSPEC": None, "PATH": "{fullwidth_bin}"}),

    # Wine's own cmd.exe named with "/", as Windows allows (C:/windows/...):
    # given "C:/kits/cmd.exe" /c pause it would read /k and prompt for commands,
    # given "C:/w/k echo X x/cmd.exe" /c pause it would run echo, and the
    # system's own path would not be found. Each must run the pause.
    *[Scenario(f"wine_cmd_named_with_forward_slashes_{where.lower()}_{name}",
               answers(b"12", b"18", b"n") + [(b"", b"x")], dialogue((6, 36)), comspec=None,
               interpreter=None, interpreter_writes=True,
               environment={"COMSPEC": None, where: value} if where == "PATH" else {where: value})
      for where, name, value in [("COMSPEC", "system32", "{system_cmd_forward}"),
                                 ("COMSPEC", "kits", "{wine_cmd_in_kits_forward}/cmd.exe"),
                                 ("COMSPEC", "w_k_echo", "{wine_cmd_in_w_k_echo_forward}/cmd.exe"),
                                 ("PATH", "kits", "{wine_cmd_in_kits_forward}"),
                                 ("PATH", "w_k_echo", "{wine_cmd_in_w_k_echo_forward}")]],

    # A console control event while the key read has the input mode at 0: the
    # program ends by the default action, without the pause, and the console's
    # input mode is the one it found. Wine's default handler ends the process
    # with status 0 (Windows' with STATUS_CONTROL_C_EXIT).
    *[Scenario("control_event_at_the_question_" + name, [], harness.up_to_the_key((6, 36)),
               stdin=b"12\n18\n", status=0, interpreter=None, control_event=event)
      for name, event in [("ctrl_c", 0), ("ctrl_break", 1), ("close", 2), ("logoff", 5),
                          ("shutdown", 6)]],
    # The same event just as the key read starts: its handler puts the mode
    # back before the key read has set 0, or while it is setting 0. The key
    # read must not set 0 after that restore and before the process ends (the
    # test build holds the end back to make that certain).
    *[Scenario(f"control_event_{moment}_{name}", [], harness.up_to_the_key((6, 36)),
               stdin=b"12\n18\n", status=0, interpreter=None, control_event=event,
               event_placed_at=moment)
      for moment in ["before_mode_0", "setting_mode_0"]
      for name, event in [("ctrl_break", 1), ("close", 2)]],
]

# Folders named in letters of several scripts, each holding a CMD.EXE.
NAMED_FOLDERS = {
    "in_plain_ascii": "Omega Pruef Kanji",
    "in_greek": "Ωμέγα",
    "in_cyrillic": "Проверка",
    "in_cjk": "漢字",
    "in_greek_cyrillic_and_cjk": "Ωμέγα Прüф 漢字",
}

# Folders holding a copy of Wine's own cmd.exe, whose path written with "/"
# reads as cmd.exe's switches /k and /k echo.
WINE_CMD_FOLDERS = {"wine_cmd_in_kits": "kits", "wine_cmd_in_w_k_echo": "w/k echo X x"}


def scenarios():
    table = [from_table(case) for case in harness.scenarios() if "windows" not in case.get("skip", {})]
    return table + WINDOWS_SCENARIOS


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_cmd():
    """Wine's own cmd.exe, in the prefix the tests run in."""
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    return os.path.join(prefix, "drive_c", "windows", "system32", "cmd.exe")


class Layout:
    """The files one scenario uses, under its own directory."""

    def __init__(self, root, scenario, fake_interpreter):
        self.root = root
        shutil.rmtree(root, ignore_errors=True)
        self.planted = os.path.join(root, "current")   # the program's current directory
        self.empty = os.path.join(root, "empty")
        self.path = os.path.join(root, "path")
        self.later = os.path.join(root, "later")
        self.spaced = os.path.join(root, "with a space")
        self.semicolon = os.path.join(root, "with;semicolon")
        self.wine_cmd_folders = {name: os.path.join(root, folder)
                                 for name, folder in WINE_CMD_FOLDERS.items()}
        self.named = {name: os.path.join(root, folder) for name, folder in NAMED_FOLDERS.items()}
        for directory in (self.planted, self.empty, self.path, self.later, self.spaced,
                          self.semicolon, *self.named.values()):
            os.makedirs(directory)
        if any("{wine_cmd_in_" in str(value) for value in scenario.environment.values()):
            for directory in self.wine_cmd_folders.values():
                os.makedirs(directory)
                shutil.copy(wine_cmd(), directory)
        for directory in self.named.values():
            shutil.copy(fake_interpreter, os.path.join(directory, "CMD.EXE"))
        shutil.copy(fake_interpreter, os.path.join(self.planted, "CMD.EXE"))
        os.makedirs(os.path.join(self.planted, "bin"))
        shutil.copy(fake_interpreter, os.path.join(self.planted, "bin", "CMD.EXE"))
        shutil.copy(fake_interpreter, os.path.join(self.path, "CMD.EXE"))
        shutil.copy(fake_interpreter, os.path.join(self.later, "CMD.EXE"))
        shutil.copy(fake_interpreter, os.path.join(self.semicolon, "CMD.EXE"))
        shutil.copy(fake_interpreter, os.path.join(self.spaced, "fake interpreter.exe"))
        self.fake = fake_interpreter
        self.stdout = os.path.join(root, "stdout")
        self.stdin = os.path.join(root, "stdin")
        self.status = os.path.join(root, "status")
        self.record = os.path.join(root, "record")
        self.mode_after = os.path.join(root, "console-mode-after")
        if scenario.stdin is not None:
            with open(self.stdin, "wb") as f:
                f.write(scenario.stdin)

    def interpreter(self, which):
        names = {
            "fake": windows_path(self.fake),
            "spaced": windows_path(os.path.join(self.spaced, "fake interpreter.exe")),
            "path": windows_path(os.path.join(self.path, "CMD.EXE")),
            "semicolon": windows_path(os.path.join(self.semicolon, "CMD.EXE")),
            "path_long": "\\\\?\\" + windows_path(os.path.join(self.path, "CMD.EXE")),
            **{name: windows_path(os.path.join(folder, "CMD.EXE")) for name, folder in self.named.items()},
        }
        return names[which] if which in names else self.expand(which)

    def expand(self, value):
        """A value with the table's {names} (and this driver's own) as Windows
        paths; a "/" in it, as the table writes paths, becomes "\\", except
        right after a name that ends in _forward: that path is written with "/"
        throughout."""
        places = {"interpreter": self.fake, "work": self.planted, "empty": self.empty,
                  "path": self.path, "later": self.later, "missing": os.path.join(self.root, "missing"),
                  "semicolon": self.semicolon, **self.named}
        expanded = value.replace("/", "\\").replace("_forward}\\", "_forward}/").format(
            work_name=os.path.basename(self.planted),
            planted_without_drive=windows_path(self.planted)[2:],
            path_forward=windows_path(self.path).replace("\\", "/"),
            system_cmd_forward="C:/windows/system32/cmd.exe",
            **{name + "_forward": windows_path(place).replace("\\", "/")
               for name, place in self.wine_cmd_folders.items()},
            fullwidth_bin=windows_path(self.planted) + "\\ｂｉｎ",
            **{name: windows_path(place) for name, place in places.items()})
        return expanded


def command(args, scenario, layout):
    program = os.path.abspath(args.placed_control_event if scenario.event_placed_at
                              else args.program)
    if scenario.comspec == "cmd":
        return [args.wine, program]
    launcher = [args.wine, os.path.abspath(args.launcher), "--cd", windows_path(layout.planted),
                "--status", windows_path(layout.status)]
    if scenario.stdin is not None:
        launcher += ["--stdin", windows_path(layout.stdin)]
    launcher += ["--detached"] if scenario.detached else ["--console-mode", CONSOLE_MODE]
    if scenario.closed:
        launcher += ["--closed", scenario.closed]
    if scenario.control_event is not None:
        if not scenario.event_placed_at:
            launcher += ["--control-event", str(scenario.control_event)]
        launcher += ["--console-mode-after", windows_path(layout.mode_after)]
    environment = {"GGTKGV_FAKE_RECORD": windows_path(layout.record),
                   "GGTKGV_FAKE_EXIT": str(scenario.fake_exit)}
    if scenario.event_placed_at:
        environment["GGTKGV_TEST_CONTROL_EVENT"] = str(scenario.control_event)
        environment["GGTKGV_TEST_CONTROL_EVENT_AT"] = scenario.event_placed_at
    if scenario.comspec is not None:
        environment["COMSPEC"] = layout.interpreter(scenario.comspec)
    environment.update(scenario.environment)
    for name, value in environment.items():
        launcher.append("-" + name if value is None else f"{name}={layout.expand(value)}")
    return launcher + ["--", windows_path(program)]


class WineDidNotStart(Exception):
    """No console read and no output: the program never ran."""


def wait_until(condition, deadline, what):
    harness.wait_until(condition, what, max(0.0, deadline - time.monotonic()))


def run(args, scenario, layout):
    """Runs the scenario; returns (stdout bytes, Unix exit status)."""
    terminal = harness.Terminal()
    deadline = time.monotonic() + RUN_TIMEOUT
    with open(layout.stdout, "wb") as stdout, open(os.path.join(layout.root, "stderr"), "wb") as stderr:
        # The terminal is Wine's standard input, not its controlling terminal.
        process = harness.start(command(args, scenario, layout), terminal=terminal,
                                controlling_terminal=False, stdin="terminal", stdout=stdout,
                                stderr=stderr, env=WINE_ENVIRONMENT).process
    terminal.close_slave()

    def output():
        with open(layout.stdout, "rb") as f:
            return f.read()

    try:
        if scenario.typing:
            # Before its first console read Wine's terminal is still in line mode,
            # and typed keys would arrive garbled.
            try:
                wait_until(terminal.is_raw, time.monotonic() + START_TIMEOUT, "Wine's raw terminal mode")
            except AssertionError:
                if output() or process.poll() is not None:
                    raise
                os.killpg(process.pid, 9)
                process.wait()
                raise WineDidNotStart() from None
        written = 0
        for prompt, typed in scenario.typing:
            if prompt is not None:
                wait_until(lambda: len(output()) > written and output().endswith(prompt),
                           deadline, f"{prompt!r} before typing {typed!r}")
            written = len(output())
            terminal.type(typed)
        status = process.wait(timeout=max(1, deadline - time.monotonic()))
    except (AssertionError, subprocess.TimeoutExpired) as problem:
        os.killpg(process.pid, 9)
        process.wait()
        raise AssertionError(f"{problem}; output so far: {output()!r}") from None
    finally:
        terminal.close()
    return output(), status


def run_until_started(args, scenario, layout):
    for attempt in range(1, START_TRIES + 1):
        try:
            return run(args, scenario, layout)
        except WineDidNotStart:
            print(f"     Wine did not start the program (try {attempt} of {START_TRIES})", flush=True)
            for leftover in (layout.stdout, layout.status, layout.record, layout.mode_after):
                if os.path.exists(leftover):
                    os.remove(leftover)
    raise AssertionError(f"Wine did not start the program in {START_TRIES} tries")


def check(args, scenario, layout):
    got, unix_status = run_until_started(args, scenario, layout)
    problems = []
    expected = scenario.stdout + (WINE_PAUSE_PROMPT if scenario.interpreter_writes else b"")
    if got != expected:
        at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
                  min(len(got), len(expected)))
        problems.append(f"stdout differs at byte {at}: expected {expected[at:at + 60]!r}, "
                        f"got {got[at:at + 60]!r} ({len(got)} bytes, expected {len(expected)})")
    # An exit code reaches the Unix side as its low 8 bits: 0xFFFFFFFF as 255.
    if unix_status != scenario.status & 0xFF:
        problems.append(f"Unix exit status {unix_status}, expected {scenario.status & 0xFF}")
    if scenario.comspec != "cmd":
        try:
            with open(layout.status) as f:
                status = int(f.read())
        except (OSError, ValueError):
            status = None
        if status != scenario.status:
            problems.append(f"exit code {status}, expected {scenario.status}")
        expected_record = None
        if scenario.interpreter is not None:
            expected_record = (f'"{layout.interpreter(scenario.interpreter)}" /c pause\n'
                               f"{windows_path(layout.planted)}\n"
                               f"{'none' if scenario.detached else CONSOLE_MODE}\n")
        record = (open(layout.record, encoding="utf-8").read() if os.path.exists(layout.record)
                  else None)
        if record != expected_record:
            problems.append(f"interpreter record {record!r}, expected {expected_record!r}")
    if scenario.control_event is not None:
        mode = open(layout.mode_after).read() if os.path.exists(layout.mode_after) else None
        if mode != CONSOLE_MODE + "\n":
            problems.append(f"console input mode afterwards {mode!r}, expected {CONSOLE_MODE!r}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--fake-interpreter", required=True)
    parser.add_argument("--placed-control-event", required=True,
                        help="the test build that places a control event at its key read")
    parser.add_argument("--work", required=True, help="a directory for the runs' files")
    parser.add_argument("names", nargs="*", help="only these scenarios")
    args = parser.parse_args()

    failed = []
    for scenario in scenarios():
        if args.names and scenario.name not in args.names:
            continue
        layout = Layout(os.path.join(args.work, scenario.name), scenario, args.fake_interpreter)
        started = time.monotonic()
        try:
            problems = check(args, scenario, layout)
        except AssertionError as problem:
            problems = [str(problem)]
        seconds = time.monotonic() - started
        print(f"{'ok  ' if not problems else 'FAIL'} {scenario.name} ({seconds:.1f} s)", flush=True)
        for problem in problems:
            print("     " + problem, flush=True)
        if problems:
            failed.append(scenario.name)
    if failed:
        sys.exit(f"\n{len(failed)} scenario(s) failed: {' '.join(failed)}")


if __name__ == "__main__":
    main()
