#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks what scripts/release made, and that two releases are the same:

    check_release.py [--same-as OTHER_RELEASE] RELEASE

--same-as: every file of both directories byte for byte; a difference names
the file (and diffoscope, where it is there, shows what differs).

Then, for RELEASE: SHA256SUMS matches (and lists every file but itself and
its signature); each Debian package passes lintian
(no tag at all unless overridden with a reason), its installed ggtkgv passes
hardening-check and is run with numbers on standard input (exact bytes, exit
status; the arm64 one under qemu-user); each static .tar.gz passes
check_static.py (as root its program run in an empty root); the Windows ZIP passes
check_packages.check_zip (one top directory with bin/ggtkgv.exe, its version
resource and no time stamp in its header, the licences and README.txt and
MANUAL.txt with CR LF line ends) and lists its members sorted;
the web ZIP holds one top directory with the page, the program as
WebAssembly, the terminal and the licences of all three. Last, each
artefact's bill of materials, licence texts and package notes
(check_contents.py).
"""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_packages import check, check_zip, report, run_program  # noqa: E402
import check_contents  # noqa: E402
import check_static  # noqa: E402

def compare(release, other):
    names = sorted(set(os.listdir(release)) | set(os.listdir(other)))
    for name in names:
        first, second = os.path.join(release, name), os.path.join(other, name)
        if not check(os.path.isfile(first) and os.path.isfile(second),
                     f"{name} is in only one of {release} and {other}"):
            continue
        with open(first, "rb") as a, open(second, "rb") as b:
            same = a.read() == b.read()
        if check(same, f"{name} differs between {release} and {other}"):
            print(f"  same bytes: {name}")
        elif shutil.which("diffoscope"):
            subprocess.run(["diffoscope", "--text", "-", first, second])
    return names


def check_sums(release):
    result = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=release,
                            capture_output=True, text=True)
    check(result.returncode == 0, f"SHA256SUMS does not match: {result.stdout}{result.stderr}")
    listed = sorted(line.split(None, 1)[1].strip() for line in open(os.path.join(release, "SHA256SUMS")))
    others = sorted(name for name in os.listdir(release) if name not in ("SHA256SUMS", "SHA256SUMS.minisig"))
    check(listed == others, f"SHA256SUMS lists {listed}, the release holds {others}")


# Each CPU's control-flow protection, as readelf shows it in a program's
# notes, the C compiler that links for it, and hardening-check's option that
# leaves its check out (Debian 13's checks both CPUs' properties in every
# program; Debian 12's has no --nobranchprotection and checks only x86's).
CONTROL_FLOW = {
    "amd64": ("x86 feature: IBT, SHSTK", "x86_64-linux-gnu-gcc", "--nocfprotection"),
    "arm64": ("AArch64 feature: BTI, PAC", "aarch64-linux-gnu-gcc", "--nobranchprotection"),
}


def control_flow_skips():
    """hardening-check's options that leave out the control-flow checks:
    check_control_flow checks the one for the program's own CPU."""
    usage = subprocess.run(["hardening-check", "--help"], capture_output=True, text=True).stdout
    return [skip for _, _, skip in CONTROL_FLOW.values() if skip in usage]


def control_flow_notes(path):
    notes = subprocess.run(["readelf", "--notes", path], capture_output=True, text=True).stdout
    return re.findall(r"Properties: (.*)$", notes, flags=re.M)


def check_control_flow(program, architecture, name):
    """The program carries its CPU's control-flow property when the C
    library's and the compiler's start files it is linked with carry it: the linker gives a
    program a property only when every object in it has it. Where they do
    not (Debian 12's), no program linked with them can: that part of the
    check is skipped, and says so, rather than the property forced on code
    that has no landing pads (an Arm CPU with BTI would fault on it)."""
    wanted, compiler, _ = CONTROL_FLOW.get(architecture, (None, None, None))
    if wanted is None:
        return
    start_files = [subprocess.run([compiler, f"-print-file-name={name}"], capture_output=True,
                                  text=True).stdout.strip() for name in ("Scrt1.o", "crti.o", "crtbeginS.o", "crtendS.o", "crtn.o")]
    lacking = [path for path in start_files if not any(wanted in note for note in control_flow_notes(path))]
    if lacking:
        print(f"skipped case release/{name}/control-flow protection: the start files "
              f"{', '.join(os.path.basename(path) for path in lacking)} of {compiler} carry no {wanted!r} note, "
              f"so no program linked with them has it")
        return
    check(any(wanted in note for note in control_flow_notes(program)),
          f"{name}: no {wanted!r} note, though every start file has one")


def check_deb(deb):
    lintian = subprocess.run(["lintian", "--fail-on", "error,warning,info", "--display-info",
                              "--display-level", ">=pedantic", deb], capture_output=True, text=True)
    tags = [line for line in lintian.stdout.splitlines() if not line.startswith("N:")]
    check(lintian.returncode == 0 and not tags,
          f"lintian on {os.path.basename(deb)}:\n" + "\n".join(tags) + lintian.stderr)
    architecture = subprocess.run(["dpkg-deb", "-f", deb, "Architecture"], capture_output=True,
                                  text=True, check=True).stdout.strip()
    with tempfile.TemporaryDirectory(prefix="ggtkgv-release-deb-") as root:
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        program = os.path.join(root, "usr", "bin", "ggtkgv")
        hardening = subprocess.run(["hardening-check", *control_flow_skips(), program],
                                   capture_output=True, text=True)
        check(hardening.returncode == 0, f"hardening-check:\n{hardening.stdout}{hardening.stderr}")
        check_control_flow(program, architecture, os.path.basename(deb))
        for name in ("copyright", "changelog.gz"):
            check(os.path.isfile(os.path.join(root, "usr/share/doc/ggtkgv", name)),
                  f"{os.path.basename(deb)}: no /usr/share/doc/ggtkgv/{name}")
        here = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
        if architecture == here:
            run_program(program)
        elif check(architecture == "arm64", f"{os.path.basename(deb)}: no way to run a program for {architecture}"):
            qemu = shutil.which("qemu-aarch64")
            if check(qemu, "qemu-aarch64 (qemu-user) is needed to run the arm64 package's program"):
                run_program(program, emulator=(qemu, "-L", "/usr/aarch64-linux-gnu"))
    print(f"{os.path.basename(deb)}: lintian clean, hardening-check passed")


