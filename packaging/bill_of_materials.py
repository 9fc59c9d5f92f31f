#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a release artefact holds besides ggtkgv's own code, from the build's
own records, and the documents that follow from it:

    bill_of_materials.py components --output COMPONENTS [--link-map MAP] [--link-trace LOG]
                         [--npm-lock package-lock.json --npm NAME...] (--compiler COMPILER... | --build BUILD)
    bill_of_materials.py licences COMPONENTS DIRECTORY [--crlf]
    bill_of_materials.py notice COMPONENTS FILE [--commit COMMIT] --arch ARCH
    bill_of_materials.py copyright COMPONENTS BASE OUTPUT
    bill_of_materials.py sbom COMPONENTS ARTEFACT OUTPUT --version VERSION

components: every file the linker took from outside the build (a GNU ld link
map, -Wl,-Map; or wasm-ld's --trace in the build's log), each traced to the
Debian package that installed it (dpkg-query -S) and so to its upstream
project, with the package's version as dpkg-query reports it; the npm
packages bundled, as package-lock.json pins them; the compilers, with their
versions. Nothing here is typed by hand but what each upstream project is
(its name, description and licence as an SPDX expression, in UPSTREAM) and
where its licence texts are installed.

licences: LICENSE-NAME.txt in DIRECTORY for each component whose licence
texts no file there carries yet (covered()), made of the installed copyright
files and full licence texts; --crlf for Windows.

notice: for the fully static program, which C library is inside, where its
exact source is and how to relink. copyright: the Debian package's copyright
file, BASE with what is linked into usr/bin/ggtkgv. sbom: the CycloneDX 1.5
JSON bill of materials of ARTEFACT, its SHA-256 included; the same bytes for
the same components and artefact (the time is SOURCE_DATE_EPOCH).
"""
import argparse
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time
import uuid

EMSCRIPTEN = "/usr/share/emscripten"
COMMON = "/usr/share/common-licenses"

# Each upstream project whose code is linked or bundled: its names as texts
# name it, its licence (SPDX), the full texts its licence needs beside the
# copyright file, and who wrote it.
UPSTREAM = {
    "glibc": dict(description="the GNU C Library", names=["glibc", "GNU C Library"],
                  licence="LGPL-2.1-or-later", texts=[f"{COMMON}/LGPL-2.1"],
                  author="The GNU C Library contributors"),
    "libgcc": dict(description="GCC's runtime library (libgcc, crtbegin, crtend)",
                   names=["libgcc", "GCC RUNTIME LIBRARY EXCEPTION"],
                   licence="GPL-3.0-or-later WITH GCC-exception-3.1", texts=[f"{COMMON}/GPL-3"],
                   author="Free Software Foundation, Inc."),
    "mingw-w64-runtime": dict(description="the mingw-w64 runtime (start-up code, import libraries)",
                              names=["mingw-w64"], licence="ZPL-2.1", texts=[],
                              author="The mingw-w64 project"),
    "emscripten": dict(description="Emscripten's runtime (the JavaScript around the program, emmalloc, "
                       "its memory and stack functions)", names=["Emscripten"], licence="MIT OR NCSA",
                       texts=[], author="The Emscripten Authors"),
    "musl": dict(description="musl, the C library Emscripten's comes from", names=["musl"], licence="MIT",
                 texts=[f"{EMSCRIPTEN}/system/lib/libc/musl/COPYRIGHT"], author="Rich Felker, et al."),
    "libc++abi": dict(description="LLVM's libc++abi, as Emscripten ships it", names=["libc++abi"],
                      licence="Apache-2.0 WITH LLVM-exception",
                      texts=[f"{COMMON}/Apache-2.0"], author="The LLVM Project"),
    "compiler-rt": dict(description="LLVM's compiler-rt, as Emscripten ships it", names=["compiler-rt"],
                        licence="Apache-2.0 WITH LLVM-exception",
                        texts=[f"{COMMON}/Apache-2.0"], author="The LLVM Project"),
}

# A phrase of each licence's full text (not of a notice that names it), to
# tell whether a file carries that text.
LICENCE_TEXTS = {
    "MIT": "Permission is hereby granted, free of charge, to any person obtaining a copy",
    "NCSA": "University of Illinois/NCSA Open Source License",
    "LGPL-2.1-or-later": "This license, the Lesser General Public License, applies to some specially "
                         "designated software packages",
    "GPL-3.0-or-later": "The GNU General Public License is a free, copyleft license for software and "
                        "other kinds of works.",
    "GCC-exception-3.1": "is an additional permission under section 7 of the GNU General Public License, "
                         "version 3",
    "ZPL-2.1": "Redistributions in binary form must reproduce the accompanying copyright notice",
    "Apache-2.0": "TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION",
    "LLVM-exception": "if, as a result of your compiling your source code, portions of this Software "
                      "are embedded into an Object form",
}


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def fail(message):
    sys.exit(f"bill_of_materials.py: {message}")


def debian_package(path):
    """The Debian package that installed PATH, and its versions."""
    for candidate in dict.fromkeys((os.path.realpath(path), os.path.normpath(path))):
        found = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            package = found.stdout.split(":", 1)[0].split(",")[0].strip()
            break
    else:
        fail(f"{path} was linked in, but no Debian package installed it")
    fields = run("dpkg-query", "-W", "-f", "${Package}\t${Version}\t${source:Package}\t${source:Version}\t"
                 "${Architecture}", package).split("\t")
    return dict(zip(("package", "version", "source", "source_version", "architecture"), fields))


def upstream_of(path, debian):
    """Which upstream project a file installed by `debian` comes from."""
    source = debian["source"]
    if source in ("glibc", "cross-toolchain-base"):
        return "glibc"
    if re.fullmatch(r"gcc-\d+(-cross)?|gcc-mingw-w64", source):
        return "libgcc"
    if source == "mingw-w64":
        return "mingw-w64-runtime"
    if source == "emscripten":
        return emscripten_part(path)
    fail(f"{path} comes from Debian's {source}, a project this script does not know")


def emscripten_part(member):
    """An archive member of Emscripten's system libraries, by where its source is."""
    archive, name = re.fullmatch(r"(.*)\((.*)\)", member).groups()
    stem = os.path.splitext(name)[0]
    library = os.path.basename(archive)
    if library.startswith("libc++abi"):
        return "libc++abi"
    if library.startswith("libc.a") or library.startswith("libc-"):
        if find_source(f"{EMSCRIPTEN}/system/lib/libc/musl", stem):
            return "musl"
    if library.startswith("libcompiler_rt"):
        if find_source(f"{EMSCRIPTEN}/system/lib/compiler-rt/lib", stem):
            return "compiler-rt"
    return "emscripten"


