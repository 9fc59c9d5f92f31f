#!/usr/bin/env python3
"""Runs ggtkgv.exe whole under Wine, one case a run, and checks the exact
bytes of its standard output, its exit status and what its command
interpreter was given. The cases are the platform-neutral ones of
tests/scenarios/dialogue.json (those marked to skip Windows listed too, each
skipping with its reason), then Windows' own below, written in the table's vocabulary: Wine's cmd.exe,
Windows' forms of a path, console control events.

    end_to_end.py --wine WINE --program EXE --launcher EXE --fake-interpreter EXE
                  --placed-control-event EXE --work DIR [NAME ...]
    end_to_end.py --list

CTest runs each case as a test of its own (tests/windows/CMakeLists.txt
lists them with --list).

Wine gets a pseudo-terminal as its standard input, which becomes the
program's console (keyboard and, unless a file is given, standard input);
standard output goes to a file for exact bytes. Keys are typed only once Wine
has put the terminal into raw mode, and each typed line waits until the
program has written the prompt it answers.

Most cases start the program through launcher.exe, which sets COMSPEC, PATH
and the rest as the case says (Wine sets them from its registry otherwise)
and can give it a file as standard input; the interpreter is then
fake_interpreter.exe, which records its command line and directory and exits
with a chosen code. A few run with Wine's own cmd.exe.

A table row becomes a Windows row by its paths: each "/" in them, as the
table writes paths, becomes "\\". Windows' own rows are written with
Windows' separators already.
"""
import argparse
import functools
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import deadlines  # noqa: E402
from harness.cases import Failure, Skipped, expect_equal, run_cases  # noqa: E402
from harness.dialogue import as_bytes, dialogue, up_to_the_key  # noqa: E402
from harness.process import start  # noqa: E402
from harness.scenarios import Places, scenarios  # noqa: E402
from harness.steps import walk  # noqa: E402
from harness.terminal import Terminal  # noqa: E402

# Wine's usual console input mode (0x1F7) without mouse input: the key read
# must put back whatever mode it found, not a default.
CONSOLE_MODE = "0x1e7"

# What Wine's own cmd.exe writes for "pause", with no line end; it then waits
# for a key.
WINE_PAUSE_PROMPT = b"Press any key to continue... "
STATUS_CONTROL_C_EXIT = 0xC000013A

RUN_TIMEOUT = 60  # seconds for one whole run; a run normally takes about one
START_TIMEOUT = 20  # seconds for Wine to give the program its console (1-3 s cold)
START_TRIES = 3  # Wine now and then never starts a program at all, under load

# Wine turns Unix file names and command-line arguments into UTF-16 by the
# locale's character set: in UTF-8, whatever locale the tests were started in,
# so that folders named in any script can be given and found.
WINE_ENVIRONMENT = {**os.environ, "LC_ALL": "C.UTF-8"}


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# How a case writes a place ({name}, {name:form}): as Windows names it, with
# forward slashes, or relative to the current drive's root.
FORMS = {
    "": windows_path,
    "forward": lambda path: windows_path(path).replace("\\", "/"),
    "without_drive": lambda path: windows_path(path)[2:],
}


# --- Windows' own cases -------------------------------------------------------
# In the table's vocabulary (tests/scenarios/dialogue.json), with a few fields
# only Windows has:
#   launcher: false: Wine starts the program itself, with the environment
#     and directory Wine gives it (COMSPEC: Wine's own cmd.exe).
#   real_cmd: true: Wine's own cmd.exe runs the pause: it writes its prompt
#     (WINE_PAUSE_PROMPT) after the dialogue and waits for a key of its own;
#     no record.
#   control_event: delivered during the key read; the output then ends at the
#     question, and the console's input mode must be the one the program found.
#   event_placed_at: "before_mode_0" or "setting_mode_0": the control event is
#     delivered by the test build itself at that moment of its key read
#     (placed_control_event.cpp) rather than by the launcher.
# and the "more_output" wait (walk). Two places beyond the table's, laid out
# only for a case that names them: folders whose names, written with "/", read
# as cmd.exe's switches, each holding a copy of Wine's cmd.exe:
# {wine_cmd_in_kits} (kits) and {wine_cmd_in_w_k_echo} (w/k echo X x).
WINE_CMD_FOLDERS = {"wine_cmd_in_kits": "kits", "wine_cmd_in_w_k_echo": "w/k echo X x"}

