#!/usr/bin/env python3
"""Checks the static Linux downloads that scripts/build-static makes:

    check_static.py TARBALL...

Each .tar.gz: gzip without a name or time; one directory named as the file,
holding ggtkgv, ggtkgv.1, LICENSE, NOTICE and the licences of what is linked
in (LICENSE-glibc.txt, LICENSE-libgcc.txt), in sorted order, owned by 0:0, modes
0755 and 0644, all of the same time. Its ggtkgv is position-independent and
is run in an empty root (chroot) that holds nothing but itself: no loader, no
C library, no /dev, no /proc. A program for another CPU runs under qemu-user,
which cannot be started from outside the root: qemu and the host libraries it
is linked with are copied into the root beside the program; none of them is
of the program's CPU, so the program still finds nothing it could use. It
gets the worked example on standard input, no controlling terminal (a new
session), no COMSPEC and an empty PATH: the key read fails, so one
calculation, no interpreter, exit status 255. Needs root (chroot).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..")]
from check_packages import check, problems  # noqa: E402
from harness.dialogue import dialogue  # noqa: E402
from harness.process import default_signal_actions  # noqa: E402

# "12", "18", then the key read fails without a terminal: the output ends
# after the question's line end.
EXPECTED_OUTPUT = dialogue((6, 36))

# ELF e_machine values of the CPUs with downloads, and qemu's name for each.
MACHINES = {62: ("x86_64", "qemu-x86_64"), 183: ("aarch64", "qemu-aarch64")}

def check_archive(path):
    """The archive's form; returns the program's bytes."""
    name = os.path.basename(path)
    top = name[: -len(".tar.gz")]
    with open(path, "rb") as raw:
        header = raw.read(10)
    check(header[:3] == b"\x1f\x8b\x08", f"{name}: not gzip")
    check(header[3] & 0x08 == 0, f"{name}: gzip records a file name")
    check(header[4:8] == b"\0\0\0\0", f"{name}: gzip records a time")
    with tarfile.open(path, "r:gz") as archive:
        members = archive.getmembers()
        names = [member.name for member in members]
        wanted = [top] + [f"{top}/{name}" for name in
                          ("LICENSE", "LICENSE-glibc.txt", "LICENSE-libgcc.txt", "NOTICE", "ggtkgv", "ggtkgv.1")]
        check(names == wanted, f"{name}: members {names}, not {wanted}")
        for member in members:
            mode = 0o755 if member.isdir() or member.name.endswith("/ggtkgv") else 0o644
            check(member.mode == mode, f"{name}: {member.name} has mode {member.mode:o}, not {mode:o}")
            check(member.isdir() or member.isfile(), f"{name}: {member.name} is neither file nor directory")
            check(member.uid == 0 and member.gid == 0, f"{name}: {member.name} not owned by 0:0")
        check(len({member.mtime for member in members}) == 1, f"{name}: members of different times")
        program = archive.extractfile(f"{top}/ggtkgv") if f"{top}/ggtkgv" in names else None
        return program.read() if program else b""


def host_files(program):
    """The host program and every shared library it loads, by absolute path."""
    listed = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    files = [program]
    for line in listed.splitlines():
        for word in line.split():
            if word.startswith("/"):
                files.append(word)
    return files


def run_in_empty_root(name, program, scratch):
    root = os.path.join(scratch, "root")
    os.mkdir(root)
    with open(os.path.join(root, "ggtkgv"), "wb") as copy:
        copy.write(program)
    os.chmod(os.path.join(root, "ggtkgv"), 0o755)
    command = ["/ggtkgv"]
    machine = int.from_bytes(program[18:20], "little") if program[:4] == b"\x7fELF" else None
    if not check(machine in MACHINES, f"{name}: not an ELF program for x86-64 or arm64"):
        return
    cpu, qemu = MACHINES[machine]
    # Position-independent (static PIE, a shared object's type), so that its
    # addresses differ from run to run.
    check(int.from_bytes(program[16:18], "little") == 3, f"{name}: not position-independent")
    if cpu != os.uname().machine:
        emulator = shutil.which(qemu)
        if not check(emulator, f"{name}: {qemu} (qemu-user) is needed to run it"):
            return
        for file in host_files(emulator):
            target = root + file
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy(file, target)
        command = [emulator, "/ggtkgv"]

    def become_alone():
        default_signal_actions()
        os.setsid()  # a new session: no controlling terminal
        os.chroot(root)
        os.chdir("/")

    with open(os.path.join(scratch, "input"), "wb") as numbers:
        numbers.write(b"12\n18\n")
    with open(os.path.join(scratch, "input"), "rb") as stdin, \
            open(os.path.join(scratch, "output"), "wb") as stdout, \
            open(os.path.join(scratch, "errors"), "wb") as stderr:
        try:
            status = subprocess.run(command, stdin=stdin, stdout=stdout, stderr=stderr, env={"PATH": ""},
                                    preexec_fn=become_alone, timeout=60).returncode
        except OSError as error:  # a program that needs a loader cannot even start
            check(False, f"{name}: does not start in an empty root: {error}")
            return
    with open(os.path.join(scratch, "output"), "rb") as stdout:
        output = stdout.read()
    with open(os.path.join(scratch, "errors"), "rb") as stderr:
        errors = stderr.read()
    check(output == EXPECTED_OUTPUT, f"{name}: in an empty root it wrote {output!r}")
    check(status == 255, f"{name}: in an empty root it ended with {status}, not 255")
    check(errors == b"", f"{name}: in an empty root it wrote to standard error: {errors!r}")
    print(f"{name}: {cpu}, in an empty root{' under ' + qemu if command[0] != '/ggtkgv' else ''}: "
          f"{len(output)} bytes, status {status}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tarballs", nargs="+")
    arguments = parser.parse_args()
    for path in arguments.tarballs:
        name = os.path.basename(path)
        program = check_archive(path)
        if program:
            with tempfile.TemporaryDirectory() as scratch:
                run_in_empty_root(name, program, scratch)
    for problem in problems:
        print(f"check_static.py: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
