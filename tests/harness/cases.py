"""How a case ends, the same for every driver: at its first problem. What a
case checks later mostly builds on what it checked before (a wait that timed
out leaves nothing to compare), so the first problem is the one to read.

    Failure, expect(condition, what), expect_equal(got, want, what), Skipped
    run_cases({name: function}) -> the exit status
"""

import time
import traceback


class Failure(AssertionError):
    """A check of a case failed: the case ends here."""


class Skipped(Exception):
    """Ends a case as skipped, with the reason: what is left to check cannot be
    checked here (under a user-mode emulator it is the emulator's doing)."""


def expect(condition, what):
    if not condition:
        raise Failure(what)


def expect_equal(got, want, what):
    if got != want:
        raise Failure(f"{what}: got {got!r}, want {want!r}")


def run_cases(cases):
    """Runs each case, {name: function of no arguments}, in order, and prints
    "ok", "FAIL" with its problem, or "skipped: REASON" (scripts/lib/build.sh
    lists these from CTest's record) for each. A function ends its case by
    returning, by Failure or any other exception (a fault of the driver is
    just as much a failure) or by Skipped. Returns the exit status: 1 when a
    case failed, 77 (CTest's skip) when every case was skipped, else 0."""
    failed = []
    skipped = 0
    for name, function in cases.items():
        started = time.monotonic()
        try:
            function()
            problem = None
        except Skipped as reason:
            print(f"skipped: {reason}", flush=True)
            skipped += 1
            continue
        except AssertionError as failure:
            problem = str(failure)
        except Exception:  # noqa: BLE001 (the driver's own fault fails the case too)
            # Where the driver itself went wrong, its traceback says where.
            problem = traceback.format_exc().rstrip().replace("\n", "\n     ")
        print(f"{'ok  ' if problem is None else 'FAIL'} {name} ({time.monotonic() - started:.1f} s)", flush=True)
        if problem is not None:
            print("     " + problem, flush=True)
            failed.append(name)
    if failed:
        print(f"\n{len(failed)} case(s) failed: {' '.join(failed)}")
        return 1
    return 77 if cases and skipped == len(cases) else 0
