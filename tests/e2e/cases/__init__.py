"""The end-to-end cases, one module a theme. Each case is a function of a Session that
starts with the machine as fixtures.restore leaves it (or with a machine of its own) and may
run alone, in any order."""

import importlib
from dataclasses import dataclass

THEMES = ("listing", "service_commands", "menu_use", "busy_wait", "command_box", "ending", "desktop",
          "many_services")


@dataclass(frozen=True)
class Case:
    name: str
    run: object  # function of a Session
    # Changes the machine in a way that is not put back (the system's scale, hundreds of
    # services): runs on a machine of its own, made for it and closed after it.
    changes_for_good: bool


_registered = []


def case(name, changes_for_good=False):
    def register(func):
        _registered.append(Case(name, func, changes_for_good))
        return func

    return register


def all_cases():
    """Every case, theme by theme in the order of THEMES."""
    for theme in THEMES:
        importlib.import_module(f"cases.{theme}")
    return list(_registered)
