"""The signal actions every harness gives the program: now in tests/harness.py,
kept under this name for the drivers that still import it from here."""

from harness import default_signal_actions  # noqa: F401
