#!/usr/bin/env python3
"""The built program run whole on Linux: a pseudo-terminal as its controlling
terminal (the keyboard), standard input from a file, a pipe or the terminal,
standard output to a file for exact bytes, and small shell scripts as the
command interpreter.

Runs the platform-neutral cases of tests/scenarios/dialogue.json, then the
cases only Linux has, each module of them a subject: dialogue_cases.py (keys
typed in a burst or ahead, Ctrl+C, non-blocking streams, a parent that
ignores its children, the broken-pipe action), signal_cases.py (signals from
outside), job_control_cases.py (a job-control shell's stops, continues and
background) and pid_namespace_cases.py. A run of the program: run.py.

    end_to_end.py --program PATH [--emulator COMMAND] [--list] [NAME ...]

--emulator runs the program through that command (a user-mode emulator). A
case that checks something the emulator does in the program's place ends
there as skipped, with its reason, once everything else is checked: exit
status 77, CTest's skip, when every case asked for was skipped. CTest runs
each case as a test of its own (tests/CMakeLists.txt lists them with --list).
"""

import argparse
import functools
import os
import shlex
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness.cases import expect, expect_equal, run_cases  # noqa: E402
from harness.dialogue import GREETING, as_bytes, dialogue  # noqa: E402
from harness.scenarios import scenarios  # noqa: E402
from harness.steps import walk  # noqa: E402
from registry import LINUX_CASES  # noqa: E402
from run import EMULATOR, Run, unless_emulated  # noqa: E402
# Linux's own cases: each module registers its own as it is imported.
import dialogue_cases  # noqa: E402, F401
import job_control_cases  # noqa: E402, F401
import pid_namespace_cases  # noqa: E402, F401
import signal_cases  # noqa: E402, F401


def run_scenario(run, scenario):
    """One row of the table, run whole."""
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
