"""The cases only Linux has, by name: each case module registers its own
with linux_case or linux_case_also_in_a_pid_namespace, and end_to_end.py
runs them after the table's.
"""

import os
import shutil
import subprocess

from harness.cases import Skipped

LINUX_CASES = {}


def linux_case():
    """A case only Linux has, named as its function."""
    def register(function):
        LINUX_CASES[function.__name__] = function
        return function
    return register


def in_a_new_pid_namespace(*options):
    """The command that starts a program in a PID namespace of its own, as the
    namespace's first process (its init), with `options` for unshare; the
    case is skipped where none can be made."""
    unshare = ["unshare", "--pid", "--fork"] if os.geteuid() == 0 else ["unshare", "-Urpf"]
    unshare += options
    if shutil.which("unshare") is None or subprocess.run(unshare + ["true"]).returncode != 0:
        raise Skipped(f"{' '.join(unshare)} cannot make a PID namespace here")
    return unshare


def linux_case_also_in_a_pid_namespace(name_there):
    """A case only Linux has, named as its function, and again as `name_there`
    with the program of every run started in a PID namespace of its own but
    in the terminal's session (as `unshare --pid --fork` or a sandbox without a
    new session starts it): where the key read cannot tell whose the terminal
    is (src/console/posix/foreground.cpp says how it asks instead)."""
    def register(function):
        def started_by(prefix):
            def case(new_run):
                def prefixed_run(*arguments):
                    run = new_run(*arguments)
                    return run if prefix is None else run.as_the_first_of_a_pid_namespace(prefix())
                function(prefixed_run)
            return case
        LINUX_CASES[function.__name__] = started_by(None)
        LINUX_CASES[name_there] = started_by(in_a_new_pid_namespace)
        return function
    return register