def find_source(tree, stem):
    for directory, _, files in os.walk(tree):
        for name in files:
            if os.path.splitext(name)[0] == stem and name.endswith((".c", ".cpp", ".S", ".s")):
                return os.path.join(directory, name)
    return None


def linked_files(map_text=None, trace_text=None):
    """Files (objects and archive members, as ARCHIVE(MEMBER)) that the link
    took from outside the build tree."""
    files = set()
    if map_text is not None:
        # GNU ld: objects loaded whole, and the archive members taken in (each
        # input section names its file).
        files.update(re.findall(r"^LOAD (/[^\s()]+\.o)$", map_text, flags=re.M))
        files.update(f"{a}({m})" for a, m in re.findall(r"(?<!\S)(/[^\s()]+\.a)\(([^\s()]+)\)", map_text))
    if trace_text is not None:
        files.update(line.strip() for line in trace_text.splitlines()
                     if re.fullmatch(r"/\S+\.(o|a\(\S+\))", line.strip()))
    # The program's own code after link-time optimisation, in temporary files.
    return sorted(f for f in files if not re.search(r"\.ltrans\d*\.ltrans\.o$", f))


def os_release():
    fields = {}
    with open("/etc/os-release") as release:
        for line in release:
            key, _, value = line.strip().partition("=")
            fields[key] = value.strip('"')
    return fields


def debian_components(files):
    components = {}
    codename = os_release().get("VERSION_CODENAME", "")
    packages = {}
    for file in files:
        on_disk = re.sub(r"\(.*\)$", "", file)
        if on_disk not in packages:
            packages[on_disk] = debian_package(on_disk)
        debian = packages[on_disk]
        name = upstream_of(file, debian)
        component = components.setdefault(name, dict(name=name, files=[], debian=debian, **UPSTREAM[name]))
        if component["debian"] != debian:
            fail(f"{name} comes from two Debian packages: {component['debian']} and {debian}")
        component["files"].append(os.path.basename(file) if "(" not in file
                                  else f"{os.path.basename(on_disk)}({file.rsplit('(', 1)[1]}")
    for name, component in components.items():
        component["files"] = condensed(component["files"])
        debian = component["debian"]
        component["version"] = emscripten_version(name) or debian["version"]
        component["supplier"] = "Debian"
        component["texts"] = [f"/usr/share/doc/{debian['package']}/copyright"] + component["texts"]
        if name == "musl":  # the copyright file of Emscripten's package covers all of it
            component["texts"] = component["texts"][1:]
        purl_version = debian["version"].replace("+", "%2B").replace("~", "%7E")
        component["purl"] = (f"pkg:deb/debian/{debian['package']}@{purl_version}"
                             f"?arch={debian['architecture']}&distro={codename}")
    return components