def finding_the_interpreter(name, environment, status, interpreter):
    """The numbers from a file, n at the question: only how the interpreter
    is found differs. Status -1: none may be found."""
    return {"name": name, "stdin": "12\n18\n", "steps": [["question", "n"]], "results": [[6, 36]],
            "environment": environment, "interpreter_status": max(status, 0), "status": status,
            "interpreter": interpreter}


WINDOWS_CASES = [
    # The worked example, with Wine's own interpreter: it writes its pause
    # prompt after the program's 219 bytes and waits for a key of its own.
    {"name": "worked_example_with_wine_cmd", "launcher": False, "real_cmd": True,
     "steps": [["first_prompt", "12\r"], ["second_prompt", "18\r"], ["question", "n"], ["more_output", "x"]],
     "results": [[6, 36]]},

    # Finding the interpreter, in Windows' own forms of a path.
    finding_the_interpreter("comspec_with_a_space", {"COMSPEC": "{spaced}\\fake interpreter.exe"}, 3,
                            "{spaced}\\fake interpreter.exe"),
    finding_the_interpreter("cmd_along_a_quoted_path_entry", {"COMSPEC": None, "PATH": '"{path}\\"'}, 6,
                            "{path}\\CMD.EXE"),
    # A quoted entry is one entry, ";" and all, as cmd.exe takes it.
    finding_the_interpreter("cmd_along_a_quoted_path_entry_with_a_semicolon",
                            {"COMSPEC": None, "PATH": ["{empty}", '"{semicolon}"', "{later}"]}, 5,
                            "{semicolon}\\CMD.EXE"),
    # Never through a PATH entry relative to the current drive, which leads to
    # the CMD.EXE planted in the current directory or below it.
    *[finding_the_interpreter("relative_path_entry_" + name, {"COMSPEC": None, "PATH": ["{empty}", entry]},
                              -1, None)
      for name, entry in [("drive_relative", "Z:bin"), ("current_drive_root", "{work:without_drive}")]],
    # Absolute entries are searched, with either separator; the command line
    # names the interpreter with "\" only (below, Wine's cmd.exe with "/").
    finding_the_interpreter("cmd_along_a_forward_slash_entry", {"COMSPEC": None, "PATH": ["bin", "{path:forward}"]},
                            4, "{path}\\CMD.EXE"),
    # A \\?\ entry begins with two backslashes as a UNC path does (Wine has no
    # network shares to name).
    finding_the_interpreter("cmd_along_a_long_path_entry", {"COMSPEC": None, "PATH": "\\\\?\\{path}"}, 2,
                            "\\\\?\\{path}\\CMD.EXE"),

    # Paths with letters outside the ANSI code page (1252 under Wine) reach the
    # interpreter exactly: an ANSI call would make each such letter a ? or a
    # look-alike ASCII letter. The same case in plain ASCII is the control.
    *[finding_the_interpreter("comspec_in_a_folder_named_" + name, {"COMSPEC": "{%s}\\CMD.EXE" % name}, 3,
                              "{%s}\\CMD.EXE" % name)
      for name in ["in_plain_ascii", "in_greek_cyrillic_and_cjk"]],
    # The first CMD.EXE along PATH, not a later one.
    *[finding_the_interpreter("cmd_along_path_in_a_folder_named_" + name,
                              {"COMSPEC": None, "PATH": ["{%s}" % name, "{path}"]}, 4, "{%s}\\CMD.EXE" % name)
      for name in ["in_plain_ascii", "in_greek", "in_cyrillic", "in_cjk"]],
    # Fullwidth letters look like ASCII ones, and the ANSI code page's best fit
    # turns them into those: ｂｉｎ into bin. The folder ｂｉｎ does not exist,
    # but bin does, with a CMD.EXE in it, which must not run.
    finding_the_interpreter("comspec_in_a_fullwidth_look_alike_folder", {"COMSPEC": "{work}\\ｂｉｎ\\CMD.EXE"},
                            -1, None),
    finding_the_interpreter("path_entry_a_fullwidth_look_alike_folder", {"COMSPEC": None, "PATH": "{work}\\ｂｉｎ"},
                            -1, None),

    # Wine's own cmd.exe named with "/", as Windows allows (C:/windows/...):
    # given "C:/kits/cmd.exe" /c pause it would read /k and prompt for commands,
    # given "C:/w/k echo X x/cmd.exe" /c pause it would run echo, and the
    # system's own path would not be found. Each must run the pause.
    *[{"name": f"wine_cmd_named_with_forward_slashes_{where.lower()}_{name}", "real_cmd": True,
       "steps": [["first_prompt", "12\r"], ["second_prompt", "18\r"], ["question", "n"], ["more_output", "x"]],
       "results": [[6, 36]], "environment": {"COMSPEC": None, where: value} if where == "PATH" else {where: value}}
      for where, name, value in [("COMSPEC", "system32", "C:/windows/system32/cmd.exe"),
                                 ("COMSPEC", "kits", "{wine_cmd_in_kits:forward}/cmd.exe"),
                                 ("COMSPEC", "w_k_echo", "{wine_cmd_in_w_k_echo:forward}/cmd.exe"),
                                 ("PATH", "kits", "{wine_cmd_in_kits:forward}"),
                                 ("PATH", "w_k_echo", "{wine_cmd_in_w_k_echo:forward}")]],

    # A console control event while the key read has the input mode at 0: the
    # program ends by the default action, without the pause, and the console's
    # input mode is the one it found (check_run says the status).
    *[{"name": "control_event_at_the_question_" + name, "stdin": "12\n18\n", "steps": [],
       "results": [[6, 36]], "interpreter": None, "control_event": event}
      for name, event in [("ctrl_c", 0), ("ctrl_break", 1), ("close", 2), ("logoff", 5), ("shutdown", 6)]],
    # The same event just as the key read starts: its handler puts the mode
    # back before the key read has set 0, or while it is setting 0. The key
    # read must not set 0 after that restore and before the process ends (the
    # test build holds the end back to make that certain).
    *[{"name": f"control_event_{moment}_{name}", "stdin": "12\n18\n", "steps": [], "results": [[6, 36]],
       "interpreter": None, "control_event": event, "event_placed_at": moment}
      for moment in ["before_mode_0", "setting_mode_0"]
      for name, event in [("ctrl_break", 1), ("close", 2)]],
]


