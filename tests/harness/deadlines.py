"""Waits that fail loudly: a wait that runs past its deadline fails the run."""

import time

PATIENCE = 20.0  # seconds any one wait may take before the run fails


class TimedOut(AssertionError):
    """A wait ran past its deadline: the run has failed."""


def wait_until(condition, what, seconds=PATIENCE, detail=None):
    """Polls `condition` until it holds; after `seconds` raises TimedOut
    naming `what` and, when given, what detail() returns (say, the output so
    far)."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            message = f"timed out after {seconds:g} s waiting for {what}"
            if detail is not None:
                message += f"; {detail()}"
            raise TimedOut(message)
        time.sleep(0.002)