def condensed(files):
    """Objects by name, archive members under their archive's name; an
    archive that gave many, as their number."""
    archives = {}
    result = []
    for file in files:
        archive = re.fullmatch(r"(.*)\((.*)\)", file)
        if archive:
            archives.setdefault(archive.group(1), []).append(archive.group(2))
        else:
            result.append(file)
    for archive, members in sorted(archives.items()):
        listed = ", ".join(members) if len(members) <= 8 else f"{len(members)} of its members"
        result.append(f"{archive} ({listed})")
    return result


def emscripten_version(name):
    """The version of what Emscripten bundles, as its own files record it."""
    if name == "musl":
        with open(f"{EMSCRIPTEN}/system/lib/libc/musl/VERSION") as version:
            return version.read().strip()
    if name in ("libc++abi", "compiler-rt"):
        directory = "libcxxabi" if name == "libc++abi" else "compiler-rt"
        with open(f"{EMSCRIPTEN}/system/lib/{directory}/readme.txt") as readme:
            found = re.search(r"based on release (\d+(?:\.\d+)*)", readme.read())
        if not found:
            fail(f"no LLVM release named in Emscripten's {directory}/readme.txt")
        return found.group(1)
    return None


def npm_components(lock_path, names):
    with open(lock_path) as f:
        lock = json.load(f)
    components = {}
    for name in names:
        entry = lock["packages"].get(f"node_modules/{name}")
        if not entry:
            fail(f"{name} is not in {lock_path}")
        algorithm, digest = entry["integrity"].split("-", 1)
        directory = os.path.join(os.path.dirname(os.path.abspath(lock_path)), "node_modules", name)
        installed = load(os.path.join(directory, "package.json"))["version"]
        if installed != entry["version"]:
            fail(f"node_modules holds {name} {installed}, package-lock.json pins {entry['version']}: npm ci")
        components[name] = dict(
            name=name, version=entry["version"], licence=entry["license"], supplier="npm",
            description=f"{name}, from npm", names=[name, name.rsplit("/", 1)[-1] + ".js"],
            author=f"The {name.rsplit('/', 1)[-1]}.js authors",
            purl=f"pkg:npm/{name.replace('@', '%40')}@{entry['version']}",
            hash={"alg": algorithm.upper().replace("SHA", "SHA-"), "content": base64.b64decode(digest).hex()},
            texts=[os.path.join(directory, "LICENSE")], files=[])
    return components


def compiler_tool(compiler):
    """A compiler that built the artefact: its name and version."""
    path = os.path.realpath(shutil.which(compiler) or compiler)
    version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout.splitlines()
    debian = debian_package(path)
    return {"type": "application", "name": os.path.basename(path),
            "version": debian["version"], "description": version[0] if version else "",
            "supplier": {"name": "Debian"}, "purl": f"pkg:deb/debian/{debian['package']}@"
            + debian["version"].replace("+", "%2B").replace("~", "%7E") + f"?arch={debian['architecture']}"}


def build_compilers(build):
    """The compilers a CMake build tree used, as CMake recorded them."""
    compilers = []
    for directory, _, files in os.walk(os.path.join(build, "CMakeFiles")):
        for name in files:
            if re.fullmatch(r"CMake(C|CXX|RC)Compiler\.cmake", name):
                with open(os.path.join(directory, name)) as f:
                    found = re.search(r'^set\(CMAKE_\w+_COMPILER "([^"]+)"\)$', f.read(), flags=re.M)
                if found and found.group(1) not in compilers:
                    compilers.append(found.group(1))
    if not compilers:
        fail(f"no compiler recorded in {build}")
    return sorted(compilers)


