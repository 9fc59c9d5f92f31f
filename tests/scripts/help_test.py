#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every script's --help prints its whole opening comment: a shell script's
comment after the #! line (its licence line aside), a Python script's module
docstring. The scripts are those under scripts/ and scripts/maint/, and
bench/run.

    tests/scripts/help_test.py      (CTest runs it as ScriptHelp)
"""
import ast
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def scripts():
    for folder in ("scripts", os.path.join("scripts", "maint")):
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            path = os.path.join(ROOT, folder, name)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                yield path
    yield os.path.join(ROOT, "bench", "run")


def opening_comment(path):
    with open(path) as f:
        text = f.read()
    if text.startswith("#!/usr/bin/env python3"):
        return ast.get_docstring(ast.parse(text), clean=False).strip("\n")
    lines = []
    for line in text.splitlines()[1:]:
        if not line.startswith("#"):
            break
        if "SPDX-License-Identifier" not in line:
            lines.append(re.sub(r"^# ?", "", line))
    return "\n".join(lines)


def main():
    failures = 0
    for path in scripts():
        name = os.path.relpath(path, ROOT)
        comment = opening_comment(path)
        result = subprocess.run([path, "--help"], capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        if not comment:
            problem = "no opening comment"
        elif result.returncode != 0:
            problem = f"--help ended with {result.returncode}: {result.stderr.strip()[-300:]}"
        elif comment not in result.stdout:
            problem = f"--help does not print its whole opening comment; it printed:\n{result.stdout}"
        else:
            print(f"ok {name}")
            continue
        print(f"FAILED {name}: {problem}")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
