#!/usr/bin/env python3
"""Checks an installed tree and the package made from the same build.

    check_packages.py --installed DIR --deb FILE    (the Linux build)
    check_packages.py --installed DIR --zip FILE    (the Windows build)

Installed tree: bin/ggtkgv, the manual page share/man/man1/ggtkgv.1, which
groff (and mandoc, where it is there) must format without a warning, and the
README; from the Windows build bin/ggtkgv.exe and the documents beside bin/.

Debian package: its control fields (dependencies that dpkg-shlibdeps found
and that this machine satisfies, a description); unpacked into a scratch root
with dpkg -x, everything under /usr, the manual page in place, and the
installed ggtkgv run with numbers on standard input and no terminal: its
exact bytes, its exit status (the interpreter's, or 255 without one) and the
interpreter's arguments.

ZIP (check_zip, which the release check uses too): its contents, listed;
one top directory holding bin/ggtkgv.exe (a Windows executable with its
version resource and no time stamp) and the documents with CR LF.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.dialogue import dialogue  # noqa: E402
from harness.interpreter import fake_interpreter, read_record  # noqa: E402
from harness.process import start  # noqa: E402

MAN_PAGE = "share/man/man1/ggtkgv.1"
# Beside bin\ggtkgv.exe, plain text for Windows (CR LF).
WINDOWS_DOCUMENTS = ("README.txt", "MANUAL.txt", "LICENSE.txt", "LICENSE-mingw-w64-runtime.txt")

# "12 -18" with no terminal: one calculation, the key read fails, the end.
EXPECTED_OUTPUT = dialogue((-6, 36))

problems = []


def check(condition, problem):
    if not condition:
        problems.append(problem)
    return condition


def report(passed):
    """Every problem found, and exit status 1 when there is one; else `passed`."""
    for problem in problems:
        print(f"FAILED: {problem}", file=sys.stderr)
    if problems:
        sys.exit(1)
    print(passed)


def lint_manual_page(path):
    groff = subprocess.run(["groff", "-man", "-ww", "-z", path], capture_output=True, text=True)
    check(groff.returncode == 0 and not groff.stderr, f"groff warns about {path}: {groff.stderr}")
    if shutil.which("mandoc"):
        mandoc = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", path],
                                capture_output=True, text=True)
        check(mandoc.returncode == 0 and not mandoc.stdout + mandoc.stderr,
              f"mandoc warns about {path}: {mandoc.stdout}{mandoc.stderr}")


def check_installed(root, windows):
    program = os.path.join(root, "bin", "ggtkgv.exe" if windows else "ggtkgv")
    if check(os.path.isfile(program) and os.access(program, os.X_OK), f"{program} missing"):
        if windows:
            with open(program, "rb") as f:
                check(f.read(2) == b"MZ", f"{program} is not a Windows executable")
    if windows:
        for document in WINDOWS_DOCUMENTS:
            check(os.path.isfile(os.path.join(root, document)), f"{document} missing in {root}")
        return program
    man_page = os.path.join(root, MAN_PAGE)
    if check(os.path.isfile(man_page), f"{man_page} missing"):
        lint_manual_page(man_page)
    readme = os.path.join(root, "share/doc/ggtkgv/README.md")
    check(os.path.isfile(readme), f"{readme} missing")
    return program


def run_program(program, emulator=()):
    """The program with "12 -18" on standard input, in a new session (no
    controlling terminal), once with an interpreter that exits with 7 and
    once with none to be found; for another CPU through `emulator`, the
    command that runs it (qemu-user)."""
    with tempfile.TemporaryDirectory(prefix="ggtkgv-package-") as work:
        record = os.path.join(work, "record")
        interpreter = fake_interpreter(os.path.join(work, "interpreter"), 7, record)
        cases = [("COMSPEC naming the interpreter", {"COMSPEC": interpreter, "PATH": "/usr/bin:/bin"}, 7),
                 ("no interpreter", {"PATH": work}, 255)]
        for name, environment, status in cases:
            started = start([*emulator, program], stdin=b"12 -18\n", stdout="file", stderr="file",
                            env=environment)
            returncode = started.wait(30)
            output, errors = started.output(), started.errors()
            check(output == EXPECTED_OUTPUT,
                  f"{program}, {name}: output {output!r}, expected {EXPECTED_OUTPUT!r}")
            check(errors == b"", f"{program}, {name}: wrote to standard error: {errors!r}")
            check(returncode == status, f"{program}, {name}: exit status {returncode}, not {status}")
            if status == 7:
                called = read_record(record)
                check(called == [interpreter, "/c", "pause"], f"{program}: the interpreter got {called!r}")
                os.remove(record)
            else:
                check(not os.path.exists(record), f"{program}: an interpreter ran with none to be found")
    print(f"{program}: output and exit status (7, and 255 without an interpreter) as expected")


def satisfied_here(dependency):
    """Whether this machine has a package that meets "name (op version)"."""
    match = re.fullmatch(r"([a-z0-9][a-z0-9+.-]+)(?::any)?(?: \((<<|<=|=|>=|>>) ([^)]+)\))?", dependency)
    if not match:
        return False
    name, relation, version = match.groups()
    installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    if installed.returncode != 0 or not installed.stdout:
        return False
    if relation is None:
        return True
    relation = {"<<": "lt", "<=": "le", "=": "eq", ">=": "ge", ">>": "gt"}[relation]
    return subprocess.run(["dpkg", "--compare-versions", installed.stdout, relation, version]).returncode == 0


def check_deb(deb):
    fields = {name: subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                                   check=True).stdout.strip()
              for name in ("Package", "Version", "Architecture", "Depends", "Description")}
    print(f"{os.path.basename(deb)}: Depends: {fields['Depends']}")
    check(fields["Package"] == "ggtkgv", f"package name {fields['Package']!r}")
    depends = [item.strip() for item in fields["Depends"].split(",") if item.strip()]
    check(any(item.startswith("libc6 ") for item in depends),
          f"Depends {fields['Depends']!r} does not name the C library with its version")
    check(not any(item.startswith("libstdc++") for item in depends),
          f"Depends {fields['Depends']!r} names the C++ runtime, which is linked in")
    for item in depends:
        alternatives = [part.strip() for part in item.split("|")]
        check(any(satisfied_here(part) for part in alternatives), f"dependency {item!r} not met here")
    summary, _, long_text = fields["Description"].partition("\n")
    check(summary and long_text.strip(), f"description without a summary and a text: {fields['Description']!r}")

    with tempfile.TemporaryDirectory(prefix="ggtkgv-deb-root-") as root:
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        for directory, _, files in os.walk(root):
            for name in files:
                path = os.path.relpath(os.path.join(directory, name), root)
                check(path.startswith("usr" + os.sep), f"{path} installed outside /usr")
        check_installed(os.path.join(root, "usr"), windows=False)
        run_program(os.path.join(root, "usr", "bin", "ggtkgv"))


def version_resource(exe):
    """The version resource's strings, as windres reads them from the executable."""
    windres = shutil.which("x86_64-w64-mingw32-windres")
    if not check(windres, "x86_64-w64-mingw32-windres is missing: the version resource is not checked"):
        return {}
    result = subprocess.run([windres, "-i", exe, "-O", "rc"], capture_output=True, text=True)
    check(result.returncode == 0, f"windres cannot read {exe}: {result.stderr}")
    return dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', result.stdout))


