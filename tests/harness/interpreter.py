"""A fake command interpreter (a POSIX shell script) and its record:
    fake_interpreter(path, status, record, extra="") -> path
    read_record(record) -> the arguments it was called with, or None
"""

import os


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