def from_table(case):
    """A table row as a Windows row: each "/" in its paths becomes "\\"."""
    def windows(value):
        if isinstance(value, list):
            return [entry.replace("/", "\\") for entry in value]
        return None if value is None else value.replace("/", "\\")
    row = dict(case)
    if "environment" in case:
        row["environment"] = {name: windows(value) for name, value in case["environment"].items()}
    if "interpreter" in case:
        row["interpreter"] = windows(case["interpreter"])
    return row


def cases():
    """{name: case}: the table's, then Windows' own. A table row that cannot
    run on Windows is listed too, and skips with its reason."""
    table = [from_table(case) for case in scenarios()]
    listed = {}
    for case in table + WINDOWS_CASES:
        if case["name"] in listed:
            raise ValueError(f"{case['name']} is both in the table and Windows' own")
        listed[case["name"]] = case
    return listed


# --- Running one --------------------------------------------------------------

def wine_cmd():
    """Wine's own cmd.exe, in the prefix the tests run in."""
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    return os.path.join(prefix, "drive_c", "windows", "system32", "cmd.exe")


class Layout:
    """One case's files under its own directory: the places (Places,
    each fake interpreter a copy of fake_interpreter.exe; the folders with
    Wine's cmd.exe where the case names them), the standard input file, and
    what the launcher and the fake interpreter write."""

    def __init__(self, root, case, fake_interpreter):
        self.root = root
        shutil.rmtree(root, ignore_errors=True)
        own = {}
        if "{wine_cmd_in_" in json.dumps(case.get("environment", {})):
            own = {name: os.path.join(root, folder) for name, folder in WINE_CMD_FOLDERS.items()}
            for folder in own.values():
                os.makedirs(folder)
                shutil.copy(wine_cmd(), folder)
        self.places = Places(root, lambda fake: shutil.copy(fake_interpreter, fake), own)
        self.status = os.path.join(root, "status")
        self.record = os.path.join(root, "record")
        self.mode_after = os.path.join(root, "console-mode-after")
        self.stdin = None
        stdin = case.get("stdin")
        if stdin is not None and "stdin" not in case.get("closed", []):
            self.stdin = os.path.join(root, "stdin")  # a pipe too: the launcher gives files only
            with open(self.stdin, "wb") as f:
                f.write(as_bytes(stdin["pipe"] if isinstance(stdin, dict) else stdin))

    def expand(self, value):
        """A case's value with its places as Windows paths."""
        return self.places.expand(value, FORMS)

    def leftovers(self):
        return [self.status, self.record, self.mode_after]


