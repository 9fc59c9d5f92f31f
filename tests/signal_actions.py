"""The signal actions that the harnesses give the program they start."""

import signal


def default_signal_actions(ignored=()):
    """Run in the child before the exec: every signal at its default action and
    none blocked, as an interactive shell starts a program, whatever the harness
    itself was started with (a SIGINT ignored by the caller would survive the
    exec); then the signals in `ignored` ignored."""
    for number in signal.valid_signals():
        try:
            signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)
        except (OSError, ValueError):
            pass  # SIGKILL and SIGSTOP keep theirs
    signal.pthread_sigmask(signal.SIG_SETMASK, ())
