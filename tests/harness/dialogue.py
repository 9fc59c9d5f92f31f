"""The dialogue's bytes and the key it asks for, as tests/scenarios/dialogue.txt
writes them down (this is its one reader). No platform module: CMake runs
this file to compile the parts into the C++ unit tests, for every platform
the program is built for:

    dialogue.py --c++-literals      (the parts as JSON of C++ literals)

For the drivers:
    GREETING, FIRST_PROMPT, SECOND_PROMPT, QUESTION, LINE_END: bytes
    YES: the key that answers the question with another calculation
    calculation(ggT, kgV), dialogue(*results), up_to_the_key(*results)
    as_bytes(text): a test's text, {name} a word of the dialogue
"""

import json
import os
import re
import sys

TEMPLATE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scenarios", "dialogue.txt")

LINE_END = b"\r\n"  # every line end the program writes, files and pipes included


def read_template(path=TEMPLATE):
    """({part name: [lines]}, {line name: text}, {key name: key}), each line
    with its "|" made the program's line end, each named text without it."""
    parts, names, keys = {}, {}, {}
    part = None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("#") or not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                part = line[1:-1]
                parts.setdefault(part, [])
            elif part == "keys":
                name, equals, key = line.partition(" = ")
                if not equals or len(key.encode("utf-8")) != 1:
                    raise ValueError(f"{path}: a key is 'name = one byte': {line!r}")
                keys[name] = key.encode("utf-8")
            elif "|" in line:
                text, name = line.rsplit("|", 1)
                parts[part].append(text.encode("utf-8") + LINE_END)
                if name.strip():
                    if not name.startswith(" ") or not name.strip().isidentifier():
                        raise ValueError(f"{path}: after the bar, a space and a name or nothing: {line!r}")
                    names[name.strip()] = text.encode("utf-8")
            else:
                raise ValueError(f"{path}: a line without its closing bar: {line!r}")
    parts.pop("keys", None)
    return parts, names, keys


_PARTS, TEXTS, KEYS = read_template()
GREETING = b"".join(_PARTS["greeting"])
_CALCULATION = b"".join(_PARTS["calculation"])
FIRST_PROMPT = TEXTS["first_prompt"]
SECOND_PROMPT = TEXTS["second_prompt"]
QUESTION = TEXTS["question"]
YES = KEYS["yes"]


def filled(text, divisor, multiple):
    """A text of the dialogue with its {ggT} and {kgV} made these results
    (numbers or text)."""
    return text.replace(b"{ggT}", str(divisor).encode()).replace(b"{kgV}", str(multiple).encode())


def calculation(divisor, multiple):
    """One calculation's bytes, with these results."""
    return filled(_CALCULATION, divisor, multiple)


def dialogue(*results):
    """The whole output for these (ggT, kgV) results, each but the last
    answered with YES."""
    return GREETING + b"".join(calculation(*result) for result in results)


def up_to_the_key(*results):
    """The output while the last calculation's question awaits its key."""
    return dialogue(*results)[:-len(LINE_END)]


class _Word:
    """A word of the dialogue as format() fills it in: {name} as it is;
    {name:upper} in capitals (a key that differs from YES only so); {name:N}
    with N for its one result ({divisor:6} is "ggT: 6")."""

    def __init__(self, data):
        self.text = data.decode("utf-8")

    def __format__(self, form):
        if form == "upper":
            return self.text.upper()
        if form:
            filled_in, count = re.subn(r"\{(ggT|kgV)\}", form, self.text)
            if count != 1:
                raise ValueError(f"{self.text!r} has no one result to fill in with {form!r}")
            return filled_in
        return self.text


def as_bytes(text):
    """A text as the tests write it (the table's steps and inputs, a
    driver's keys) as the bytes typed or read: UTF-8, escapes as JSON has
    them, and {name} the word of dialogue.txt that has that name ({yes}, the
    answer key; {question}; {divisor:6}); {{ and }} a brace."""
    words = {name: _Word(data) for name, data in {**TEXTS, **KEYS}.items()}
    return text.format(**words).encode("utf-8")


def _cxx_literal(data, quote='"'):
    """`data` as a C++ literal: printable ASCII as it is, the rest escaped."""
    text = ""
    for byte in data:
        if chr(byte) in quote + "\\":
            text += "\\" + chr(byte)
        elif 0x20 <= byte < 0x7F:
            text += chr(byte)
        else:
            text += {0x0A: "\\n", 0x0D: "\\r"}.get(byte, f"\\{byte:03o}")
    return quote + text + quote


def cxx_literals():
    """{part name: the part's bytes as a C++ string literal, key name: the key
    as a C++ character literal}, for the unit tests."""
    return {**{name: _cxx_literal(b"".join(lines)) for name, lines in _PARTS.items()},
            **{name: _cxx_literal(key, "'") for name, key in KEYS.items()}}


if __name__ == "__main__":
    if sys.argv[1:] != ["--c++-literals"]:
        sys.exit("usage: dialogue.py --c++-literals  (the dialogue's parts as JSON, for CMake)")
    print(json.dumps(cxx_literals()))