def pe_time_stamp(data):
    """The TimeDateStamp of a PE file's COFF header."""
    header = int.from_bytes(data[0x3C:0x40], "little")
    check(data[header:header + 4] == b"PE\0\0", "ggtkgv.exe has no PE header")
    return int.from_bytes(data[header + 8:header + 12], "little")


def check_zip(path, members_sorted=False):
    """The Windows ZIP, as CPack and the release make it: one top directory
    ggtkgv-VERSION-win64 with bin/ggtkgv.exe (a Windows executable with its
    version resource and no time stamp in its header) and the documents, each
    line ending in CR LF; with `members_sorted`, as the release writes them,
    the members in sorted order."""
    match = re.fullmatch(r"ggtkgv-(.+)-win64\.zip", os.path.basename(path))
    version = match.group(1) if match else None
    with zipfile.ZipFile(path) as archive, tempfile.TemporaryDirectory(prefix="ggtkgv-zip-") as work:
        names = [info.filename for info in archive.infolist()]
        print(f"{os.path.basename(path)}:")
        for info in archive.infolist():
            print(f"  {info.file_size:>8}  {info.filename}")
        tops = {name.split("/", 1)[0] for name in names}
        if not check(len(tops) == 1, f"the ZIP holds more than one top directory: {sorted(tops)}"):
            return
        top = tops.pop()
        check(top == f"ggtkgv-{version}-win64", f"the ZIP's top directory is {top}")
        if members_sorted:
            check(names == sorted(names), "the ZIP's members are not in sorted order")
        for document in WINDOWS_DOCUMENTS:
            name = f"{top}/{document}"
            if check(name in names, f"{document} is not in the ZIP"):
                text = archive.read(name)
                check(text and text.count(b"\n") == text.count(b"\r\n"),
                      f"{document}: not every line ends in CR LF")
        if f"{top}/LICENSE.txt" in names:
            check(b"Copyright (c) 2026 The ggtkgv authors" in archive.read(f"{top}/LICENSE.txt"),
                  "LICENSE.txt without the copyright notice")
        exe = f"{top}/bin/ggtkgv.exe"
        if not check(exe in names, "bin/ggtkgv.exe is not in the ZIP"):
            return
        data = archive.read(exe)
        if not check(data[:2] == b"MZ", "the ZIP's ggtkgv.exe is no executable"):
            return
        check(pe_time_stamp(data) == 0, "ggtkgv.exe carries a time stamp in its header")
        extracted = os.path.join(work, "ggtkgv.exe")
        with open(extracted, "wb") as f:
            f.write(data)
        strings = version_resource(extracted)
        expected = {"FileVersion": version, "ProductVersion": version, "ProductName": "ggtkgv"}
        for key, value in expected.items():
            check(strings.get(key) == value, f"ggtkgv.exe's {key} is {strings.get(key)!r}, not {value!r}")
        check(strings.get("FileDescription"), "ggtkgv.exe has no FileDescription")
        check("Copyright (c) 2026 The ggtkgv authors" in strings.get("LegalCopyright", ""),
              f"ggtkgv.exe's LegalCopyright is {strings.get('LegalCopyright')!r}")
        print(f"  version resource: {strings}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--installed", required=True, help="the tree cmake --install made")
    kind = parser.add_mutually_exclusive_group(required=True)
    kind.add_argument("--deb")
    kind.add_argument("--zip")
    args = parser.parse_args()

    program = check_installed(args.installed, windows=args.zip is not None)
    if args.deb:
        run_program(program)
        check_deb(args.deb)
    else:
        check_zip(args.zip)
    report("install and package checks passed")


if __name__ == "__main__":
    main()
