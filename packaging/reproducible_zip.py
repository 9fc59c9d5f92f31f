#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a ZIP of a directory that depends on nothing but the files' names,
contents and modes:

    reproducible_zip.py ARCHIVE DIRECTORY EPOCH

Members in sorted order, every one dated EPOCH (seconds since 1970, as UTC:
a ZIP's DOS time has no time zone), no extra fields (no owner, no access
times), directories 0755, files 0644 or, when executable, 0755.
"""
import os
import stat
import sys
import time
import zipfile


def member(name, mode, date_time):
    info = zipfile.ZipInfo(name, date_time)
    info.create_system = 3  # Unix: the modes below mean what they say
    info.external_attr = mode << 16
    if stat.S_ISDIR(mode):
        info.external_attr |= 0x10  # the MS-DOS directory flag
    else:
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    archive, directory, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # DOS times begin in 1980.
    date_time = time.gmtime(max(epoch, 315532800))[:6]
    base = os.path.dirname(os.path.abspath(directory))
    paths = []
    for parent, directories, files in os.walk(directory):
        for name in directories + files:
            paths.append(os.path.join(parent, name))
    paths.append(directory)
    with zipfile.ZipFile(archive, "w") as zipped:
        for path in sorted(paths, key=lambda p: os.path.relpath(p, base).split(os.sep)):
            name = os.path.relpath(path, base).replace(os.sep, "/")
            mode = os.lstat(path).st_mode
            if stat.S_ISDIR(mode):
                zipped.writestr(member(name + "/", stat.S_IFDIR | 0o755, date_time), b"")
            elif stat.S_ISREG(mode):
                permissions = 0o755 if mode & stat.S_IXUSR else 0o644
                with open(path, "rb") as f:
                    zipped.writestr(member(name, stat.S_IFREG | permissions, date_time), f.read(),
                                    compresslevel=9)
            else:
                sys.exit(f"reproducible_zip.py: {path} is neither a file nor a directory")


if __name__ == "__main__":
    main()