# The files the page loads, each beside it gzipped and in brotli as well, for
# servers that send them as they stand.
WEB_PAGE = ("index.html", "page.js", "sw.js", "manifest.webmanifest", "icon.svg", "ggtkgv.js", "ggtkgv.wasm",
            "xterm.js", "xterm.css")
WEB_FILES = WEB_PAGE + tuple(f"{name}{suffix}" for name in WEB_PAGE for suffix in (".gz", ".br")) + (
    "README.txt", "LICENSE.txt", "LICENSE-xterm.txt", "LICENSE-emscripten.txt")
# Beside them, the release adds the licence texts of what else the program
# links in (check_contents.py checks that every one is there).
WEB_LICENCE = re.compile(r"LICENSE-[\w.+-]+\.txt")


def check_web_zip(path):
    """The page for a web browser: a static site in one top directory."""
    version = re.fullmatch(r"ggtkgv-(.+)-web\.zip", os.path.basename(path)).group(1)
    top = f"ggtkgv-{version}-web"
    with zipfile.ZipFile(path) as archive:
        names = [info.filename for info in archive.infolist()]
        print(f"{os.path.basename(path)}:")
        for info in archive.infolist():
            print(f"  {info.file_size:>8}  {info.filename}")
        check(names == sorted(names), "the web ZIP's members are not in sorted order")
        page = [name for name in names if not WEB_LICENCE.fullmatch(name[len(top) + 1:])
                or name[len(top) + 1:] in WEB_FILES]
        check(page == [f"{top}/"] + sorted(f"{top}/{name}" for name in WEB_FILES),
              f"the web ZIP holds {names}, not {top}/ with {', '.join(WEB_FILES)} and licences")
        read = lambda name: archive.read(f"{top}/{name}") if f"{top}/{name}" in names else b""
        check(read("ggtkgv.wasm").startswith(b"\0asm"), "ggtkgv.wasm is no WebAssembly module")
        check(b"Copyright (c) 2026 The ggtkgv authors" in read("LICENSE.txt"),
              "LICENSE.txt without the copyright notice")
        check(b"The xterm.js authors" in read("LICENSE-xterm.txt"), "LICENSE-xterm.txt is not xterm.js's licence")
        check(b"The Emscripten Authors" in read("LICENSE-emscripten.txt") and b"Rich Felker" in read("LICENSE-emscripten.txt"),
              "LICENSE-emscripten.txt without Emscripten's and musl's notices")
        page = read("index.html").decode("utf-8", "replace") + read("page.js").decode("utf-8", "replace")
        check(b"@CONTENT@" not in read("sw.js") and b"const CACHE = 'ggtkgv-" in read("sw.js"),
              "sw.js without the name of its cache")
        for name in ("page.js", "xterm.css", "xterm.js", "ggtkgv.js", "sw.js", "manifest.webmanifest"):
            check(any(form in page for form in (f"./{name}", f'"{name}"', f"'{name}'")),
                  f"the page does not load {name}")
        for name in WEB_PAGE:
            check(gzip.decompress(read(f"{name}.gz")) == read(name), f"{name}.gz is not {name} gzipped")
            unpacked = subprocess.run(["brotli", "-d", "-c"], input=read(f"{name}.br"), capture_output=True)
            check(unpacked.returncode == 0 and unpacked.stdout == read(name), f"{name}.br is not {name} in brotli")


def check_tarball(path):
    """A static download: its form, and as root its program in an empty root."""
    program = check_static.check_archive(path)
    if os.geteuid() != 0:
        print(f"{os.path.basename(path)}: not run in an empty root: that needs root (chroot)")
    elif program:
        with tempfile.TemporaryDirectory(prefix="ggtkgv-static-") as scratch:
            check_static.run_in_empty_root(os.path.basename(path), program, scratch)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--same-as", help="another release, to compare byte for byte")
    parser.add_argument("release")
    args = parser.parse_args()
    if args.same_as:
        print(f"comparing {args.release} with {args.same_as}:")
        compare(args.release, args.same_as)
    names = sorted(os.listdir(args.release))
    check(any(name.endswith(".deb") for name in names), "no Debian package in the release")
    for wanted in ("_arm64.deb", "-linux-x86_64.tar.gz", "-linux-aarch64.tar.gz", "-win64.zip", "-web.zip"):
        check(any(name.endswith(wanted) for name in names), f"no *{wanted} in the release")
    check_sums(args.release)
    for name in names:
        path = os.path.join(args.release, name)
        if name.endswith(".deb"):
            check_deb(path)
        elif name.endswith("-web.zip"):
            check_web_zip(path)
        elif name.endswith(".zip"):
            check_zip(path, members_sorted=True)
        elif name.endswith(".tar.gz"):
            check_tarball(path)
    check_contents.main_for(args.release)
    report("release checks passed")


if __name__ == "__main__":
    main()