def components_command(args):
    found = {}
    map_text = open(args.link_map).read() if args.link_map else None
    trace_text = open(args.link_trace).read() if args.link_trace else None
    files = linked_files(map_text, trace_text)
    found.update(debian_components(files))
    if trace_text is not None and "emscripten" not in found:
        fail("a build by Emscripten without its runtime in the link")
    if args.npm:
        found.update(npm_components(args.npm_lock, args.npm))
    compilers = list(args.compiler or [])
    for build in args.build or []:
        compilers += build_compilers(build)
    result = {"components": [found[name] for name in sorted(found)],
              "tools": [compiler_tool(compiler) for compiler in compilers]}
    with open(args.output, "w") as output:
        json.dump(result, output, indent=2, sort_keys=True)
        output.write("\n")


def load(path):
    with open(path) as f:
        return json.load(f)


def normalised(text):
    return " ".join(text.replace("\n .\n", "\n").split()).lower()


def licence_ids(expression):
    """The alternatives of an SPDX expression, each the list of identifiers
    (licences and exceptions) it needs: "A OR B WITH C" is [[A], [B, C]]."""
    return [re.split(r" AND | WITH ", alternative) for alternative in expression.split(" OR ")]


def covered(component, documents):
    """Whether one of the documents ({name: text}) is about the component
    (its file name or its opening names it: another project's copyright file
    may well mention it further down) and carries the text of its licence
    (of one alternative, for OR)."""
    for name, text in documents.items():
        plain = normalised(text)
        opening = normalised(text[:1000])
        if not any(n.lower() in opening or n.lower() in name.lower() for n in component["names"]):
            continue
        for needed in licence_ids(component["licence"]):
            if all(normalised(LICENCE_TEXTS[identifier]) in plain for identifier in needed):
                return True
    return False


def licence_documents(directory):
    return {name: open(os.path.join(directory, name), encoding="utf-8", errors="replace").read()
            for name in sorted(os.listdir(directory))
            if re.match(r"(LICENSE|COPYING|NOTICE|copyright)", name) and os.path.isfile(os.path.join(directory, name))}


def licence_text(component):
    parts = [f"{component['name']} {component['version']}: {component['description']}, "
             f"under {component['licence']}.", ""]
    if component["files"]:
        parts += [f"Linked in from it: {', '.join(component['files'])}.", ""]
    for source in component["texts"]:
        with open(source, encoding="utf-8", errors="replace") as f:
            parts += ["=" * 72, source, "=" * 72, "", f.read().rstrip("\n"), ""]
    return "\n".join(parts) + "\n"


def licences_command(args):
    components = load(args.components)["components"]
    documents = licence_documents(args.directory)
    for component in components:
        if covered(component, documents):
            continue
        name = f"LICENSE-{component['name']}.txt"
        text = licence_text(component)
        if not covered(component, {name: text}):
            fail(f"the texts of {component['name']} do not carry its licence, {component['licence']}")
        with open(os.path.join(args.directory, name), "w", newline="\r\n" if args.crlf else "\n") as f:
            f.write(text)
        documents[name] = text


def notice_command(args):
    components = {c["name"]: c for c in load(args.components)["components"]}
    glibc = components.get("glibc")
    if not glibc:
        fail("a fully static program without the GNU C Library in its link")
    debian = glibc["debian"]
    source = f"{debian['source']} {debian['source_version']}"
    snapshot = f"{debian['source']}/{debian['source_version'].replace('+', '%2B')}"
    where = (f"the ggtkgv repository at commit\n{args.commit}" if args.commit
             else "the ggtkgv source this download was built from")
    lines = [
        "ggtkgv in this directory is linked fully static: it contains parts of the",
        f"GNU C Library {glibc['version']}, under the GNU Lesser General Public",
        "License version 2.1 or later (LICENSE-glibc.txt), and of GCC's runtime",
        "library (LICENSE-libgcc.txt).",
        "",
        "The exact source of that C library is Debian's source package",
        f"{source} (binary package {debian['package']} {debian['version']}),",
        "for example from",
        "",
        f"    apt-get source {debian['source']}={debian['source_version']}",
        f"    https://snapshot.debian.org/package/{snapshot}/",
        "",
        "To relink ggtkgv with another or a changed C library: its source is",
        f"{where}. Put that C library's static archive (libc.a) where the",
        "compiler finds it, in place of Debian's, and build the program again",
        "the same way:",
        "",
        f"    scripts/build-static {args.arch} OUT",
        "",
        "Its README says what the build needs.",
    ]
    with open(args.file, "w") as f:
        f.write("\n".join(lines) + "\n")


