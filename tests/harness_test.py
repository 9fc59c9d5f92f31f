#!/usr/bin/env python3
"""The pieces of harness.py that every driver leans on, tested apart from the
program: the walk over a case's steps, the watcher of what a process sleeps
in (on this machine's CPU), and how a run of cases reports and ends.

    harness_test.py      (CTest runs it as Harness)
"""
import contextlib
import io
import os
import subprocess
import sys
import unittest

import harness
from harness import FIRST_PROMPT, LINE_END, QUESTION, SECOND_PROMPT, Failure


class FakeProgram:
    """A program that answers each text typed with the output `answers`
    gives it (nothing for a text it has no answer for), at once; the driver's
    side: output(), wait_until() that fails when the condition does not hold
    now (nothing would change it), type_keys()."""

    def __init__(self, output, answers=None):
        self.written = output
        self.answers = answers or {}
        self.typed = []
        self.raw = True

    def output(self):
        return self.written

    def wait_until(self, condition, what):
        if not condition():
            raise harness.TimedOut(f"timed out waiting for {what}")

    def type_keys(self, data, how):
        self.typed.append((data, how))
        self.written += self.answers.get(data, b"")

    def walk(self, steps, key_read=None):
        harness.walk(steps, output=self.output, wait_until=self.wait_until, type_keys=self.type_keys,
                     key_read=key_read)


START = harness.GREETING + LINE_END + FIRST_PROMPT


class Walk(unittest.TestCase):
    def test_each_text_is_typed_once_its_wait_is_met(self):
        program = FakeProgram(START, {b"12\r": LINE_END + SECOND_PROMPT, b"18\r": b"...ggT...kgV..." + QUESTION})
        program.walk([["first_prompt", "12\r"], ["second_prompt", "18\r"], ["question", "n", "paste"]])
        self.assertEqual(program.typed, [(b"12\r", None), (b"18\r", None), (b"n", "paste")])

    def test_a_wait_needs_new_output_not_the_text_already_there(self):
        # j answered, but the next question is not out yet: the question on
        # the screen is the one j answered, and n must not go to it.
        program = FakeProgram(START + QUESTION)
        with self.assertRaises(harness.TimedOut):
            program.walk([["question", "j"], ["question", "n"]])
        self.assertEqual(program.typed, [(b"j", None)])

    def test_waits_for_the_key_read_where_the_driver_sees_it(self):
        for steps in ([["question", "n"]], [["key_read", "n"]]):
            program = FakeProgram(QUESTION)
            with self.assertRaises(harness.TimedOut, msg=steps):
                program.walk(steps, key_read=lambda: False)
            self.assertEqual(program.typed, [], steps)
            program.walk(steps, key_read=lambda: True)
            self.assertEqual(program.typed, [(b"n", None)], steps)

    def test_key_read_types_at_once_where_the_driver_cannot_see_it(self):
        program = FakeProgram(b"")
        program.walk([["key_read", "n"]])
        self.assertEqual(program.typed, [(b"n", None)])

    def test_more_output_waits_for_any_new_output(self):
        program = FakeProgram(START)
        with self.assertRaises(harness.TimedOut):
            program.walk([["first_prompt", "n"], ["more_output", "x"]])
        self.assertEqual(program.typed, [(b"n", None)])
        program = FakeProgram(START, {b"n": b"Press any key"})
        program.walk([["first_prompt", "n"], ["more_output", "x"]])
        self.assertEqual(program.typed, [(b"n", None), (b"x", None)])

    def test_an_unknown_step_fails_its_case_before_anything_is_typed(self):
        for step in (["answer", "n"], ["question"], ["question", "n", "slowly"], ["question", 5], "question"):
            program = FakeProgram(START + QUESTION)
            with self.assertRaises(Failure, msg=step) as raised:
                program.walk([["first_prompt", "12\r"], step])
            self.assertIn("unknown step", str(raised.exception))
            self.assertEqual(program.typed, [], step)