def command(args, case, layout):
    program = os.path.abspath(args.placed_control_event if "event_placed_at" in case else args.program)
    if case.get("launcher") is False:
        return [args.wine, program]
    launcher = [args.wine, os.path.abspath(args.launcher), "--cd", windows_path(layout.places["work"]),
                "--status", windows_path(layout.status)]
    if layout.stdin is not None:
        launcher += ["--stdin", windows_path(layout.stdin)]
    launcher += ["--detached"] if case.get("keyboard") is False else ["--console-mode", CONSOLE_MODE]
    for stream in case.get("closed", []):
        launcher += ["--closed", stream]
    if "control_event" in case:
        if "event_placed_at" not in case:
            launcher += ["--control-event", str(case["control_event"])]
        launcher += ["--console-mode-after", windows_path(layout.mode_after)]
    launcher += [f"GGTKGV_FAKE_RECORD={windows_path(layout.record)}",
                 f"GGTKGV_FAKE_EXIT={case.get('interpreter_status', 0)}"]
    if "event_placed_at" in case:
        launcher += [f"GGTKGV_TEST_CONTROL_EVENT={case['control_event']}",
                     f"GGTKGV_TEST_CONTROL_EVENT_AT={case['event_placed_at']}"]
    for name, value in {"COMSPEC": "{interpreter}", **case.get("environment", {})}.items():
        if value is None:
            launcher.append("-" + name)
        elif isinstance(value, list):
            launcher.append(f"{name}={';'.join(layout.expand(entry) for entry in value)}")
        else:
            launcher.append(f"{name}={layout.expand(value)}")
    return launcher + ["--", windows_path(program)]


class WineDidNotStart(Exception):
    """No console read and no output: the program never ran (never_ran)."""


def wait_until(condition, deadline, what):
    deadlines.wait_until(condition, what, max(0.0, deadline - time.monotonic()))


def run(args, case, layout):
    """Runs the case; returns (stdout bytes, Unix exit status, what Wine and
    the launcher wrote to standard error)."""
    terminal = Terminal()
    deadline = time.monotonic() + RUN_TIMEOUT
    # The terminal is Wine's standard input, not its controlling terminal.
    program = start(command(args, case, layout), terminal=terminal, controlling_terminal=False,
                            stdin="terminal", stdout="file", stderr="file", env=WINE_ENVIRONMENT)
    terminal.close_slave()
    try:
        if case["steps"]:
            # Before its first console read Wine's terminal is still in line mode,
            # and typed keys would arrive garbled.
            try:
                wait_until(lambda: terminal.is_raw() or program.poll() is not None,
                           time.monotonic() + START_TIMEOUT, "Wine's raw terminal mode")
            except AssertionError:
                pass
            if not terminal.is_raw():
                if never_ran(program, case, layout):
                    program.kill()
                    raise WineDidNotStart(f"Wine's exit status {program.poll()}, "
                                          f"its errors: {program.errors()[-300:]!r}")
                raise Failure("Wine's terminal never went raw")
        # The console keeps a key until the key read takes it: a key is typed
        # without waiting for the key read (no key_read).
        walk(case["steps"], output=program.output,
                     wait_until=lambda condition, what: wait_until(condition, deadline, what),
                     type_keys=lambda typed, _how: terminal.type(typed))
        status = program.process.wait(timeout=max(1, deadline - time.monotonic()))
        if never_ran(program, case, layout):
            raise WineDidNotStart(f"Wine's exit status {status}, its errors: {program.errors()[-300:]!r}")
    except (AssertionError, subprocess.TimeoutExpired) as problem:
        program.kill()
        raise Failure(f"{problem}; output so far: {program.output()!r}; Wine's exit status "
                              f"{program.poll()}, its errors: {program.errors()[-2000:]!r}") from None
    finally:
        terminal.close()
    return program.output(), status, program.errors()


def never_ran(program, case, layout):
    """No output, and Wine either still without a console read or ended
    without the launcher's status: Wine never started the program."""
    if program.output():
        return False
    if program.poll() is None:
        return True
    return case.get("launcher") is not False and not os.path.exists(layout.status)


def run_until_started(args, case, layout):
    for attempt in range(1, START_TRIES + 1):
        try:
            return run(args, case, layout)
        except WineDidNotStart as what:
            print(f"     Wine did not start the program (try {attempt} of {START_TRIES}; {what})", flush=True)
            for leftover in layout.leftovers():
                if os.path.exists(leftover):
                    os.remove(leftover)
    raise Failure(f"Wine did not start the program in {START_TRIES} tries")


