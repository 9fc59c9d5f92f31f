#!/usr/bin/env python3
"""The pieces of the harness (tests/harness/) that every driver leans on,
tested apart from the program: the reading of dialogue.txt and the words a
test's text names, the walk over a case's steps, the watcher of what a
process sleeps in (on this machine's CPU), and how a run of cases reports and
ends.

    harness_test.py      (CTest runs it as Harness)
"""
import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest

from harness.cases import Failure, Skipped, expect_equal, run_cases
from harness.deadlines import TimedOut, wait_until
from harness.dialogue import (FIRST_PROMPT, GREETING, LINE_END, QUESTION, SECOND_PROMPT, YES, as_bytes, calculation,
                              read_template)
from harness.steps import walk
from harness.waiting import stat_fields, waiting_in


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
            raise TimedOut(f"timed out waiting for {what}")

    def type_keys(self, data, how):
        self.typed.append((data, how))
        self.written += self.answers.get(data, b"")

    def walk(self, steps, key_read=None, hows=()):
        walk(steps, output=self.output, wait_until=self.wait_until, type_keys=self.type_keys, key_read=key_read,
             hows=hows)


START = GREETING + LINE_END + FIRST_PROMPT


class Template(unittest.TestCase):
    def read(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
            f.write(text)
            f.flush()
            return read_template(f.name)

    def test_parts_named_lines_and_keys(self):
        parts, texts, keys = self.read("# a comment\n[greeting]\nHallo |\n[calculation]\n|\n"
                                       "Zahl:  | prompt\nggT: {ggT}| divisor\n[keys]\nyes = y\n")
        self.assertEqual(parts, {"greeting": [b"Hallo \r\n"],
                                 "calculation": [b"\r\n", b"Zahl:  \r\n", b"ggT: {ggT}\r\n"]})
        self.assertEqual(texts, {"prompt": b"Zahl:  ", "divisor": b"ggT: {ggT}"})
        self.assertEqual(keys, {"yes": b"y"})

    def test_what_it_cannot_read_stops_it(self):
        for text in ("[greeting]\nHallo\n", "[greeting]\nHallo |prompt\n", "[greeting]\nHallo | two words\n",
                     "[keys]\nyes = jj\n", "[keys]\nyes j\n"):
            with self.assertRaises(ValueError, msg=text):
                self.read(text)

    def test_a_text_names_the_words_of_the_dialogue(self):
        self.assertEqual(as_bytes("12\r18\r{yes}5\r6\rn"), b"12\r18\r" + YES + b"5\r6\rn")
        self.assertEqual(as_bytes("{yes:upper}"), YES.upper())
        self.assertEqual(as_bytes("\u00e4{question}"), "ä".encode() + QUESTION)
        self.assertIn(LINE_END + as_bytes("{divisor:6}") + LINE_END + as_bytes("{multiple:36}") + LINE_END,
                      calculation(6, 36))
        self.assertEqual(as_bytes("{{yes}}"), b"{yes}")
        for unknown in ("{no}", "{question:upper:x}", "{question:6}", "{"):
            with self.assertRaises((KeyError, ValueError), msg=unknown):
                as_bytes(unknown)


class Walk(unittest.TestCase):
    def test_each_text_is_typed_once_its_wait_is_met(self):
        program = FakeProgram(START, {b"12\r": LINE_END + SECOND_PROMPT, b"18\r": b"...ggT...kgV..." + QUESTION})
        program.walk([["first_prompt", "12\r"], ["second_prompt", "18\r"], ["question", "n", "paste"]], hows=("paste",))
        self.assertEqual(program.typed, [(b"12\r", None), (b"18\r", None), (b"n", "paste")])

    def test_a_wait_needs_new_output_not_the_text_already_there(self):
        # The question answered with YES, but the next question is not out
        # yet: the question on the screen is the one answered, and n must
        # not go to it.
        program = FakeProgram(START + QUESTION)
        with self.assertRaises(TimedOut):
            program.walk([["question", "{yes}"], ["question", "n"]])
        self.assertEqual(program.typed, [(YES, None)])

    def test_waits_for_the_key_read_where_the_driver_sees_it(self):
        for steps in ([["question", "n"]], [["key_read", "n"]]):
            program = FakeProgram(QUESTION)
            with self.assertRaises(TimedOut, msg=steps):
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
        with self.assertRaises(TimedOut):
            program.walk([["first_prompt", "n"], ["more_output", "x"]])
        self.assertEqual(program.typed, [(b"n", None)])
        program = FakeProgram(START, {b"n": b"Press any key"})
        program.walk([["first_prompt", "n"], ["more_output", "x"]])
        self.assertEqual(program.typed, [(b"n", None), (b"x", None)])

    def test_an_unknown_step_fails_its_case_before_anything_is_typed(self):
        # A how is known only to the driver that names it.
        for step in (["answer", "n"], ["question"], ["question", "n", "slowly"], ["question", "n", "paste"],
                     ["question", 5], "question"):
            program = FakeProgram(START + QUESTION)
            with self.assertRaises(Failure, msg=step) as raised:
                program.walk([["first_prompt", "12\r"], step], hows=("insert",))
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
            wait_until(lambda: found.append(waiting_in(process.pid)) or wanted(found[-1]),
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
            wait_until(lambda: waiting_in(process.pid) is None and _state(process.pid) == "S",
                               "the sleep")
            self.assertIsNone(waiting_in(process.pid))
        finally:
            process.kill()
            process.wait()


def _state(pid):
    return stat_fields(pid)[0]


class RunCases(unittest.TestCase):
    def run_cases(self, cases):
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            status = run_cases(cases)
        return status, printed.getvalue()

    def test_statuses(self):
        def fails():
            expect_equal(1, 2, "one")

        def skips():
            raise Skipped("not here")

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