# ppoll(limit): the C library's ppoll on standard input, for reading.
PPOLL = """import ctypes, select
class Entry(ctypes.Structure):
    _fields_ = [("fd", ctypes.c_int), ("events", ctypes.c_short), ("revents", ctypes.c_short)]
class Limit(ctypes.Structure):
    _fields_ = [("seconds", ctypes.c_long), ("nanoseconds", ctypes.c_long)]
def ppoll(limit):
    ctypes.CDLL(None).ppoll(ctypes.byref(Entry(0, select.POLLIN, 0)), 1, limit, None)
"""


def sleeping(code, **options):
    """A Python process that runs `code` and then sleeps in what it does."""
    return subprocess.Popen([sys.executable, "-S", "-c", code], **options)


class WaitingIn(unittest.TestCase):
    def watch(self, code, wanted, **options):
        process = sleeping(code, **options)
        try:
            found = []
            harness.wait_until(lambda: found.append(harness.waiting_in(process.pid)) or wanted(found[-1]),
                               "the call wanted", detail=lambda: f"last seen {found[-1]!r}")
            return found[-1]
        finally:
            process.kill()
            process.wait()

    def test_a_read_and_its_descriptor(self):
        waiting = self.watch("import os; os.read(0, 1)", lambda waiting: waiting is not None,
                             stdin=subprocess.PIPE)
        self.assertEqual((waiting.call, waiting.fd), ("read", 0))
        self.assertTrue(waiting.file.startswith("pipe:"), waiting.file)

    def test_a_write_that_waits(self):
        reader, writer = os.pipe()
        try:
            waiting = self.watch("import os\nwhile True: os.write(1, bytes(65536))",
                                 lambda waiting: waiting is not None, stdout=writer)
        finally:
            os.close(reader)
            os.close(writer)
        self.assertEqual((waiting.call, waiting.fd), ("write", 1))

    def test_a_poll_with_and_without_a_time_limit(self):
        # poll, and ppoll as the C library calls it where the CPU has no poll.
        for call, forever in [("select.poll().poll()", True), ("select.poll().poll(60000)", False),
                              ("ppoll(None)", True), ("ppoll(ctypes.byref(Limit(60, 0)))", False)]:
            waiting = self.watch(PPOLL + f"p = select.poll(); p.register(0); {call.replace('select.poll()', 'p')}",
                                 lambda waiting: waiting is not None, stdin=subprocess.PIPE)
            self.assertEqual((waiting.call, waiting.forever), ("poll", forever), call)

    def test_nothing_while_it_sleeps_in_another_call(self):
        process = sleeping("import os, time; os.write(1, b'.'); time.sleep(60)", stdout=subprocess.PIPE)
        try:
            process.stdout.read(1)
            harness.wait_until(lambda: harness.waiting_in(process.pid) is None and _state(process.pid) == "S",
                               "the sleep")
            self.assertIsNone(harness.waiting_in(process.pid))
        finally:
            process.kill()
            process.wait()


def _state(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


class RunCases(unittest.TestCase):
    def run_cases(self, cases):
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            status = harness.run_cases(cases)
        return status, printed.getvalue()

    def test_statuses(self):
        def fails():
            harness.expect_equal(1, 2, "one")

        def skips():
            raise harness.Skipped("not here")

        def breaks():
            return {}["key"]

        for cases, wanted in [({"a": lambda: None, "b": skips}, 0), ({"b": skips}, 77),
                              ({"a": lambda: None, "b": skips, "c": fails}, 1), ({"d": breaks}, 1)]:
            status, printed = self.run_cases(cases)
            self.assertEqual(status, wanted, printed)
        status, printed = self.run_cases({"c": fails, "d": breaks, "b": skips})
        self.assertIn("FAIL c", printed)
        self.assertIn("one: got 1, want 2", printed)
        self.assertIn("KeyError: 'key'", printed)
        # A fault of the driver itself says where it is.
        self.assertRegex(printed, r'File ".*harness_test\.py", line \d+, in breaks\n +return \{\}\["key"\]')
        self.assertIn("\nskipped: not here\n", printed)
        self.assertIn("2 case(s) failed: c d", printed)


if __name__ == "__main__":
    unittest.main(verbosity=2)
