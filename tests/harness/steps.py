"""A case's steps, walked one way for every driver. No platform module.

A step is [wait, text] or [wait, text, how] (or [wait, text, how, detail]):
wait as `wait` says, then type `text` (dialogue.as_bytes: {yes} is the answer
key). The waits (the table's "steps" field):
  first_prompt, second_prompt, question: new output, since the text of the
    step before was typed, that ends with that text of the dialogue; a
    driver that can see the key read (key_read given) also waits for it
    after the question;
  key_read: the key read waits, where no output can show it (a driver that
    cannot see it types at once: Windows' console keeps the key);
  more_output: any new output (Wine's cmd.exe prompting after the dialogue);
  null: none, the text follows the step before at once.
How the text arrives, when not as keys pressed one by one, is the driver's
own: each passes the hows it knows (the page's: tests/web/page_steps.py), and
a step with another fails its case.

    WAIT_TEXTS, check_steps(steps, hows), walk(steps, ...)
"""

from .dialogue import FIRST_PROMPT, QUESTION, SECOND_PROMPT, as_bytes
from .cases import Failure

# What a step waits for before it types: new output that ends with that text.
WAIT_TEXTS = {"first_prompt": FIRST_PROMPT, "second_prompt": SECOND_PROMPT, "question": QUESTION}
WAITS = (*WAIT_TEXTS, "key_read", "more_output", None)


def check_steps(steps, hows=()):
    """Raises Failure naming the first step outside the vocabulary above, with
    `hows` the ways of typing the driver knows."""
    for step in steps:
        known = isinstance(step, list) and 2 <= len(step) <= 4 and step[0] in WAITS and \
            isinstance(step[1], str) and (len(step) == 2 or step[2] in hows)
        if not known:
            raise Failure(f"unknown step {step!r}: a step is [wait, text] or [wait, text, how], wait one of "
                          f"{', '.join(map(str, WAITS))}, how one of {', '.join(hows) or 'none here'}")


def walk(steps, *, output, wait_until, type_keys, key_read=None, hows=()):
    """Walks a case's steps, after checking them all (check_steps), so that
    an unknown step fails its case before anything is typed.
    output(): the bytes the driver sees so far (the program's output, or the
      terminal's screen); wait_until(condition, what): the driver's wait,
      which fails the case when it times out; type_keys(data, how): types
      the bytes, `how` the step's how or None; key_read(): whether the key
      read waits, when the driver can tell; hows: the ways of typing the
      driver knows beyond keys one by one."""
    check_steps(steps, hows)
    seen = 0
    for wait, text, *how in steps:
        typed = as_bytes(text)
        before = f"before typing {typed!r}"
        if wait in WAIT_TEXTS:
            wanted = WAIT_TEXTS[wait]
            wait_until(lambda: len(output()) > seen and output().endswith(wanted), f"{wanted!r} {before}")
        elif wait == "more_output":
            wait_until(lambda: len(output()) > seen, f"more output {before}")
        if key_read is not None and wait in ("question", "key_read"):
            wait_until(key_read, f"the key read (the terminal raw) {before}")
        seen = len(output())
        type_keys(typed, how[0] if how else None)
