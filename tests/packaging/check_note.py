#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the package metadata note of a Linux program, as readelf shows it:

    check_note.py PROGRAM --version VERSION [--type TYPE] [--architecture ARCH]

One note of owner FDO and type FDO_PACKAGING_METADATA in .note.package,
holding one JSON object: name ggtkgv, the VERSION given, and an architecture
that is the ELF file's own CPU, under the name its packaging uses: a program
with a loader (the Debian package's) has type deb and the Debian name (amd64,
arm64, s390x); a fully static one has no type and the CPU's own name (x86_64,
aarch64, s390x). --type and --architecture insist on a value besides.
"""
import argparse
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_packages import check, report  # noqa: E402

# readelf's name of each CPU: the Debian architecture and the CPU's own name.
MACHINES = {
    "Advanced Micro Devices X86-64": ("amd64", "x86_64"),
    "AArch64": ("arm64", "aarch64"),
    "IBM S/390": ("s390x", "s390x"),
}


def readelf(*arguments):
    result = subprocess.run(["readelf", *arguments], capture_output=True, text=True)
    check(result.returncode == 0, f"readelf {' '.join(arguments)}: {result.stderr}")
    return result.stdout


def package_notes(program):
    """The JSON text of every package metadata note, as readelf --notes shows it."""
    notes = readelf("--notes", program)
    sections = re.split(r"^Displaying notes found in: ", notes, flags=re.M)
    found = []
    for section in sections[1:]:
        name = section.split("\n", 1)[0].strip()
        for text in re.findall(r"Packaging Metadata: (.*)$", section, flags=re.M):
            found.append((name, text))
        if "FDO_PACKAGING_METADATA" in section:
            check(re.search(r"^\s*FDO\s+0x[0-9a-f]+\s+FDO_PACKAGING_METADATA", section, flags=re.M),
                  f"{program}: the package note's owner is not FDO")
    return found


def check_note(program, version, note_type=None, architecture=None):
    """Checks PROGRAM's note; returns its fields (an empty dict when absent)."""
    name = os.path.basename(program)
    notes = package_notes(program)
    if not check(len(notes) == 1, f"{name}: {len(notes)} package metadata notes, not one: {notes}"):
        return {}
    section, text = notes[0]
    check(section == ".note.package", f"{name}: the package note is in {section}, not .note.package")
    try:
        fields = json.loads(text)
    except ValueError as error:
        check(False, f"{name}: the package note is not JSON ({error}): {text!r}")
        return {}
    machine = re.search(r"^\s*Machine:\s*(.*)$", readelf("--file-header", program), flags=re.M)
    machine = machine.group(1).strip() if machine else None
    if not check(machine in MACHINES, f"{name}: an ELF file for {machine}, a CPU without a download"):
        return fields
    debian, cpu = MACHINES[machine]
    dynamic = "INTERP" in readelf("--program-headers", program)
    expected = {"name": "ggtkgv", "version": version}
    expected.update({"type": "deb", "architecture": debian} if dynamic else {"architecture": cpu})
    if note_type is not None:
        check(expected.get("type") == note_type, f"{name}: expected to be of type {note_type!r}, "
              f"but it is {'dynamic' if dynamic else 'static'}")
    if architecture is not None:
        check(expected["architecture"] == architecture,
              f"{name}: expected to be for {architecture}, but it is an ELF file for {machine}")
    if check(fields == expected, f"{name}: its package note is {fields}, not {expected}"):
        print(f"{name}: {section}: {text}")
    return fields


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--version", required=True)
    parser.add_argument("--type")
    parser.add_argument("--architecture")
    arguments = parser.parse_args()
    check_note(arguments.program, arguments.version, arguments.type, arguments.architecture)
    report("package note checked")


if __name__ == "__main__":
    main()