def copyright_command(args):
    """The Debian package's copyright file: what is linked into the program,
    in the header's Comment, each licence's text where Debian keeps it."""
    components = load(args.components)["components"]
    with open(args.base) as base:
        header, rest = base.read().split("\n\n", 1)
    comment = ["Comment: usr/bin/ggtkgv also holds code linked in when it was built:"]
    for c in components:
        comment.append(f" {c['name']} {c['version']}, {c['description']}: {', '.join(c['files'])};"
                       f" under {c['licence']}, its copyright and licence in"
                       f" /usr/share/doc/{runtime_package(c)}/copyright.")
    comment.append(" On Debian systems the full texts of the licences are in")
    comment.append(" " + " and ".join(t for c in components for t in c["texts"] if t.startswith(COMMON)) + ".")
    with open(args.output, "w") as output:
        output.write(header + "\n" + "\n".join(comment) + "\n\n" + rest)


def runtime_package(component):
    """The package of a Debian system running the program that has the same
    copyright file as the one the component was linked from: libc6, which
    the program depends on, and GCC's base package, which libc6 brings."""
    if component["name"] == "glibc":
        return "libc6"
    documents = os.path.realpath(f"/usr/share/doc/{component['debian']['package']}")
    return re.sub(r"-cross-base$", "-base", os.path.basename(documents))


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def licences_field(expression):
    if re.fullmatch(r"[\w.+-]+", expression):
        return [{"license": {"id": expression}}]
    return [{"expression": expression}]


def sbom_command(args):
    data = load(args.components)
    artefact = os.path.basename(args.artefact)
    digest = sha256(args.artefact)
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    program = {
        "type": "application", "bom-ref": "ggtkgv", "supplier": {"name": "The ggtkgv authors"},
        "name": "ggtkgv", "version": args.version,
        "description": "ggT and kgV of two whole numbers, in a German console dialogue",
        "licenses": licences_field("MIT"),
        "hashes": [{"alg": "SHA-256", "content": digest}],
        "properties": [{"name": "ggtkgv:artefact", "value": artefact}],
    }
    components = []
    for c in data["components"]:
        component = {"type": "library", "bom-ref": c["name"], "supplier": {"name": c["supplier"]},
                     "author": c["author"], "name": c["name"], "version": c["version"],
                     "description": c["description"], "licenses": licences_field(c["licence"]),
                     "purl": c["purl"]}
        if "hash" in c:
            component["hashes"] = [c["hash"]]
        properties = [{"name": "ggtkgv:linked", "value": f}
                      for f in c["files"]]
        if "debian" in c:
            properties.append({"name": "ggtkgv:debian-source",
                               "value": f"{c['debian']['source']} {c['debian']['source_version']}"})
        if properties:
            component["properties"] = properties
        components.append(component)
    bom = {
        "bomFormat": "CycloneDX", "specVersion": "1.5",
        "serialNumber": f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, 'sha256:' + digest)}",
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "tools": {"components": data["tools"]},
            "component": program,
        },
        "components": components,
        "dependencies": [{"ref": "ggtkgv", "dependsOn": [c["bom-ref"] for c in components]}]
        + [{"ref": c["bom-ref"]} for c in components],
    }
    with open(args.output, "w") as output:
        json.dump(bom, output, indent=2)
        output.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    command = commands.add_parser("components")
    command.add_argument("--output", required=True)
    command.add_argument("--link-map")
    command.add_argument("--link-trace")
    command.add_argument("--npm-lock")
    command.add_argument("--npm", nargs="*", default=[])
    command.add_argument("--compiler", nargs="+", help="a compiler that made the artefact")
    command.add_argument("--build", nargs="+", help="a CMake build tree whose compilers made it")
    command.set_defaults(run=components_command)
    command = commands.add_parser("licences")
    command.add_argument("components")
    command.add_argument("directory")
    command.add_argument("--crlf", action="store_true")
    command.set_defaults(run=licences_command)
    command = commands.add_parser("notice")
    command.add_argument("components")
    command.add_argument("file")
    command.add_argument("--commit")
    command.add_argument("--arch", required=True)
    command.set_defaults(run=notice_command)
    command = commands.add_parser("copyright")
    command.add_argument("components")
    command.add_argument("base")
    command.add_argument("output")
    command.set_defaults(run=copyright_command)
    command = commands.add_parser("sbom")
    command.add_argument("components")
    command.add_argument("artefact")
    command.add_argument("output")
    command.add_argument("--version", required=True)
    command.set_defaults(run=sbom_command)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
