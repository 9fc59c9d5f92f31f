"""The page's own ways of typing a step's text (tests/web/cases.json), beyond
keys pressed one by one, and what each is on Linux's terminal and on the
page. linux_reference.py walks the steps with these (harness/steps.py).

  "paste": at once, as one write; the case names after it the keys that
    paste; each line end (CR LF, CR, LF) one CR, as the page's terminal sends
    a paste;
  "insert", "key229", "compose", "dictate": a phone keyboard's text without
    key presses (compose and dictate: the whole text at once);
  "copy": the text selected and copied, nothing typed;
  "resize": the window's width changed to the detail's CSS pixels (or, with
    {"height": N}, its height, as a phone's keyboard opening does), nothing
    typed.
"""

import re

HOWS = ("paste", "insert", "key229", "compose", "dictate", "copy", "resize")
AT_ONCE = {"paste", "compose", "dictate"}  # one write on Linux
NO_KEYS = {"copy", "resize"}  # nothing reaches the program


def keys_of(data):
    """A step's bytes as key presses: one character each, an escape sequence
    (ESC [ ... final, ESC O final) as one."""
    keys, at = [], 0
    while at < len(data):
        end = at + 1
        if data[at] == 0x1B and end < len(data) and data[end] in b"[O":
            end += 1
            while end < len(data) and 0x20 <= data[end] <= 0x3F:
                end += 1
            end += 1
        elif data[at] >= 0xC0:
            while end < len(data) and 0x80 <= data[end] <= 0xBF:
                end += 1
        keys.append(data[at:end])
        at = end
    return keys


def linux_keys(data, how):
    """A step's bytes as Linux's terminal gets them: keys one by one, or a
    write."""
    if how in NO_KEYS:
        return []
    if how == "paste":
        return [re.sub(rb"\r\n|\n", b"\r", data)]
    return [data] if how in AT_ONCE else keys_of(data)


def page_keys(data, how):
    """A step's bytes as the page gets them: the keys, or what is pasted,
    copied or arrives at once as text, whole."""
    if how in ("paste", "copy") or how in AT_ONCE:
        return [list(data)]
    if how == "resize":
        return []
    return [list(key) for key in keys_of(data)]
