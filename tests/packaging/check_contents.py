#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks what a release says about each artefact against the artefact:

    check_contents.py RELEASE

Each artefact (.deb, .tar.gz, .zip) has its bill of materials beside it,
ARTEFACT.cdx.json, valid against CycloneDX 1.5's published JSON schema
(validate_sbom.mjs, with the CycloneDX project's library from npm), whose
program is ggtkgv at the artefact's version with the artefact's SHA-256, and
whose every component has a version, a supplier, an SPDX licence and a purl.
It names what the artefact's binary shows it contains: the GNU C Library
(its start-up code in every Linux program, all of it in a static one, at the
version the cross compiler's headers report), GCC's runtime (at the version
the static program's .comment names), mingw-w64's runtime in ggtkgv.exe,
Emscripten's and musl's code and xterm.js in the page (at package-lock.json's
version). The artefact carries the licence text of every component it names,
and ggtkgv's own: a file that names the component and holds its licence's
text (packaging/bill_of_materials.covered); in the Debian package its
copyright file, with the texts Debian keeps in /usr/share/common-licenses and
/usr/share/doc/*/copyright where it refers to them. Each Linux binary's
package metadata note names the artefact's version and architecture
(check_note.py).
"""
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path[:0] = [here, os.path.join(root, "packaging")]
from check_packages import check, report  # noqa: E402
from check_note import check_note  # noqa: E402
import bill_of_materials  # noqa: E402

LICENCE_FILE = re.compile(r"(LICENSE|COPYING|NOTICE|copyright)[^/]*$")


def artefacts(release):
    return sorted(n for n in os.listdir(release) if n.endswith((".deb", ".tar.gz", ".zip")))


def members(path, scratch):
    """The artefact unpacked into scratch: {path inside: file on disk}."""
    unpacked = os.path.join(scratch, "unpacked")
    if path.endswith(".deb"):
        subprocess.run(["dpkg-deb", "-x", path, unpacked], check=True)
    elif path.endswith(".tar.gz"):
        with tarfile.open(path) as archive:
            # Debian 12's Python has no extraction filters: a download holds
            # plain files and folders inside its own top folder, nothing else.
            for member in archive.getmembers():
                if check((member.isfile() or member.isdir()) and not os.path.isabs(member.name)
                         and ".." not in member.name.split("/"),
                         f"{os.path.basename(path)}: {member.name} is not a plain file or folder inside it"):
                    archive.extract(member, unpacked)
    else:
        with zipfile.ZipFile(path) as archive:
            archive.extractall(unpacked)
    found = {}
    for directory, _, files in os.walk(unpacked):
        for name in files:
            full = os.path.join(directory, name)
            found[os.path.relpath(full, unpacked)] = full
    return found


def licence_documents(files, debian):
    documents = {}
    for inside, full in files.items():
        if LICENCE_FILE.search(inside):
            with open(full, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if debian:  # what Debian keeps for every package to refer to
                for reference in sorted(set(re.findall(r"/usr/share/(?:common-licenses/[\w+-]+(?:\.\d+)?|doc/[\w.+-]+/copyright)",
                                                       text))):
                    if check(os.path.isfile(reference), f"{inside} refers to {reference}, which is not here"):
                        with open(reference, encoding="utf-8", errors="replace") as f:
                            text += "\n" + f.read()
            documents[os.path.basename(inside)] = text
    return documents


def compiler_glibc(cpu):
    """The GNU C Library version the (cross) compiler's headers report."""
    compiler = "g++" if cpu == os.uname().machine else f"{cpu}-linux-gnu-g++"
    macros = subprocess.run([compiler, "-dM", "-E", "-x", "c++", "-include", "features.h", "/dev/null"],
                            capture_output=True, text=True, check=True).stdout
    major = re.search(r"#define __GLIBC__ (\d+)", macros).group(1)
    minor = re.search(r"#define __GLIBC_MINOR__ (\d+)", macros).group(1)
    return f"{major}.{minor}"


def expected_components(name, files, version):
    """What the artefact's own files show it contains: {component: version prefix or None}."""
    expected = {}
    if name.endswith(".deb"):
        program = files.get("usr/bin/ggtkgv")
        if check(program, f"{name}: no usr/bin/ggtkgv"):
            arch = re.fullmatch(r"ggtkgv_.+_(\w+)\.deb", name).group(1)
            check_note(program, version, "deb", arch)
            symbols = subprocess.run(["readelf", "--dyn-syms", "--wide", program], capture_output=True, text=True).stdout
            if check("__libc_start_main" in symbols, f"{name}: ggtkgv does not start through the C library's start-up code"):
                expected["glibc"] = None
            expected["libgcc"] = None  # crtbegin and crtend: every program GCC links
    elif name.endswith(".tar.gz"):
        cpu = re.fullmatch(r"ggtkgv-.+-linux-(\w+)\.tar\.gz", name).group(1)
        program = next((full for inside, full in files.items() if inside.endswith("/ggtkgv")), None)
        if check(program, f"{name}: no ggtkgv"):
            check_note(program, version, None, cpu)
            data = open(program, "rb").read()
            if check(b"GLIBC_TUNABLES" in data, f"{name}: no sign of the GNU C Library in ggtkgv"):
                expected["glibc"] = compiler_glibc(cpu)
            gcc = re.search(rb"GCC: \(Debian [^)]*\) ([\d.]+)", data)
            if check(gcc, f"{name}: ggtkgv's .comment names no GCC"):
                expected["libgcc"] = gcc.group(1).decode()
    elif name.endswith("-win64.zip"):
        exe = next((full for inside, full in files.items() if inside.endswith("bin/ggtkgv.exe")), None)
        if check(exe, f"{name}: no bin/ggtkgv.exe"):
            if check(b"Mingw-w64 runtime failure" in open(exe, "rb").read(), f"{name}: no sign of mingw-w64's runtime"):
                expected["mingw-w64-runtime"] = None
            expected["libgcc"] = None
    elif name.endswith("-web.zip"):
        runtime = next((full for inside, full in files.items() if inside.endswith("/ggtkgv.js")), None)
        if check(runtime and b"Module" in open(runtime, "rb").read(), f"{name}: no Emscripten runtime in ggtkgv.js"):
            expected["emscripten"] = None
        expected["musl"] = None  # memchr, strlen: the wasm has no names to show it
        lock = json.load(open(os.path.join(root, "package-lock.json")))
        if check(any(inside.endswith("/xterm.js") for inside in files), f"{name}: no xterm.js"):
            expected["@xterm/xterm"] = lock["packages"]["node_modules/@xterm/xterm"]["version"]
    return expected


def check_artefact(release, name):
    path = os.path.join(release, name)
    version = re.match(r"ggtkgv[-_]([\d.]+)[-_]", name).group(1)
    bom_path = path + ".cdx.json"
    if not check(os.path.isfile(bom_path), f"{name}: no bill of materials {name}.cdx.json"):
        return
    bom = json.load(open(bom_path))
    program = bom["metadata"]["component"]
    digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
    check(program["name"] == "ggtkgv" and program["version"] == version,
          f"{name}.cdx.json: its program is {program['name']} {program['version']}")
    check(program.get("hashes") == [{"alg": "SHA-256", "content": digest}],
          f"{name}.cdx.json: not the SHA-256 of {name}")
    components = {c["name"]: c for c in bom.get("components", [])}
    for c in components.values():
        licence = c.get("licenses", [{}])[0]
        check(c.get("version") and c.get("supplier", {}).get("name") and c.get("purl")
              and (licence.get("expression") or licence.get("license", {}).get("id")),
              f"{name}.cdx.json: {c['name']} without a version, supplier, purl or SPDX licence")
    with tempfile.TemporaryDirectory(prefix="ggtkgv-contents-") as scratch:
        files = members(path, scratch)
        for component, version_prefix in expected_components(name, files, version).items():
            listed = components.get(component)
            if check(listed, f"{name}: contains {component}, which its bill of materials does not name"):
                check(version_prefix is None or listed["version"].startswith(version_prefix),
                      f"{name}: contains {component} {version_prefix}, its bill of materials says {listed['version']}")
        documents = licence_documents(files, name.endswith(".deb"))
        wanted = [dict(name="ggtkgv", names=["ggtkgv"], licence="MIT")]
        for c in components.values():
            licence = c["licenses"][0]
            wanted.append(dict(name=c["name"], names=[c["name"]] + ([c["author"]] if c.get("author") else []),
                               licence=licence.get("expression") or licence["license"]["id"]))
        for component in wanted:
            check(bill_of_materials.covered(component, documents),
                  f"{name}: holds {component['name']} but not its licence text ({component['licence']}) "
                  f"in any of {sorted(documents)}")
    listed = ', '.join(f"{c} {components[c]['version']}" for c in sorted(components))
    print(f"{name}: {name}.cdx.json names {listed}")


def main_for(release):
    names = artefacts(release)
    boms = [os.path.abspath(os.path.join(release, n + ".cdx.json")) for n in names if os.path.isfile(os.path.join(release, n + ".cdx.json"))]
    if boms:
        validation = subprocess.run(["node", os.path.join(here, "validate_sbom.mjs"), *boms],
                                    capture_output=True, text=True, cwd=root)
        print(validation.stdout, end="")
        check(validation.returncode == 0, f"bills of materials not valid CycloneDX 1.5:\n{validation.stderr}")
    for name in names:
        check_artefact(release, name)


def main():
    main_for(sys.argv[1])
    report("contents checked: bills of materials, licence texts, package notes")


if __name__ == "__main__":
    main()
