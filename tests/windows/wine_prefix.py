#!/usr/bin/env python3
"""Readies Wine for the Windows tests, or lets it go afterwards.

start: creates the prefix named by WINEPREFIX if it is not there yet
       (wineboot -i, about ten seconds, once per machine: every build
       directory shares it) and starts a Wine server that stays up ten seconds
       after its last client, so the test runs do not each start their own
       (runs were less steady that way).
stop:  ends that server and the Wine processes of the prefix, unless another
       test run (another CTest process) still uses the prefix.
fresh: removes the prefix, to be made afresh by the next start.

Test runs register in <prefix>.users/ under their CTest process's id; making
or removing the prefix holds a lock on <prefix>.lock.

Every Wine process started here gets /dev/null as its standard streams: one
holding CTest's output pipe open would keep CTest waiting for it.
"""
import argparse
import contextlib
import fcntl
import os
import shutil
import subprocess
import sys


def quiet(command, **options):
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, **options).returncode


@contextlib.contextmanager
def locked(prefix):
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def alive(pid):
    """Whether the process runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def other_users(prefix):
    """Registers this test run (its CTest process) as leaving the prefix and
    says whether another one that is still running uses it."""
    users = prefix + ".users"
    others = False
    for name in os.listdir(users) if os.path.isdir(users) else []:
        pid = int(name) if name.isdigit() else 0
        if pid == os.getppid() or not alive(pid):
            os.remove(os.path.join(users, name))
        else:
            others = True
    return others


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["start", "stop", "fresh"])
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wineserver", required=True)
    args = parser.parse_args()
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.path.isabs(prefix):
        sys.exit("WINEPREFIX must name an absolute directory")

    if args.action == "stop":
        if not other_users(prefix):
            quiet([args.wineserver, "-k"])
        return

    with locked(prefix):
        if args.action == "fresh":
            quiet([args.wineserver, "-k"])
            shutil.rmtree(prefix, ignore_errors=True)
            print(f"removed the Wine prefix {prefix}")
            return
        os.makedirs(prefix + ".users", exist_ok=True)
        open(os.path.join(prefix + ".users", str(os.getppid())), "w").close()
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
