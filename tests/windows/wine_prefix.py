#!/usr/bin/env python3
"""Readies Wine for the Windows tests, or lets it go afterwards.

start: creates the prefix named by WINEPREFIX if it is not there yet
       (wineboot -i, about ten seconds, once per build directory) and starts a
       Wine server that stays up ten seconds after its last client, so the test
       runs do not each start their own (runs were less steady that way).
stop:  ends that server and the Wine processes of the prefix.

Every Wine process started here gets /dev/null as its standard streams: one
holding CTest's output pipe open would keep CTest waiting for it.
"""
import argparse
import os
import subprocess
import sys


def quiet(command, **options):
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, **options).returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wineserver", required=True)
    args = parser.parse_args()
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.path.isabs(prefix):
        sys.exit("WINEPREFIX must name an absolute directory")

    if args.action == "stop":
        quiet([args.wineserver, "-k"])
        return

    if not os.path.exists(os.path.join(prefix, "system.reg")):
        print(f"creating the Wine prefix {prefix}", flush=True)
        if quiet([args.wine, "wineboot", "-i"], timeout=300) != 0:
            sys.exit("wineboot -i failed")
    quiet([args.wineserver, "-w"], timeout=60)  # the one wineboot started, with -p0
    if quiet([args.wineserver, "-p10"]) != 0:
        print("a Wine server is already running for this prefix; using it")
    # One run brings up Wine's own services under this server before the tests start.
    quiet([args.wine, "cmd", "/c", "exit"], timeout=120)


if __name__ == "__main__":
    main()
