#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks scripts/verify-release on a signed release, and on copies of it
changed as an attacker or an accident would change them:

    check_signature.py RELEASE PUBLIC_KEY OTHER_SECRET_KEY

The release as made must verify, with a trusted comment that names its
version and commit. Each change below must fail, saying why: a byte of an
artefact changed, SHA256SUMS changed (a checksum replaced by the changed
artefact's), a signature by another key (OTHER_SECRET_KEY, made for the
run), an artefact removed, a file added, SHA256SUMS.minisig removed.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from check_packages import check, report  # noqa: E402

VERIFY = os.path.join(os.path.dirname(os.path.dirname(here)), "scripts", "verify-release")


def first_artefact(release):
    return sorted(n for n in os.listdir(release) if n.endswith(".deb"))[0]


def change_byte(release, other_key):
    with open(os.path.join(release, first_artefact(release)), "r+b") as f:
        f.seek(1000)
        byte = f.read(1)
        f.seek(1000)
        f.write(bytes([byte[0] ^ 1]))


def change_sums(release, other_key):
    change_byte(release, other_key)
    name = first_artefact(release)
    digest = hashlib.sha256(open(os.path.join(release, name), "rb").read()).hexdigest()
    sums = os.path.join(release, "SHA256SUMS")
    lines = [f"{digest}  {name}\n" if line.endswith(f"  {name}\n") else line for line in open(sums)]
    open(sums, "w").writelines(lines)


def sign_with_other_key(release, other_key):
    subprocess.run(["minisign", "-S", "-s", other_key, "-m", os.path.join(release, "SHA256SUMS"),
                    "-x", os.path.join(release, "SHA256SUMS.minisig"), "-t", "ggtkgv, another key"],
                   check=True, capture_output=True)


def remove_artefact(release, other_key):
    os.remove(os.path.join(release, first_artefact(release)))


def add_file(release, other_key):
    with open(os.path.join(release, "ggtkgv-1.0.0-extra.zip"), "wb") as f:
        f.write(b"PK\5\6" + bytes(18))


def remove_signature(release, other_key):
    os.remove(os.path.join(release, "SHA256SUMS.minisig"))


# Each change, and what the failure must say.
CASES = [
    ("a changed byte in an artefact", change_byte, "files missing or changed"),
    ("a changed SHA256SUMS", change_sums, "signature of SHA256SUMS does not verify"),
    ("a signature by another key", sign_with_other_key, "signature of SHA256SUMS does not verify"),
    ("an artefact removed", remove_artefact, "files missing or changed"),
    ("a file added", add_file, "files that SHA256SUMS does not list"),
    ("no signature", remove_signature, "has no SHA256SUMS.minisig"),
]


def verify(release, public_key):
    return subprocess.run([VERIFY, release, public_key], capture_output=True, text=True)


def main():
    release, public_key, other_key = sys.argv[1:4]
    result = verify(release, public_key)
    version = next(n for n in os.listdir(release) if n.endswith(".deb")).split("_")[1]
    check(result.returncode == 0, f"the release as made does not verify:\n{result.stdout}{result.stderr}")
    check(f"Trusted comment: ggtkgv {version}, commit " in result.stdout,
          f"the signature's trusted comment names no version and commit:\n{result.stdout}")
    print(result.stdout, end="")
    with tempfile.TemporaryDirectory(prefix="ggtkgv-tampered-") as scratch:
        for number, (what, change, reason) in enumerate(CASES):
            copy = os.path.join(scratch, str(number))
            shutil.copytree(release, copy)
            change(copy, other_key)
            result = verify(copy, public_key)
            if check(result.returncode == 1 and reason in result.stderr,
                     f"{what}: verify-release ended with {result.returncode}, not 1 saying {reason!r}:\n"
                     f"{result.stdout}{result.stderr}"):
                print(f"{what}: refused: {result.stderr.strip().splitlines()[0]}")
    report("signature checks passed: the release verifies, every change is refused")


if __name__ == "__main__":
    main()
