"""The scenario table, tests/scenarios/dialogue.json: the platform-neutral
cases every driver runs, and the places a run lays out for them. No platform
module.

    scenarios() -> list of dicts (the fields are described in that file)
    Places(root, plant): the scratch directories of one run, laid out alike
    for every driver; .expand(text, forms) fills in the {names} a case uses
"""

import json
import os

TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scenarios", "dialogue.json")


def scenarios(path=TABLE):
    """The platform-neutral end-to-end cases, in the table's order, a named
    standard input given as its text."""
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    names = [case["name"] for case in table["scenarios"]]
    duplicates = {name for name in names if names.count(name) > 1}
    if duplicates:
        raise ValueError(f"{path}: names used twice: {sorted(duplicates)}")
    for case in table["scenarios"]:
        if isinstance(case.get("stdin"), dict) and "named" in case["stdin"]:
            case["stdin"] = table["inputs"][case["stdin"]["named"]]
    return table["scenarios"]


# The scratch directories of one run, by the names the cases give them in
# braces: name -> (directory under the run's root, the fake interpreters in it).
PLACES = {
    "work": ("current", ("CMD.EXE", "bin/CMD.EXE")),  # the program's working directory
    "empty": ("empty", ()),
    "path": ("path", ("CMD.EXE",)),
    "later": ("later", ("CMD.EXE",)),
    "spaced": ("with a space", ("fake interpreter.exe",)),
    "semicolon": ("with;semicolon", ("CMD.EXE",)),
    # Letters of several scripts, for the wide calls on Windows.
    "in_plain_ascii": ("Omega Pruef Kanji", ("CMD.EXE",)),
    "in_greek": ("Ωμέγα", ("CMD.EXE",)),
    "in_cyrillic": ("Проверка", ("CMD.EXE",)),
    "in_cjk": ("漢字", ("CMD.EXE",)),
    "in_greek_cyrillic_and_cjk": ("Ωμέγα Прüф 漢字", ("CMD.EXE",)),
}


class _Place:
    """A place's path as format() fills it in: {name} in the platform's plain
    form, {name:form} in another form the driver knows."""

    def __init__(self, path, forms):
        self.path = path
        self.forms = forms

    def __format__(self, form):
        return self.forms[form](self.path)


class Places:
    """The places of one run, laid out under `root`: the directories of
    PLACES, each fake interpreter in them put there by plant(path); the
    interpreter COMSPEC names by default, outside them ({interpreter}); a path
    to nothing ({missing}); and the working directory's own name
    ({work_name}). `own`: places a driver lays out itself ({name: path}),
    for what only it can put there."""

    def __init__(self, root, plant, own=None):
        self.paths = {name: os.path.join(root, directory) for name, (directory, _) in PLACES.items()}
        self.paths.update(own or {})
        self.paths["interpreter"] = os.path.join(root, "interpreter", "CMD.EXE")
        self.paths["missing"] = os.path.join(root, "missing")
        fakes = [self.paths["interpreter"]]
        for name, (_, names) in PLACES.items():
            os.makedirs(self.paths[name])
            fakes += [os.path.join(self.paths[name], fake) for fake in names]
        for fake in fakes:
            os.makedirs(os.path.dirname(fake), exist_ok=True)
            plant(fake)

    def __getitem__(self, name):
        return self.paths[name]

    def expand(self, text, forms=None):
        """`text` with every {name} the path of that place, written by
        forms[""] (the platform's way; by default as it is), and {name:form}
        by forms[form]."""
        forms = {"": lambda path: path, **(forms or {})}
        return text.format(work_name=os.path.basename(self.paths["work"]),
                           **{name: _Place(path, forms) for name, path in self.paths.items()})
