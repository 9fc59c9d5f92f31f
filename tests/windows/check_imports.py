#!/usr/bin/env python3
"""Fails unless each given Windows executable imports only DLLs that every
Windows system has: linked statically, nothing of the compiler's runtime
(libstdc++, libgcc, winpthread) may be left to a DLL.

    check_imports.py OBJDUMP EXE...
"""
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"}


def imported_dlls(objdump, executable):
    listing = subprocess.run([objdump, "-p", executable], check=True, capture_output=True,
                             text=True).stdout
    return [line.split(":", 1)[1].strip() for line in listing.splitlines()
            if line.strip().startswith("DLL Name:")]


def main():
    objdump, executables = sys.argv[1], sys.argv[2:]
    failed = False
    for executable in executables:
        dlls = imported_dlls(objdump, executable)
        foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
        print(f"{executable}: {', '.join(dlls) or 'no imports'}")
        if foreign or not dlls:
            print(f"  not a static build: imports {', '.join(foreign)}")
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