def read(path):
    return open(path, encoding="utf-8").read() if os.path.exists(path) else None


def check(args, case, layout):
    got, unix_status, errors = run_until_started(args, case, layout)
    try:
        check_run(case, layout, got, unix_status, args.wine)
    except Failure as problem:
        raise Failure(f"{problem}; standard error (Wine's, the launcher's): {errors[-2000:]!r}") from None


@functools.lru_cache(maxsize=None)
def wine_major(wine):
    """The major version of the Wine that runs the cases (None if it does not say)."""
    said = subprocess.run([wine, "--version"], capture_output=True, text=True, env=WINE_ENVIRONMENT).stdout
    match = re.match(r"wine-(\d+)", said)
    return int(match.group(1)) if match else None


def control_event_status(event, wine):
    """The exit code of a process ended by a control event's default action.
    Windows' default handler ends it with STATUS_CONTROL_C_EXIT, whatever the
    event, and so does Wine 10's for Ctrl+C (0) and Ctrl+Break (1); Wine 8's
    ends it with 0 for every event, and Wine 10's for close, logoff and
    shutdown. The program's own code never ends so: without the pause (the
    record checked below) it could only end with -1."""
    major = wine_major(wine)
    if major is not None and (major < 10 or event not in (0, 1)):
        return 0
    return STATUS_CONTROL_C_EXIT


def check_run(case, layout, got, unix_status, wine):
    if "stdout" in case.get("closed", []):
        expected = b""
    elif "control_event" in case:
        expected = up_to_the_key(*case["results"])
    else:
        expected = dialogue(*case["results"]) + (WINE_PAUSE_PROMPT if case.get("real_cmd") else b"")
    if got != expected:
        at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
        raise Failure(f"stdout differs at byte {at}: expected {expected[at:at + 60]!r}, "
                              f"got {got[at:at + 60]!r} ({len(got)} bytes, expected {len(expected)})")
    status = case.get("status", 0) & 0xFFFFFFFF  # the program's 32-bit exit code
    if "control_event" in case:
        status = control_event_status(case["control_event"], wine)
    # An exit code reaches the Unix side as its low 8 bits: 0xFFFFFFFF as 255.
    expect_equal(unix_status, status & 0xFF, "Unix exit status")
    if case.get("launcher") is not False:
        written = read(layout.status)
        expect_equal(written and written.strip(), str(status), "exit code")
    # Wine's own cmd.exe keeps no record: with it, no fake may have run.
    interpreter = None if case.get("real_cmd") else case.get("interpreter", "{interpreter}")
    expected_record = None
    if interpreter is not None:
        expected_record = (f'"{layout.expand(interpreter)}" /c pause\n'
                           f"{windows_path(layout.places['work'])}\n"
                           f"{'none' if case.get('keyboard') is False else CONSOLE_MODE}\n")
    expect_equal(read(layout.record), expected_record, "interpreter record")
    if "control_event" in case:
        expect_equal(read(layout.mode_after), CONSOLE_MODE + "\n", "console input mode afterwards")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true", help="print the cases' names")
    parser.add_argument("--wine")
    parser.add_argument("--program")
    parser.add_argument("--launcher")
    parser.add_argument("--fake-interpreter")
    parser.add_argument("--placed-control-event",
                        help="the test build that places a control event at its key read")
    parser.add_argument("--work", help="a directory for the runs' files")
    parser.add_argument("names", nargs="*", help="only these cases")
    args = parser.parse_args()
    listed = cases()
    if args.list:
        print("\n".join(listed))
        return 0
    missing = [option for option in ("wine", "program", "launcher", "fake_interpreter", "placed_control_event",
                                     "work")
               if getattr(args, option) is None]
    unknown = [name for name in args.names if name not in listed]
    if missing or unknown:
        parser.error(f"unknown cases {unknown}" if unknown else
                     "needed: " + " ".join("--" + option.replace("_", "-") for option in missing))

    def run_case(name):
        case = listed[name]
        if "windows" in case.get("skip", {}):
            raise Skipped(case["skip"]["windows"])
        check(args, case, Layout(os.path.join(args.work, name), case, args.fake_interpreter))
    return run_cases({name: functools.partial(run_case, name) for name in args.names or listed})

if __name__ == "__main__":
    sys.exit(main())
